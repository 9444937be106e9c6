// Names of the contribution weights.
#include "nc/model/WeightTypeE.h"

namespace
{
constexpr const char* TypeNames[WeightTypeE::kCount] = {"Normalized", "p",          "w*",  "RXCum", "RYCum",
                                                        "CoeffCS",    "CoeffCSRaw", "VIP", "Raw",   "po"};
}

const char* WeightTypeE::GetWeightName(WeightType eType) noexcept
{
    const int i = static_cast<int>(eType);
    return i >= 0 && i < kCount ? TypeNames[i] : "";
}

WeightTypeE::WeightType WeightTypeE::GetWeightType(const std::string& strName) noexcept
{
    for (int i = 0; i < kCount; ++i)
        if (strName == TypeNames[i])
            return static_cast<WeightType>(i);
    return Normalized;
}

bool WeightTypeE::NeedsPredictive(WeightType eType) noexcept
{
    switch (eType) {
    case WStar:
    case RYCum:
    case CoeffCS:
    case CoeffCSRaw:
    case VIP:
        return true;
    default:
        return false;
    }
}
