// One point of a batch contribution request: a batch, a phase iteration and
// a maturity value (-99 when missing). In the reference group of a score
// contribution an empty batch name stands for the model's average batch and
// the reserved name kWholeListBatch for no batch at all: that point is read
// over the whole observation list of its source (its X row; the score
// averages of a multi-weight contribution look the name up as any other). In
// every other group a name is looked up as given.
#pragma once

#include <string>
#include <utility>

struct ContributionPoint
{
    ContributionPoint() = default;
    ContributionPoint(std::string strBatch, std::string strPhaseIteration, float fMaturity)
        : mstrBatch(std::move(strBatch)), mstrPhaseIteration(std::move(strPhaseIteration)), mfMaturity(fMaturity)
    {}

    static constexpr const char* kWholeListBatch = "$FirstBatch";

    std::string mstrBatch;
    std::string mstrPhaseIteration;
    float mfMaturity = 0.0f;
};
