// The phase that the stored-layout files of tests/data/batch hold
// (dpinfo_v4.bin, and inside the batch and settings files), made field by
// field, and the check of a phase read from them.
#pragma once

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "nc/dataset/BatchInfo.h"

namespace BatchRecords
{
constexpr unsigned int kNoVariable = 0xC271D501u;

inline std::shared_ptr<ClassInfo> StoredPhase()
{
    auto p = std::make_shared<ClassInfo>("P1");
    p->SetName("Shown");
    p->SetMaturityID(33u);
    p->SetNumObs(5);
    p->SetPhaseSlot(4);
    p->SetIncluded(12u, false);
    p->SetIncluded(kNoVariable, false);
    return p;
}

inline void ExpectStoredPhase(const ClassInfo& phase)
{
    EXPECT_EQ(phase.GetName(), "Shown");
    EXPECT_EQ(phase.GetSourceName(), "P1");
    EXPECT_EQ(phase.GetMaturityID(), 33u);
    EXPECT_EQ(phase.GetNumObs(), 5);
    EXPECT_EQ(phase.GetPhaseSlot(), 4);
    EXPECT_TRUE(phase.IsUsed());
    const auto& excluded = phase.GetExcludedVariables();
    EXPECT_EQ(std::vector<unsigned int>(excluded.begin(), excluded.end()),
              (std::vector<unsigned int>{12u, kNoVariable}));
}
} // namespace BatchRecords
