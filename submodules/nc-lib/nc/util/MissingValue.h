// The number that stands for a missing value in data, results and stored
// records. Sources take it by a using-declaration in place of a constant of
// their own, so that a unity build sees one definition.
#pragma once

namespace NCMissing
{
inline constexpr float kMis = -99.0f;
// The same value under the longer name some sources use.
inline constexpr float kMissing = kMis;
} // namespace NCMissing
