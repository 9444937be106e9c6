// One point of a batch contribution request: a batch, a phase iteration and
// a maturity value.
#pragma once

#include <string>

struct ContributionPoint
{
    std::string mstrBatch;
    std::string mstrPhaseIteration;
    float mfMaturity = 0.0f;
};
