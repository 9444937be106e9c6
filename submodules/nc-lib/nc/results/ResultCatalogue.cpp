// The rows of the result catalogue and the getters they name.
#include "nc/results/ResultCatalogue.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/MOCA.h"
#include "nc/model/BatchModel.h"
#include "nc/model/MOCAModel.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/O2PLSPredictions.h"
#include "nc/model/OPLSModel.h"
#include "nc/model/PCAModel.h"
#include "nc/model/PLSModel.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/PredictivePredictions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/GetProjectDataDetail.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"

namespace ResultCatalogue
{
namespace
{
using Matrix = NCDataMatrix<float>;
using TS = TriState::State;
using NCMissing::kMis;
using DF = DistanceFrom;
using EF = ExplainedFrom;

// The three pointers are tried in a fixed order: the projection model, the O2PLS model, then the
// projection part of the predictive model. At least one has to be set, because the last return
// dereferences pPredictive without a test. The result refers to an object held by the shared
// pointers in m, so it must not be used after they are gone.
const ProjectionModel& Projection(const Model& m)
{
    if (m.pProjection)
        return *m.pProjection;
    if (m.pO2PLS)
        return *m.pO2PLS;
    return m.pPredictive->GetProjectionPart();
}

// A model that carries pProjection alone has no predictive part here: once pPredictive is null,
// pO2PLS is dereferenced untested. Rows of family kPred therefore count on one of these two
// pointers being set. An O2PLS model can serve both this function and Projection, since it
// converts to either base.
const PredictiveModel& Predictive(const Model& m)
{
    if (m.pPredictive)
        return *m.pPredictive;
    return *m.pO2PLS;
}

// Looks at pO2PLS alone and does not test it, so it belongs to rows of family kO2. A model fitted
// by the O2PLS method that arrives through pPredictive or pProjection is found by O2PLSFit
// instead, which casts.
const NCO2PLSModel& O2PLS(const Model& m)
{
    return *m.pO2PLS;
}

// The model or the predictions a distance row reads (a predictive model:
// its projection part).
const ModelPredictionBase& SourceOf(const DistanceFrom& f, DistanceSource e)
{
    // The enumerator has to name a pointer that f really holds, as the chosen one is dereferenced
    // untested. Projection leaves the switch and takes the final return, which would also serve a
    // value outside the enumeration.
    switch (e) {
    case DistanceSource::Predictive:
        // The object returned is the projection part and not the predictive model itself.
        // ComponentsOf handles this source on its own and asks the predictive model for its count.
        return f.pPredictive->GetProjectionPart();
    case DistanceSource::Predictions:
        return *f.pPredictions;
    case DistanceSource::PredictivePredictions:
        return *f.pPredictivePredictions;
    case DistanceSource::Projection:
        break;
    }
    return *f.pProjection;
}

// c of a predictive model: rotated for a model fitted by the O2PLS method.
Matrix CValues(const PredictiveModel& r)
{
    // The cast tests the object and not the pointer it came through, so a model fitted by the
    // O2PLS method is recognised also when it was handed over as pPredictive. PC and WStarC call
    // this function too, which keeps their right-hand columns equal to what C returns for the same
    // model.
    if (const auto* pO2 = dynamic_cast<const NCO2PLSModel*>(&r))
        return pO2->GetCRotated();
    return r.GetC();
}

// A stored matrix of orthogonal rows; one that holds no rows still spans its
// columns, so that a number beyond the stored rows reads as a row of -99.
Matrix SpanColumns(Matrix m, int nColumns)
{
    // The column count is what has to survive: a stored 0 x 0 matrix over 12 terms becomes 0 x 12.
    // A matrix that has rows passes through unchanged, and its width is not compared with
    // nColumns.
    if (m.SizeRows() == 0 && m.SizeColumns() != nColumns)
        return Matrix(0, nColumns);
    return m;
}

// ---- getters read from a member ------------------------------------------------------------------

// The count of arguments a member function takes (a member function has no
// default arguments: it takes as many as it declares).
template <class Member>
struct Arity;
// Matches const member functions. The primary template is declared without a body, so a getter of
// another kind stops the build instead of being called with a wrong number of arguments.
template <class R, class C, class... P>
struct Arity<R (C::*)(P...) const>
{
    // A member declared with the parameters (int, State) gives 2, also when the second one has a
    // default value.
    static constexpr std::size_t value = sizeof...(P);
};

// The part of a row's source a getter reads: the source itself (kSelf), the
// object a pointer member of the source points to, or a picker's part.
constexpr std::nullptr_t kSelf = nullptr;
// Part comes in three kinds, and if constexpr drops the branches that would not compile for the
// kind at hand. With &DF::pProjection the result is *s.pProjection, so that pointer must be set;
// with the function Projection it is Projection(s); with kSelf it is s itself. The pickers used in
// the tables return references, and decltype(auto) keeps them, so no model is copied on the way.
template <auto Part, class Source>
decltype(auto) PartOf(const Source& s)
{
    if constexpr (std::is_null_pointer_v<decltype(Part)>)
        return (s);
    else if constexpr (std::is_member_object_pointer_v<decltype(Part)>)
        return *(s.*Part);
    else
        return Part(s);
}

// Member of part called with the arguments of args at I, then Extra.
template <auto Member, auto... Extra, class Part, class Args, std::size_t... I>
decltype(auto) CallWith(const Part& part, const Args& args, std::index_sequence<I...>)
{
    // The index sequence says which tuple entries are used: for 0 and 1 the call is
    // (part.*Member)(first, second, Extra...). The return type is passed on as the member declares
    // it, reference or value.
    return (part.*Member)(std::get<I>(args)..., Extra...);
}

// Member of part called with the first of the arguments, as many as it takes
// besides the constants Extra it is handed last.
template <auto Member, auto... Extra, class Part, class... A>
decltype(auto) CallFirst(const Part& part, const A&... a)
{
    // The row may offer more arguments than the member takes; the surplus at the end is dropped. A
    // member of five parameters read with one Extra gets the first four arguments and then the
    // constant. Too few arguments, or types that do not convert, fail to compile. The order cannot
    // be changed, so a member that needs a later argument in an earlier place has a written-out
    // function, as DModY does.
    constexpr std::size_t nTaken = Arity<decltype(Member)>::value - sizeof...(Extra);
    return CallWith<Member, Extra...>(part, std::forward_as_tuple(a...), std::make_index_sequence<nTaken>{});
}

// A row's getter that reads Member of the part Part picks from the row's
// source, handing it the first of the row's arguments (then the constants
// Extra): it stands in a row as the getter the row's type names.
template <auto Part, auto Member, auto... Extra>
struct Read
{
    template <class R, class Source, class... A>
    using Getter = R (*)(const Source&, A...);
    // Has the signature of the table field, so its address is a plain function pointer and the
    // table holds no object with state. Where the member returns a reference and R is a value, the
    // copy is made here.
    template <class R, class Source, class... A>
    static R Call(const Source& s, A... a)
    {
        return CallFirst<Member, Extra...>(PartOf<Part>(s), a...);
    }
    // The target type of the conversion supplies R, Source and A: an entry Read<...>{} takes the
    // signature of the field it initialises, so one Read can stand in tables with different getter
    // types. Being constexpr, the conversion lets the tables be constants that static_assert can
    // look into.
    template <class R, class Source, class... A>
    constexpr operator Getter<R, Source, A...>() const noexcept
    {
        return &Call<R, Source, A...>;
    }
};

// A set read as a copy: one without rows is no set.
bool Copy(Matrix m, Matrix& rSet)
{
    // When the answer is false, rSet is left as it was, so a caller has to look at the result
    // before using the set. The matrix arrives by value and is moved on, which avoids a second
    // copy of a large set.
    if (m.SizeRows() == 0)
        return false;
    rSet = std::move(m);
    return true;
}
bool Copy(const std::shared_ptr<const Matrix>& p, Matrix& rSet)
{
    // This overload serves members that hand out a shared pointer, where null stands for a set
    // that was not kept. Otherwise the matrix is copied, so changing rSet does not touch the set
    // the model stores.
    if (!p)
        return false;
    rSet = *p;
    return true;
}

// The set of every round of component c read from Member (null or without
// rows: none) as a copy into rSet.
template <auto Part, auto Member>
struct ReadSet
{
    // The return type of Member picks the Copy overload, a matrix by value or a shared pointer, so
    // getters of both kinds can stand in kRounds. The component goes first and the TriState
    // second; a member that takes the component alone drops the state.
    static bool Call(const Model& m, int c, TS e, Matrix& rSet)
    {
        return Copy(CallFirst<Member>(PartOf<Part>(m), c, e), rSet);
    }
    // The round table has a single getter type, so the conversion names it directly and needs no
    // deduction as in Read.
    constexpr operator RoundGetter() const noexcept { return &Call; }
};

// ---- getters ------------------------------------------------------------------------------------

Matrix C(const Model& m, TS)
{
    // The unnamed TriState is there because the table field's signature asks for it; CValues has
    // no place for it.
    return CValues(Predictive(m));
}
// The result spans the Y terms, the width that kY in the row announces. When the model stores no
// rows, it is 0 x the number of Y terms, so a table built from it still has its columns.
Matrix S(const Model& m, TS)
{
    return SpanColumns(O2PLS(m).GetS(), O2PLS(m).SizeYTerms());
}
// The same treatment over the X terms. The row counts Y-side orthogonal components (kYO) while its
// columns are X terms (kX), so the two sides must not be confused when either entry is changed.
Matrix R(const Model& m, TS)
{
    return SpanColumns(O2PLS(m).GetR(), O2PLS(m).SizeXTerms());
}
// The left block has the Y columns and the right block the X columns, which is what kYX in the row
// says. Swapping the arguments would put values under the wrong terms without an error, since the
// total width stays the same.
Matrix Qor(const Model& m, TS)
{
    return JoinColumns(O2PLS(m).GetQo(), O2PLS(m).GetR());
}
// X columns first, then those of c, in step with kXY in the row. The TriState reaches GetP alone.
// Both parts need the same number of rows, one per component; otherwise JoinColumns throws
// NCError.
Matrix PC(const Model& m, TS e)
{
    return JoinColumns(Projection(m).GetP(e), CValues(Predictive(m)));
}
Matrix WStarC(const Model& m, TS e)
{
    return JoinColumns(Predictive(m).GetWStar(e), CValues(Predictive(m)));
}
// Both parts come from the O2PLS model. The right-hand one is the rotated matrix, read by the same
// member as the row Q, so the joined columns agree with that row.
Matrix PQ(const Model& m, TS e)
{
    return JoinColumns(O2PLS(m).GetP(e), O2PLS(m).GetQRotated());
}
// The second part is joined as stored, without SpanColumns. If it has no columns, JoinColumns
// returns the left part alone and the result is narrower than the X and Y terms together.
Matrix PoS(const Model& m, TS e)
{
    return JoinColumns(O2PLS(m).GetPo(e), O2PLS(m).GetS());
}
// u; rotated for a model fitted by the O2PLS method.
Matrix U(const Model& m, TS)
{
    // Tests the object behind Predictive(m) just as CValues does, so u and c of one model are
    // either both rotated or both not.
    if (const auto* pO2 = dynamic_cast<const NCO2PLSModel*>(&Predictive(m)))
        return pO2->GetURotated();
    return Predictive(m).GetU();
}
// The c of every round: rotated for a model fitted by the O2PLS method.
bool Ccv(const Model& m, int c, TS, Matrix& r)
{
    // The choice has to be the one CValues makes, so that the rounds are in the same rotation as
    // the c they belong to. Changing one of the two functions alone would set rotated values
    // beside unrotated ones.
    if (const auto* pO2 = dynamic_cast<const NCO2PLSModel*>(&Predictive(m)))
        return Copy(pO2->GetCRotatedCVSet(c), r);
    return Copy(Predictive(m).GetCCVSet(c), r);
}
using Vector = NCDataVector<float>;
// The third place with the same choice: the deviations must describe the set that Ccv returns, so
// the rotated set goes with the rotated deviations.
Vector CcvSE(const Model& m, int c, TS)
{
    if (const auto* pO2 = dynamic_cast<const NCO2PLSModel*>(&Predictive(m)))
        return pO2->GetCRotatedCVStdDev(c);
    return Predictive(m).GetCCVStdDev(c);
}

// The T2 of a model fitted by the O2PLS method spans its X-side orthogonal
// components too.
int T2Limit(const DF& f)
{
    // The limit is the highest component a T2 may name: 2 components and 1 X-side orthogonal
    // component give 3. For a model of another kind the cast gives null and the component count
    // stands alone.
    const auto* pO2PLS = dynamic_cast<const NCO2PLSModel*>(f.pProjection.get());
    return f.pProjection->GetComponents() + (pO2PLS ? pO2PLS->GetXSideOrthogonalComponents() : 0);
}
// For a prediction set the orthogonal part is counted from the rows of the set's own To, not from
// the model. AlignedT2PSLimit takes it from the model instead, so the two limits are separate
// functions.
int T2PSLimit(const DF& f)
{
    const auto* pO2PLS = dynamic_cast<const NCO2PLSPredictions*>(f.pPredictions.get());
    return f.pPredictions->GetComponents() + (pO2PLS ? pO2PLS->GetTo().SizeRows() : 0);
}
// The TriState that is wanted comes last among the row's arguments, and Read hands arguments on
// from the front without skipping, so this getter is written out. DModYPS is in the same position.
Vector DModY(const DF& f, int a, TS, TS eN)
{
    return f.pPredictive->GetDModY(a, eN);
}
Vector PModXPS(const DF& f, int a, TS, TS)
{
    return f.pPredictions->GetPModX(a);
}
Vector DModYPS(const DF& f, int a, TS, TS eN)
{
    return f.pPredictivePredictions->GetDModY(a, eN);
}

// The half-widths of the confidence interval from the cross-validation
// rounds' predictions: the lower in the first row, the upper in the second.
Vector ConfIntUpper(const DF& f, int a, int y, TS eU, TS eB, float fP)
{
    // The call yields both rows and one of them is kept; rows count from 1, so 2 is the upper
    // half-width and ConfIntLower takes 1. What comes back is a width and not a bound, and the
    // table row names GetYPred beside it for the predicted values.
    return f.pPredictivePredictions->GetYPredCVStdDevConfInt(a, y, eU, eB, fP)[2];
}
Vector ConfIntLower(const DF& f, int a, int y, TS eU, TS eB, float fP)
{
    return f.pPredictivePredictions->GetYPredCVStdDevConfInt(a, y, eU, eB, fP)[1];
}

// The spread of the cross-validated prediction errors: kept by a PLS model
// and by a model fitted by the O2PLS method.
bool YPredErrcvSE(const DF& f, Matrix& rTable)
{
    // The casts are made on the projection part of the model and not on the predictive model
    // itself. The answer false means that neither kind matched; rTable is then untouched, and the
    // row YPredErrcvSE carries the text kNotPLS next to this getter.
    const ProjectionModel& rProjection = f.pPredictive->GetProjectionPart();
    if (const auto* pPLS = dynamic_cast<const NCPLSModel*>(&rProjection)) {
        rTable = pPLS->GetCVPredictionErrorStdDev();
        return true;
    }
    if (const auto* pO2PLS = dynamic_cast<const NCO2PLSModel*>(&rProjection)) {
        rTable = pO2PLS->GetCVPredictionErrorStdDev();
        return true;
    }
    return false;
}
// The predictions of every round turned round: one row per round.
Matrix YPredPScv(const DF& f, int a, int y, TS eU, TS eB, TS)
{
    // The model side has observations as rows and rounds as columns, while the table row is of
    // kind kByRound and needs them the other way. 40 observations and 7 rounds give a matrix of 7
    // x 40.
    const Matrix C = f.pPredictivePredictions->GetYPredCV(a, y, eU, eB);
    Matrix rounds(C.SizeColumns(), C.SizeRows(), kMis);
    for (int r = 1; r <= C.SizeColumns(); ++r)
        for (int o = 1; o <= C.SizeRows(); ++o)
            rounds(r, o, C[o][r]);
    return rounds;
}
// The two unnamed states lie between y and the reconstruction state, and Read cannot leave out
// arguments in the middle. CoeffCScvSE below is written out for the same layout.
Matrix CoeffCScv(const DF& f, int a, int y, TS, TS, TS eRec)
{
    return f.pPredictive->GetRegressionCoefficientCVSet(a, y, eRec);
}
Vector CoeffCScvSE(const DF& f, int a, int y, TS, TS, TS eRec)
{
    return f.pPredictive->GetRegressionCoefficientCVStdDev(a, y, eRec);
}

// This getter and the next two fix the coefficient type and pass TriState::No in the place where
// CoeffCS passes the resolve state. What a caller gives for resolve or type has no effect on them,
// which fits the table: its resolve column is true for CentredScaled alone.
Matrix CoeffRaw(const PredictiveModel& m, int a, TS eRec, TS, int)
{
    return m.GetRegressionCoefficients(a, PredictiveModel::CoeffUnscaled, eRec, TriState::No);
}
Matrix CoeffCentred(const PredictiveModel& m, int a, TS eRec, TS, int)
{
    return m.GetRegressionCoefficients(a, PredictiveModel::CoeffCenterd, eRec, TriState::No);
}
Matrix CoeffMLR(const PredictiveModel& m, int a, TS eRec, TS, int)
{
    return m.GetRegressionCoefficients(a, PredictiveModel::CoeffMLR, eRec, TriState::No);
}
Matrix CoeffCS(const PredictiveModel& m, int a, TS eRec, TS eResolve, int)
{
    return m.GetRegressionCoefficients(a, PredictiveModel::CoeffCS, eRec, eResolve);
}
// A type outside 1..3 reads as the raw coefficients.
Matrix CoeffRotated(const PredictiveModel& m, int a, TS eRec, TS, int iType)
{
    // The range test comes before the cast, since a number without a known coefficient type would
    // otherwise reach the model. A 2 goes through as it is; 0 or 7 becomes CoeffUnscaled.
    const auto eType = (iType >= 1 && iType <= 3) ? static_cast<PredictiveModel::CoefficientType>(iType)
                                                  : PredictiveModel::CoeffUnscaled;
    return m.GetRegressionCoefficientsRotated(a, eType, eRec);
}

// The PLS-kind model behind a VIP of component c: NCError for a component
// outside 1..A, which the model's stored rows do not hold.
const NCPLSModel& PLSPart(const PredictiveModel& r, int c)
{
    // The component is checked before the kind of model, so a model that is not PLS reports a
    // wrong component first. The check also has to precede the callers' reads: VIPTotal and VIPcv
    // use c on the returned model straight away.
    const int A = r.GetComponents();
    const std::string strModel = std::to_string(r.GetProjectionPart().GetModelNumber());
    GetProjectDataDetail::CheckComponentInRange(c, A, r.GetProjectionPart().GetModelNumber());
    const auto* pPLS = dynamic_cast<const NCPLSModel*>(&r);
    if (!pPLS)
        throw NCError(ExceptionMessage("Model {1} is not a PLS model.") % strModel);
    return *pPLS;
}
// A model fitted by the O2PLS method answers itself and bypasses the range check in PLSPart. On
// the way through VIPVector that is covered, because CheckFullModel has already held c to the last
// component.
Vector VIPTotal(const Model& m, int c, TS e)
{
    if (const auto* pO2 = O2PLSFit(m))
        return pO2->GetVIP(c, e);
    return PLSPart(Predictive(m), c).GetVIP(c, e);
}
// The component is ignored, in step with kNone in the row: there is one vector per model. The
// model must have come through pO2PLS, as O2PLS(m) does not cast.
Vector VIPPred(const Model& m, int, TS e)
{
    return O2PLS(m).GetVIPPred(e);
}
Vector VIPOrth(const Model& m, int, TS e)
{
    return O2PLS(m).GetVIPOrth(e);
}
// Three rows share this getter: the rounds, their error and the interval. They are not marked for
// the full model only, so for a model fitted by the O2PLS method c reaches GetVIPCVSet as the
// caller gave it, while other models pass the range check in PLSPart.
Matrix VIPcv(const Model& m, int c, TS e)
{
    if (const auto* pO2 = O2PLSFit(m))
        return pO2->GetVIPCVSet(c, e);
    return PLSPart(Predictive(m), c).GetVIPCVSet(c, e);
}

// One value per term of a block of n terms: value(k) for term k.
template <class Value>
Vector PerTerm(int n, Value value)
{
    // value is called for k = 1 to n before the function returns, so lambdas that capture the
    // caller's locals by reference are fine here. A block without terms gives an empty vector.
    Vector r(n, kMis);
    for (int k = 1; k <= n; ++k)
        r(k, value(k));
    return r;
}
Vector R2VX(const EF& f, int a)
{
    const ProjectionModel& m = *f.pProjection;
    // Component 1 of an OPLS or O2PLS model starts after the X-orthogonal
    // components: one residual serves every X term.
    if (a == 1)
        if (const auto* pO2PLS = dynamic_cast<const NCO2PLSModel*>(&m))
            return pO2PLS->GetR2VXOfFirstComponent();
    return PerTerm(m.SizeXTerms(), [&](int k) { return m.GetR2VX(a, k); });
}
// Component 1 gets no special treatment here, unlike in R2VX: the cumulated value is asked for
// term by term whatever the kind of model.
Vector R2VXCum(const EF& f, int a)
{
    const ProjectionModel& m = *f.pProjection;
    return PerTerm(m.SizeXTerms(), [&](int k) { return m.GetR2VXCum(a, k); });
}
Vector R2VY(const EF& f, int a)
{
    const int n = f.pPredictive->SizeYTerms();
    return PerTerm(n, [&](int k) { return f.pPredictive->GetR2VY(a, k); });
}
Vector R2VYCum(const EF& f, int a)
{
    const int n = f.pPredictive->SizeYTerms();
    return PerTerm(n, [&](int k) { return f.pPredictive->GetR2VYCum(a, k); });
}

// Blocks count from 0 here, while components and terms count from 1. The index is not tested, so
// the caller has to keep b between 0 and the number of blocks less one.
const MOCA::BlockData& BlockOf(const MOCAModel& m, int b)
{
    return m.GetBlockData()[static_cast<std::size_t>(b)];
}
// Entry c of a block's Member: of its per-joint-component vectors, column c
// or row c of a stored matrix; empty where there is none. Or the whole
// vector Member.
template <auto Member>
Vector JointOf(const MOCAModel& m, int b, int c)
{
    // JointEntry answers null both for a component out of range and for an entry that holds no
    // vector. Either becomes an empty vector, so a caller tests the size and need not tell the two
    // cases apart.
    const Vector* p = JointEntry(BlockOf(m, b).*Member, c);
    return p ? *p : Vector();
}
// For members that store one column per component. The test covers the upper end, and a component
// beyond the stored ones gives an empty vector; a c below 1 has to be kept out by the caller.
template <auto Member>
Vector ColumnOf(const MOCAModel& m, int b, int c)
{
    const Matrix& stored = BlockOf(m, b).*Member;
    return c <= stored.SizeColumns() ? stored.GetColumn(c) : Vector();
}
// For members that store one row per component, the reverse of ColumnOf. A table entry has to pick
// the function by the layout of its member: the wrong one compiles and returns a vector that runs
// along the other dimension.
template <auto Member>
Vector RowOf(const MOCAModel& m, int b, int r)
{
    const Matrix& stored = BlockOf(m, b).*Member;
    return r <= stored.SizeRows() ? Vector(stored[r]) : Vector();
}
// Hands out a reference into the model's block data, so it lasts as long as the model does.
// JointOf, ColumnOf and RowOf return copies, which have no such tie.
template <auto Member>
const Vector& VectorOf(const MOCAModel& m, int b)
{
    return BlockOf(m, b).*Member;
}

// The aligned T2 of a prediction set spans the X-side orthogonal
// components of a model fitted by the O2PLS method.
int AlignedT2PSLimit(const DF& f)
{
    // Here the first part of the limit is the number of rows in the set's T, and the orthogonal
    // part comes from the model behind the set. 3 rows and 2 X-side orthogonal components give 5.
    const auto* pO2PLS = dynamic_cast<const NCO2PLSModel*>(&f.pPredictions->GetModel());
    return f.pPredictions->GetT().SizeRows() + (pO2PLS ? pO2PLS->GetXSideOrthogonalComponents() : 0);
}

// The X-side orthogonal components of the model (none outside the O2PLS
// method).
int XOrthogonalLimit(const DF& f)
{
    // The cast gives null for a model of another kind and for a null pProjection alike. The limit
    // is then 0, which puts component 1 and those after it beyond the limit.
    const auto* pO2PLS = dynamic_cast<const NCO2PLSModel*>(f.pProjection.get());
    return pO2PLS ? pO2PLS->GetXSideOrthogonalComponents() : 0;
}

// ---- the rows -----------------------------------------------------------------------------------

constexpr Family kProj = Family::Projection;
// The family says which pointers of Model can satisfy a row: Projection accepts any of three,
// Predictive one of two, O2PLS a single one. A getter must read through the picker of its row's
// family or a more general one. A kProj row that called O2PLS would dereference a null pointer for
// a plain projection model.
constexpr Family kPred = Family::Predictive;
constexpr Family kO2 = Family::O2PLS;
constexpr Count kAll = Count::Components;
// CountOf returns the same number for this and for Count::Components. The rows PQ and PQCorr use
// both, kAll for their rows and kPredictive for their component list.
constexpr Count kPredictive = Count::Predictive;
// kXO and kYO send CountOf to O2PLS(rModel), which needs pO2PLS, so in the tables they stand in
// rows of family kO2.
constexpr Count kXO = Count::XOrthogonal;
constexpr Count kYO = Count::YOrthogonal;
constexpr Columns kX = Columns::XTerms;
constexpr Columns kY = Columns::YTerms;
// The order of the two blocks in a joined matrix has to agree with the getter's JoinColumns call:
// PC joins the X part first and takes kXY, Qor joins the Y part first and takes kYX. Nothing
// checks this at compile time.
constexpr Columns kXY = Columns::XThenY;
constexpr Columns kYX = Columns::YThenX;
constexpr Form kStored = Form::AsStored;
constexpr Side kNoSide = Side::None;
constexpr Side kSideX = Side::X;
constexpr Side kSideY = Side::Y;

// The C boundary of the tables by component list: the models a function
// takes and the list it makes.
constexpr ListCall kAnyOneToA{ListModels::Any, ListRule::OneToA};
// The rules that start at 0 go with the explained rows whose first component is 0: S2VX uses this
// one and S2VY uses kWithYZeroToA. The other explained rows start at 1 and take a OneToA rule, so
// the first component and the list call have to be changed together.
constexpr ListCall kAnyZeroToA{ListModels::Any, ListRule::ZeroToA};
// Table rows store the address of these constants, which works because namespace-scope constants
// have static storage. A row may hold null in that place.
constexpr ListCall kWithYOneToA{ListModels::WithY, ListRule::OneToA};
constexpr ListCall kWithYZeroToA{ListModels::WithY, ListRule::ZeroToA};
constexpr ListCall kWithoutYOneToA{ListModels::WithoutY, ListRule::OneToA};
// Shared by the four errors read from the model: RMSEE, RMSEcv, MBEE and MBEcv. RMSEP and MBEP
// read a prediction set and have null here.
constexpr ListCall kWithYLastOnOPLS{ListModels::WithY, ListRule::LastOnOPLS};

using V = Variable;
// clang-format off
// id             label                     lag label               family rows list side mark recon columns form getters
constexpr std::array<VariableRow, static_cast<std::size_t>(Variable::End)> kVariables{{
    {V::P,          "M%i.p[%i]",             "M%i.pLag[%i](%%s)",    kProj, kAll, kAll, kNoSide, true,  true,  kX,  kStored,       Read<Projection, &ProjectionModel::GetP>{},      nullptr, nullptr},
    {V::PCorr,      "M%i.p(corr)[%i]",       nullptr,                kProj, kAll, kAll, kNoSide, true,  false, kX,  kStored,       Read<Projection, &ProjectionModel::GetPCorr>{},  nullptr, nullptr},
    {V::AbsPCorr,   "M%i.abs(p(corr))[%i]",  nullptr,                kProj, kAll, kAll, kNoSide, true,  false, kX,  Form::Absolute, Read<Projection, &ProjectionModel::GetPCorr>{}, nullptr, nullptr},
    {V::PCtr,       "M%i.p(ctr)[%i]",        nullptr,                kProj, kAll, kAll, kNoSide, true,  true,  kX,  Form::Centred, Read<Projection, &ProjectionModel::GetP>{},      nullptr, nullptr},
    {V::PPareto,    "M%i.p(pareto)[%i]",     nullptr,                kProj, kAll, kAll, kNoSide, true,  true,  kX,  Form::Pareto,  Read<Projection, &ProjectionModel::GetP>{},      nullptr, nullptr},
    {V::Po,         "M%i.po[%i]",            nullptr,                kO2,   kXO,  kXO,  kSideX,  false, true,  kX,  kStored,       Read<O2PLS, &NCO2PLSModel::GetPo>{},     nullptr, nullptr},
    {V::PoCorr,     "M%i.po(corr)[%i]",      nullptr,                kO2,   kXO,  kXO,  kSideX,  false, false, kX,  kStored,       Read<O2PLS, &NCO2PLSModel::GetPoCorr>{}, nullptr, nullptr},
    {V::PoCtr,      "M%i.po(ctr)[%i]",       nullptr,                kO2,   kXO,  kXO,  kSideX,  false, true,  kX,  Form::Centred, Read<O2PLS, &NCO2PLSModel::GetPo>{},     nullptr, nullptr},
    {V::PoPareto,   "M%i.po(pareto)[%i]",    nullptr,                kO2,   kXO,  kXO,  kSideX,  false, true,  kX,  Form::Pareto,  Read<O2PLS, &NCO2PLSModel::GetPo>{},     nullptr, nullptr},
    {V::W,          "M%i.w[%i]",             "M%i.wLag[%i](%%s)",    kPred, kAll, kAll, kNoSide, true,  true,  kX,  kStored,       Read<Predictive, &PredictiveModel::GetW>{},      nullptr, nullptr},
    {V::WCorr,      "M%i.w(corr)[%i]",       nullptr,                kPred, kAll, kAll, kNoSide, true,  false, kX,  kStored,       Read<Predictive, &PredictiveModel::GetWCorr>{},  nullptr, nullptr},
    {V::WStar,      "M%i.w*[%i]",            "M%i.w*Lag[%i](%%s)",   kPred, kAll, kAll, kNoSide, true,  true,  kX,  kStored,       Read<Predictive, &PredictiveModel::GetWStar>{},  nullptr, nullptr},
    {V::WStarCorr,  "M%i.w*(corr)[%i]",      nullptr,                kPred, kAll, kAll, kNoSide, true,  false, kX,  kStored,       Read<Predictive, &PredictiveModel::GetWStarCorr>{}, nullptr, nullptr},
    {V::C,          "M%i.c[%i]",             nullptr,                kPred, kAll, kAll, kNoSide, true,  false, kY,  kStored,       C,      nullptr, nullptr},
    {V::CCorr,      "M%i.c(corr)[%i]",       nullptr,                kPred, kAll, kAll, kNoSide, true,  false, kY,  kStored,       Read<Predictive, &PredictiveModel::GetCCorr>{},  nullptr, nullptr},
    {V::Q,          "M%i.q[%i]",             nullptr,                kO2,   kAll, kAll, kNoSide, false, false, kY,  kStored,       Read<O2PLS, &NCO2PLSModel::GetQRotated>{},      nullptr, nullptr},
    {V::QCorr,      "M%i.q(corr)[%i]",       nullptr,                kO2,   kAll, kAll, kNoSide, false, false, kY,  kStored,       Read<O2PLS, &NCO2PLSModel::GetCCorr>{},  nullptr, nullptr},
    {V::Co,         "M%i.co[%i]",            nullptr,                kO2,   kYO,  kYO,  kSideY,  false, false, kY,  kStored,       Read<O2PLS, &NCO2PLSModel::GetCo>{},     nullptr, nullptr},
    {V::Qo,         "M%i.qo[%i]",            nullptr,                kO2,   kYO,  kYO,  kSideY,  false, false, kY,  kStored,       Read<O2PLS, &NCO2PLSModel::GetQo>{},     nullptr, nullptr},
    {V::S,          "M%i.so[%i]",            nullptr,                kO2,   kXO,  kXO,  kNoSide, false, false, kY,  kStored,       S,      nullptr, &kAnyOneToA},
    {V::R,          "M%i.r[%i]",             nullptr,                kO2,   kYO,  kYO,  kNoSide, false, false, kX,  kStored,       R,      nullptr, &kAnyOneToA},
    {V::Qor,        "M%i.qor[%i]",           nullptr,                kO2,   kYO,  kYO,  kNoSide, false, false, kYX, kStored,       Qor,    nullptr, nullptr},
    {V::Wo,         "M%i.wo[%i]",            nullptr,                kO2,   kXO,  kXO,  kSideX,  false, true,  kX,  kStored,       Read<O2PLS, &NCO2PLSModel::GetWo>{},     nullptr, nullptr},
    {V::PC,         "M%i.pc[%i]",            nullptr,                kPred, kAll, kAll, kNoSide, true,  true,  kXY, kStored,       PC,     nullptr, nullptr},
    {V::WStarC,     "M%i.w*c[%i]",           nullptr,                kPred, kAll, kAll, kNoSide, true,  true,  kXY, kStored,       WStarC, nullptr, nullptr},
    {V::PQ,         "M%i.pq[%i]",            nullptr,                kO2,   kAll, kPredictive, kNoSide, false, true, kXY, kStored,   PQ,     nullptr, nullptr},
    {V::PoS,        "M%i.poso[%i]",          nullptr,                kO2,   kXO,  kXO,  kNoSide, false, true,  kXY, kStored,       PoS,    nullptr, nullptr},
    {V::PCCorr,     "M%i.pc(corr)[%i]",      nullptr,                kPred, kAll, kAll, kNoSide, true,  false, kXY, kStored,       Read<Projection, &ProjectionModel::GetPCorr>{},  Read<Predictive, &PredictiveModel::GetCCorr>{}, nullptr},
    {V::WStarCCorr, "M%i.w*c(corr)[%i]",     nullptr,                kPred, kAll, kAll, kNoSide, true,  false, kXY, kStored,       Read<Predictive, &PredictiveModel::GetWCorr>{},  Read<Predictive, &PredictiveModel::GetCCorr>{}, nullptr},
    {V::PQCorr,     "M%i.pq(corr)[%i]",      nullptr,                kO2,   kAll, kPredictive, kNoSide, false, false, kXY, kStored, Read<O2PLS, &NCO2PLSModel::GetPCorr>{}, Read<O2PLS, &NCO2PLSModel::GetCCorr>{}, nullptr},
    {V::PoSCorr,    "M%i.poso(corr)[%i]",    nullptr,                kO2,   kXO,  kXO,  kNoSide, false, false, kXY, kStored,       Read<O2PLS, &NCO2PLSModel::GetPoCorr>{}, Read<O2PLS, &NCO2PLSModel::GetSCorr>{}, nullptr},
}};
// clang-format on

constexpr const char* kNoP = "No set of crossvalidated P's are available for model {1}.";
// These texts have one place, {1}, for the model. The text kNoP is shared by the rows P, Po and
// Wo, so a change to its wording shows for all three.
constexpr const char* kNoW = "No set of crossvalidated W's are available for model {1}.";
constexpr const char* kNoWStar = "No set of crossvalidated W*'s are available for model {1}.";
constexpr const char* kNoC = "No set of crossvalidated C's are available for model {1}.";
constexpr const char* kNoCo = "No set of crossvalidated Co's are available for model {1}.";
constexpr const char* kNoQ = "No set of crossvalidated Q's are available for model {1}.";
constexpr const char* kNoQo = "No set of crossvalidated Qo's are available for model {1}.";

using RD = Round;
// clang-format off
// id         label                    family sets list side     mark   recon  columns no set   getter
constexpr std::array<RoundRow, static_cast<std::size_t>(Round::End)> kRounds{{
    {RD::P,     "M%%i.p[%i]cv[%%i]",   kProj, kAll, kAll, kNoSide, true,  true,  kX, kNoP,     ReadSet<Projection, &ProjectionModel::GetPCVSet>{}, "M%i.p[%i]cvSE", Read<Projection, &ProjectionModel::GetPCVStdDev>{}},
    {RD::Po,    "M%%i.po[%i]cv[%%i]",  kO2,   kXO,  kXO,  kSideX,  false, true,  kX, kNoP,     ReadSet<O2PLS, &NCO2PLSModel::GetPoCVSet>{}, "M%i.po[%i]cvSE", Read<O2PLS, &NCO2PLSModel::GetPoCVStdDev>{}},
    {RD::Wo,    "M%%i.wo[%i]cv[%%i]",  kO2,   kXO,  kXO,  kSideX,  false, true,  kX, kNoP,     ReadSet<O2PLS, &NCO2PLSModel::GetWoCVSet>{}, "M%i.wo[%i]cvSE", Read<O2PLS, &NCO2PLSModel::GetWoCVStdDev>{}},
    {RD::W,     "M%%i.w[%i]cv[%%i]",   kPred, kAll, kAll, kNoSide, true,  true,  kX, kNoW,     ReadSet<Predictive, &PredictiveModel::GetWCVSet>{}, "M%i.w[%i]cvSE", Read<Predictive, &PredictiveModel::GetWCVStdDev>{}},
    {RD::WStar, "M%%i.w*[%i]cv[%%i]",  kPred, kAll, kAll, kNoSide, false, true,  kX, kNoWStar, ReadSet<Predictive, &PredictiveModel::GetWStarCVSet>{}, "M%i.w*[%i]cvSE", Read<Predictive, &PredictiveModel::GetWStarCVStdDev>{}},
    {RD::C,     "M%%i.c[%i]cv[%%i]",   kPred, kAll, kAll, kNoSide, true,  false, kY, kNoC,     Ccv, "M%i.c[%i]cvSE", CcvSE},
    {RD::Co,    "M%%i.co[%i]cv[%%i]",  kO2,   kYO,  kYO,  kSideY,  false, false, kY, kNoCo,    ReadSet<O2PLS, &NCO2PLSModel::GetCoCVSet>{}, "M%i.co[%i]cvSE", Read<O2PLS, &NCO2PLSModel::GetCoCVStdDev>{}},
    {RD::Q,     "M%%i.q[%i]cv[%%i]",   kO2,   kAll, kAll, kNoSide, false, false, kY, kNoQ,     ReadSet<O2PLS, &NCO2PLSModel::GetQRotatedCVSet>{}, "M%i.q[%i]cvSE", Read<O2PLS, &NCO2PLSModel::GetQRotatedCVStdDev>{}},
    {RD::Qo,    "M%%i.qo[%i]cv[%%i]",  kO2,   kYO,  kYO,  kSideY,  false, false, kY, kNoQo,    ReadSet<O2PLS, &NCO2PLSModel::GetQoCVSet>{}, "M%i.qo[%i]cvSE", Read<O2PLS, &NCO2PLSModel::GetQoCVStdDev>{}},
}};
// clang-format on

using RJ = RoundJoin;
// clang-format off
// id          label               family list         columns X          Y
constexpr std::array<RoundJoinRow, static_cast<std::size_t>(RoundJoin::End)> kRoundJoins{{
    {RJ::WStarC, "M%i.w*c[%i]cvSE", kPred, kAll,        kXY,    RD::WStar, RD::C},
    {RJ::PC,     "M%i.pc[%i]cvSE",  kPred, kAll,        kXY,    RD::P,     RD::C},
    {RJ::PQ,     "M%i.pq[%i]cvSE",  kO2,   kPredictive, kXY,    RD::P,     RD::Q},
}};
// clang-format on

using O = Observation;
constexpr Items kModelObs = Items::ModelObservations;
constexpr Items kYObs = Items::YObservations;
constexpr Items kSetObs = Items::PredictionSet;
// clang-format off
// id       label            family rows list side               mark   items      batch  source                    getters
constexpr std::array<ObservationRow, static_cast<std::size_t>(Observation::End)> kObservations{{
    {O::T,    "M%i.t[%i]",    kProj, kAll, kAll, kNoSide,          true,  kModelObs, true,  Source::Model,            Read<Projection, &ProjectionModel::GetT>{},       nullptr},
    {O::To,   "M%i.to[%i]",   kO2,   kXO,  kXO,  kSideX,           false, kModelObs, true,  Source::Model,            Read<O2PLS, &NCO2PLSModel::GetTo>{},      nullptr},
    {O::U,    "M%i.u[%i]",    kPred, kAll, kAll, kNoSide,          true,  kYObs,     false, Source::Model,            U,       nullptr},
    {O::Uo,   "M%i.uo[%i]",   kO2,   kYO,  kYO,  Side::YWithXCode, false, kYObs,     false, Source::Model,            Read<O2PLS, &NCO2PLSModel::GetUo>{},      nullptr},
    {O::TPS,  "M%i.tPS[%i]",  kProj, kAll, kAll, kNoSide,          true,  kSetObs,   true,  Source::Predictions,      nullptr, Read<&PredictionSource::pAll, &NCPredictions::GetT>{}},
    {O::ToPS, "M%i.toPS[%i]", kO2,   kXO,  kXO,  kNoSide,          false, kSetObs,   true,  Source::O2PLSPredictions, nullptr, Read<&PredictionSource::pO2PLS, &NCO2PLSPredictions::GetTo>{}},
    {O::OLevX, "M%i.OLevX[%i]", kProj, kAll, kAll, kNoSide,        true,  kModelObs, false, Source::Model,            Read<Projection, &ProjectionModel::GetOLevX>{},   nullptr},
    {O::OLevY, "M%i.OLevY[%i]", kPred, kAll, kAll, kNoSide,        true,  kYObs,     false, Source::Model,            Read<Predictive, &PredictiveModel::GetOLevY>{},   nullptr},
}};
// clang-format on

using D = Distance;
// The source has to be the one whose pointer the row's getter dereferences. SourceOf and
// ComponentsOf use it for the component count, the observations and the model number, while the
// getter reads the values through its own part. A mismatch would compile and then test components
// of one object against values of another.
constexpr DistanceSource kFromProj = DistanceSource::Projection;
constexpr DistanceSource kFromPred = DistanceSource::Predictive;
constexpr DistanceSource kFromSet = DistanceSource::Predictions;
constexpr DistanceSource kFromPredSet = DistanceSource::PredictivePredictions;
constexpr Weighting kUnweighted = Weighting::None;
// clang-format off
// id                  label                O2PLS label   source       norm  resolved weighting          check  4 dec  batch  span   items      first limit     score  getter
constexpr std::array<DistanceRow, static_cast<std::size_t>(Distance::End)> kDistances{{
    {D::T2,              "M%i.T2[%i]",       nullptr,      kFromProj,    false, false, kUnweighted,         false, false, true,  true,  kModelObs, 1, T2Limit,   true,  Read<&DF::pProjection, &ProjectionModel::GetT2>{}},
    {D::T2PS,            "M%i.T2PS[%i]",     nullptr,      kFromSet,     false, false, kUnweighted,         false, false, true,  true,  kSetObs,   1, T2PSLimit, true,  Read<&DF::pPredictions, &NCPredictions::GetT2>{}},
    {D::DModX,           "M%i.DModX[%i]",    "M%i.DModX",  kFromProj,    true,  false, Weighting::Appended, true,  false, true,  false, kModelObs, 0, nullptr,   false, Read<&DF::pProjection, &ProjectionModel::GetDModX>{}},
    {D::PModX,           "M%i.PModX[%i]",    nullptr,      kFromProj,    false, false, kUnweighted,         false, true,  false, true,  kModelObs, 0, nullptr,   false, Read<&DF::pProjection, &ProjectionModel::GetPModX>{}},
    {D::DModY,           "M%i.DModY[%i]",    nullptr,      kFromPred,    true,  false, kUnweighted,         false, false, false, false, kYObs,     0, nullptr,   false, DModY},
    {D::PModY,           "M%i.PModY[%i]",    nullptr,      kFromPred,    false, false, kUnweighted,         false, false, false, false, kYObs,     0, nullptr,   false, Read<&DF::pPredictive, &PredictiveModel::GetPModY>{}},
    {D::DModXPS,         "M%i.DModXPS[%i]",  nullptr,      kFromSet,     true,  false, Weighting::Wrapped,  false, false, true,  false, kSetObs,   0, nullptr,   false, Read<&DF::pPredictions, &NCPredictions::GetDModX>{}},
    {D::DModXPSCombined, "M%i.DModXPS+[%i]", nullptr,      kFromSet,     true,  false, Weighting::Wrapped,  false, false, false, false, kSetObs,   0, nullptr,   false, Read<&DF::pPredictions, &NCPredictions::GetDModXCombined>{}},
    {D::PModXPS,         "M%i.PModXPS[%i]",  nullptr,      kFromSet,     false, false, kUnweighted,         false, true,  false, true,  kSetObs,   0, nullptr,   false, PModXPS},
    {D::PModXPSCombined, "M%i.PModXPS+[%i]", nullptr,      kFromSet,     false, false, kUnweighted,         false, true,  false, true,  kSetObs,   0, nullptr,   false, Read<&DF::pPredictions, &NCPredictions::GetPModXCombined>{}},
    {D::DModYPS,         "M%i.DModYPS[%i]",  nullptr,      kFromPredSet, true,  true,  kUnweighted,         false, false, false, false, kSetObs,   0, nullptr,   false, DModYPS},
    {D::PModYPS,         "M%i.PModYPS[%i]",  nullptr,      kFromPredSet, false, false, kUnweighted,         false, false, false, false, kSetObs,   0, nullptr,   false, Read<&DF::pPredictivePredictions, &PredictivePredictions::GetPModY>{}},
}};
// clang-format on

using TM = Term;
constexpr Units kFixed = Units::Fixed;
constexpr Units kGiven = Units::AsGiven;
constexpr Units kResolved = Units::Resolved;
// clang-format off
// id                       label                            source        units      check  batch  decode zero   slot   getters
constexpr std::array<TermRow, static_cast<std::size_t>(Term::End)> kTerms{{
    {TM::YPred,               "M%i.YPred[%i](%%s)",            kFromPred,    kGiven,    true,  true,  true,  true,  false, Read<&DF::pPredictive, &PredictiveModel::GetYPred>{},   nullptr},
    {TM::YPredPS,             "M%i.YPredPS[%i](%%s)",          kFromPredSet, kGiven,    true,  true,  true,  true,  false, Read<&DF::pPredictivePredictions, &PredictivePredictions::GetYPred>{}, nullptr},
    {TM::SerrU,               "M%i.SerrU[%i](%%s)",            kFromPred,    kFixed,    false, false, false, false, true,  nullptr, Read<&DF::pPredictive, &PredictiveModel::GetSerrU>{}},
    {TM::SerrL,               "M%i.SerrL[%i](%%s)",            kFromPred,    kFixed,    false, false, false, false, true,  nullptr, Read<&DF::pPredictive, &PredictiveModel::GetSerrL>{}},
    {TM::SerrUPS,             "M%i.SerrUPS[%i](%%s)",          kFromPredSet, kResolved, false, false, false, false, false, nullptr, Read<&DF::pPredictivePredictions, &PredictivePredictions::GetSerrU>{}},
    {TM::SerrLPS,             "M%i.SerrLPS[%i](%%s)",          kFromPredSet, kResolved, false, false, false, false, false, nullptr, Read<&DF::pPredictivePredictions, &PredictivePredictions::GetSerrL>{}},
    {TM::YPredPSConfIntPlus,  "M%i.YPredPSConfInt+[%i](%%s)",  kFromPredSet, kResolved, false, false, true,  true,  false, Read<&DF::pPredictivePredictions, &PredictivePredictions::GetYPred>{}, ConfIntUpper},
    {TM::YPredPSConfIntMinus, "M%i.YPredPSConfInt-[%i](%%s)",  kFromPredSet, kResolved, false, false, true,  true,  false, Read<&DF::pPredictivePredictions, &PredictivePredictions::GetYPred>{}, ConfIntLower},
}};
// clang-format on

using RT = RoundTerm;
constexpr RoundTermRows kByTerm = RoundTermRows::Terms;
// The kind of row has to fit the getter field: kByRound stands with YPredPScv and CoeffCScv, which
// return a matrix, and kOneTerm with CoeffCScvSE, which returns a single vector.
constexpr RoundTermRows kByRound = RoundTermRows::Rounds;
constexpr RoundTermRows kOneTerm = RoundTermRows::OneTerm;
constexpr RoundTermColumns kObs = RoundTermColumns::Observations;
constexpr RoundTermColumns kCoeffs = RoundTermColumns::Coefficients;
constexpr SlotCheck kSlotAfter = SlotCheck::AfterTable;
constexpr SlotCheck kSlotBefore = SlotCheck::BeforeTable;
// The round-term table has separate texts for the table call and the value call, hence the pairs.
// They differ in wording, and the value text breaks the line after the model number, so sharing
// one constant would change one of the two messages.
constexpr const char* kNotYCV =
    "Cannot get prediction errors for variable {1}, model {2}. The variable is not a Y-variable in the model.";
constexpr const char* kNotYCVValues =
    "Can not get prediction errors for variable {1}, model {2}.\nThe variable is not a Y-variable in the model.";
constexpr const char* kNotYSE = "Cannot get prediction error stdev for variable {1}, model {2}. The variable is not "
                                "a Y-variable in the model.";
constexpr const char* kNotYSEValues = "Can not get prediction error stdev for variable {1}, model {2}.\nThe variable "
                                      "is not a Y-variable in the model.";
// Fills the values column of YPredPScvSE and YPredPScv; the table column of those two rows is
// null.
constexpr const char* kNotYPS =
    "Cannot get predicted values for variable {1}, model {2}. The variable is not a Y-variable in the model.";
// {1} is the round that was asked for and {2} the number of rounds, so the arguments have to be
// supplied in that order. The row YPredPScv is the one that uses it.
constexpr const char* kNoRound = "Round {1} does not exist; the predictions hold {2} rounds.";
// The text that goes with a false answer of YPredErrcvSE. That getter accepts models fitted by the
// O2PLS method as well as PLS models.
constexpr const char* kNotPLS = "Model {1} is not a PLS model.";
// clang-format off
// id               label                              source        rows      columns                       units   tag    recon  comp   check  mark   decode not Y (table, values)   no round  values empty  slot                    getters
constexpr std::array<RoundTermRow, static_cast<std::size_t>(RoundTerm::End)> kRoundTerms{{
    {RT::YPredcv,      "M%i.YPredcv[%i](%%s)",           kFromPred,    kByTerm,  kObs,                         kFixed, true,  false, true,  false, false, true,  kNotYCV, kNotYCVValues,  nullptr,  false, false, SlotCheck::BeforeTerms, Read<&DF::pPredictive, &PredictiveModel::GetCVPredictions>{},    nullptr,      nullptr, nullptr,   nullptr},
    {RT::YPredErrcv,   "M%i.YPredErrcv[%i](%%s)",        kFromPred,    kByTerm,  kObs,                         kFixed, true,  false, true,  false, false, false, kNotYCV, kNotYCVValues,  nullptr,  false, false, SlotCheck::BeforeTerms, Read<&DF::pPredictive, &PredictiveModel::GetCVPredictionErrors>{}, nullptr,      nullptr, nullptr,   nullptr},
    {RT::YPredErrcvSE, "M%i.YPredErrcvSE(%%s)",          kFromPred,    kByTerm,  RoundTermColumns::Components, kFixed, true,  false, false, false, false, false, kNotYSE, kNotYSEValues,  nullptr,  false, false, kSlotBefore,            nullptr,    YPredErrcvSE, kNotPLS, nullptr,   nullptr},
    {RT::YPredPScvSE,  "M%i.YPredPScvSE[%i](%%s)",       kFromPredSet, kByTerm,  kObs,                         kFixed, true,  false, true,  false, false, false, nullptr, kNotYPS,        nullptr,  false, false, kSlotBefore,            nullptr,    nullptr,      nullptr, nullptr,   Read<&DF::pPredictivePredictions, &PredictivePredictions::GetYPredCVStdDev>{}},
    {RT::YPredPScv,    "M%%i.YPredPS[%i]cv[%%i](%%s)",   kFromPredSet, kByRound, kObs,                         kGiven, true,  false, true,  false, false, false, nullptr, kNotYPS,        kNoRound, true,  false, kSlotBefore,            nullptr,    nullptr,      nullptr, YPredPScv, nullptr},
    {RT::CoeffCScv,    "M%%i.CoeffCS[%i](%%s)cv[%%i]",   kFromPred,    kByRound, kCoeffs,                      kFixed, false, true,  true,  true,  true,  false, nullptr, nullptr,        nullptr,  false, true,  kSlotAfter,             nullptr,    nullptr,      nullptr, CoeffCScv, nullptr},
    {RT::CoeffCScvSE,  "M%i.CoeffCS[%i](%%s)cvSE",       kFromPred,    kOneTerm, kCoeffs,                      kFixed, false, true,  true,  true,  false, false, nullptr, nullptr,        nullptr,  false, false, kSlotAfter,             nullptr,    nullptr,      nullptr, nullptr,   CoeffCScvSE},
}};
// clang-format on

using CF = Coefficient;
// The Interval row has this text where the other coefficient rows have null, and null where they
// have a getter. Calling its getter without a test would call through a null pointer.
constexpr const char* kNoInterval =
    "Can not calculate jack-knifed regression coefficients for model {1}.\nNo jack-knifed parameters are available.";
// clang-format off
// id                 label                   OPLS label                  resolve interval no table    getter        lag label                       error lag label                     error getter  impulse label                       impulse getter
constexpr std::array<CoefficientRow, static_cast<std::size_t>(Coefficient::End)> kCoefficients{{
    {CF::Raw,           "M%i.Coeff[%i](%%s)",    nullptr,                    false, false, nullptr,     CoeffRaw,     nullptr,                       nullptr,                           nullptr, nullptr,                            nullptr},
    {CF::Centred,       "M%i.CoeffC[%i](%%s)",   nullptr,                    false, false, nullptr,     CoeffCentred, nullptr,                       nullptr,                           nullptr, nullptr,                            nullptr},
    {CF::MLR,           "M%i.CoeffMLR[%i](%%s)", nullptr,                    false, false, nullptr,     CoeffMLR,     nullptr,                       nullptr,                           nullptr, nullptr,                            nullptr},
    {CF::CentredScaled, "M%i.CoeffCS[%i](%%s)",  nullptr,                    true,  false, nullptr,     CoeffCS,      "M%i.CoeffCSLag[%i](%%s) Y=", "M%i.CoeffCSLagcvSE[%i](%%s) Y=", Read<kSelf, &PredictiveModel::GetRegressionCoefficientCVStdDev>{}, "M%1%.Finite Impulse-Response[%2%] %3% (Y=%4%, Start lag=%5%, End lag=%6%) ", Read<kSelf, &PredictiveModel::GetImpulseResponse>{}},
    {CF::Rotated,       "M%i.CoeffRot[%i](%%s)", "M%i.CoeffRot[%i+%i](%%s)", false, false, nullptr,     CoeffRotated, nullptr,                       nullptr,                           nullptr, nullptr,                            nullptr},
    {CF::Interval,      "M%i.CoeffCSCI[%i](%%s)", nullptr,                   false, true,  kNoInterval, nullptr,      nullptr,                       nullptr,                           nullptr, nullptr,                            nullptr},
}};
// clang-format on

using VP = VIP;
constexpr VIPComponents kList = VIPComponents::List;
constexpr VIPComponents kOne = VIPComponents::One;
// Marks the rows whose getters ignore the component, VIPPred and VIPOrth; their labels have no
// place for a component number either. Rows with kList or kOne pass the component on.
constexpr VIPComponents kNone = VIPComponents::None;
constexpr const char* kNoVIPInterval =
    "Can not calculate VIP (cross-validation) for model {1}.\nNo cross-validation parameters are available.";
// clang-format off
// id             label                  O2PLS label           lag label               O2PLS lag label               family components full  mark   last   jack   interval no table   getters
constexpr std::array<VIPRow, static_cast<std::size_t>(VIP::End)> kVIPs{{
    {VP::Total,      "M%i.VIP[%i]",          "M%i.VIP[%i+%i+%i]", "M%i.VIPLag[%i](%%s)", "M%i.VIPLag[%i+%i+%i](%%s)", kPred, kList, true,  false, false, false, false, nullptr,        VIPTotal, nullptr},
    {VP::Predictive, "M%i.VIPpred",          nullptr,             "M%i.VIPpredLag(%%s)", nullptr,                     kO2,   kNone, false, false, false, false, false, nullptr,        VIPPred,  nullptr},
    {VP::Orthogonal, "M%i.VIPorth",          nullptr,             "M%i.VIPorthLag(%%s)", nullptr,                     kO2,   kNone, false, false, false, false, false, nullptr,        VIPOrth,  nullptr},
    {VP::Rounds,     "M%%i.VIP[%i]cv[%%i]",  nullptr,             nullptr,               nullptr,                     kPred, kOne,  false, true,  false, false, false, nullptr,        nullptr,  VIPcv},
    {VP::RoundError, "M%i.VIP[%i]cvSE",      nullptr,             nullptr,               nullptr,                     kPred, kOne,  false, false, false, true,  false, nullptr,        nullptr,  VIPcv},
    {VP::Interval,   "M%i.VIPCI[%i]",        nullptr,             nullptr,               nullptr,                     kPred, kOne,  false, false, true,  true,  true,  kNoVIPInterval, nullptr,  VIPcv},
}};
// clang-format on

using ER = Error;
// clang-format off
// id         name      set model number  getters
constexpr std::array<ErrorRow, static_cast<std::size_t>(Error::End)> kErrors{{
    {ER::RMSEE,  "RMSEE",  false, &PredictiveModel::GetRMSEE,  nullptr, &kWithYLastOnOPLS},
    {ER::RMSEcv, "RMSEcv", false, &PredictiveModel::GetRMSEcv, nullptr, &kWithYLastOnOPLS},
    {ER::MBEE,   "MBEE",   false, &PredictiveModel::GetMBEE,   nullptr, &kWithYLastOnOPLS},
    {ER::MBEcv,  "MBEcv",  false, &PredictiveModel::GetMBEcv,  nullptr, &kWithYLastOnOPLS},
    {ER::RMSEP,  "RMSEP",  false, nullptr, &PredictivePredictions::GetRMSEP, nullptr},
    {ER::MBEP,   "MBEP",   true,  nullptr, &PredictivePredictions::GetMBEP, nullptr},
}};
// clang-format on

using EX = Explained;
constexpr ExplainedModel kProjModel = ExplainedModel::Projection;
// Used by Q2VX and Q2VXCum, whose getters dereference ExplainedFrom::pPCA. That pointer must be
// set before either of them is called.
constexpr ExplainedModel kPCAModel = ExplainedModel::PCA;
constexpr ExplainedModel kPredModel = ExplainedModel::Predictive;
constexpr Lowest k0 = Lowest::Zero;
constexpr Lowest k1 = Lowest::One;
// clang-format off
// id              label                    by term                    model  first lowest          append cv     mark   active getters
constexpr std::array<ExplainedRow, static_cast<std::size_t>(Explained::End)> kExplained{{
    {EX::R2VX,       "M%i.R2VX[%i]",          "M%i.R2VX(%%s)",          kProjModel, 1, k1,               false, false, false, false, R2VX,       nullptr, &kAnyOneToA},
    {EX::R2VXCum,    "M%i.R2VX[%i](cum)",     "M%i.R2VX(%%s)(cum)",     kProjModel, 1, k0,               false, false, false, false, R2VXCum,    nullptr, &kAnyOneToA},
    {EX::R2VXAdj,    "M%i.R2VXAdj[%i]",       nullptr,                  kProjModel, 1, k0,               true,  false, false, false, Read<&EF::pProjection, &ProjectionModel::GetR2VXAdj>{},    nullptr, &kAnyOneToA},
    {EX::R2VXAdjCum, "M%i.R2VXAdj[%i](cum)",  "M%i.R2VXAdj(%%s)(cum)",  kProjModel, 1, k0,               true,  false, false, false, Read<&EF::pProjection, &ProjectionModel::GetR2VXAdjCum>{}, nullptr, &kAnyOneToA},
    {EX::S2VX,       "M%i.S2VX[%i]",          nullptr,                  kProjModel, 0, k0,               true,  false, false, false, Read<&EF::pProjection, &ProjectionModel::GetS2VarX>{},       nullptr, &kAnyZeroToA},
    {EX::MPowX,      "M%i.MPow[%i]",          nullptr,                  kProjModel, 1, k0,               true,  false, false, true,  Read<&EF::pProjection, &ProjectionModel::GetModelingPower>{},      nullptr, &kAnyOneToA},
    {EX::Q2VX,       "M%i.Q2VX[%i]",          "M%i.Q2VX(%%s)",          kPCAModel,  1, k1,               false, false, false, false, nullptr,    Read<&EF::pPCA, &NCPCModel::GetQ2V>{}, &kWithoutYOneToA},
    {EX::Q2VXCum,    "M%i.Q2VX[%i](cum)",     "M%i.Q2VX(%%s)(cum)",     kPCAModel,  1, k1,               false, false, false, false, nullptr,    Read<&EF::pPCA, &NCPCModel::GetQ2VCum>{}, &kAnyOneToA},
    {EX::R2VY,       "M%i.R2VY[%i]",          "M%i.R2VY(%%s)",          kPredModel, 1, Lowest::ZeroOnO2PLS, false, false, false, false, R2VY,    nullptr, &kWithYOneToA},
    {EX::R2VYCum,    "M%i.R2VY[%i](cum)",     "M%i.R2VY(%%s)(cum)",     kPredModel, 1, k0,               false, false, false, false, R2VYCum,    nullptr, &kWithYOneToA},
    {EX::R2VYAdj,    "M%i.R2VYAdj[%i]",       nullptr,                  kPredModel, 1, k0,               true,  false, false, false, Read<&EF::pPredictive, &PredictiveModel::GetR2VYAdj>{},    nullptr, &kWithYOneToA},
    {EX::R2VYAdjCum, "M%i.R2VYAdj[%i](cum)",  "M%i.R2VYAdj(%%s)(cum)",  kPredModel, 1, k0,               true,  false, false, false, Read<&EF::pPredictive, &PredictiveModel::GetR2VYAdjCum>{}, nullptr, &kWithYOneToA},
    {EX::S2VY,       "M%i.S2VY[%i]",          nullptr,                  kPredModel, 0, k0,               true,  false, false, false, Read<&EF::pPredictive, &PredictiveModel::GetS2VarY>{},       nullptr, &kWithYZeroToA},
    {EX::Q2VY,       "M%i.Q2VY[%i]",          "M%i.Q2VY(%%s)",          kPredModel, 1, k1,               false, true,  true,  false, nullptr,    Read<&EF::pPredictive, &PredictiveModel::GetQ2VY>{}, &kWithYOneToA},
    {EX::Q2VYCum,    "M%i.Q2VY[%i](cum)",     "M%i.Q2VY(%%s)(cum)",     kPredModel, 1, k1,               false, true,  true,  false, nullptr,    Read<&EF::pPredictive, &PredictiveModel::GetQ2VYCum>{}, &kWithYOneToA},
}};
// clang-format on

using BK = Block;
// The count has to match the member the row reads: mTj, mPj, mWj and mR2VXj go with kJoint, mTu,
// mPu, mWu and mR2VXu with kUnique. A component that is valid for one count may lie beyond the
// other, and the getters answer that with an empty vector instead of an error.
constexpr BlockCount kJoint = BlockCount::Joint;
constexpr BlockCount kUnique = BlockCount::Unique;
constexpr BlockItems kObsItems = BlockItems::Observations;
constexpr BlockItems kVarItems = BlockItems::Variables;
// For R2Xj and R2Xu the components are the columns, so their getter VectorOf takes no component
// number and their labels have no place for one.
constexpr BlockItems kCompItems = BlockItems::Components;
// clang-format off
// id          label              count    items       all blocks              getters
constexpr std::array<BlockRow, static_cast<std::size_t>(Block::End)> kBlocks{{
    {BK::Tj,     "M%i.tj[%i]",       kJoint,  kObsItems,  nullptr,                 JointOf<&MOCA::BlockData::mTj>,      nullptr, nullptr},
    {BK::Tu,     "M%i.tu[%i]",       kUnique, kObsItems,  nullptr,                 ColumnOf<&MOCA::BlockData::mTu>,      nullptr, nullptr},
    {BK::Pj,     "M%i.pj[%i]",       kJoint,  kVarItems,  "M%i.pj(all)[%i]",       JointOf<&MOCA::BlockData::mPj>,      nullptr, nullptr},
    {BK::PjCorr, "M%i.pj(corr)[%i]", kJoint,  kVarItems,  "M%i.pj(all)(corr)[%i]", nullptr, Read<kSelf, &MOCAModel::GetPjCorr>{},  nullptr},
    {BK::Wj,     "M%i.wj[%i]",       kJoint,  kVarItems,  nullptr,                 JointOf<&MOCA::BlockData::mWj>,      nullptr, nullptr},
    {BK::Pu,     "M%i.pu[%i]",       kUnique, kVarItems,  nullptr,                 ColumnOf<&MOCA::BlockData::mPu>,      nullptr, nullptr},
    {BK::Wu,     "M%i.wu[%i]",       kUnique, kVarItems,  nullptr,                 ColumnOf<&MOCA::BlockData::mWu>,      nullptr, nullptr},
    {BK::R2VXj,  "M%i.R2VXj[%i]",    kJoint,  kVarItems,  nullptr,                 RowOf<&MOCA::BlockData::mR2VXj>,   nullptr, nullptr},
    {BK::R2VXu,  "M%i.R2VXu[%i]",    kUnique, kVarItems,  nullptr,                 RowOf<&MOCA::BlockData::mR2VXu>,   nullptr, nullptr},
    {BK::R2Xj,   "M%i.R2Xj",         kJoint,  kCompItems, nullptr,                 nullptr, nullptr, VectorOf<&MOCA::BlockData::mR2Xj>},
    {BK::R2Xu,   "M%i.R2Xu",         kUnique, kCompItems, nullptr,                 nullptr, nullptr, VectorOf<&MOCA::BlockData::mR2Xu>},
}};
// clang-format on

using AD = AlignedDistance;
// clang-format off
// id           distance     name       no component limit            stored getters                                        band
//              out-of-control name (context, text)
constexpr std::array<AlignedDistanceRow, static_cast<std::size_t>(AlignedDistance::End)> kAlignedDistances{{
    {AD::T2,      D::T2,      "T2",      false, T2Limit,          nullptr,      nullptr,             nullptr,            AD::End,
     nullptr,                              nullptr},
    {AD::DModX,   D::DModX,   "DModX",   true,  nullptr,          Read<kSelf, &NCBatchModel::GetAlignedDModX>{}, Read<kSelf, &NCBatchModel::GetAlignedDModXAverage>{}, Read<kSelf, &NCBatchModel::GetAlignedDModXStdDev>{}, AD::DModX,
     "Don't translate M%1%.DModX[%2%]",   "M%1%.DModX[%2%] Aligned percent of area outside %3% sigma"},
    {AD::T2PS,    D::T2PS,    "T2PS",    false, AlignedT2PSLimit, nullptr,      nullptr,             nullptr,            AD::End,
     nullptr,                              nullptr},
    {AD::DModXPS, D::DModXPS, "DModXPS", true,  nullptr,          nullptr,      nullptr,             nullptr,            AD::DModX,
     "Don't translate M%1%.DModXPS[%2%]", "M%1%.DModXPS[%2%] Aligned percent of area outside %3% sigma"},
}};
// clang-format on

using AS = AlignedScore;
// clang-format off
// id         observation name    stored getters                               limit
//            statistics getters and limit       table limit      statistics suffix band
//            out-of-control name (context, text)
constexpr std::array<AlignedScoreRow, static_cast<std::size_t>(AlignedScore::End)> kAlignedScores{{
    {AS::T,    O::T,    "t",    Read<kSelf, &NCBatchModel::GetAlignedT>{}, Read<kSelf, &NCBatchModel::GetAlignedTAverage>{}, Read<kSelf, &NCBatchModel::GetAlignedTStdDev>{}, T2Limit,
     Read<kSelf, &NCBatchModel::GetAlignedTAverage>{},  Read<kSelf, &NCBatchModel::GetAlignedTStdDev>{},  T2Limit,          Read<&DF::pProjection, &ProjectionModel::GetComponents>{}, "",           AS::T,
     "don't translate M%1%.T[%2%], %3%=a number",    "M%1%.T[%2%] Aligned percent of area outside %3%"},
    {AS::To,   O::To,   "to",   nullptr,  nullptr,         nullptr,        nullptr,
     Read<kSelf, &NCBatchModel::GetAlignedToAverage>{}, Read<kSelf, &NCBatchModel::GetAlignedToStdDev>{}, XOrthogonalLimit, nullptr,         " (Aligned)", AS::To,
     "Don't translate M%1%.TO[%2%], %3%=a number",   "M%1%.TO[%2%] Aligned percent of area outside %3%"},
    {AS::TPS,  O::TPS,  "tPS",  nullptr,  nullptr,         nullptr,        nullptr,
     nullptr,          nullptr,         nullptr,          nullptr,         "",           AS::T,
     "Don't translate M%1%.TPS[%2%], %3%=a number",  "M%1%.TPS[%2%] Aligned percent of area outside %3%"},
    {AS::ToPS, O::ToPS, "toPS", nullptr,  nullptr,         nullptr,        nullptr,
     nullptr,          nullptr,         nullptr,          nullptr,         "",           AS::To,
     "Don't translate M%1%.TOPS[%2%], %3%=a number", "M%1%.TOPS[%2%] Aligned percent of area outside %3%"},
}};
// clang-format on

using AT = AlignedTerm;
// clang-format off
// id            term          name       stored getters                                     band
//               out-of-control name (context, text)
constexpr std::array<AlignedTermRow, static_cast<std::size_t>(AlignedTerm::End)> kAlignedTerms{{
    {AT::YPred,   TM::YPred,   "YPred",   Read<kSelf, &NCBatchModel::GetAlignedYPred>{}, Read<kSelf, &NCBatchModel::GetAlignedYPredAverage>{}, Read<kSelf, &NCBatchModel::GetAlignedYPredStdDev>{}, AT::YPred,
     "Don't translate M%1%.YPred[%2%](%%s), %3%=a number",   "M%1%.YPred[%2%](%%s) Aligned percent of area outside %3%"},
    {AT::YPredPS, TM::YPredPS, "YPredPS", nullptr,      nullptr,             nullptr,            AT::YPred,
     "Don't translate M%1%.YPredPS[%2%](%%s), %3%=a numebr", "M%1%.YPredPS[%2%](%%s) Aligned percent of area outside %3%"},
}};
// clang-format on

using AR = AlignedRange;
// clang-format off
// id              distance  name         statistics as batches, out-of-control name (context, text)
constexpr std::array<AlignedRangeRow, static_cast<std::size_t>(AlignedRange::End)> kAlignedRanges{{
    {AR::T2Range,   D::T2,    "T2Range",   true,  "Dont translate M%1%.T2Range[%2%-%3%] and T2Crit",
                                                  "M%1%.T2Range[%2%-%3%] Aligned percent of area outside T2Crit 0.99"},
    {AR::T2RangePS, D::T2PS,  "T2RangePS", false, "Don't translate M%1%.T2RangePS[%2%-%3%] and T2Crit",
                                                  "M%1%.T2RangePS[%2%-%3%] Aligned percent of area outside T2Crit 0.99"},
}};
// clang-format on

template <class Rows>
constexpr bool InOrder(const Rows& rows)
{
    // Compares each row's eId with its index. Two swapped rows fail, and so does a row left out in
    // the middle, because the ones after it move up. Too many rows do not compile at all, as the
    // array's size is the value of End.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (static_cast<std::size_t>(rows[i].eId) != i)
            return false;
    return true;
}
// The Row functions index with the enumerator's value and do not look at eId, so this order is
// what makes them return the right row. A new enumerator needs its row at the same position, and a
// new table needs an assertion of its own.
static_assert(InOrder(kVariables), "the rows stand in the order of their enumerators");
static_assert(InOrder(kObservations), "the rows stand in the order of their enumerators");
static_assert(InOrder(kRounds), "the rows stand in the order of their enumerators");
static_assert(InOrder(kRoundJoins), "the rows stand in the order of their enumerators");
static_assert(InOrder(kDistances), "the rows stand in the order of their enumerators");
static_assert(InOrder(kTerms), "the rows stand in the order of their enumerators");
static_assert(InOrder(kRoundTerms), "the rows stand in the order of their enumerators");
static_assert(InOrder(kCoefficients), "the rows stand in the order of their enumerators");
static_assert(InOrder(kVIPs), "the rows stand in the order of their enumerators");
static_assert(InOrder(kErrors), "the rows stand in the order of their enumerators");
static_assert(InOrder(kExplained), "the rows stand in the order of their enumerators");
static_assert(InOrder(kBlocks), "the rows stand in the order of their enumerators");
static_assert(InOrder(kAlignedDistances), "the rows stand in the order of their enumerators");
static_assert(InOrder(kAlignedScores), "the rows stand in the order of their enumerators");
static_assert(InOrder(kAlignedTerms), "the rows stand in the order of their enumerators");
static_assert(InOrder(kAlignedRanges), "the rows stand in the order of their enumerators");
} // namespace

// The left part is taken by value and extended, so the caller's matrix is untouched; the columns
// of b end up on the right. 2 x 5 joined with 2 x 3 gives 2 x 8. When b has columns and the row
// counts differ, NCError is thrown, because rows stand for components and would be paired wrongly.
Matrix JoinColumns(Matrix a, const Matrix& b)
{
    // A part without columns is neutral: a comes back as it is, and the row counts are not
    // compared.
    if (b.SizeColumns() == 0)
        return a;
    if (a.SizeRows() != b.SizeRows()) {
        if (a.SizeRows() == 0 && b.SizeRows() == 0)
            return Matrix(0, a.SizeColumns() + b.SizeColumns());
        throw NCError(ExceptionMessage("Could not create data."));
    }
    // The row counts are equal from here on, so a left part without columns can be replaced by b
    // as a whole.
    if (a.SizeColumns() == 0)
        return b;
    a.ConcatColumns(b);
    return a;
}

// The reference points into a constant table and stays valid for the whole run; End must not be
// passed, as the index is not tested. PCtr and PPareto name the same getter as P and differ in
// their form, so applying the form is left to the caller. The joined correlation rows, such as
// PCCorr, have one getter for each block, while PC and the other plain joined rows have one getter
// that joins.
const VariableRow& Row(Variable e)
{
    return kVariables[static_cast<std::size_t>(e)];
}

// The set labels suit two passes of printf formatting: with component 2, "M%%i.p[%i]cv[%%i]"
// becomes "M%i.p[2]cv[%i]", which still has places for the model and the round. The cvSE labels
// have single percent signs and are complete after one pass. Each row carries both a set getter
// and the getter of the deviations, and the two have to read the same quantity.
const RoundRow& Row(Round e)
{
    return kRounds[static_cast<std::size_t>(e)];
}

// A joined error row has no getter; it names two Round values, one for the X columns and one for
// the Y columns. The deviations come from those rows of kRounds, so a change to P, WStar, C or Q
// there reaches the joined rows too.
const RoundJoinRow& Row(RoundJoin e)
{
    return kRoundJoins[static_cast<std::size_t>(e)];
}

// One of the two getters is set, depending on the source: rows of Source::Model fill the first,
// rows of the two prediction sources the second. A caller has to choose by the source before
// calling. TPS reads PredictionSource::pAll and ToPS reads pO2PLS, so the matching pointer must be
// set.
const ObservationRow& Row(Observation e)
{
    return kObservations[static_cast<std::size_t>(e)];
}

// T2 and T2PS start at component 1 and have a limit function, since their range takes in
// orthogonal components. The other rows start at component 0 and have null in place of the
// function, so it has to be tested before it is called.
const DistanceRow& Row(Distance e)
{
    return kDistances[static_cast<std::size_t>(e)];
}

// Rows differ in which getter they fill. YPred and YPredPS have the first alone, the four Serr
// rows the second alone, and the two interval rows have both: GetYPred for the predicted values
// and ConfIntUpper or ConfIntLower for the half-width.
const TermRow& Row(Term e)
{
    return kTerms[static_cast<std::size_t>(e)];
}

// A row has four getter fields of different signatures and fills one of them. YPredErrcvSE fills
// the one that can answer false, and it is the row that has a text beside it for that case.
const RoundTermRow& Row(RoundTerm e)
{
    return kRoundTerms[static_cast<std::size_t>(e)];
}

// CentredScaled is the row with entries for lags, their errors and the impulse response. In the
// other rows these fields are null, so code that reads them has to test first. Its label for the
// impulse response is numbered in the %1% style, unlike the %i labels beside it.
const CoefficientRow& Row(Coefficient e)
{
    return kCoefficients[static_cast<std::size_t>(e)];
}

// Total, Predictive and Orthogonal fill the field get; Rounds, RoundError and Interval fill
// getSet. Total also has labels with three component numbers for O2PLS models, which is why a
// caller needs O2PLSFit before it formats one.
const VIPRow& Row(VIP e)
{
    return kVIPs[static_cast<std::size_t>(e)];
}

// Tries pO2PLS first, a different order from Projection. Once pPredictive is set its cast decides,
// and pProjection is not looked at. A dynamic_cast of a null pointer gives null, so a Model
// without pointers answers null as well. The result is not owned and lasts as long as the pointers
// in rModel.
const NCO2PLSModel* O2PLSFit(const Model& rModel)
{
    if (rModel.pO2PLS)
        return rModel.pO2PLS.get();
    if (rModel.pPredictive)
        return dynamic_cast<const NCO2PLSModel*>(rModel.pPredictive.get());
    return dynamic_cast<const NCO2PLSModel*>(rModel.pProjection.get());
}

// Gives code outside the unnamed namespace the same picker the getters use, so both sides work on
// the same object. The rule that one of the three pointers must be set holds here too.
const ProjectionModel& ProjectionPart(const Model& rModel)
{
    return Projection(rModel);
}

void CheckFullModel(VIP e, const Model& rModel, int c)
{
    if (!Row(e).bFullModelOnly || !O2PLSFit(rModel))
        return;
    const int A = Predictive(rModel).GetComponents();
    // With 3 components, c = 2 throws and the message names component 3; c = 3 passes.
    if (c != A)
        throw NCError(ExceptionMessage("OPLS models have a VIP for the full model only (component {1}).") %
                      std::to_string(A));
}

// The check runs before the getter, because the getter would take c as given for a model fitted by
// the O2PLS method. The enumerator must be Total, Predictive or Orthogonal: for the other rows the
// field get is null.
NCDataVector<float> VIPVector(VIP e, const Model& rModel, int c, TriState::State eReconstruct)
{
    CheckFullModel(e, rModel, c);
    return Row(e).get(rModel, c, eReconstruct);
}

// The counterpart for Rounds, RoundError and Interval, the rows that fill getSet. As the table
// stands the check lets these through; it takes effect as soon as one of them is marked for the
// full model only.
Matrix VIPSet(VIP e, const Model& rModel, int c, TriState::State eReconstruct)
{
    CheckFullModel(e, rModel, c);
    return Row(e).getSet(rModel, c, eReconstruct);
}

// Four rows read the model and two a prediction set, each through its own getter field, and the
// unused field is null. The entries are plain member pointers and not Read objects, so the caller
// supplies the object to call them on. MBEP is the row that asks for the model number to be set.
const ErrorRow& Row(Error e)
{
    return kErrors[static_cast<std::size_t>(e)];
}

// Q2VX, Q2VXCum, Q2VY and Q2VYCum fill the second getter field, the remaining rows the first. Rows
// that have no form by term, such as R2VXAdj and MPowX, have null for that label, which has to be
// tested before it is formatted.
const ExplainedRow& Row(Explained e)
{
    return kExplained[static_cast<std::size_t>(e)];
}

// Three getter fields stand for three ways of reading: from a member of the block data, through
// GetPjCorr of the model, or as a whole vector without a component. Pj and PjCorr also have a
// label for all blocks together; in the other rows it is null.
const BlockRow& Row(Block e)
{
    return kBlocks[static_cast<std::size_t>(e)];
}

// The band column names the row that carries the average and deviation getters: DModXPS has none
// itself and names DModX. The T2 rows have End there, which is not a row, so it has to be tested
// for before the value is passed back to this function.
const AlignedDistanceRow& Row(AlignedDistance e)
{
    return kAlignedDistances[static_cast<std::size_t>(e)];
}

// TPS and ToPS have no getters and name T and To as their band, whose rows hold the statistics. To
// has no stored getters but does have statistics getters, so the two groups of fields have to be
// tested separately.
const AlignedScoreRow& Row(AlignedScore e)
{
    return kAlignedScores[static_cast<std::size_t>(e)];
}

// The term column leads to the row of kTerms with the value getter. YPredPS stores nothing itself
// and names YPred as its band, so YPred's average and deviation getters serve both rows.
const AlignedTermRow& Row(AlignedTerm e)
{
    return kAlignedTerms[static_cast<std::size_t>(e)];
}

// The out-of-control texts have three places: the model and the two ends of the component range.
// The distance column leads to kDistances for the limit function and the source.
const AlignedRangeRow& Row(AlignedRange e)
{
    return kAlignedRanges[static_cast<std::size_t>(e)];
}

// A limit function, where the row has one, takes the orthogonal components into account. The DModX
// rows have null and fall back on the component count of the source named in kDistances, so rFrom
// must hold the pointer for that source.
int LimitOf(const AlignedDistanceRow& rRow, const DistanceFrom& rFrom)
{
    return rRow.getLimit ? rRow.getLimit(rFrom) : ComponentsOf(rFrom, Row(rRow.eDistance).eSource);
}

// When predictions are present they alone decide, and the model pointer is not consulted. With
// neither pointer set, the cast of a null pointer gives null and the answer is false.
bool FittedByO2PLS(const DistanceFrom& rFrom)
{
    if (rFrom.pPredictions)
        return dynamic_cast<const NCO2PLSPredictions*>(rFrom.pPredictions.get()) != nullptr;
    return dynamic_cast<const NCO2PLSModel*>(rFrom.pProjection.get()) != nullptr;
}

// Components count from 1 and the vector from 0, so c = 1 reads v[0]. Null comes back for c = 0,
// for c beyond the size, and for an entry that holds no vector, so the callers need a single test.
// The pointer is owned by the block and not by the caller.
const NCDataVector<float>* JointEntry(const std::vector<std::shared_ptr<NCDataVector<float>>>& v, int c)
{
    return c >= 1 && c <= static_cast<int>(v.size()) ? v[static_cast<std::size_t>(c - 1)].get() : nullptr;
}

// The orthogonal counts are read through O2PLS and need pO2PLS; the other two enumerators leave
// the switch and share what follows. There pO2PLS is tried first, then pPredictive, and
// pProjection is dereferenced untested at the end, so one of the three has to be set.
int CountOf(const Model& rModel, Count eCount)
{
    switch (eCount) {
    case Count::XOrthogonal:
        return O2PLS(rModel).GetXSideOrthogonalComponents();
    case Count::YOrthogonal:
        return O2PLS(rModel).GetYSideOrthogonalComponents();
    case Count::Predictive:
    case Count::Components:
        break;
    }
    if (rModel.pO2PLS)
        return rModel.pO2PLS->GetComponents();
    if (rModel.pPredictive)
        return rModel.pPredictive->GetComponents();
    return rModel.pProjection->GetComponents();
}

// Picks in the same order as Projection, but the result shares ownership, so it remains usable
// after rModel is gone.
std::shared_ptr<const ProjectionModel> ProjectionOf(const Model& rModel)
{
    if (rModel.pProjection)
        return rModel.pProjection;
    if (rModel.pO2PLS)
        return rModel.pO2PLS;
    // The projection part is reached as a reference, so the shared pointer has to come from the
    // object itself. That needs a part already owned by a shared_ptr; otherwise shared_from_this
    // throws std::bad_weak_ptr.
    return rModel.pPredictive->GetProjectionPart().shared_from_this();
}

int ComponentsOf(const DistanceFrom& rFrom, DistanceSource eSource)
{
    // SourceOf would answer with the projection part; here the count is asked of the predictive
    // model itself, so this source is taken out beforehand.
    if (eSource == DistanceSource::Predictive)
        return rFrom.pPredictive->GetComponents();
    return SourceOf(rFrom, eSource).GetComponents();
}

// Goes through SourceOf for all sources, so a predictive model reports the observations of its
// projection part. The pointer that eSource names must be set.
int ObservationsOf(const DistanceFrom& rFrom, DistanceSource eSource)
{
    return SourceOf(rFrom, eSource).SizeObservations();
}

// A model given through pO2PLS alone leaves pOPLS null and gets -1, just as one that is not OPLS
// does. When pPredictive is set, pProjection is not looked at. -1 is no possible count, so it
// cannot be mistaken for a number of predictive components.
int PredictiveMark(const Model& rModel)
{
    const NCOPLSModel* pOPLS = nullptr;
    if (rModel.pPredictive)
        pOPLS = dynamic_cast<const NCOPLSModel*>(rModel.pPredictive.get());
    else if (rModel.pProjection)
        pOPLS = dynamic_cast<const NCOPLSModel*>(rModel.pProjection.get());
    return pOPLS ? pOPLS->SizePredictiveComponents() : -1;
}
} // namespace ResultCatalogue

// ---- observation statistics and model vectors ---------------------------------------------------

namespace ResultCatalogue
{
namespace
{
// The Y term in the third place is ignored; the parameter is there because ORisk shares the getter
// field and needs it. Both forward to GetORisk, with and without the term.
Vector ORiskPooled(const Model& m, int a, int)
{
    return Predictive(m).GetORisk(a);
}
Vector ORisk(const Model& m, int a, int y)
{
    return Predictive(m).GetORisk(a, y);
}
// The whole component list goes to the model in one call, with one set of flags, which is what
// Reduction::Joint in the row announces. The addresses passed on belong to the caller's objects,
// so they are not null and are valid for the length of the call.
Matrix TCorr(const Model& m, const std::list<int>& comps, const std::vector<bool>& flags)
{
    return Projection(m).GetTCorr(&comps, &flags);
}
Matrix ToCorr(const Model& m, const std::list<int>& comps, const std::vector<bool>& flags)
{
    return O2PLS(m).GetToCorr(&comps, &flags);
}

using OS = ObservationStatistic;
// The reduction decides which getter field a row fills: the two risk rows are called once per
// component and return a vector, while TCorr and ToCorr take a list of components and return a
// matrix.
constexpr Reduction kEach = Reduction::PerComponent;
constexpr Reduction kJointRow = Reduction::Joint;
// {1} is the variable and {2} the model. ORisk, the row that takes a Y term, uses this text; the
// other statistics have null in its place.
constexpr const char* kNotYTerm =
    "Cannot get the observation risk for variable {1}, model {2}. The variable is not a Y-variable in the model.";
// clang-format off
// id               label                     family reduction Y term     getters
constexpr std::array<ObservationStatisticRow, static_cast<std::size_t>(ObservationStatistic::End)> kStatistics{{
    {OS::ORiskPooled, "M%i.ORisk(pooled)[%i]",  kPred, kEach,     nullptr,   ORiskPooled, nullptr},
    {OS::ORisk,       "M%i.ORisk[%i], Y=%%s",   kPred, kEach,     kNotYTerm, ORisk,       nullptr},
    {OS::TCorr,       "M%i.t(corr)[%i]",        kProj, kJointRow, nullptr,   nullptr,     TCorr},
    {OS::ToCorr,      "M%i.to(corr)[%i]",       kO2,   kJointRow, nullptr,   nullptr,     ToCorr},
}};
// clang-format on

using MV = ModelVector;
// clang-format off
// id            label       family recon  columns getter
constexpr std::array<ModelVectorRow, static_cast<std::size_t>(ModelVector::End)> kModelVectors{{
    {MV::XWeights, "M%i.Xws",  kProj, true,  kX, Read<Projection, &ProjectionModel::GetXScalingWeights>{}},
    {MV::XOffsets, "M%i.Xavg", kProj, true,  kX, Read<Projection, &ProjectionModel::GetXOffsets>{}},
    {MV::YWeights, "M%i.Yws",  kPred, false, kY, Read<Predictive, &PredictiveModel::GetYScalingWeights>{}},
    {MV::YOffsets, "M%i.Yavg", kPred, false, kY, Read<Predictive, &PredictiveModel::GetYOffsets>{}},
}};
// clang-format on

static_assert(InOrder(kStatistics), "the rows stand in the order of their enumerators");
static_assert(InOrder(kModelVectors), "the rows stand in the order of their enumerators");
} // namespace

// The label of ORisk is formatted in two steps: model 1 and component 2 turn "M%i.ORisk[%i],
// Y=%%s" into "M1.ORisk[2], Y=%s", which leaves a place for the name of the Y term. The other
// labels are finished after the first step.
const ObservationStatisticRow& Row(ObservationStatistic e)
{
    return kStatistics[static_cast<std::size_t>(e)];
}

// These rows have one vector per model and no component, so their labels take the model number
// alone. The X rows work with any model that Projection can resolve; the Y rows need a predictive
// one.
const ModelVectorRow& Row(ModelVector e)
{
    return kModelVectors[static_cast<std::size_t>(e)];
}

// A null list means components 1 to nCount: 3 gives 1, 2, 3, and 0 gives an empty list. A list
// that is given keeps its order and duplicates, and an empty one stays empty, so null and empty
// are different requests.
std::list<int> CheckedComponents(const std::list<int>* pComps, int iModel, int nCount)
{
    std::list<int> comps;
    if (pComps)
        comps = *pComps;
    else
        for (int a = 1; a <= nCount; ++a)
            comps.push_back(a);
    // The list is checked in full before it is returned: {2, 4} with a count of 3 throws for 4,
    // and a caller does no work for 2 first. The message takes the component, the model and the
    // count, in that order.
    for (int a : comps)
        if (a < 1 || a > nCount)
            throw NCError(ExceptionMessage("Component out of range ({1}).\nModel {2} has {3} components.") % a %
                          iModel % nCount);
    return comps;
}

// ---- residuals by term -------------------------------------------------------------------------

namespace
{
// The options lie two calls away, behind GetModel, and Read makes a single member call, so this
// getter and the next two are written out. A prediction set has no options of its own in this
// table; it uses those of its model.
const NCModelOptions& SetModelOptions(const DF& f)
{
    return f.pPredictions->GetModel().GetModelOptions();
}
const NCModelOptions& PredictiveOptions(const DF& f)
{
    return f.pPredictive->GetProjectionPart().GetModelOptions();
}
const NCModelOptions& PredictiveSetOptions(const DF& f)
{
    return f.pPredictivePredictions->GetModel().GetModelOptions();
}

using RR = Residual;
// clang-format off
// id              label                    source        terms OPLS   terms getter options               values
constexpr std::array<ResidualRow, static_cast<std::size_t>(Residual::End)> kResiduals{{
    {RR::XVarRes,   "M%i.XVarRes[%i](%%s)",   kFromProj,    kX, true,  Read<&DF::pProjection, &ProjectionModel::GetXTerms>{}, Read<&DF::pProjection, &ProjectionModel::GetModelOptions>{},         Read<&DF::pProjection, &ProjectionModel::GetXResiduals, TriState::No>{}},
    {RR::XVarResPS, "M%i.XVarResPS[%i](%%s)", kFromSet,     kX, true,  Read<&DF::pPredictions, &NCPredictions::GetXTerms>{},   SetModelOptions,      Read<&DF::pPredictions, &NCPredictions::GetXResiduals>{}},
    {RR::YVarRes,   "M%i.YVarRes[%i](%%s)",   kFromPred,    kY, false, Read<&DF::pPredictive, &PredictiveModel::GetYTerms>{}, PredictiveOptions,    Read<&DF::pPredictive, &PredictiveModel::GetYResiduals>{}},
    {RR::YVarResPS, "M%i.YVarResPS[%i](%%s)", kFromPredSet, kY, true,  Read<&DF::pPredictivePredictions, &PredictivePredictions::GetYTerms>{},   PredictiveSetOptions, Read<&DF::pPredictivePredictions, &PredictivePredictions::GetYResiduals>{}},
}};
// clang-format on
static_assert(InOrder(kResiduals), "the rows stand in the order of their enumerators");
} // namespace

// XVarRes ends its call to GetXResiduals with the constant TriState::No, so a caller has no
// influence on that argument. Each row also names its terms getter and its options getter, and
// these have to read the same model or set as the values do.
const ResidualRow& Row(Residual e)
{
    return kResiduals[static_cast<std::size_t>(e)];
}

namespace
{
// TriState::No goes into the fourth place and the caller's reconstruction state into the fifth.
// Read adds constants at the end and cannot produce this order. In the row XVarRes it is the other
// way round: the fourth argument is the caller's and the fifth is No.
Matrix XObsRes(const DF& f, int a, bool bUnscaled, bool bBack, TS eReconstruct)
{
    return f.pProjection->GetXResiduals(a, bUnscaled, bBack, TriState::No, eReconstruct);
}

using OR = ObservationResidual;
constexpr const char* kXModelText = "Could not obtain residuals from the model.";
// Used twice in the row XObsResPS, for the table call and for the matrix call; kYSetText is used
// the same way in YObsResPS. The two model rows have a text for the table call alone.
constexpr const char* kXSetText = "Could not obtain residuals from the predictionset.";
constexpr const char* kYModelText = "Could not get residuals from the model.";
constexpr const char* kYSetText = "Could not get residuals from the predictionset.";
// clang-format off
// id              label                    by term          reconstruct            table refusal                                  matrix refusal                                                zero   OPLS   values
constexpr std::array<ObservationResidualRow, static_cast<std::size_t>(ObservationResidual::End)> kObservationResiduals{{
    {OR::XObsRes,   "M%i.XObsRes[%i](%%s)",   RR::XVarRes,   Reconstruct::Values, "GetProjectData::GetXObsRes",   kXModelText, nullptr,                                   nullptr,   false, true,  XObsRes},
    {OR::XObsResPS, "M%i.XObsResPS[%i](%%s)", RR::XVarResPS, Reconstruct::Rows,   "GetProjectData::GetXObsResPS", kXSetText,   "GetProjectDataMatrix::GetXObsResPSMatrix", kXSetText, false, true,  Read<&DF::pPredictions, &NCPredictions::GetXResiduals, TriState::No>{}},
    {OR::YObsRes,   "M%i.YObsRes[%i](%%s)",   RR::YVarRes,   Reconstruct::None,   "GetProjectData::GetYObsRes",   kYModelText, nullptr,                                   nullptr,   true,  false, Read<&DF::pPredictive, &PredictiveModel::GetYResiduals, TriState::No>{}},
    {OR::YObsResPS, "M%i.YObsResPS[%i](%%s)", RR::YVarResPS, Reconstruct::None,   "GetProjectData::GetYObsResPS", kYSetText,   "GetProjectDataMatrix::GetYObsResPSMatrix", kYSetText, true,  false, Read<&DF::pPredictivePredictions, &PredictivePredictions::GetYResiduals, TriState::No>{}},
}};
// clang-format on
static_assert(InOrder(kObservationResiduals), "the rows stand in the order of their enumerators");
} // namespace

// The by-term column ties an observation-wise row to its row in kResiduals, for example XObsRes to
// XVarRes. Each refusal is a pair, the name of the place and the text, and in the two model rows
// the pair for the matrix call is null.
const ObservationResidualRow& Row(ObservationResidual e)
{
    return kObservationResiduals[static_cast<std::size_t>(e)];
}
} // namespace ResultCatalogue

// ---- per-round observation-wise scores --------------------------------------------------------------

namespace ResultCatalogue
{
namespace
{
// The parts of a per-round score row's model.
const ProjectionModel& ScoreProjection(const RoundScoreFrom& f)
{
    return Projection(f.model);
}
const PredictiveModel& ScorePredictive(const RoundScoreFrom& f)
{
    return Predictive(f.model);
}
const NCO2PLSModel& ScoreO2PLS(const RoundScoreFrom& f)
{
    return O2PLS(f.model);
}
// The rounds' scores of component c and their jack-knife deviations; a
// component the model keeps no score set of has none.
std::shared_ptr<const NCDataMatrix<float>> StoredTCVSet(const RoundScoreFrom& f, int c)
{
    // The range is that of the stored sets and not of the components, and GetTCVSet is not called
    // outside it. Null then says that there is no set, the same answer a getter gives for one that
    // was not kept.
    const ProjectionModel& m = ScoreProjection(f);
    return c >= 1 && c <= m.SizeTCVSets() ? m.GetTCVSet(c) : nullptr;
}
// Uses the same range as StoredTCVSet, so a component has deviations here exactly when its set can
// be asked for. An empty vector takes the part that null plays there.
NCDataVector<float> StoredTCVStdDev(const RoundScoreFrom& f, int c)
{
    const ProjectionModel& m = ScoreProjection(f);
    return c >= 1 && c <= m.SizeTCVSets() ? m.GetTCVStdDev(c) : NCDataVector<float>();
}

using RS = RoundScore;
// The kind of row decides which of the three getters is filled: Rounds goes with the set getter,
// Components with the getter after it, One with the vector of deviations. Changing the kind of a
// row therefore means moving its getter as well.
constexpr RoundScoreRows kScoreByRound = RoundScoreRows::Rounds;
constexpr RoundScoreRows kScoreByComponent = RoundScoreRows::Components;
constexpr RoundScoreRows kScoreOneRow = RoundScoreRows::One;
constexpr Source kOfModel = Source::Model;
// The rows TcvPS and TcvSEPS have this source and read RoundScoreFrom::pPredictions, which must be
// set for them. The other rows go through the wrapped model.
constexpr Source kOfSet = Source::Predictions;
constexpr const char* kNoT = "No set of crossvalidated T's are available for model {1}.";
// clang-format off
// id                label                   rows          source    family count side               mark   items      batch  no set   getters
constexpr std::array<RoundScoreRow, static_cast<std::size_t>(RoundScore::End)> kRoundScores{{
    {RS::Tcv,          "M%%i.t[%i]cv[%%i]",   kScoreByRound,     kOfModel, kProj, kAll, kNoSide,          false, kModelObs, false, kNoT,    StoredTCVSet,                                           nullptr,      nullptr},
    {RS::TcvPS,        "M%%i.tPS[%i]cv[%%i]", kScoreByRound,     kOfSet,   kProj, kAll, kNoSide,          true,  kSetObs,   false, kNoT,    Read<&RoundScoreFrom::pPredictions, &NCPredictions::GetTCVSet>{},   nullptr,      nullptr},
    {RS::TcvExcluded,  "M%i.tcv[%i]",         kScoreByComponent, kOfModel, kPred, kAll, kNoSide,          true,  kModelObs, true,  nullptr, nullptr, Read<ScorePredictive, &PredictiveModel::GetTcvExcluded>{},  nullptr},
    {RS::TocvExcluded, "M%i.tocv[%i]",        kScoreByComponent, kOfModel, kO2,   kXO,  kSideX,           false, kModelObs, false, nullptr, nullptr, Read<ScoreO2PLS, &NCO2PLSModel::GetTocvExcluded>{}, nullptr},
    {RS::UocvExcluded, "M%i.uocv[%i]",        kScoreByComponent, kOfModel, kO2,   kYO,  Side::YWithXCode, false, kYObs,     false, nullptr, nullptr, Read<ScoreO2PLS, &NCO2PLSModel::GetUocvExcluded>{}, nullptr},
    {RS::Ucv,          "M%i.ucv[%i]",         kScoreByComponent, kOfModel, kO2,   kAll, kNoSide,          false, kYObs,     false, nullptr, nullptr, Read<ScoreO2PLS, &NCO2PLSModel::GetUcvRotatedExcluded>{},          nullptr},
    {RS::TcvSE,        "M%i.t[%i]cvSE",       kScoreOneRow,      kOfModel, kProj, kAll, kNoSide,          false, kModelObs, false, nullptr, nullptr, nullptr,      StoredTCVStdDev},
    {RS::TocvSE,       "M%i.to[%i]cvSE",      kScoreOneRow,      kOfModel, kO2,   kXO,  kNoSide,          false, kModelObs, false, nullptr, nullptr, nullptr,      Read<ScoreO2PLS, &NCO2PLSModel::GetToCVStdDev>{}},
    {RS::TcvSEPS,      "M%i.tPS[%i]cvSE",     kScoreOneRow,      kOfSet,   kProj, kAll, kNoSide,          false, kSetObs,   false, nullptr, nullptr, nullptr,      Read<&RoundScoreFrom::pPredictions, &NCPredictions::GetTCVStdDev>{}},
}};
// clang-format on

static_assert(InOrder(kRoundScores), "the rows stand in the order of their enumerators");
} // namespace

// Two of the cvSE labels differ from their set labels just in the percent signs and the round: the
// rows by round leave the model and the round for a second formatting, the one-row labels are
// complete after the first.
const RoundScoreRow& Row(RoundScore e)
{
    return kRoundScores[static_cast<std::size_t>(e)];
}

// With predictions at hand their own model decides, and the model in rFrom is not consulted.
// Without them the overload for Model does the work. Both give -1 for a model that is not OPLS.
int PredictiveMark(const RoundScoreFrom& rFrom)
{
    if (!rFrom.pPredictions)
        return PredictiveMark(rFrom.model);
    const auto* pOPLS = dynamic_cast<const NCOPLSModel*>(&rFrom.pPredictions->GetModel());
    return pOPLS ? pOPLS->SizePredictiveComponents() : -1;
}
} // namespace ResultCatalogue

// ---- observation-wise T2 ranges ---------------------------------------------------------------------

namespace ResultCatalogue
{
namespace
{
// The caller owns the matrix. The shared pointer itself is passed on here, while BatchT2RangePS
// passes a reference to the predictions and leaves the model number unused, because its function
// does not take one. The ends lo and hi go through unchecked.
std::unique_ptr<Matrix> BatchT2Range(const ModelProject& rProject, const DistanceFrom& f, int iModel, int lo, int hi)
{
    return ModelUtilities::GetT2RangeMatrix(rProject, iModel, lo, hi, f.pProjection);
}
std::unique_ptr<Matrix> BatchT2RangePS(const ModelProject& rProject, const DistanceFrom& f, int, int lo, int hi)
{
    return ModelUtilities::GetT2RangePSMatrix(rProject, lo, hi, *f.pPredictions);
}

using ORg = ObservationRange;
// clang-format off
// id               distance  name         no components text                                 -99 beyond getters                     aligned form, OPLS text
constexpr std::array<ObservationRangeRow, static_cast<std::size_t>(ObservationRange::End)> kObservationRanges{{
    {ORg::T2Range,   D::T2,    "T2Range",   nullptr,                                         false, BatchT2Range,   Read<&DF::pProjection, &ProjectionModel::GetT2Range>{},   AR::T2Range,
     "T2Range for an OPLS model is only valid for component 1 to last (Predictive + X Side orthogonal)."},
    {ORg::T2RangePS, D::T2PS,  "T2RangePS", "T2Range: At least one component is required.", true,  BatchT2RangePS, Read<&DF::pPredictions, &NCPredictions::GetT2Range>{}, AR::T2RangePS,
     "T2RangePS for an OPLS model is only valid for component 1 to last (Predictive + X Side orthogonal)."},
}};
// clang-format on

static_assert(InOrder(kObservationRanges), "the rows stand in the order of their enumerators");
} // namespace

// A range row refers to three other places: the distance in kDistances, the aligned form in
// kAlignedRanges, and its own two getters, one that works on the project and one on the model or
// set alone. T2Range has null for the text about an empty component range, while T2RangePS has
// one.
const ObservationRangeRow& Row(ObservationRange e)
{
    return kObservationRanges[static_cast<std::size_t>(e)];
}

// For a predictive source the number is that of its projection part. As in SourceOf, the pointer
// that eSource names has to be set.
int ModelNumberOf(const DistanceFrom& rFrom, DistanceSource eSource)
{
    return SourceOf(rFrom, eSource).GetModelNumber();
}
} // namespace ResultCatalogue

// ---- multiblock (MOCA) cross-block statistics ----------------------------------------------------

namespace ResultCatalogue
{
namespace
{
// The sample standard deviation of a joint-score vector with at least two
// values, else 1. A deviation of 0 (every value equal) divides by 1 too, so
// that a constant block score standardises to itself instead of to infinity.
double Divisor(const Vector& v)
{
    // Missing values do not count: a vector of 10 values with 9 missing has one left and gets 1.
    // The result is positive, so the callers divide by it without a test.
    if (v.Size() - v.GetNumMisVal() < 2)
        return 1.0;
    const long double s = v.GetStdDev();
    // Written as !(s > 0) and not as s <= 0, so that a NaN ends as 1 too.
    if (s == kMis || !(s > 0))
        return 1.0;
    return static_cast<double>(s);
}

// The block mean of each block's joint scores of component c over their
// standard deviation; -99 where no block has a value. c must be a joint
// component the blocks store ("Component is out of range.").
Vector StandardisedAverage(const MOCAModel& m, int c)
{
    // Throws for a component that is not a joint one, so a wrong number is an error and does not
    // turn into a row of -99.
    GetProjectDataDetail::CheckMOCAComponents({c}, m.SizeJointComponents());
    const int N = m.SizeObservations();
    // Holds pointers to the model's vectors, not copies, and each divisor is computed once for all
    // observations. A block that lacks the component, or holds a vector of another length, is left
    // out as a whole.
    std::vector<std::pair<const Vector*, double>> scores;
    for (const auto& block : m.GetBlockData())
        if (const Vector* pT = JointEntry(block.mTj, c); pT && pT->Size() == N)
            scores.emplace_back(pT, Divisor(*pT));
    Vector out(N, kMis);
    for (int k = 1; k <= N; ++k) {
        double sum = 0.0;
        int count = 0;
        // The scores are divided but not centred. A score of 2 with divisor 2 and one of 3 with
        // divisor 1 give (1 + 3) / 2 = 2. If the second is missing, the mean is 1, because count
        // follows the values present at this observation.
        for (const auto& [pT, d] : scores)
            if (const float x = (*pT)[k]; x != kMis) {
                sum += static_cast<double>(x) / d;
                ++count;
            }
        if (count > 0)
            out(k, static_cast<float>(sum / count));
    }
    return out;
}

// Starting from 0 rows and the full number of columns keeps the width right for an empty list.
// Rows are added in list order, so a component named twice gets two equal rows.
Matrix TjAvg(const MOCAModel& m, const std::list<int>& comps)
{
    Matrix out(0, m.SizeObservations());
    for (const int c : comps)
        out.InsertRow(out.SizeRows() + 1, StandardisedAverage(m, c));
    return out;
}

// The mean over the blocks taking part in every listed component of the
// distance of their standardised scores from the block averages; -99 where
// no block counts.
Matrix TjSize(const MOCAModel& m, const std::list<int>& comps)
{
    const int N = m.SizeObservations();
    const auto& blocks = m.GetBlockData();

    // Each block's divisor per joint component, rounded to single precision.
    std::vector<std::vector<double>> divisors;
    // A component without a vector still gets an entry, 1.0, so that index c - 1 stays right for
    // the components after it. StandardisedAverage divides by the unrounded value, so its scores
    // and the ones here can differ in the last digits.
    for (const auto& block : blocks) {
        std::vector<double> d;
        for (const auto& pT : block.mTj)
            d.push_back(pT ? static_cast<double>(static_cast<float>(Divisor(*pT))) : 1.0);
        divisors.push_back(std::move(d));
    }
    // Filled before the loop over the observations, so each average is computed outside it. A
    // component out of range throws in StandardisedAverage at this point, before divisors is
    // indexed with it further down.
    std::map<int, Vector> averages;
    for (const int c : comps)
        averages[c] = StandardisedAverage(m, c);

    Matrix out(1, N, 0.0f);
    for (int k = 1; k <= N; ++k) {
        // The matrix was filled with 0, which would read as a real distance, so a model without
        // blocks has to write kMis explicitly.
        if (blocks.empty()) {
            out(1, k, kMis);
            continue;
        }
        float value = 0.0f;
        int count = 0;
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            const auto& block = blocks[b];
            // A block counts when it holds all the listed components with one value per
            // observation; lacking one of them excludes it for the whole list. With an empty list
            // the condition holds for each block, and the distance is 0.
            const bool bTakesPart = std::all_of(comps.begin(), comps.end(), [&](int c) {
                const Vector* pT = JointEntry(block.mTj, c);
                return pT && pT->Size() == N;
            });
            if (!bTakesPart)
                continue;
            double q = 0.0;
            for (const int c : comps) {
                // The lookup cannot give null here, because bTakesPart has tested the same
                // entries. A missing score adds nothing to the sum, while the block is still
                // counted in the mean.
                const float x = (*JointEntry(block.mTj, c))[k];
                if (x == kMis)
                    continue;
                // The average is a real value whenever x is, since x itself went into it:
                // StandardisedAverage accepts the same blocks. Deviations of 3 and 4 over two
                // components give sqrt(9 + 16) = 5 for the block.
                const double dev = static_cast<double>(x) / divisors[b][static_cast<std::size_t>(c - 1)] -
                                   static_cast<double>(averages[c][k]);
                q += dev * dev;
            }
            // The running sum is rounded to single precision after each block. Keeping it in
            // double precision would change the last digits of the results.
            value = static_cast<float>(static_cast<double>(value) + std::sqrt(q));
            ++count;
        }
        out(1, k, count == 0 ? kMis : value / static_cast<float>(count));
    }
    return out;
}

// The score vectors of all blocks: joint components 1..J block by block,
// then unique components 1..U block by block (the counts the blocks store);
// null where a block holds none.
std::vector<std::unique_ptr<Vector>> ScoreVectors(const MOCAModel& m)
{
    // With one joint and one unique component and two blocks the order is: joint of block 1, joint
    // of block 2, unique of block 1, unique of block 2. The length is (J + U) times the number of
    // blocks. Null entries keep their place, so a position still tells the component and the block
    // when a vector is absent.
    const int J = m.SizeJointComponents();
    const int U = m.SizeUniqueComponents();
    const auto& blocks = m.GetBlockData();
    std::vector<std::unique_ptr<Vector>> out;
    for (int k = 1; k <= J; ++k)
        for (const auto& block : blocks) {
            // The joint vector belongs to the block, so it is copied; a column of mTu is a value
            // already. The caller then owns both kinds in the same way.
            const Vector* pT = JointEntry(block.mTj, k);
            out.push_back(pT ? std::make_unique<Vector>(*pT) : nullptr);
        }
    for (int k = 1; k <= U; ++k)
        for (const auto& block : blocks)
            out.push_back(k <= block.mTu.SizeColumns() ? std::make_unique<Vector>(block.mTu.GetColumn(k)) : nullptr);
    return out;
}

// Correlations (mean-centred, pairwise complete) among all score vectors
// of all blocks; -99 for a vector a block does not hold.
Matrix ScoreCorrelation(const MOCAModel& m, const std::list<int>&)
{
    // The component list has no effect: the matrix covers all stored joint and unique score
    // vectors. A null vector leaves -99 in its whole row and column, the diagonal included, and so
    // does a pair of different lengths in its own cells.
    const auto scores = ScoreVectors(m);
    const int n = static_cast<int>(scores.size());
    Matrix out(n, n, kMis);
    for (int r = 1; r <= n; ++r)
        for (int c = 1; c <= n; ++c) {
            const Vector* a = scores[static_cast<std::size_t>(r - 1)].get();
            const Vector* b = scores[static_cast<std::size_t>(c - 1)].get();
            if (a && b && a->Size() == b->Size())
                out(r, c, static_cast<float>(a->Correlation_Mean(*b)));
        }
    return out;
}

// Correlations of all score vectors with the X terms in no block, as the
// workset holds them (scaled); -99 for a vector a block does not hold.
Matrix ScoreXCorrelation(const MOCAModel& m, const std::list<int>&)
{
    // The rows follow ScoreVectors as they do in ScoreCorrelation, so row r means the same vector
    // in both tables.
    const auto scores = ScoreVectors(m);
    const ColumnTerms terms = m.GetNoBlockTerms();
    // The term rows are selected by GetNoBlockTerms from the X variables of the workset. The
    // number of rows that come back sets the table's width, so a model without such terms gives a
    // matrix without columns.
    const auto pX = GetProjectDataDetail::TermRows(m.GetXVariables(false, false, TriState::No, TriState::No),
                                                   m.GetXTerms(), &terms);
    const int n = static_cast<int>(scores.size());
    const int T = pX->SizeRows();
    Matrix out(n, T, kMis);
    for (int r = 1; r <= n; ++r)
        for (int t = 1; t <= T; ++t) {
            const Vector* a = scores[static_cast<std::size_t>(r - 1)].get();
            // Row t is made into a vector because Correlation_Mean works on vectors. A length that
            // differs from the score vector's leaves the cell at -99.
            const Vector x((*pX)[t]);
            if (a && a->Size() == x.Size())
                out(r, t, static_cast<float>(a->Correlation_Mean(x)));
        }
    return out;
}

using CB = CrossBlock;
constexpr CrossBlockRows kPerComponent = CrossBlockRows::PerComponent;
constexpr CrossBlockRows kFromList = CrossBlockRows::FromList;
// The two correlation rows of this kind have null for both labels, so code that formats a label
// has to leave them out. Their getters ignore the component list, in step with
// CrossBlockCount::None.
constexpr CrossBlockRows kScoreRows = CrossBlockRows::ScoreVectors;
// clang-format off
// id                  label               unique label        rows           count                             matrix checks columns                               cumulated block rows      getter
constexpr std::array<CrossBlockRow, static_cast<std::size_t>(CrossBlock::End)> kCrossBlocks{{
    {CB::TjAvg,             "M%i.tj(avg)[%i]",  nullptr,            kPerComponent, CrossBlockCount::Joint,           false, CrossBlockColumns::Observations,   Block::End,   Block::End,   TjAvg},
    {CB::TjSize,            "M%i.tj(size)",     nullptr,            kFromList,     CrossBlockCount::Joint,           true,  CrossBlockColumns::Observations,   Block::End,   Block::End,   TjSize},
    {CB::R2VXCum,           "M%i.R2VXjCum[%i]", "M%i.R2VXuCum[%i]", kPerComponent, CrossBlockCount::JointThenUnique, true,  CrossBlockColumns::BlockVariables, Block::R2VXj, Block::R2VXu, nullptr},
    {CB::ScoreCorrelation,  nullptr,            nullptr,            kScoreRows,    CrossBlockCount::None,            false, CrossBlockColumns::ScoreVectors,   Block::End,   Block::End,   ScoreCorrelation},
    {CB::ScoreXCorrelation, nullptr,            nullptr,            kScoreRows,    CrossBlockCount::None,            false, CrossBlockColumns::FreeTerms,      Block::End,   Block::End,   ScoreXCorrelation},
}};
// clang-format on

static_assert(InOrder(kCrossBlocks), "the rows stand in the order of their enumerators");
} // namespace

// R2VXCum has no getter; it names the block rows R2VXj and R2VXu, from which the cumulated values
// are to be formed, and has a second label for the unique components. The other rows have End in
// both places, which is not a row and must not be passed to Row(Block).
const CrossBlockRow& Row(CrossBlock e)
{
    return kCrossBlocks[static_cast<std::size_t>(e)];
}

namespace
{
using OT = ObservationTerm;
// clang-format off
// id                          label                               term
constexpr std::array<ObservationTermRow, static_cast<std::size_t>(ObservationTerm::End)> kObservationTerms{{
    {OT::YObsPredPS,             "M%i.YObsPredPS[%i](%%s)",          Term::YPredPS},
    {OT::YObsPredPSConfIntPlus,  "M%i.YObsPredPSConfInt+[%i](%%s)",  Term::YPredPSConfIntPlus},
    {OT::YObsPredPSConfIntMinus, "M%i.YObsPredPSConfInt-[%i](%%s)",  Term::YPredPSConfIntMinus},
}};
// clang-format on

static_assert(InOrder(kObservationTerms), "the rows stand in the order of their enumerators");
} // namespace

// These rows have a label and a Term, nothing more: the getters, the source and the units come
// from that row of kTerms. A change to YPredPS or to one of the interval rows there therefore
// reaches the observation-wise table as well.
const ObservationTermRow& Row(ObservationTerm e)
{
    return kObservationTerms[static_cast<std::size_t>(e)];
}

// ---- X reproduced from the scores ------------------------------------------------------------

namespace
{

using XR = Reproduced;
// clang-format off
// id               label                     residual           zero   options            values
constexpr std::array<ReproducedRow, static_cast<std::size_t>(Reproduced::End)> kReproduced{{
    {XR::XVarPred,   "M%i.XVarPred[%i](%%s)",   Residual::XVarRes,   true,  Read<&DF::pProjection, &ProjectionModel::GetModelOptions>{}, Read<&DF::pProjection, &ProjectionModel::GetXPred, TriState::No>{}},
    {XR::XVarPredPS, "M%i.XVarPredPS[%i](%%s)", Residual::XVarResPS, false, Read<&DF::pPredictions, &NCPredictions::GetPredictionOptions>{},        Read<&DF::pPredictions, &NCPredictions::GetXPred>{}},
}};
// clang-format on
static_assert(InOrder(kReproduced), "the rows stand in the order of their enumerators");
} // namespace

// The getter of XVarPred ends with the constant TriState::No, while XObsPred in
// kObservationReproduced reads the same GetXPred without a constant and leaves that argument to
// the caller. For the set the options come from GetPredictionOptions; in kResiduals a prediction
// set uses those of its model.
const ReproducedRow& Row(Reproduced e)
{
    return kReproduced[static_cast<std::size_t>(e)];
}
namespace
{

// Both rows of kObservationReproduced use this text for the table call and kNoReproduced for the
// matrix call, so the message depends on the way in. {1} is the model.
constexpr const char* kNotPredicted =
    "Could not obtain predictions from the model, the observation doesn't belong to model {1}.";
constexpr const char* kNoReproduced = "Could not obtain residuals from the model.";

using OX = ObservationReproduced;
// clang-format off
// id               label                     by term                 reconstruct         table          matrix where                                  matrix text    zero   values
constexpr std::array<ObservationReproducedRow, static_cast<std::size_t>(ObservationReproduced::End)> kObservationReproduced{{
    {OX::XObsPred,   "M%i.XObsPred[%i](%%s)",   Reproduced::XVarPred,   Reconstruct::Values, kNotPredicted, "GetProjectDataMatrix::GetXObsPredMatrix",   kNoReproduced, false, Read<&DF::pProjection, &ProjectionModel::GetXPred>{}},
    {OX::XObsPredPS, "M%i.XObsPredPS[%i](%%s)", Reproduced::XVarPredPS, Reconstruct::Rows,   kNotPredicted, "GetProjectDataMatrix::GetXObsPredPSMatrix", kNoReproduced, false, Read<&DF::pPredictions, &NCPredictions::GetXPred>{}},
}};
// clang-format on
static_assert(InOrder(kObservationReproduced), "the rows stand in the order of their enumerators");
} // namespace

// The by-term column names the row of kReproduced that belongs to the observation-wise one. The
// reconstruction entry is Values for the model and Rows for the set, the same split as between
// XObsRes and XObsResPS.
const ObservationReproducedRow& Row(ObservationReproduced e)
{
    return kObservationReproduced[static_cast<std::size_t>(e)];
}

// ---- model summary statistics --------------------------------------------------------------------

namespace
{
// The stored sums of squares start with the total (component 0).
float FitSSX(const Model& m, int k)
{
    // Component k stands at position k + 1: k = 0 reads entry 1, the total, and k = 2 reads entry
    // 3. With 3 stored entries k = 3 is beyond the end and gives kMis.
    const ProjectionModel& p = Projection(m);
    return k + 1 <= p.GetSSX().Size() ? p.GetSSX()[k + 1] : kMis;
}
// There is no entry for component 0 here, so k is the position itself and starts at 1, as the
// row's first component does. Integers have their own mark for a missing value; it has to be
// turned into kMis, as a plain cast would show it as a number of iterations.
float FitIterations(const Model& m, int k)
{
    const ProjectionModel& p = Projection(m);
    return k <= p.GetIterations().Size() && p.GetIterations()[k] != NCMissing::kMisInt
               ? static_cast<float>(p.GetIterations()[k])
               : kMis;
}

using Smry = Summary;
// clang-format off
// id                 label               family first fitted getter
constexpr std::array<SummaryRow, static_cast<std::size_t>(Summary::End)> kSummaries{{
    {Smry::R2X,         "M%i.R2X",          kProj, 1,    true,  Read<Projection, &ProjectionModel::GetR2X>{}},
    {Smry::R2XAdj,      "M%i.R2XAdj",       kProj, 1,    true,  Read<Projection, &ProjectionModel::GetR2XAdj>{}},
    {Smry::R2XCum,      "M%i.R2X(cum)",     kProj, 1,    true,  Read<Projection, &ProjectionModel::GetR2XCum>{}},
    {Smry::R2XAdjCum,   "M%i.R2XAdj(cum)",  kProj, 1,    true,  Read<Projection, &ProjectionModel::GetR2XAdjCum>{}},
    {Smry::R2Y,         "M%i.R2Y",          kPred, 1,    true,  Read<Predictive, &PredictiveModel::GetR2Y>{}},
    {Smry::R2YAdj,      "M%i.R2YAdj",       kPred, 1,    true,  Read<Predictive, &PredictiveModel::GetR2YAdj>{}},
    {Smry::R2YCum,      "M%i.R2Y(cum)",     kPred, 1,    true,  Read<Predictive, &PredictiveModel::GetR2YCum>{}},
    {Smry::R2YAdjCum,   "M%i.R2YAdj(cum)",  kPred, 1,    true,  Read<Predictive, &PredictiveModel::GetR2YAdjCum>{}},
    {Smry::Q2,          "M%i.Q2",           kProj, 1,    true,  Read<Projection, &ProjectionModel::GetQ2>{}},
    {Smry::Q2Cum,       "M%i.Q2(cum)",      kProj, 1,    true,  Read<Projection, &ProjectionModel::GetQ2Cum>{}},
    {Smry::S2X,         "M%i.S2X",          kProj, 0,    true,  Read<Projection, &ProjectionModel::GetXResidualVariance, nullptr>{}},
    {Smry::S2Y,         "M%i.S2Y",          kPred, 0,    true,  Read<Predictive, &PredictiveModel::GetYResidualVariance, nullptr>{}},
    {Smry::SSX,         "M%i.SSX",          kProj, 0,    true,  FitSSX},
    {Smry::SSY,         "M%i.SSY",          kPred, 0,    true,  Read<Predictive, &PredictiveModel::GetSSY>{}},
    {Smry::SDT,         "M%i.SDt",          kProj, 1,    true,  Read<Projection, &ProjectionModel::GetTStandardDeviation, nullptr>{}},
    {Smry::SDU,         "M%i.SDu",          kPred, 1,    true,  Read<Predictive, &PredictiveModel::GetUStandardDeviation, nullptr>{}},
    {Smry::EigenValues, "M%i.Eig",          kProj, 1,    false, Read<Projection, &ProjectionModel::GetEigenValue>{}},
    {Smry::Iterations,  "M%i.Iter",         kProj, 1,    true,  FitIterations},
}};
// clang-format on
static_assert(InOrder(kSummaries), "the rows stand in the order of their enumerators");
} // namespace

// S2X, S2Y, SSX and SSY start at component 0, the state before the first component; the other rows
// start at 1. Four getters end with the constant nullptr, which fills the last parameter of their
// members. EigenValues is the row with false in the fitted column.
const SummaryRow& Row(Summary e)
{
    return kSummaries[static_cast<std::size_t>(e)];
}
} // namespace ResultCatalogue

// ---- O2PLS residuals after three counts of components ----------------------------------------------

namespace ResultCatalogue
{
namespace
{
// The three counts go in the order predictive, X-side orthogonal, Y-side orthogonal. They are
// plain numbers, so a swap would compile and return residuals for another set of components. The
// last argument is fixed to TriState::No and cannot be chosen through the table.
Matrix O2PLSXResiduals(const Model& m, const ComponentTriple& c, bool bUnscaled, bool bBack, TS eStandardised)
{
    return O2PLS(m).GetXResiduals(c.iPredictive, c.iXOrthogonal, c.iYOrthogonal, bUnscaled, bBack, eStandardised,
                                  TriState::No);
}

using OQ = O2PLSResidual;
// Passes the caller's three counts on unchanged. The places in a rule are predictive, X-side
// orthogonal and Y-side orthogonal, the same order as in ComponentTriple.
constexpr TripleRule kEveryCountGiven{CountRule::Given, CountRule::Given, CountRule::Given};
// Y-related: what is left of X after its X-side orthogonal components.
constexpr TripleRule kXOrthogonalOnly{CountRule::None, CountRule::All, CountRule::None};
// clang-format off
// id                   label                           family          terms          counts             terms        options            values
constexpr std::array<O2PLSResidualRow, static_cast<std::size_t>(O2PLSResidual::End)> kO2PLSResiduals{{
    {OQ::XVarResO2PLS,    "M%i.XVarRes[%i+%i+%i](%%s)", Family::O2PLS, Columns::XTerms, kEveryCountGiven, Read<O2PLS, &NCO2PLSModel::GetXTerms>{}, Read<O2PLS, &NCO2PLSModel::GetModelOptions>{}, O2PLSXResiduals},
    {OQ::XVarResYRelated, "M%i.XVarRes[%i+%i+%i](%%s)", Family::O2PLS, Columns::XTerms, kXOrthogonalOnly, Read<O2PLS, &NCO2PLSModel::GetXTerms>{}, Read<O2PLS, &NCO2PLSModel::GetModelOptions>{}, O2PLSXResiduals},
}};
// clang-format on
static_assert(InOrder(kO2PLSResiduals), "the rows stand in the order of their enumerators");

// Given leaves the switch and returns the caller's number as it is, without comparing it with the
// model's count, so a range check has to happen elsewhere. None and All ignore the caller's
// number.
int CountByRule(CountRule e, int iGiven, int iModel)
{
    switch (e) {
    case CountRule::None:
        return 0;
    case CountRule::All:
        return iModel;
    case CountRule::Given:
        break;
    }
    return iGiven;
}

using OP = O2PLSProfile;
// clang-format off
// id                    label                        family          terms            columns          no components                                                                                  terms        values
constexpr std::array<O2PLSProfileRow, static_cast<std::size_t>(O2PLSProfile::End)> kO2PLSProfiles{{
    {OP::YRelatedProfiles, "M%i.YRelatedProfile(%%s)", Family::O2PLS, Columns::YTerms, Columns::XTerms, "Y-related profiles can not be calculated because the model doesn't have any components.", Read<O2PLS, &NCO2PLSModel::GetYTerms>{}, Read<O2PLS, &NCO2PLSModel::GetYRelatedProfiles>{}},
}};
// clang-format on
static_assert(InOrder(kO2PLSProfiles), "the rows stand in the order of their enumerators");
} // namespace

// The two rows share their label, terms, options and values; the count rule is what tells them
// apart. For a model with 2 X-side orthogonal components XVarResYRelated uses the counts 0, 2, 0
// whatever the caller gives.
const O2PLSResidualRow& Row(O2PLSResidual e)
{
    return kO2PLSResiduals[static_cast<std::size_t>(e)];
}

// With the rule None, All, None, a given triple of 2, 1, 1 and a model triple of 3, 2, 1 the
// result is 0, 2, 0. The braces fill ComponentTriple in the order of its fields, so the three
// lines must not be reordered.
ComponentTriple CountsOf(const TripleRule& rule, const ComponentTriple& given, const ComponentTriple& model)
{
    return {CountByRule(rule.ePredictive, given.iPredictive, model.iPredictive),
            CountByRule(rule.eXOrthogonal, given.iXOrthogonal, model.iXOrthogonal),
            CountByRule(rule.eYOrthogonal, given.iYOrthogonal, model.iYOrthogonal)};
}

// The profiles have Y terms as rows and X terms as columns, so the label has a place for a Y term,
// kept for a second formatting by %%s. The row also carries the text for a model without
// components, which is to be ruled out before the values are read.
const O2PLSProfileRow& Row(O2PLSProfile e)
{
    return kO2PLSProfiles[static_cast<std::size_t>(e)];
}
} // namespace ResultCatalogue

// ---- one part of a joined variable-wise row; batch-level variable importance ----------------------

namespace ResultCatalogue
{
namespace
{
// clang-format off
// id                   joined row         second getter
constexpr std::array<VariablePartRow, static_cast<std::size_t>(VariablePart::End)> kVariableParts{{
    {VariablePart::SCorr, Variable::PoSCorr, true},
}};

// id                    label           coefficients              offset  explained              loadings
constexpr std::array<BatchImportanceRow, static_cast<std::size_t>(BatchImportance::End)> kBatchImportances{{
    {BatchImportance::VIP, "M%i.VIP[%i]_", Coefficient::CentredScaled, 1,      Explained::R2VXCum,    Variable::P},
}};
// clang-format on
static_assert(InOrder(kVariableParts), "the rows stand in the order of their enumerators");
static_assert(InOrder(kBatchImportances), "the rows stand in the order of their enumerators");
} // namespace

// SCorr is the second getter of the joined row PoSCorr, the one that reads GetSCorr, so the
// right-hand block can be shown without the left one. The flag true makes that choice; the label
// and the family are those of the joined row.
const VariablePartRow& Row(VariablePart e)
{
    return kVariableParts[static_cast<std::size_t>(e)];
}

// A row has no getter but refers to three other tables: the coefficients CentredScaled, the
// explained variation R2VXCum and the loadings P. Changes to those rows therefore reach the batch
// importance too.
const BatchImportanceRow& Row(BatchImportance e)
{
    return kBatchImportances[static_cast<std::size_t>(e)];
}
} // namespace ResultCatalogue
