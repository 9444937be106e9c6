// The scaling and the transform of a workset term in the caller's terms:
// read from what the workset stores, set from the caller's setting, and
// named. The C functions copy their public structs into the plain records
// below field by field (the kinds as the ints the caller put there, whatever
// they are) and back; every rule lives here.
//
// Errors: NCError with a text for the user, KRErrorException where the
// interface names a code; a refused setting leaves the workset as it was.
#pragma once

#include <string>

class KRWorksetClass;
class WorksetSpec;

namespace KRTermSettings
{
// The kinds of a caller's scaling, with the values the interface gives them.
namespace ScalingKind
{
enum : int
{
    None = 0,
    UnitVariance = 1,
    Pareto = 2,
    Frozen = 3,
    Lagged = 4,
    Expanded = 5,
    PercentOfCenter = 6,
    InvStdDev = 7,
    StdDev = 8
};
} // namespace ScalingKind

namespace CenteringKind
{
enum : int
{
    None = 0,
    Auto = 1,
    Fixed = 2,
    Frozen = 3
};
} // namespace CenteringKind

namespace BlockScalingKind
{
enum : int
{
    None = 0,
    SquareRoot = 1,
    FourthRoot = 2
};
} // namespace BlockScalingKind

namespace TransformKind
{
enum : int
{
    None = 0,
    Linear = 1,
    Log = 2,
    NegLog = 3,
    Logit = 4,
    Exponential = 5,
    Power = 6
};
} // namespace TransformKind

// A caller's scaling setting: the kinds as raw ints (any value a caller may
// put there), the numbers as given. A NaN read back marks a field that does
// not apply.
struct Scaling
{
    int iType = ScalingKind::None;
    float fWeight = 0.0f;
    int iCentering = CenteringKind::None;
    float fCenter = 0.0f;
    float fPercentOfCenter = 0.0f;
    int iBlockScaling = BlockScalingKind::None;
    int iScalingBlock = 0;
};

// A caller's transform: the kind as a raw int, the two constants and the
// index of the power exponent (0..7: -2, -1, -0.5, -0.25, 0.25, 0.5, 1, 2).
// Read back, bConstants false says that the constants are not the stored
// transform's: the caller's stay as they were.
struct Transform
{
    int iType = TransformKind::None;
    float fConstant1 = 0.0f;
    float fConstant2 = 0.0f;
    int iExponentIndex = 6;
    bool bConstants = true;
};

// The workset index a block and an index address: block 1 counts within Y,
// any other block takes the index as a workset index. Wide, so that no
// caller's index overflows.
long long WorksetIndex(const WorksetSpec& workset, int iBlock, int iIndex);

// The scaling of the term at a block and index: NCError "Workset variable
// index out of range." beyond the terms, "Workset index out of range." below
// them. A product term reads as expanded; a term without a stored scaling
// as none.
Scaling ReadScaling(const WorksetSpec& workset, int iBlock, int iIndex);
// Sets the scaling of the term at a block and index. Types 0 to 5 are stored
// as given (a frozen setting takes the term's current weight and centre for
// a NaN, a NaN modifier is no modification); types 6 to 8 go through the
// workset's frozen weights, for a plain variable term only. NCError for an
// index beyond the terms, an unknown kind or a value the type refuses (an
// infinite number anywhere, a centre that is NaN where one is used).
void SetScaling(const KRWorksetClass& workset, int iBlock, int iIndex, const Scaling& in);
// "Unit variance, auto (mean) centering", ... (at most 199 bytes); NCError
// for an unknown kind.
std::string LongScalingName(const Scaling& in);
// "UV", "ParetoN", ...; NCError for an unknown type.
std::string ShortScalingName(const Scaling& in);

// The transform of the term at a block and index (none outside the terms or
// without a stored transform; a stored transform of no caller's kind reads
// as none and keeps the caller's constants).
Transform ReadTransform(const WorksetSpec& workset, int iBlock, int iIndex);
// The workset index of a term whose transform is to be set:
// KRErrorException 29 (KR_E_INVALID_INDEX) outside the terms.
int TransformIndex(const WorksetSpec& workset, int iBlock, int iIndex);
// Sets (type none: removes) the transform of the term at workset index w.
// NCError for an unknown type or a power exponent outside 0..7.
void SetTransform(WorksetSpec& workset, int w, const Transform& in);
// "Log10(2*X+1))", ...; "Unknown" for an unknown type.
std::string LongTransformName(const Transform& in);
// "Linear", "Neg Log", ...; "Unknown" for an unknown type.
std::string ShortTransformName(const Transform& in);
} // namespace KRTermSettings
