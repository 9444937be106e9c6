// The number that stands for a missing value in data, results and stored
// records. Sources take it by a using-declaration in place of a constant of
// their own, so that a unity build sees one definition. The one value comes
// in the type of each context: a float for data and results, a double for
// wider accumulators and settings, an int for integral vectors and indices.
#pragma once

namespace NCMissing
{
inline constexpr float kMis = -99.0f;
// The same value under the longer name some sources use.
inline constexpr float kMissing = kMis;
// The same value as a double and as an int: each converts to the others
// exactly.
inline constexpr double kMisDouble = -99.0;
inline constexpr int kMisInt = -99;
static_assert(static_cast<double>(kMis) == kMisDouble && static_cast<float>(kMisInt) == kMis,
              "one missing value in every type");
} // namespace NCMissing
