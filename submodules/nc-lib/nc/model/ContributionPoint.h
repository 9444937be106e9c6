// One point of a batch contribution request: a batch, a phase iteration and
// a maturity value (-99 when missing). An empty batch name in a reference
// group stands for the model's average batch; mbWholeList marks a reference
// point read over the whole observation list of its source instead of one
// batch (its batch name is then not looked at), so that no batch name is
// reserved for it.
#pragma once

#include <string>
#include <utility>

struct ContributionPoint
{
    ContributionPoint() = default;
    ContributionPoint(std::string strBatch, std::string strPhaseIteration, float fMaturity, bool bWholeList = false)
        : mstrBatch(std::move(strBatch)),
          mstrPhaseIteration(std::move(strPhaseIteration)),
          mfMaturity(fMaturity),
          mbWholeList(bWholeList)
    {}

    std::string mstrBatch;
    std::string mstrPhaseIteration;
    float mfMaturity = 0.0f;
    bool mbWholeList = false;
};
