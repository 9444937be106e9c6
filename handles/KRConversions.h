// Conversions of the interface's enumerations into the library's types and
// back. Pure functions: each value outside an enumeration's range converts
// to the library's "none" (model types) or is refused with code 8 (scaling).
#pragma once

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

// 0 no, 1 yes, every other value (negative ones too) the default.
TriState::State GetTriStateValue(int iValue);
inline TriState::State GetTriState(const KR_TriStateReconstructState& e)
{
    return GetTriStateValue(CallerEnumValue(e));
}
inline TriState::State GetTriState(const KR_TriStateBacktransformedState& e)
{
    return GetTriStateValue(CallerEnumValue(e));
}
inline TriState::State GetTriState(const KR_TriStateUnscaledState& e)
{
    return GetTriStateValue(CallerEnumValue(e));
}
inline TriState::State GetTriState(const KR_TriStateStandardizedState& e)
{
    return GetTriStateValue(CallerEnumValue(e));
}
inline TriState::State GetTriState(const KR_TriStateResolveHierachicalState& e)
{
    return GetTriStateValue(CallerEnumValue(e));
}
inline TriState::State GetTriState(const KR_TriStateNormalizedState& e)
{
    return GetTriStateValue(CallerEnumValue(e));
}
inline TriState::State GetTriState(const KR_TriStateModelingPowerWeightedState& e)
{
    return GetTriStateValue(CallerEnumValue(e));
}

// Any value other than 0 is true, so the default value 2 reads as true.
inline bool GetBoolValue(const KR_TriStateReconstructState& e)
{
    return CallerEnumValue(e) != 0;
}
inline bool GetBoolValue(const KR_TriStateBacktransformedState& e)
{
    return CallerEnumValue(e) != 0;
}
inline bool GetBoolValue(const KR_TriStateUnscaledState& e)
{
    return CallerEnumValue(e) != 0;
}
inline bool GetBoolValue(const KR_TriStateStandardizedState& e)
{
    return CallerEnumValue(e) != 0;
}

// Scaling types 0 to 5 pass unchanged; another value is refused with code 8
// and "Invalid value in eScaleType.".
NCWSOptions::ScaleTypes GetNCWSOptionsScaleTypes(KR_POScaleTypes eType);
KR_POScaleTypes GetRPOScaleTypes(NCWSOptions::ScaleTypes eType);
