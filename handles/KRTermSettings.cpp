/*
 * Translates scaling and transform settings between the flat Scaling and Transform records of the
 * C interface and the structures a workset keeps per term, and puts such records into words.
 * Reading and writing first turn a block and an index into one workset index, then go to the term.
 * Writing a scaling splits by type: the lower types are stored directly as a ScaleStruct, the
 * upper ones go through the workset's frozen weights. The naming functions work on the record
 * alone and touch no workset. Bad input is refused by throwing before the workset's setters are
 * called.
 */
#include "handles/KRTermSettings.h"

#include <cmath>
#include <cstdio>

#include "CInterface/KRErrorCodes.h"
#include "handles/KRErrorException.h"
#include "handles/KRWorksetClass.h"
#include "nc/mat/matutilities.h"
#include "nc/mat/transform.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/ScaleStruct.h"
#include "nc/workset/VarAndPhaseToWeightAndCenterMap.h"
#include "nc/workset/WSSpec.h"

using NCMissing::kMis;
using NCMissing::kMisDouble;

namespace KRTermSettings
{
namespace
{
// Checks the upper end of a workset index; the lower end is each caller's.
int CheckedScalingIndex(const WorksetSpec& workset, int iBlock, int iIndex)
{
    // Kept in 64 bits until the upper bound is tested, so a huge iIndex added to the size of the
    // first block cannot overflow.
    const long long w = WorksetIndex(workset, iBlock, iIndex);
    if (w > workset.SizeTerms())
        throw NCError(ExceptionMessage("Workset variable index out of range."));
    // Every index below 1 becomes 0, which callers take as "no such term" or pass on.
    return w < 1 ? 0 : static_cast<int>(w);
}

// A term of two or three variables (a square or cross term).
bool IsExpandedTerm(const ModelTerm& term)
{
    return term.GetTermOrder() > 1;
}

// Turns a stored scale into the caller's record. Fields that do not apply to the kind of scaling
// are set to NaN, so the caller can tell them from real values, and Modifier and DirectScaling
// accept those NaNs when the record is written back.
Scaling StoredScaling(const ModelTerm& term, const ScaleStruct& stored)
{
    const float fNaN = NCMatUtilities::NCGetQuietNaN();
    Scaling r;
    // The term's order decides before the stored base scale is looked at: a square or cross term
    // reads as Expanded with no centering, whatever base scale is stored.
    if (IsExpandedTerm(term)) {
        r.iType = ScalingKind::Expanded;
        r.fWeight = fNaN;
        r.iCentering = CenteringKind::None;
        r.fCenter = fNaN;
        r.fPercentOfCenter = stored.mfModifier;
    } else {
        // The scales in the first group have the same number in both enumerations and are cast;
        // DirectScaling relies on the same match. A percentage scale has to be mapped by name.
        switch (stored.meBaseScale) {
        case ScaleE::None:
        case ScaleE::UnitVariance:
        case ScaleE::Pareto:
        case ScaleE::Frozen:
        case ScaleE::Lagged:
            r.iType = static_cast<int>(stored.meBaseScale);
            break;
        case ScaleE::PercentOfMean:
            r.iType = ScalingKind::PercentOfCenter;
            break;
        default:
            throw NCError(ExceptionMessage("Internal error: Unknown base scale"));
        }
        // mfModifier has two meanings: for a frozen scale it is the weight itself, otherwise a
        // factor on the scaling. A frozen term stored with 0.5 reads as fWeight 0.5 and
        // fPercentOfCenter NaN; a Pareto term with 0.5 reads the other way round.
        const bool bFrozen = stored.meBaseScale == ScaleE::Frozen;
        r.fWeight = bFrozen ? stored.mfModifier : fNaN;
        r.fPercentOfCenter = bFrozen ? fNaN : stored.mfModifier;
        switch (stored.meCenter) {
        case CenterTypeE::None:
            r.iCentering = CenteringKind::None;
            r.fCenter = fNaN;
            break;
        case CenterTypeE::Frozen:
            r.iCentering = CenteringKind::Frozen;
            r.fCenter = stored.mfOffset;
            break;
        default: // centred: automatic unless an offset is fixed
            // kMis in the offset marks a centre that is computed and not given. DirectScaling
            // leaves it there for Auto and replaces it for Fixed, so the two can be told apart
            // here although both are stored as Centered.
            if (stored.mfOffset == kMis) {
                r.iCentering = CenteringKind::Auto;
                r.fCenter = fNaN;
            } else {
                r.iCentering = CenteringKind::Fixed;
                r.fCenter = stored.mfOffset;
            }
            break;
        }
    }
    // The block number means something only with block scaling, so it is reported as 0 without it.
    // An unknown stored value throws, so that it cannot reach the caller as a number.
    switch (stored.meBlockScale) {
    case BlockScaleTypeE::InvSqrt:
    case BlockScaleTypeE::InvFourthRoot:
        r.iBlockScaling = static_cast<int>(stored.meBlockScale);
        r.iScalingBlock = stored.miBlockNo;
        break;
    case BlockScaleTypeE::None:
        r.iBlockScaling = BlockScalingKind::None;
        r.iScalingBlock = 0;
        break;
    default:
        throw NCError(ExceptionMessage("Internal error. Unknown block scaling type."));
    }
    return r;
}

// The modifier of a setting that takes fPercentOfCenter as its modifier: a
// NaN is the field that does not apply (as KR_GetScaling writes it for a
// frozen term), which modifies nothing; an infinite modifier would turn the
// term's values into infinities and NaNs.
float Modifier(const Scaling& in)
{
    if (std::isnan(in.fPercentOfCenter))
        return 1.0f;
    if (std::isinf(in.fPercentOfCenter))
        throw NCError(ExceptionMessage("Invalid value in fPercentOfCenter."));
    return in.fPercentOfCenter;
}

// A centre the caller gives: a NaN or an infinity would centre the term's
// values on a number that is none.
float GivenCenter(float fCenter)
{
    if (!std::isfinite(fCenter))
        throw NCError(ExceptionMessage("Invalid value in fCenter."));
    return fCenter;
}

// The block scaling of a setting that takes it from the caller's setting.
void TakeBlockScaling(const Scaling& in, ScaleStruct& rScale)
{
    // Tested against the known kinds before the cast, so no other number can become a ScaleType.
    // The block number is reset together with the type, which keeps a stale one out of the
    // structure.
    const int iType = in.iBlockScaling;
    if (iType == BlockScalingKind::SquareRoot || iType == BlockScalingKind::FourthRoot) {
        rScale.meBlockScale = static_cast<BlockScaleTypeE::ScaleType>(iType);
        rScale.miBlockNo = in.iScalingBlock;
    } else if (iType == BlockScalingKind::None) {
        rScale.meBlockScale = BlockScaleTypeE::None;
        rScale.miBlockNo = 0;
    } else {
        throw NCError(ExceptionMessage("Unknown block scaling type."));
    }
}

// Types 0 to 5: the setting stored as it is given.
ScaleStruct DirectScaling(const KRWorksetClass& workset, int w, const Scaling& in)
{
    // Starts from the neutral setting: no scale, no centre, factor 1, no block scaling, offset
    // missing. Each case below changes just what its type uses, so whatever it leaves out stays
    // neutral.
    ScaleStruct s(ScaleE::None, CenterTypeE::None, 1.0f, BlockScaleTypeE::None, 0, kMis);
    const int iType = in.iType;
    switch (iType) {
    case ScalingKind::None:
    case ScalingKind::UnitVariance:
    case ScalingKind::Pareto: {
        s.meBaseScale = static_cast<ScaleE::Scale>(iType);
        switch (in.iCentering) {
        case CenteringKind::None:
            break;
        case CenteringKind::Auto:
            s.meCenter = CenterTypeE::Centered;
            break;
        case CenteringKind::Fixed:
            s.meCenter = CenterTypeE::Centered;
            s.mfOffset = GivenCenter(in.fCenter);
            break;
        case CenteringKind::Frozen:
            s.meCenter = CenterTypeE::Frozen;
            s.mfOffset = GivenCenter(in.fCenter);
            break;
        default:
            throw NCError(ExceptionMessage("Unknown centering type."));
        }
        s.mfModifier = Modifier(in);
        TakeBlockScaling(in, s);
        break;
    }
    case ScalingKind::Frozen: {
        // The weights are computed from an existing term, so the 0 that CheckedScalingIndex gives
        // for a low index must stop here.
        if (w < 1)
            throw NCError(ExceptionMessage("Workset index out of range."));
        float fWeight = 1.0f;
        float fOffset = kMis;
        // The computed weight and centre come first and serve as defaults; each value the caller
        // gives then replaces its own default. With fWeight NaN and fCenter 5, the computed weight
        // is kept and the centre becomes 5.
        workset.CalcFreezeWeights(w, &fWeight, &fOffset);
        // Any NaN, whatever its sign, is a value not given; an infinity is
        // no weight or centre.
        if (std::isinf(in.fWeight))
            throw NCError(ExceptionMessage("Invalid value in fWeight."));
        if (!std::isnan(in.fWeight))
            fWeight = in.fWeight;
        if (!std::isnan(in.fCenter))
            fOffset = GivenCenter(in.fCenter);
        // The weight goes into the modifier, where StoredScaling looks for it. The caller's
        // fPercentOfCenter and block scaling are not used for this type.
        s.meBaseScale = ScaleE::Frozen;
        s.mfModifier = fWeight;
        s.meCenter = CenterTypeE::Frozen;
        s.mfOffset = fOffset;
        break;
    }
    case ScalingKind::Lagged:
        // The centering type is fixed to Centered with the offset left missing, so the caller's
        // iCentering and fCenter have no effect.
        s.meBaseScale = ScaleE::Lagged;
        s.mfModifier = Modifier(in);
        s.meCenter = CenterTypeE::Centered;
        TakeBlockScaling(in, s);
        break;
    default: // expanded: no scaling, no centring
        s.mfModifier = Modifier(in);
        TakeBlockScaling(in, s);
        break;
    }
    return s;
}

// Types 6 to 8: through the workset's frozen-weights operation, for a plain
// variable term only.
void FrozenWeightScaling(WorksetSpec& workset, int w, const Scaling& in)
{
    // Checks the numbers before the term, so a bad number is reported even when the index is wrong
    // too. A weight still at kMisDouble after the checks is passed on as missing.
    const int iType = in.iType;
    double dWeight = kMisDouble;
    const double dCenter = in.fCenter;
    const bool bPercent = iType == ScalingKind::PercentOfCenter;
    if (bPercent) {
        // A percentage of zero would give a weight of zero whatever the percentage, hence the
        // separate message. A NaN centre passes this comparison and is refused by GivenCenter
        // below.
        if (in.fCenter == 0.0f)
            throw NCError(ExceptionMessage("The center value can not be zero if a percentage of it is to be "
                                           "used as the scaling weight."));
        if (!std::isfinite(in.fPercentOfCenter) || in.fPercentOfCenter <= 0.0f)
            throw NCError(ExceptionMessage("Invalid value in fPercentOfCenter."));
        GivenCenter(in.fCenter);
        dWeight = in.fPercentOfCenter;
    } else {
        if (in.fWeight < 0.0f || std::isinf(in.fWeight))
            throw NCError(ExceptionMessage("Invalid value in fWeight."));
        // A positive weight is used as given. Zero with a nonzero centre, or NaN, leaves it
        // missing: fWeight 0 and fCenter 3 pass on a missing weight and centre 3, while 0 and 0
        // are refused.
        if (in.fWeight > 0.0f)
            dWeight = in.fWeight;
        else if (in.fWeight == 0.0f && in.fCenter == 0.0f)
            throw NCError(ExceptionMessage("fWeight and fCenter can not both be zero."));
        GivenCenter(in.fCenter);
    }
    // GetModelTerm is called only for an index of at least 1; a low index and a term that is not
    // found end in the same error.
    const ModelTerm* pTerm = w >= 1 ? workset.GetModelTerm(w) : nullptr;
    if (!pTerm)
        throw NCError(ExceptionMessage("Workset index out of range."));
    if (IsExpandedTerm(*pTerm))
        throw NCError(ExceptionMessage("The scaling type cannot be set for expanded terms."));
    if (pTerm->HasLags())
        throw NCError(ExceptionMessage("The scaling type cannot be set for lagged terms."));
    VarAndPhaseToWeightAndCenterMap weights;
    // The weights are keyed by variable and not by term. That is why expanded and lagged terms are
    // refused above: the variable alone would not identify them.
    weights[PhaseAndVarID(std::string(), pTerm->GetMotherVariables()[1])] = WeightAndCenter{dWeight, dCenter};
    // The two flags tell the workset how to read the weight: the first marks a percentage of the
    // centre, the second a standard deviation. For InvStdDev both are false.
    workset.SetFrozenWeightsAndCenter(weights, bPercent, iType == ScalingKind::StdDev);
}

// The text of a format of at most 199 bytes.
template <class... Values>
std::string Formatted(const char* szFormat, Values... values)
{
    char sz[200];
    std::snprintf(sz, sizeof sz, szFormat, values...);
    return sz;
}

// The first part of the long name; it alone carries the weight. An unknown type throws, so
// LongScalingName never returns a name without a base.
std::string BaseScalingText(const Scaling& in)
{
    const double dWeight = in.fWeight;
    const double dCenter = in.fCenter;
    switch (in.iType) {
    case ScalingKind::None:
        return "None";
    case ScalingKind::UnitVariance:
        return "Unit variance";
    case ScalingKind::Pareto:
        return "Pareto";
    case ScalingKind::Frozen:
        return Formatted("Frozen (weight=%g, center=%g)", dWeight, dCenter);
    case ScalingKind::Lagged:
        return "Lag";
    case ScalingKind::Expanded:
        return "Expanded";
    case ScalingKind::PercentOfCenter:
        return Formatted("Percent of center (weight=%g, %% of center=%g)", dWeight,
                         static_cast<double>(in.fPercentOfCenter));
    case ScalingKind::InvStdDev:
        return Formatted("Inverse Standard deviation (weight=%g, center=%g)", dWeight, dCenter);
    case ScalingKind::StdDev:
        return Formatted("Standard deviation (weight=%g, center=%g)", dWeight, dCenter);
    default:
        throw NCError(ExceptionMessage("Unknown base scaling type"));
    }
}

// Written with its leading comma, because it is always appended to a base text. Only Fixed and
// Frozen print fCenter, since an automatic centre has no given value.
std::string CenteringText(const Scaling& in)
{
    switch (in.iCentering) {
    case CenteringKind::None:
        return ", no centering";
    case CenteringKind::Auto:
        return ", auto (mean) centering";
    case CenteringKind::Fixed:
        return Formatted(", center fixed=%g", static_cast<double>(in.fCenter));
    case CenteringKind::Frozen:
        return Formatted(", center frozen at=%g", static_cast<double>(in.fCenter));
    default:
        throw NCError(ExceptionMessage("Unknown centering type"));
    }
}

// Empty without block scaling, so that the name simply goes on without this part.
std::string BlockScalingText(const Scaling& in)
{
    switch (in.iBlockScaling) {
    case BlockScalingKind::None:
        return std::string();
    case BlockScalingKind::SquareRoot:
        return Formatted(", Square root block scaling (block=%i)", in.iScalingBlock);
    case BlockScalingKind::FourthRoot:
        return Formatted(", Fourth root block scaling (block=%i)", in.iScalingBlock);
    default:
        throw NCError(ExceptionMessage("Unknown block scaling type."));
    }
}

// Indexed by the caller's iExponentIndex and in ascending order, which ExponentIndex depends on.
// Changing an entry means changing the limits there as well.
constexpr double kPowerExponents[8] = {-2.0, -1.0, -0.5, -0.25, 0.25, 0.5, 1.0, 2.0};
constexpr int kUnitExponentIndex = 6;

// The exponent index of a stored power exponent; NaN reads as the last.
int ExponentIndex(double e)
{
    // Each limit lies just above one exponent of the table, so the first limit greater than e
    // gives its index: 0.5 is not below 0.26 but is below 0.51, which gives 5. Values between
    // table entries go to the next higher one, so 0.3 also gives 5.
    const double limits[7] = {-1.01, -0.51, -0.26, 0.0, 0.26, 0.51, 1.01};
    for (int k = 0; k < 7; ++k)
        if (e < limits[k])
            return k;
    return 7;
}
} // namespace

long long WorksetIndex(const WorksetSpec& workset, int iBlock, int iIndex)
{
    // Block 1 follows the terms of the other block: with 10 terms there, its index 3 becomes 13.
    // Any other block number leaves iIndex as it is. The result is not range checked; each caller
    // does that.
    return iBlock == 1 ? static_cast<long long>(workset.SizeX(-1)) + iIndex : iIndex;
}

Scaling ReadScaling(const WorksetSpec& workset, int iBlock, int iIndex)
{
    // An index too high throws inside this call, one too low comes back as 0 and throws below, so
    // both ends are refused.
    const int w = CheckedScalingIndex(workset, iBlock, iIndex);
    const ModelTerm* pTerm = w >= 1 ? workset.GetModelTerm(w) : nullptr;
    if (!pTerm)
        throw NCError(ExceptionMessage("Workset index out of range."));
    const ScaleStruct* pStored = workset.GetScale(w);
    // A term without a stored scale reads as the same neutral setting that DirectScaling starts
    // from: type None, no centering, modifier 1.
    const ScaleStruct none(ScaleE::None, CenterTypeE::None, 1.0f, BlockScaleTypeE::None, 0, kMis);
    return StoredScaling(*pTerm, pStored ? *pStored : none);
}

// The type range is checked first because both paths rely on it: DirectScaling treats every type
// it does not list as expanded, and FrozenWeightScaling treats everything but PercentOfCenter as a
// weight.
void SetScaling(const KRWorksetClass& handle, int iBlock, int iIndex, const Scaling& in)
{
    WorksetSpec& workset = handle.GetWorkset();
    const int w = CheckedScalingIndex(workset, iBlock, iIndex);
    if (in.iType < ScalingKind::None || in.iType > ScalingKind::StdDev)
        throw NCError(ExceptionMessage("Unknown scaling type."));
    if (in.iType >= ScalingKind::PercentOfCenter) {
        FrozenWeightScaling(workset, w, in);
        return;
    }
    const ScaleStruct s = DirectScaling(handle, w, in);
    // A refusal by the workset is reported only through the return value, so it is turned into an
    // error here.
    if (!workset.SetScale(w, &s))
        throw NCError(ExceptionMessage("Could not set scale."));
}

std::string LongScalingName(const Scaling& in)
{
    std::string strText = BaseScalingText(in);
    // These two types take no centering from the caller, so iCentering is not read and even an
    // unknown value there does not throw.
    if (in.iType != ScalingKind::Lagged && in.iType != ScalingKind::Expanded)
        strText += CenteringText(in);
    strText += BlockScalingText(in);
    // The modifier is named only when it changes something: unit variance with automatic centering
    // and 2 gives "Unit variance, auto (mean) centering, Modifier=2". Frozen has no modifier, and
    // the percentage type has already printed the field as its percentage.
    if (!(in.fPercentOfCenter == 1.0f) && in.iType != ScalingKind::Frozen && in.iType != ScalingKind::PercentOfCenter)
        strText += Formatted(", Modifier=%g", static_cast<double>(in.fPercentOfCenter));
    // The text was built in a buffer of 200 bytes.
    if (strText.size() > 199)
        strText.resize(199);
    return strText;
}

std::string ShortScalingName(const Scaling& in)
{
    // Any centering other than None counts, known or not. It shows only in the names of the first
    // three types; the others ignore it.
    const bool bCentred = in.iCentering != CenteringKind::None;
    switch (in.iType) {
    case ScalingKind::None:
        return bCentred ? "Centered" : "None";
    case ScalingKind::UnitVariance:
        return bCentred ? "UV" : "UVN";
    case ScalingKind::Pareto:
        return bCentred ? "Pareto" : "ParetoN";
    case ScalingKind::Frozen:
        return "Frozen";
    case ScalingKind::Lagged:
        return "Lag";
    case ScalingKind::Expanded:
        return "Expanded";
    case ScalingKind::PercentOfCenter:
        return "%OfCenter";
    case ScalingKind::InvStdDev:
        return "InvStdDev";
    case ScalingKind::StdDev:
        return "StdDev";
    default:
        throw NCError(ExceptionMessage("Unknown base scaling type."));
    }
}

Transform ReadTransform(const WorksetSpec& workset, int iBlock, int iIndex)
{
    const long long w = WorksetIndex(workset, iBlock, iIndex);
    // Unlike ReadScaling, an index out of range does not throw: it reads like a term without a
    // transform and returns the default record. The cast to int is reached only after the range
    // test.
    const TransformStruct* pStored =
        w >= 1 && w <= workset.SizeTerms() ? workset.GetTransform(static_cast<int>(w)) : nullptr;
    Transform out;
    if (!pStored)
        return out;
    const int iStored = static_cast<int>(pStored->meType);
    // A stored type with no counterpart in the interface keeps the default type, and bConstants is
    // cleared to say that the constants were not read.
    if (iStored <= TransformE::None || iStored > TransformE::Power) {
        out.bConstants = false;
        return out;
    }
    // The stored types are numbered one higher than the interface's; SetTransform adds the one
    // back.
    out.iType = iStored - 1;
    out.fConstant1 = pStored->mfConstants[1];
    out.fConstant2 = pStored->mfConstants[2];
    // Other types have no exponent and report the index of exponent 1.
    out.iExponentIndex = iStored == TransformE::Power ? ExponentIndex(pStored->mfConstants[3]) : kUnitExponentIndex;
    return out;
}

int TransformIndex(const WorksetSpec& workset, int iBlock, int iIndex)
{
    const long long w = WorksetIndex(workset, iBlock, iIndex);
    // The strict form for callers that need a real term: both ends throw, with the index error
    // code, where the scaling functions throw NCError.
    if (w < 1 || w > workset.SizeTerms())
        throw KRErrorException(KR_E_INVALID_INDEX, ExceptionMessage("Workset index out of range."));
    return static_cast<int>(w);
}

void SetTransform(WorksetSpec& workset, int w, const Transform& in)
{
    const int iType = in.iType;
    if (iType < TransformKind::None || iType > TransformKind::Power)
        throw NCError(ExceptionMessage("Unknown transform type."));
    // A null structure removes the transform, so no entry of type None is stored and the constants
    // given are ignored.
    if (iType == TransformKind::None) {
        workset.SetTransform(w, nullptr);
        return;
    }
    TransformStruct t;
    t.meType = static_cast<TransformE::Transform>(iType + 1);
    t.mfConstants[1] = in.fConstant1;
    t.mfConstants[2] = in.fConstant2;
    // Cleared for every type and then filled for Power alone, so an exponent index sent with
    // another type is neither checked nor stored.
    t.mfConstants[3] = 0.0f;
    if (iType == TransformKind::Power) {
        if (in.iExponentIndex < 0 || in.iExponentIndex > 7)
            throw NCError(ExceptionMessage("Invalid exponent for power transform."));
        t.mfConstants[3] = static_cast<float>(kPowerExponents[in.iExponentIndex]);
    }
    workset.SetTransform(w, &t);
}

std::string LongTransformName(const Transform& in)
{
    // A negative number prints its own minus sign, so the format adds a plus only for zero and
    // above: constants 2 and 3 give "2*X+3", 2 and -3 give "2*X-3".
    const bool bPlus = in.fConstant2 >= 0.0f;
    const double c1 = in.fConstant1;
    const double c2 = in.fConstant2;
    switch (in.iType) {
    case TransformKind::None:
        return "None";
    case TransformKind::Linear:
        return Formatted(bPlus ? "%g*X+%g" : "%g*X%g", c1, c2);
    case TransformKind::Log:
        return Formatted(bPlus ? "Log10(%g*X+%g))" : "Log10(%g*X%g))", c1, c2);
    case TransformKind::NegLog:
        return Formatted(bPlus ? "-Log10(%g*X+%g))" : "-Log10(%g*X%g))", c1, c2);
    case TransformKind::Logit:
        // Here the first constant is subtracted, so a negative one turns the sign and is printed
        // without its own: -1 and 5 give "Log10((X+1)/(5-X))".
        return in.fConstant1 >= 0.0f ? Formatted("Log10((X-%g)/(%g-X))", c1, c2)
                                     : Formatted("Log10((X+%g)/(%g-X))", std::fabs(c1), c2);
    case TransformKind::Exponential:
        return Formatted(bPlus ? "e^(%gX+%g)" : "e^(%gX%g)", c1, c2);
    case TransformKind::Power: {
        const int k = in.iExponentIndex;
        // The record may come straight from a caller, so the index is tested before the table is
        // read; a bad one prints as NaN.
        const double e = k >= 0 && k <= 7 ? kPowerExponents[k] : std::nan("");
        return Formatted(bPlus ? "(%g*X+%g)^%g" : "(%g*X%g)^%g", c1, c2, e);
    }
    default:
        return "Unknown";
    }
}

std::string ShortTransformName(const Transform& in)
{
    static const char* const names[7] = {"None", "Linear", "Log", "Neg Log", "LogIt", "Exponential", "Power"};
    const int iType = in.iType;
    // The names stand in the order of the TransformKind numbers, and the range test guards the
    // array. An unknown type gets a text here, where the scaling names throw.
    return iType >= TransformKind::None && iType <= TransformKind::Power ? names[iType] : "Unknown";
}
} // namespace KRTermSettings
