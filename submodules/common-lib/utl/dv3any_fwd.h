// Marker base for argument types that have no equality or order.
#pragma once

namespace dv3::detail
{
template <class Derived>
struct NonComparable
{};
} // namespace dv3::detail
