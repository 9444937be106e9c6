// Helpers shared by the dataset tests.
#pragma once

#include <type_traits>
#include <vector>

// The values of a 1-based library vector as a standard vector, for comparisons.
template <class V>
auto ToStd(const V& v)
{
    using T = std::remove_cv_t<std::remove_reference_t<decltype(*v.begin())>>;
    return std::vector<T>(v.begin(), v.end());
}
