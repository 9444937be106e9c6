// The options of a workset: missing-value tolerances, the low-variance rule
// and the default scaling types of the X and Y terms of new worksets.
//
// The stream reader's defaults for absent entries differ from the
// constructor's (minimum differing values 1, not 3): stored option sets of
// older writers keep the meaning they had.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "dvstream/UStream.h"
#include "nc/workset/ScaleStruct.h"

class NCWSOptions : public UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    enum ScaleTypes : std::int32_t
    {
        None = 0,
        UV = 1,
        UVN = 2,
        Par = 3,
        ParN = 4,
        Ctr = 5
    };

    NCWSOptions() = default;
    NCWSOptions(const NCWSOptions&) = default;
    NCWSOptions& operator=(const NCWSOptions&) = default;
    ~NCWSOptions() override;

    bool operator==(const NCWSOptions& o) const;
    bool operator!=(const NCWSOptions& o) const { return !(*this == o); }

    void GetDefaultScaleTypes(ScaleTypes& rX, ScaleTypes& rY) const
    {
        rX = meDefaultXScale;
        rY = meDefaultYScale;
    }
    void SetDefaultScaleTypes(ScaleTypes eX, ScaleTypes eY)
    {
        meDefaultXScale = ToScale(eX);
        meDefaultYScale = ToScale(eY);
    }

    static const char* ToString(int iType);
    static ScaleTypes ToScale(int iType);
    static ScaleE::Scale GetBaseScaleType(ScaleTypes eType);
    static CenterTypeE::CenterType GetCenterType(ScaleTypes eType);

    float mfObsMissingTolerance = 0.5f;
    float mfVarMissingTolerance = 0.5f;
    std::int32_t miMinDifferingValues = 3;
    bool mbKeepLowVarianceVariables = false;
    ScaleTypes meDefaultXScale = UV;
    ScaleTypes meDefaultYScale = UV;
};
