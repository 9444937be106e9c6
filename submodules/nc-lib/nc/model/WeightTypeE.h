// The ten contribution weights and their display names. The values are
// stored in requests and shown in result names: never renumber them.
#pragma once

#include <string>

class WeightTypeE
{
public:
    enum WeightType
    {
        Normalized = 0,
        P = 1,
        WStar = 2,
        RXCum = 3,
        RYCum = 4,
        CoeffCS = 5,
        CoeffCSRaw = 6,
        VIP = 7,
        Raw = 8,
        Po = 9
    };
    static constexpr int kCount = 10;

    // The display name ("Normalized", "p", "w*" ...); "" for a value outside
    // the ten (a caller's value never indexes past the table).
    static const char* GetWeightName(WeightType eType) noexcept;
    // The type whose name equals strName exactly (case-sensitive); any other
    // text, the empty one included, gives Normalized.
    static WeightType GetWeightType(const std::string& strName) noexcept;
    // True for the types whose vector needs a predictive source (w*, RYCum,
    // CoeffCS, CoeffCSRaw, VIP).
    static bool NeedsPredictive(WeightType eType) noexcept;
};
