// The arithmetic of a series of partial models saved with a workset: their
// numbers, their descriptions and, in value mode, the thresholds that cut
// each further model's share of the variables' value range. Saving the
// models themselves is the workset saving's business.
#pragma once

#include <string>
#include <vector>

namespace PartialSeries
{
// The numbers of a series of p partial models whose last (smallest) model
// reuses the number asked for: entry j (1-based, j = 1..p) of the result is
// the number of round j; iFull receives the full model's number (the highest).
std::vector<int> Numbers(int p, int iAsked, int iNextFree, int& iFull);

// "75.0% M12": the share kept by the round with k = p - j, and the full model.
std::string ValueDescription(int k, int p, int iFull);
// The phase names of entries 0..k joined with " + ".
std::string PhaseDescription(const std::vector<std::string>& phases, int k);

// Value mode: from the numeric values of the data container's variables
// (1..N, -99 when absent) and the extreme value of every workset term (in
// term order, -99 when none), the threshold of each round j = 1..p (entry
// j - 1) and the direction (ascending when the values rise). Throws NCError
// "Unable to create partial model. There are too few remaining variables."
// when the value range or the step is too small.
struct Cuts
{
    bool mbAscending = true;
    std::vector<float> mThresholds;
};
Cuts ValueCuts(const std::vector<float>& variableValues, const std::vector<float>& termValues, int p);
} // namespace PartialSeries
