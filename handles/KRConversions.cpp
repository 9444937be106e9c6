#include "handles/KRConversions.h"

#include <array>
#include <utility>

#include "CInterface/KRErrorCodes.h"
#include "handles/KRErrorException.h"

namespace
{
using MT = ModelTypeE;

// Interface value k - 1 and the combined type it converts to.
constexpr std::array<MT::CombinedType, 14> kToNC = {
    MT::PCA_X, MT::PCA_Y,   MT::PCA_XY,     MT::PCA_Class, MT::PLS_Class, MT::PLS,         MT::PLS_DA,
    MT::OPLS,  MT::OPLS_DA, MT::OPLS_Class, MT::O2PLS,     MT::O2PLS_DA,  MT::O2PLS_Class, MT::MOCA,
};
} // namespace

int NCModelTypeToKRModelType(ModelTypeE::CombinedType eType)
{
    if (eType == MT::OPLSPre12)
        return KR_OPLS;
    if (eType == MT::OPLSPre12_Class)
        return KR_OPLS_Class;
    for (std::size_t k = 0; k < kToNC.size(); ++k)
        if (kToNC[k] == eType)
            return static_cast<int>(k) + 1;
    return 0;
}

ModelTypeE::CombinedType KRModelTypeToNCModelType(KR_ModelTypeEnum eType)
{
    const int i = static_cast<int>(eType);
    return i >= 1 && i <= 14 ? kToNC[static_cast<std::size_t>(i - 1)] : MT::NoModelType;
}

bool IsOPLSType(int iCombinedType)
{
    return (iCombinedType & (MT::OPLS | MT::O2PLS)) != 0 || MT::Kind(iCombinedType) == MT::OPLSPre12;
}

TriState::State GetTriStateValue(int iValue)
{
    return iValue == 0 ? TriState::No : iValue == 1 ? TriState::Yes : TriState::Default;
}

NCWSOptions::ScaleTypes GetNCWSOptionsScaleTypes(KR_POScaleTypes eType)
{
    if (eType < KR_POScale_None || eType > KR_POScale_Ctr)
        throw KRErrorException(KR_E_INVALID_PARAMETER, ExceptionMessage("Invalid value in eScaleType."));
    return static_cast<NCWSOptions::ScaleTypes>(eType);
}

KR_POScaleTypes GetRPOScaleTypes(NCWSOptions::ScaleTypes eType)
{
    if (eType < NCWSOptions::None || eType > NCWSOptions::Ctr)
        throw KRErrorException(KR_E_INVALID_PARAMETER, ExceptionMessage("Invalid value in eScaleType."));
    return static_cast<KR_POScaleTypes>(eType);
}
