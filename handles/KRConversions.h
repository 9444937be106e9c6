// Conversions of the interface's enumerations into the library's types and
// back. Pure functions: each value outside an enumeration's range converts
// to the library's "none" (model types) or is refused with code 8 (scaling).
#pragma once

#include <type_traits>

#include "CInterface/KREnums.h"
#include "CInterface/KRTypes.h"
#include "handles/InternalHelpFunctions.h"
#include "nc/model/TriState.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/WSOptions.h"

// Model types: old OPLS codes (before release 12) read as OPLS and convert
// back to the current codes; every other code gives 0 both ways.
int NCModelTypeToKRModelType(ModelTypeE::CombinedType eType);
ModelTypeE::CombinedType KRModelTypeToNCModelType(KR_ModelTypeEnum eType);
// True for the OPLS and O2PLS kinds, old OPLS codes included.
bool IsOPLSType(int iCombinedType);

// The caller's tri-state switches.
template <class E>
concept CallerTriState = std::is_same_v<E, KR_TriStateReconstructState> ||
    std::is_same_v<E, KR_TriStateBacktransformedState> || std::is_same_v<E, KR_TriStateUnscaledState> ||
    std::is_same_v<E, KR_TriStateStandardizedState> || std::is_same_v<E, KR_TriStateResolveHierachicalState> ||
    std::is_same_v<E, KR_TriStateNormalizedState> || std::is_same_v<E, KR_TriStateModelingPowerWeightedState>;

// 0 no, 1 yes, every other value (negative ones too) the default.
TriState::State GetTriStateValue(int iValue);
// A switch as the caller passed it, read by GetTriStateValue.
template <CallerTriState E>
TriState::State GetTriState(const E& e)
{
    return GetTriStateValue(CallerEnumValue(e));
}

// Any value other than 0 is true, so the default value 2 reads as true.
template <CallerTriState E>
bool GetBoolValue(const E& e)
{
    return CallerEnumValue(e) != 0;
}

// Scaling types 0 to 5 pass unchanged; another value is refused with code 8
// and "Invalid value in eScaleType.".
NCWSOptions::ScaleTypes GetNCWSOptionsScaleTypes(KR_POScaleTypes eType);
KR_POScaleTypes GetRPOScaleTypes(NCWSOptions::ScaleTypes eType);
