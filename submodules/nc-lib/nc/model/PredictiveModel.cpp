/*
 * Derives the Y-side results of a fitted projection model: explained variation, fit and
 * cross-validation errors, distances, coefficients and permutation tests. Scores, options, pipe
 * and project are reached through mrProjectionModel, while this class holds the Y terms, the
 * weights and the cross-validation sets, filled by LoadData, by fitting or from the stream. Many
 * getters follow one path: resolve the units, form a MatrixID, look in mMatrixCache, and otherwise
 * compute in scaled units, convert through the pipe and store. The Y terms must be loaded before a
 * result is unscaled, since the pipe is asked by term.
 */
#include "nc/model/PredictiveModel.h"
#include "nc/model/WaveletReconstructor.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>
#include <random>
#include <set>
#include <utility>
#include <typeinfo>

#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamRecord.h"
#include "nc/dataset/DatasetComponents.h"
#include "nc/dataset/DatasetText.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/mat/pls.h"
#include "nc/mat/statistics.h"
#include "nc/model/CoefficientMath.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelProject.h"
#include "nc/model/ProjectionModel.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/ScaleSegment.h"
#include "utl/Precondition.h"
#include "utl/UserComm.h"
#include "utl/scope_exit.h"

DV_USTREAMABLE_DEFINE_RECORD(PredictiveModel, 1, 1, "PMo");

namespace
{
using NCMissing::kMis;
using NCMissing::kMisDouble;
using NCMissing::kMisInt;
constexpr int kPredictiveXBlock = 0, kPredictiveYBlock = 1;

// The stored matrices may hold more rows than the model has components, so the getters cut them
// here. With no components the result has no rows but keeps its column count; fewer stored rows
// than A is a broken precondition.
NCDataMatrix<float> FirstRows(const NCDataMatrix<float>& M, int A)
{
    if (A <= 0)
        return NCDataMatrix<float>(0, M.SizeColumns());
    DV_PRECONDITION(A <= M.SizeRows());
    return M.GetRowSubMatrix(1, A);
}

// The cache holds matrices, so a vector is stored as a matrix of one row and read back as row 1.
NCDataMatrix<float> RowMatrix(const NCDataVector<float>& v)
{
    NCDataMatrix<float> M(1, v.Size());
    M.SetRow(1, v);
    return M;
}

// A null set writes no entry, and ReadMatrixSet returns null when the entry is absent. A set that
// exists but is empty writes a count of 0, so the two cases stay apart after reading.
void WriteMatrixSet(OutputStreamDirectory& dir, std::uint16_t id, const PredictiveModel::MatrixVector* p)
{
    if (!p)
        return;
    std::ostream& os = dir.GetOutput(id);
    WriteToStream(static_cast<std::uint32_t>(p->size()), os);
    for (const auto& m : *p)
        WriteToStream(m, os);
}

std::unique_ptr<PredictiveModel::MatrixVector> ReadMatrixSet(InputStreamDirectory& dir, std::uint16_t id)
{
    std::istream* is = dir.GetInput(id);
    if (!is)
        return nullptr;
    std::uint32_t n = 0;
    // A count that cannot be read raises the stream's read error; returning null here would pass
    // for a model without such sets.
    if (!GenericStreamFuncs::detail::ReadCount(n, *is, 1))
        GenericStreamFuncs::ThrowReadFailed();
    auto p = std::make_unique<PredictiveModel::MatrixVector>();
    for (std::uint32_t i = 0; i < n; ++i) {
        std::shared_ptr<NCDataMatrix<float>> m;
        ReadFromStream(m, *is, true);
        p->push_back(std::move(m));
    }
    return p;
}

// Sum of squares of the present values of column k, -99 when none.
double ColumnSS(const NCDataMatrix<float>& E, int k, int& rCount)
{
    double s = 0;
    rCount = 0;
    for (int i = 1; i <= E.SizeRows(); ++i)
        if (E[i][k] != kMis) {
            s += static_cast<double>(E[i][k]) * E[i][k];
            ++rCount;
        }
    // rCount is set in every case, so a caller that has ruled out -99 can divide by it.
    return rCount ? s : kMis;
}

// rows of A minus B (columns from B), missing where either is.
NCDataMatrix<float> Difference(const NCDataMatrix<float>& A, const NCDataMatrix<float>& B)
{
    // The result has the rows of A and the columns of B, so B needs at least as many rows as A,
    // and A at least as many columns as B.
    NCDataMatrix<float> R(A.SizeRows(), B.SizeColumns(), kMis);
    for (int i = 1; i <= A.SizeRows(); ++i)
        for (int j = 1; j <= B.SizeColumns(); ++j)
            if (A[i][j] != kMis && B[i][j] != kMis)
                R(i, j, A[i][j] - B[i][j]);
    return R;
}
} // namespace

// The cache asks the project through this callback whether caching is on. The callback holds a
// weak pointer, so the model does not keep its project alive, and it answers false once the
// project is gone.
PredictiveModel::PredictiveModel(std::shared_ptr<ModelProject> pProject, ProjectionModel& rOwner)
    : mrProjectionModel(rOwner), mMatrixCache([w = std::weak_ptr<ModelProject>(pProject)] {
          const auto p = w.lock();
          return p ? p->GetCacheState() : false;
      })
{}

PredictiveModel::~PredictiveModel() = default;

int PredictiveModel::GetComponents() const
{
    return mrProjectionModel.GetComponents();
}

int PredictiveModel::SizeYTerms() const
{
    return mpYTerms ? mpYTerms->Size() : 0;
}

// Throws when the model has no pipe, so the callers can use the result without testing it.
std::shared_ptr<const PSPipe> PredictiveModel::Pipe() const
{
    auto p = mrProjectionModel.GetPSPipe();
    if (!p)
        throw NCError(ExceptionMessage("Could not read data from model {1}.\nThe project file might be corrupt.") %
                      mrProjectionModel.GetModelNumber());
    return p;
}

// Back-transforming implies unscaling, because the transform acted on values before they were
// scaled. The back switch is therefore resolved first: a request for No and Yes ends as unscaled
// and back-transformed. A switch left to default follows the model options.
void PredictiveModel::ResolveUnits(TriState::State eUnscale, TriState::State eBackTransform, bool& rUnscale,
                                   bool& rBack) const
{
    const NCModelOptions& o = mrProjectionModel.GetModelOptions();
    rBack = TriState::Resolve(eBackTransform, o.mbBackTransform);
    rUnscale = rBack || TriState::Resolve(eUnscale, !o.mbKeepScaled);
}

void PredictiveModel::Clear()
{
    mW.Clear();
    mC.Clear();
    mU.Clear();
    mpYTerms.reset();
    mpCCVSets.reset();
    mpCVSSY.reset();
    mpWCVSets.reset();
    mpQ2VY.reset();
    mpQ2VYCum.reset();
    mbYCentered = false;
    // An empty vector is the sign that the counts have not been made, so GetNonMissingInYCol makes
    // them again after this.
    mNonMissingInYCol = NCIntegralVector<int, kMisInt>();
    miNumPresentYValues = 0;
    mTwoColumnY.Clear();
    mpPermCorrelations.reset();
    mpPermR2.reset();
    mpPermQ2.reset();
    // The terms name the rows of the resolved coefficients, so the two are dropped together.
    mpResolvedCoeffTerms.reset();
    mResolvedCoeff.clear();
}

// Takes from the Y block what later results need without loading the workset again: the terms,
// whether Y was centred, and the count of present values.
void PredictiveModel::LoadData(const PSData& rData)
{
    const BlockData* pY = rData.GetYBlock();
    DV_PRECONDITION(pY != nullptr);
    mpYTerms = std::make_unique<ColumnTerms>(pY->mColumnTerms);
    mbYCentered = pY->mbCentered;
    // Two columns is the one case kept. Any other width stores an empty matrix, so that values
    // from an earlier load do not remain.
    mTwoColumnY = pY->mMatrix.SizeColumns() == 2 ? pY->mMatrix : NCDataMatrix<float>();
    // Counts cells over all Y columns: 20 rows of 3 columns with 4 missing give 56.
    // GetYResidualVariance and GetPModY start their degrees of freedom from this number.
    miNumPresentYValues = pY->mMatrix.SizeRows() * pY->mMatrix.SizeColumns() - pY->mMatrix.GetNumMisVal();
}

void PredictiveModel::GetWSData(NCDataMatrix<float>& X, NCDataMatrix<float>& Y, const ModelProject& rProject,
                                int iModel)
{
    if (!TryGetWSData(X, Y, rProject, iModel))
        throw NCError(ExceptionMessage("Could not load the workset."));
}

// False means that the workset data could not be had. A workset without an X or Y block is no
// failure and gives an empty matrix for that block. X and Y are left alone on false.
bool PredictiveModel::TryGetWSData(NCDataMatrix<float>& X, NCDataMatrix<float>& Y, const ModelProject& rProject,
                                   int iModel)
{
    const std::unique_ptr<PSData> p = rProject.GetPSData(iModel);
    if (!p)
        return false;
    X = p->GetXBlock() ? p->GetXBlock()->mMatrix : NCDataMatrix<float>();
    Y = p->GetYBlock() ? p->GetYBlock()->mMatrix : NCDataMatrix<float>();
    return true;
}

// The cut comes before the wavelet rebuild, so removed components are not rebuilt.
NCDataMatrix<float> PredictiveModel::GetW(TriState::State eReconstruct) const
{
    NCDataMatrix<float> W = FirstRows(mW, GetComponents());
    if (mrProjectionModel.ReconstructWavelets(eReconstruct))
        W = mrProjectionModel.ReconstructMatrix(W, 0, false, false);
    return W;
}

NCDataMatrix<float> PredictiveModel::GetC() const
{
    return FirstRows(mC, GetComponents());
}

NCDataMatrix<float> PredictiveModel::GetU() const
{
    return FirstRows(mU, GetComponents());
}

// Null when the model holds no sets at all; a component outside the stored ones is a broken
// precondition. Sets are kept per component, with one row per cross-validation round.
std::shared_ptr<const NCDataMatrix<float>> PredictiveModel::GetCCVSet(int a) const
{
    if (!mpCCVSets)
        return nullptr;
    DV_PRECONDITION(a >= 1 && a <= static_cast<int>(mpCCVSets->size()));
    return (*mpCCVSets)[static_cast<size_t>(a - 1)];
}

NCDataMatrix<float> PredictiveModel::GetWCVSet(int a, TriState::State eReconstruct) const
{
    if (!mpWCVSets)
        return {};
    DV_PRECONDITION(a >= 1 && a <= static_cast<int>(mpWCVSets->size()));
    // Works on a copy of the matrix, so the rebuild does not change the stored set.
    NCDataMatrix<float> M = *(*mpWCVSets)[static_cast<size_t>(a - 1)];
    if (mrProjectionModel.ReconstructWavelets(eReconstruct))
        M = mrProjectionModel.ReconstructMatrix(M, 0, false, false);
    return M;
}

// The key holds nothing but the kind, so bOffsets must agree with iKind as the two callers below
// pass it; a mismatch would store weights where offsets are expected.
NCDataVector<float> PredictiveModel::YScalingVector(int iKind, bool bOffsets) const
{
    const MatrixID id(0, 0, iKind);
    if (const auto p = mMatrixCache.GetCachedMatrix(id))
        return (*p)[1];
    const auto pPipe = Pipe();
    const NCDataVector<float> v = bOffsets ? pPipe->GetTermOffsets(mpYTerms.get(), kPredictiveYBlock)
                                           : pPipe->GetTermWeights(mpYTerms.get(), kPredictiveYBlock);
    mMatrixCache.CacheMatrix(id, RowMatrix(v));
    return v;
}

NCDataVector<float> PredictiveModel::GetYScalingWeights() const
{
    return YScalingVector(MatrixID::YScalingWeights, false);
}

NCDataVector<float> PredictiveModel::GetYOffsets() const
{
    return YScalingVector(MatrixID::YOffsets, true);
}

// Counted on the first call and kept until Clear. The counts come from the residuals with all
// components, in scaled units, where a value that is missing in Y or could not be fitted is
// missing. The reference is to the member, so it changes with it.
const NCIntegralVector<int, kMisInt>& PredictiveModel::GetNonMissingInYCol() const
{
    if (mNonMissingInYCol.Size() == 0) {
        const NCDataMatrix<float> E = GetYResiduals(GetComponents(), false, false, TriState::No);
        NCIntegralVector<int, kMisInt> n(E.SizeColumns(), 0);
        for (int k = 1; k <= E.SizeColumns(); ++k)
            n(k) = E.SizeRows() - E.GetNumColMisVal(k);
        mNonMissingInYCol = n;
    }
    return mNonMissingInYCol;
}

// True when every Y term is built from exactly one variable and that variable is a class variable.
// A model with no Y terms also answers true, so a caller that needs a Y block has to test for it
// separately.
bool PredictiveModel::IsPLSDA() const
{
    if (!mpYTerms)
        return true;
    const NCVariables& variables = mrProjectionModel.GetProject()->GetVariables();
    for (int j = 1; j <= mpYTerms->Size(); ++j) {
        const NCUIntVector* pMothers = (*mpYTerms)[j].GetMotherVariables();
        if (!pMothers || pMothers->Size() != 1)
            return false;
        const VariableInfo* pVar = variables.GetVariableInfo((*pMothers)[1]);
        if (!pVar || pVar->GetVariableType() != VariableInfo::PLSDA_CLASS_VARIABLE)
            return false;
    }
    return true;
}

// Calls f with rising component numbers. The matrix is a temporary that lives for one call, so f
// must copy what it wants to keep. Nothing is called when aFirst is above aLast.
void PredictiveModel::ForEachUnscaledYResiduals(int aFirst, int aLast,
                                                const std::function<void(int, const NCDataMatrix<float>&)>& f) const
{
    for (int a = aFirst; a <= aLast; ++a)
        f(a, GetYResiduals(a, true, true, TriState::No));
}

NCDataMatrix<float> PredictiveModel::GetYVariables(bool bUnscaled, bool bBackTransformed) const
{
    // In the units of the data, a Y block of plain variables (no lags, no
    // expansions, no excluded values) is the dataset's own values: read them
    // there, not back through the pipe, whose float round trip changes the
    // last bits.
    if (bUnscaled && bBackTransformed) {
        const auto pProject = mrProjectionModel.GetProject();
        const auto pInfo = pProject->GetModelInfo(mrProjectionModel.GetModelNumber());
        // When the values cannot be matched to the dataset, DSVariables returns nothing and the
        // code goes on to the pipe, so this path can fail without an error.
        if (pInfo && pInfo->CanWeOptimizeYVariables(*pProject))
            if (auto Y = DSVariables(); Y)
                return std::move(*Y);
    }
    // The residuals after zero components are Y itself in scaled units, which the pipe then
    // converts as requested.
    NCDataMatrix<float> Y = GetRawYResiduals(0);
    PredictionModelCalculations::BackPipeVariables(Y, mrProjectionModel.GetProject(), kPredictiveYBlock,
                                                   mrProjectionModel.GetModelNumber(), mpYTerms.get(), bUnscaled,
                                                   bBackTransformed);
    return Y;
}

// For callers that need the dataset's own values and accept no substitute: where GetYVariables
// would turn to the pipe, this throws.
NCDataMatrix<float> PredictiveModel::GetDSVariables() const
{
    auto Y = DSVariables();
    if (!Y)
        throw NCError(ExceptionMessage("A Y variable or workset observation of model {1} is not in its data.") %
                      mrProjectionModel.GetModelNumber());
    return std::move(*Y);
}

// Matches terms to columns by variable ID and observations to rows by unique ID, then copies the
// cells. An empty result means that some term or observation has no match; an exception is kept
// for a dataset that could not be loaded at all.
std::optional<NCDataMatrix<float>> PredictiveModel::DSVariables() const
{
    const auto pProject = mrProjectionModel.GetProject();
    const auto pData = pProject->GetFullModelDataContainer(mrProjectionModel.GetModelNumber());
    if (!pData)
        throw NCError(ExceptionMessage("Primary dataset could not be loaded."));
    const ColumnTerms& terms = mpYTerms ? *mpYTerms : ColumnTerms::GetEmptyTerms();
    const ObservationInfoVector& wanted = mrProjectionModel.GetObservationInfoVector();
    const ObservationInfoVector& held = pData->GetObservationInfoVector();
    const NCIntegralVector<unsigned int, 0u> varIDs = pData->GetVarIDs();

    // Column of each Y term's variable among the container's variables.
    std::vector<int> column(static_cast<std::size_t>(terms.Size()), 0);
    for (int k = 1; k <= terms.Size(); ++k) {
        // A lagged or expanded term is not a column of the dataset, so its values cannot be read
        // there.
        if (terms[k].HasLags() || terms[k].GetTermOrder() != 1)
            return std::nullopt;
        for (int i = 1; i <= varIDs.Size() && column[static_cast<std::size_t>(k - 1)] == 0; ++i)
            if (varIDs[i] == terms[k].GetMother(1))
                column[static_cast<std::size_t>(k - 1)] = i;
        if (column[static_cast<std::size_t>(k - 1)] == 0)
            return std::nullopt;
    }
    // The workset observations stand in the container in the same relative
    // order: one forward walk finds each.
    std::vector<int> rowOf(static_cast<std::size_t>(wanted.Size()));
    // With wanted IDs 3 and 7 and held IDs 1, 3, 5, 7 the walk gives rows 2 and 4. IDs wanted in
    // the order 7, 3 would run off the end on the second and return nothing.
    int cursor = 1;
    for (int r = 1; r <= wanted.Size(); ++r) {
        if (!wanted[r])
            return std::nullopt;
        const unsigned int uID = wanted[r]->GetUniqueID();
        while (cursor <= held.Size() && (!held[cursor] || held[cursor]->GetUniqueID() != uID))
            ++cursor;
        if (cursor > held.Size())
            return std::nullopt;
        // Moving past the match keeps one held row from serving two observations.
        rowOf[static_cast<std::size_t>(r - 1)] = cursor++;
    }
    const NCDataMatrix<float> values = pData->GetData(false, nullptr);
    NCDataMatrix<float> Y(wanted.Size(), terms.Size(), kMis);
    for (int k = 1; k <= terms.Size(); ++k) {
        const int c = column[static_cast<std::size_t>(k - 1)];
        // The column was found in the list of IDs, so it is checked against the matrix that was
        // actually delivered before it is read, as the row is below.
        if (c > values.SizeColumns())
            return std::nullopt;
        for (int r = 1; r <= wanted.Size(); ++r) {
            const int row = rowOf[static_cast<std::size_t>(r - 1)];
            if (row > values.SizeRows())
                return std::nullopt;
            Y(r, k, values[row][c]);
        }
    }
    return Y;
}

// ---- explained variation and fit errors of Y ----------------------------------------------------------------

float PredictiveModel::GetR2Y(int a) const
{
    // With sums of squares 100, 60 and 45 after 0, 1 and 2 components, component 2 explains 0.15
    // and the two together 0.55. Both shares are of the sum before any component, so they add up.
    // A Y without variation gives 0. The component must be at least 1, since the one before it is
    // read.
    const float s0 = GetSSY(0);
    return s0 == 0 ? 0.0f : (GetSSY(a - 1) - GetSSY(a)) / s0;
}

float PredictiveModel::GetR2YCum(int a) const
{
    const float s0 = GetSSY(0);
    return s0 == 0 ? 0.0f : (s0 - GetSSY(a)) / s0;
}

// Each Y term gives up the degrees of freedom used by the predictions, and one more for its mean
// when Y is centred. With 60 present values, 3 terms, 2 used and centring, 60 - 3 * 3 = 51 remain.
// For a component the model does not have the result is -99 and pDF is not written.
float PredictiveModel::GetYResidualVariance(int a, float* pDF) const
{
    if (a < 0 || a > GetComponents())
        return kMis;
    long long df =
        miNumPresentYValues - static_cast<long long>(SizeYTerms()) * (GetDFDueToPredictions(a) + (mbYCentered ? 1 : 0));
    // A saturated fit is divided by 1, so the variance stays finite and callers need no test for
    // zero degrees of freedom.
    if (df <= 0)
        df = 1;
    if (pDF)
        *pDF = static_cast<float>(df);
    const float ss = GetSSY(a);
    return ss == kMis ? kMis : ss / static_cast<float>(df);
}

// Compares residual variances, not sums of squares, so a component that costs more degrees of
// freedom than it explains gives a negative value. With variances 2, 1 and 0.8 component 1 gives
// 0.5 and component 2 gives 0.1, which add to the 0.6 of GetR2YAdjCum(2).
float PredictiveModel::GetR2YAdj(int a) const
{
    if (a == 0)
        return 0.0f;
    if (a < 0 || a > GetComponents())
        return kMis;
    const float v0 = GetYResidualVariance(0), va = GetYResidualVariance(a);
    if (v0 == kMis || va == kMis || v0 == 0)
        return kMis;
    if (a == 1)
        return 1.0f - va / v0;
    const float vp = GetYResidualVariance(a - 1);
    return vp == kMis ? kMis : (vp - va) / v0;
}

// The same ratio taken from the start: one less the variance left after a components over the
// variance before any. Zero components give 0, and a component number outside the model gives -99.
float PredictiveModel::GetR2YAdjCum(int a) const
{
    if (a == 0)
        return 0.0f;
    if (a < 0 || a > GetComponents())
        return kMis;
    const float v0 = GetYResidualVariance(0), va = GetYResidualVariance(a);
    if (v0 == kMis || va == kMis || v0 == 0)
        return kMis;
    return 1.0f - va / v0;
}

NCDataVector<float> PredictiveModel::GetS2VarY(int a) const
{
    NCDataVector<float> s = GetSSVarY(a);
    // The vector may share its storage with the source it was returned from, so it is detached
    // before it is overwritten.
    s.ForceUnlink();
    const NCIntegralVector<int, kMisInt>& n = GetNonMissingInYCol();
    const int A0 = mbYCentered ? 1 : 0, D = GetDFDueToPredictions(a);
    // Each column has its own divisor from its own present values: 20 present, centred and 2 used
    // give 17. It does not go below 1, so a short column gives a finite variance.
    for (int k = 1; k <= s.Size(); ++k)
        if (s[k] != kMis)
            s(k, s[k] / static_cast<float>(std::max(1, n[k] - A0 - D)));
    return s;
}

// The form of GetR2YAdj applied per Y term. A term with a missing or zero starting variance is -99
// without affecting the others.
NCDataVector<float> PredictiveModel::GetR2VYAdj(int a) const
{
    const int M = SizeYTerms();
    if (a == 0)
        return NCDataVector<float>(M, 0.0f);
    if (a < 0 || a > GetComponents())
        return NCDataVector<float>(M, kMis);
    const NCDataVector<float> s0 = GetS2VarY(0), sa = GetS2VarY(a);
    // For the first component the step before is the starting variance s0, so sp is left empty,
    // and the tests below read it just when a is above 1.
    const NCDataVector<float> sp = a == 1 ? NCDataVector<float>() : GetS2VarY(a - 1);
    NCDataVector<float> r(M, kMis);
    for (int k = 1; k <= M; ++k) {
        if (s0[k] == kMis || sa[k] == kMis || s0[k] == 0 || (a > 1 && sp[k] == kMis))
            continue;
        r(k, a == 1 ? 1.0f - sa[k] / s0[k] : (sp[k] - sa[k]) / s0[k]);
    }
    return r;
}

NCDataVector<float> PredictiveModel::GetR2VYAdjCum(int a) const
{
    const int M = SizeYTerms();
    if (a == 0)
        return NCDataVector<float>(M, 0.0f);
    if (a < 0 || a > GetComponents())
        return NCDataVector<float>(M, kMis);
    const NCDataVector<float> s0 = GetS2VarY(0), sa = GetS2VarY(a);
    NCDataVector<float> r(M, kMis);
    // A term whose variance before the first component is zero has nothing to explain and stays
    // -99.
    for (int k = 1; k <= M; ++k)
        if (s0[k] != kMis && sa[k] != kMis && s0[k] != 0)
            r(k, 1.0f - sa[k] / s0[k]);
    return r;
}

namespace
{
// The units of the fit errors: unscaled unless the options keep results
// scaled, back-transformed when they back-transform; neither implies the
// other.
void FitErrorUnits(const NCModelOptions& o, bool& rUnscale, bool& rBack)
{
    rUnscale = !o.mbKeepScaled;
    rBack = o.mbBackTransform;
}

// The cache key of a fit error after a components: the component and both
// unit switches, so that a value in other units is never served.
MatrixID FitErrorID(int a, bool bUnscale, bool bBack, int iKind)
{
    // The two switches are independent here, so they make four codes: 0 for neither, 1 for
    // unscaled, 2 for back-transformed and 3 for both.
    return MatrixID(a, (bUnscale ? 1 : 0) + 2 * (bBack ? 1 : 0), iKind);
}
} // namespace

// The error is formed from observed and predicted Y that are both converted first, so a nonlinear
// back-transformation acts on values and not on differences. A component number of -1 stands for
// all components and is replaced before the key is made, so both requests share one entry.
NCDataVector<float> PredictiveModel::GetRMSEE(int a) const
{
    if (a == -1)
        a = GetComponents();
    bool bUnscale = false, bBack = false;
    FitErrorUnits(mrProjectionModel.GetModelOptions(), bUnscale, bBack);
    const MatrixID id = FitErrorID(a, bUnscale, bBack, MatrixID::RMSEE);
    if (const auto p = mMatrixCache.GetCachedMatrix(id))
        return (*p)[1];
    const NCDataMatrix<float> Yhat =
        GetYPred(a, bUnscale ? TriState::Yes : TriState::No, bBack ? TriState::Yes : TriState::No);
    const NCDataMatrix<float> E = Difference(GetYVariables(bUnscale, bBack), Yhat);
    NCDataVector<float> r(E.SizeColumns(), kMis);
    for (int k = 1; k <= E.SizeColumns(); ++k) {
        int m = 0;
        const double ss = ColumnSS(E, k, m);
        // With 20 present values and 2 degrees of freedom used, the divisor is 17. The 1 is taken
        // off whether or not Y was centred, and a column with nothing left stays -99.
        const int df = m - GetDFDueToPredictions(a) - 1;
        if (ss != kMis && df > 0)
            r(k, static_cast<float>(std::sqrt(ss / df)));
    }
    mMatrixCache.CacheMatrix(id, RowMatrix(r));
    return r;
}

NCDataVector<float> PredictiveModel::GetMBEE(int a) const
{
    if (a == -1)
        a = GetComponents();
    bool bUnscale = false, bBack = false;
    FitErrorUnits(mrProjectionModel.GetModelOptions(), bUnscale, bBack);
    const MatrixID id = FitErrorID(a, bUnscale, bBack, MatrixID::MBEE);
    if (const auto p = mMatrixCache.GetCachedMatrix(id))
        return (*p)[1];
    const NCDataMatrix<float> Yhat =
        GetYPred(a, bUnscale ? TriState::Yes : TriState::No, bBack ? TriState::Yes : TriState::No);
    // The order is prediction less observation, so a positive value means that the model predicts
    // too high. GetRMSEE squares the difference and can use either order.
    const NCDataMatrix<float> E = Difference(Yhat, GetYVariables(bUnscale, bBack));
    NCDataVector<float> r(E.SizeColumns(), kMis);
    for (int k = 1; k <= E.SizeColumns(); ++k) {
        double s = 0;
        int m = 0;
        for (int i = 1; i <= E.SizeRows(); ++i)
            if (E[i][k] != kMis) {
                s += E[i][k];
                ++m;
            }
        // Kept as the system defines it: divided by the degrees of
        // freedom m - D - 1, not by the count.
        const int df = m - GetDFDueToPredictions(a) - 1;
        if (df > 0)
            r(k, static_cast<float>(s / df));
    }
    mMatrixCache.CacheMatrix(id, RowMatrix(r));
    return r;
}

// ---- Y distances, leverages and limits of fitted Y -------------------------------------------------------

NCDataVector<float> PredictiveModel::GetDModY(int a, TriState::State eNormalized) const
{
    const bool bNormalized = TriState::Resolve(eNormalized, mrProjectionModel.GetModelOptions().mbNormalizedDModX);
    // One distance per observation: the root of its residual sum of squares over its own degrees
    // of freedom, widened by a factor common to all rows for the degrees of freedom that the fit
    // used.
    const int N = mrProjectionModel.SizeObservations();
    NCDataVector<float> d(N, kMis);
    const NCDataMatrix<float> R = GetRawYResiduals(a);
    const int G = GetDModYDFDueToComp(a);
    const int DF = N - G - (mbYCentered ? 1 : 0);
    if (DF > 0) {
        // With N = 20, G = 3 and centring, DF is 16 and the factor is sqrt(20 / 16) = 1.118. When
        // DF is not above zero the loop is skipped and every distance stays -99.
        const float f = std::sqrt(static_cast<float>(N) / static_cast<float>(DF));
        for (int i = 1; i <= std::min(N, R.SizeRows()); ++i) {
            const NCDataVector<float>& row = R[i];
            const int Ki = row.Size() - row.GetNumMisVal();
            if (Ki == 0)
                continue;
            long double ss = 0;
            for (int k = 1; k <= row.Size(); ++k)
                if (row[k] != kMis)
                    ss += static_cast<long double>(row[k]) * row[k];
            // The divisor counts the row's present values less G and is kept at 1 or more, so a
            // row with few Y values still has a distance.
            d(i, static_cast<float>(f * std::sqrt(static_cast<double>(ss) / std::max(1, Ki - G))));
        }
    }
    if (!bNormalized)
        return d;
    // A normalised distance is measured in units of the pooled residual deviation. Without a
    // positive variance there is no such unit, and every value is missing.
    const float v = GetYResidualVariance(a);
    if (v == kMis || !(v > 0))
        return NCDataVector<float>(N, kMis);
    const float s = 1.0f / std::sqrt(v);
    for (int i = 1; i <= N; ++i)
        if (d[i] != kMis)
            d(i, d[i] * s);
    return d;
}

// Tests the square of each distance against the pooled residual variance with an F test. The
// absolute distance is asked for, because the normalised one has been divided by that variance
// already.
NCDataVector<float> PredictiveModel::GetPModY(int a) const
{
    const NCDataVector<float> d = GetDModY(a, TriState::No);
    NCDataVector<float> p(d.Size(), kMis);
    const float V = GetYResidualVariance(a);
    if (V == kMis)
        return p;
    // The pooled degrees of freedom take off G, and 1 for centring, for each Y term: 60 present
    // values, G = 2, centring and 3 terms give 51. At zero or below the test has no meaning and
    // all values stay -99.
    const float DF2 = static_cast<float>(miNumPresentYValues) -
                      static_cast<float>((GetDModYDFDueToComp(a) + (mbYCentered ? 1 : 0)) * SizeYTerms());
    if (!(DF2 > 0))
        return p;
    // These residuals serve to count the present values per row; the distances themselves come
    // from d.
    const NCDataMatrix<float> R = GetRawYResiduals(GetComponents());
    for (int i = 1; i <= d.Size() && i <= R.SizeRows(); ++i) {
        if (d[i] == kMis)
            continue;
        const int Ki = R[i].Size() - R[i].GetNumMisVal();
        const double DF1 = std::max(1, Ki - GetDModYDFDueToComp(a));
        const double pf = Sta::PFTest(static_cast<double>(d[i]) * d[i], DF1, V, DF2);
        // The test reports failure with the double form of the missing value, which is mapped to
        // the float form here.
        p(i, pf == kMisDouble ? kMis : static_cast<float>(pf));
    }
    return p;
}

// The leverages are taken over the Y scores U, with one row for each number of components from 1
// up, and kept in the cache as a whole.
NCDataMatrix<float> PredictiveModel::GetOLevY() const
{
    const MatrixID id(0, 0, MatrixID::OLevY);
    if (const auto p = mMatrixCache.GetCachedMatrix(id))
        return *p;
    const NCDataMatrix<float> lev = PredictionModelCalculations::GetOLev(GetU());
    mMatrixCache.CacheMatrix(id, lev);
    return lev;
}

// The divisor is the model's observation count less one, not the count of present scores. With a
// single observation the sum is not divided and the degrees of freedom are reported as 1.
float PredictiveModel::GetUStandardDeviation(int a, float* pDF) const
{
    DV_PRECONDITION(a >= 1 && a <= mU.SizeRows());
    const NCDataVector<float>& u = mU[a];
    const long double m = u.GetMean();
    long double S = 0;
    for (int i = 1; i <= u.Size(); ++i)
        if (u[i] != kMis)
            S += (u[i] - m) * (u[i] - m);
    const int N = mrProjectionModel.SizeObservations();
    float df = 1;
    if (N > 1) {
        S /= N - 1;
        df = static_cast<float>(N - 1);
    }
    if (pDF)
        *pDF = df;
    return static_cast<float>(std::sqrt(static_cast<double>(S)));
}

// The error is first found in scaled units. To express it in other units a limit and the
// prediction itself are both converted, and the distance between them is returned, since a
// back-transformation stretches the scale differently at different places.
NCDataVector<float> PredictiveModel::CalculateSerr(int a, int y, TriState::State eUnscale,
                                                   TriState::State eBackTransform, bool bUpper) const
{
    const int N = mrProjectionModel.SizeObservations();
    if (GetComponents() == 0)
        return NCDataVector<float>(N, kMis);
    // The residual variance of this Y term alone, so terms that fit badly have wider errors.
    const float s = GetS2VarY(a)[y];
    const NCDataMatrix<float> T = mrProjectionModel.GetT();
    NCDataVector<float> var;
    mrProjectionModel.GetTVariance(var, nullptr, nullptr);
    const NCDataVector<float> SE = PredictionModelCalculations::GetSErr(a, N, T, var, mrProjectionModel.GetTMean(), s);
    bool bUnscale = false, bBack = false;
    ResolveUnits(eUnscale, eBackTransform, bUnscale, bBack);
    // In scaled units the error is the same on both sides of the prediction, so bUpper plays no
    // part.
    if (!bUnscale && !bBack)
        return SE;
    NCDataMatrix<float> yhat(N, 1, 0.0f), L(N, 1, kMis);
    // Rebuilds the scaled prediction of one Y term as the sum of score times Y weight. One missing
    // score makes the prediction missing, and the first test keeps it so for the remaining
    // components.
    for (int c = 1; c <= a; ++c)
        for (int i = 1; i <= N; ++i)
            if (yhat[i][1] != kMis)
                yhat(i, 1, T[c][i] == kMis ? kMis : yhat[i][1] + mC[c][y] * T[c][i]);
    for (int i = 1; i <= N; ++i)
        if (yhat[i][1] != kMis && SE[i] != kMis)
            L(i, 1, bUpper ? yhat[i][1] + SE[i] : yhat[i][1] - SE[i]);
    // The pipe matches columns to terms, so the one-column matrices need a list that holds this
    // term alone.
    ColumnTerms one;
    one.AppendTerm((*mpYTerms)[y]);
    const auto pPipe = Pipe();
    if (!pPipe->Back(&L, &one, bBack, kPredictiveYBlock, nullptr))
        throw NCError(ExceptionMessage("Could not unscale/backtransform standard errors."));
    if (!pPipe->Back(&yhat, &one, bBack, kPredictiveYBlock, nullptr))
        throw NCError(ExceptionMessage("Could not unscale/backtransform predictions."));
    // If conversion maps x to 2x + 10, a prediction of 1 with error 0.5 has the upper limit 1.5,
    // which becomes 13 against 12, so the result is 1. The offset cancels. The lower limit gives
    // 11 and a result of -1.
    NCDataVector<float> r(N, kMis);
    for (int i = 1; i <= N; ++i)
        if (L[i][1] != kMis && yhat[i][1] != kMis)
            r(i, L[i][1] - yhat[i][1]);
    return r;
}

NCDataVector<float> PredictiveModel::CachedSerr(int iKind, int a, int y, TriState::State eUnscale,
                                                TriState::State eBackTransform, bool bUpper) const
{
    // The key holds the component, the Y column and both unit switches as
    // they resolve, so that a value in other units is never served.
    bool bUnscale = false, bBack = false;
    ResolveUnits(eUnscale, eBackTransform, bUnscale, bBack);
    // The Y column is multiplied by 4 to leave room for the two switches: column 2 unscaled and
    // back-transformed is 11, and column 3 starts at 12, so no two requests share a key.
    const MatrixID id(a, y * 4 + (bUnscale ? 1 : 0) + (bBack ? 2 : 0), iKind);
    if (const auto p = mMatrixCache.GetCachedMatrix(id))
        return (*p)[1];
    const NCDataVector<float> r = CalculateSerr(a, y, eUnscale, eBackTransform, bUpper);
    mMatrixCache.CacheMatrix(id, RowMatrix(r));
    return r;
}

NCDataVector<float> PredictiveModel::GetSerrL(int a, int y, TriState::State eUnscale,
                                              TriState::State eBackTransform) const
{
    return CachedSerr(MatrixID::SerrL, a, y, eUnscale, eBackTransform, false);
}

NCDataVector<float> PredictiveModel::GetSerrU(int a, int y, TriState::State eUnscale,
                                              TriState::State eBackTransform) const
{
    return CachedSerr(MatrixID::SerrU, a, y, eUnscale, eBackTransform, true);
}

// ---- cross-validated Y results -----------------------------------------------------------------------------

NCDataMatrix<float> PredictiveModel::GetCVPredictions(int a, TriState::State eUnscale,
                                                      TriState::State eBackTransform) const
{
    bool bUnscale = false, bBack = false;
    ResolveUnits(eUnscale, eBackTransform, bUnscale, bBack);
    const MatrixID id(a, bBack ? 3 : (bUnscale ? 2 : 0), MatrixID::CVPredictions);
    if (const auto p = mMatrixCache.GetCachedMatrix(id))
        return *p;
    NCDataMatrix<float> P = GetRawCVPredictions(a);
    // ResolveUnits sets bUnscale whenever bBack is set, so this one test covers both conversions.
    // In scaled units the pipe is not fetched.
    if (bUnscale && !Pipe()->Back(&P, mpYTerms.get(), bBack, kPredictiveYBlock, nullptr))
        throw NCError(ExceptionMessage("CV Prediction errors are not available."));
    mMatrixCache.CacheMatrix(id, P);
    return P;
}

// In scaled units the stored errors are returned as they are. In other units the errors are
// rebuilt from converted observations and converted predictions.
NCDataMatrix<float> PredictiveModel::GetCVPredictionErrors(int a, TriState::State eUnscale,
                                                           TriState::State eBackTransform) const
{
    bool bUnscale = false, bBack = false;
    ResolveUnits(eUnscale, eBackTransform, bUnscale, bBack);
    const MatrixID id(a, bBack ? 3 : (bUnscale ? 2 : 0), MatrixID::CVPredictionErrors);
    if (const auto p = mMatrixCache.GetCachedMatrix(id))
        return *p;
    NCDataMatrix<float> E = GetRawCVPredictionErrors(a);
    if (bUnscale) {
        // Through the predictions, so that a back-transformation acts on
        // values and not on differences.
        NCDataMatrix<float> X, Y;
        GetWSData(X, Y, *mrProjectionModel.GetProject(), mrProjectionModel.GetModelNumber());
        // An error is observation less prediction, so Y less the error gives the prediction back.
        // Suppose back-transforming raises 10 to the value: Y = 2 with error 1 means a prediction
        // of 1, and the converted error is 100 - 10 = 90, not 10.
        NCDataMatrix<float> Yhat = Difference(Y, E);
        const auto pPipe = Pipe();
        if (!pPipe->Back(&Yhat, mpYTerms.get(), bBack, kPredictiveYBlock, nullptr))
            throw NCError(ExceptionMessage("CV Prediction errors are not available."));
        {
            // Messages raised while the observations are converted are kept from the user; the
            // conversion of the predictions above has reported its own. The inner block ends the
            // muting before anything else runs.
            UserCommSwitcher<MuteUserComm> mute;
            if (!pPipe->Back(&Y, mpYTerms.get(), bBack, kPredictiveYBlock, nullptr))
                throw NCError(ExceptionMessage("CV Prediction errors are not available."));
        }
        E = Difference(Y, Yhat);
    }
    mMatrixCache.CacheMatrix(id, E);
    return E;
}

// Works in the units of the data whatever the options say, and divides by the plain count of
// present errors, since each was predicted by a model that had not seen the observation. Compare
// GetRMSEE, which divides by degrees of freedom.
NCDataVector<float> PredictiveModel::GetRMSEcv(int a) const
{
    const NCDataMatrix<float> E = GetCVPredictionErrors(a, TriState::Yes, TriState::Yes);
    NCDataVector<float> r(E.SizeColumns(), 0.0f);
    for (int k = 1; k <= E.SizeColumns(); ++k) {
        int m = 0;
        const double ss = ColumnSS(E, k, m);
        r(k, ss == kMis ? kMis : std::sqrt(static_cast<float>(ss) / static_cast<float>(m)));
    }
    return r;
}

NCDataVector<float> PredictiveModel::GetMBEcv(int a) const
{
    const NCDataMatrix<float> E = GetCVPredictionErrors(a, TriState::Yes, TriState::Yes);
    NCDataVector<float> r(E.SizeColumns(), kMis);
    for (int k = 1; k <= E.SizeColumns(); ++k) {
        double s = 0;
        int m = 0;
        // The sum runs from the last row up; turning the loop round could change the last bits of
        // the result.
        for (int i = E.SizeRows(); i >= 1; --i)
            if (E[i][k] != kMis) {
                s += E[i][k];
                ++m;
            }
        // The errors are observation less prediction, and the minus sign turns the mean round to
        // prediction less observation, the direction that GetMBEE uses. Errors of 1 and 3 give -2.
        if (m > 0)
            r(k, static_cast<float>(-s / m));
    }
    return r;
}

namespace
{
// Sum of squares of the present values of row i (columns c1..c2), -99 when all are missing.
float RowSS(const NCDataMatrix<float>& M, int i, int c1, int c2)
{
    double s = 0;
    int n = 0;
    for (int k = c1; k <= c2; ++k)
        if (M[i][k] != kMis) {
            s += static_cast<double>(M[i][k]) * M[i][k];
            ++n;
        }
    // An empty column range is a sum over nothing and gives 0; a range whose values are all
    // missing gives -99.
    return (n == 0 && c2 >= c1) ? kMis : static_cast<float>(s);
}

// Compares how badly a row is predicted when left out with how badly it is fitted when included.
// Adding V to both keeps a row with a tiny residual from giving a huge ratio. With sums 3 and 1
// and V = 1 the value is sqrt(4 / 2) = 1.414.
NCDataVector<float> ORiskOf(const NCDataMatrix<float>& e, const NCDataMatrix<float>& r, float V, int c1, int c2)
{
    NCDataVector<float> o(e.SizeRows(), kMis);
    if (V == kMis)
        return o;
    for (int i = 1; i <= e.SizeRows() && i <= r.SizeRows(); ++i) {
        const float se = RowSS(e, i, c1, c2), sr = RowSS(r, i, c1, c2);
        if (se != kMis && sr != kMis && sr + V != 0)
            o(i, std::sqrt((se + V) / (sr + V)));
    }
    return o;
}
} // namespace

NCDataVector<float> PredictiveModel::GetORisk(int a) const
{
    // A component the model does not have has no residual variance: every
    // value is missing, and the errors of that component are never asked for.
    const float V = GetYResidualVariance(a);
    if (V == kMis)
        return NCDataVector<float>(mrProjectionModel.SizeObservations(), kMis);
    const NCDataMatrix<float> e = GetRawCVPredictionErrors(a);
    // Runs over all Y columns, so a row's sums cover the terms together; the overload below passes
    // the same column twice to restrict them to one term.
    return ORiskOf(e, GetRawYResiduals(a), V, 1, e.SizeColumns());
}

NCDataVector<float> PredictiveModel::GetORisk(int a, int y) const
{
    // The component is checked here, before the variances are asked for, so a component outside
    // the model gives missing values and not a failed lookup.
    if (a < 0 || a > GetComponents())
        return NCDataVector<float>(mrProjectionModel.SizeObservations(), kMis);
    const float V = GetS2VarY(a)[y];
    if (V == kMis)
        return NCDataVector<float>(mrProjectionModel.SizeObservations(), kMis);
    const NCDataMatrix<float> e = GetRawCVPredictionErrors(a);
    return ORiskOf(e, GetRawYResiduals(a), V, y, y);
}

// Collects for each observation the score from the cross-validation round that left it out. Group
// numbers start at 0 and rounds are rows from 1, so an observation of group 0 is read from row 1.
NCDataMatrix<float> PredictiveModel::GetTcvExcluded() const
{
    if (mrProjectionModel.GetCVRounds() == 0)
        throw NCError(ExceptionMessage("Tcv is not available."));
    const int A = GetComponents(), N = mrProjectionModel.SizeObservations();
    NCDataMatrix<float> R(A, N, kMis);
    const NCIntegralVector<int, kMisInt> g = mrProjectionModel.GetObservationCVGroupsVector();
    for (int c = 1; c <= A; ++c) {
        // A cross-validated model that holds no score sets at all has none
        // to read from; a component beyond the stored sets is the set
        // lookup's broken precondition.
        const auto pSet = mrProjectionModel.GetTCVSet(c);
        if (!pSet)
            throw NCError(ExceptionMessage("Tcv is not available."));
        for (int i = 1; i <= N; ++i) {
            // The groups are stored values: a group without a round of the set is refused, never read.
            const int iGroup = i <= g.Size() ? g[i] : -1;
            if (iGroup < 0 || iGroup + 1 > pSet->SizeRows() || i > pSet->SizeColumns())
                throw NCError(ExceptionMessage("Observation {1} has cross-validation group {2}, but the model holds "
                                               "only {3} cross-validation rounds.") %
                              i % iGroup % pSet->SizeRows());
            R(c, i, (*pSet)[iGroup + 1][i]);
        }
    }
    return R;
}

// ---- weights, correlation-scaled weights, VIP and jack-knife deviations ----------------------------------------

NCDataMatrix<float> PredictiveModel::GetWStar(TriState::State eReconstruct) const
{
    // The cache holds W* without the wavelet rebuild and for as many components as were last asked
    // for. More cached rows than needed are cut, fewer are computed again from W and P.
    const int A = GetComponents();
    const MatrixID id(0, 0, MatrixID::WStar);
    NCDataMatrix<float> Ws;
    const auto p = mMatrixCache.GetCachedMatrix(id);
    if (p && p->SizeRows() >= A) {
        Ws = *p;
        if (Ws.SizeRows() > A) {
            // Components were removed: W* of the first A stays as it was.
            Ws = FirstRows(Ws, A);
            mMatrixCache.CacheMatrix(id, Ws);
        }
    } else {
        // Both inputs are taken without rebuild, because W* has to be formed in the space in which
        // the model was fitted.
        Ws = NCPLS::GetWStarPrim(GetW(TriState::No), mrProjectionModel.GetP(TriState::No));
        mMatrixCache.CacheMatrix(id, Ws);
    }
    // Done after caching and on a copy, so the entry stays valid for both kinds of request.
    if (mrProjectionModel.ReconstructWavelets(eReconstruct))
        Ws = mrProjectionModel.ReconstructMatrix(Ws, 0, false, false);
    return Ws;
}

// The sets are stored by component with a row per round, while W* needs all components of one
// round together. Each round therefore gathers its rows into Wk and Pk, computes W* and keeps the
// row of component a. An empty matrix is returned when fewer than a sets exist.
NCDataMatrix<float> PredictiveModel::GetWStarCVSet(int a, TriState::State eReconstruct) const
{
    if (!mpWCVSets || static_cast<int>(mpWCVSets->size()) < a)
        return {};
    const int G = (*mpWCVSets)[0]->SizeRows();
    NCDataMatrix<float> R;
    for (int k = 1; k <= G; ++k) {
        NCDataMatrix<float> Wk(a, (*mpWCVSets)[0]->SizeColumns(), kMis), Pk;
        for (int c = 1; c <= a; ++c) {
            Wk.SetRow(c, (*(*mpWCVSets)[static_cast<size_t>(c - 1)])[k]);
            const NCDataMatrix<float> P = mrProjectionModel.GetPCVSet(c, TriState::No);
            // The width of P is known once the first set has been fetched, so the matrix is made
            // then.
            if (c == 1)
                Pk = NCDataMatrix<float>(a, P.SizeColumns(), kMis);
            Pk.SetRow(c, P[k]);
        }
        const NCDataMatrix<float> Ws = NCPLS::GetWStarPrim(Wk, Pk);
        if (k == 1)
            R = NCDataMatrix<float>(G, Ws.SizeColumns(), kMis);
        R.SetRow(k, Ws[a]);
    }
    if (mrProjectionModel.ReconstructWavelets(eReconstruct))
        R = mrProjectionModel.ReconstructMatrix(R, 0, false, false);
    return R;
}

// Serves three results. On the X side the Y scores U are correlated with X, either as each
// component met it or as it was before the first one; on the Y side the X scores T are correlated
// with Y. Each gives one row per component and one column per term.
NCDataMatrix<float> PredictiveModel::CorrelationsWith(int iKind, bool bXSide, bool bDeflated) const
{
    const int n = mrProjectionModel.GetModelNumber();
    const MatrixID id(n, 0, iKind);
    if (const auto p = mMatrixCache.GetCachedMatrix(id))
        return *p;
    const int A = GetComponents();
    const NCDataMatrix<float> T = mrProjectionModel.GetT();
    // The matrices are fetched for the case at hand and left empty otherwise, which spares the
    // cost of residuals that are not used.
    const NCDataMatrix<float> Y0 = bXSide ? NCDataMatrix<float>() : GetYResiduals(0, false, false, TriState::No);
    const NCDataMatrix<float> X0 = bXSide && !bDeflated
                                       ? mrProjectionModel.GetXResiduals(0, false, false, TriState::No, TriState::No)
                                       : NCDataMatrix<float>();
    const int cols = bXSide ? mrProjectionModel.SizeXTerms() : SizeYTerms();
    NCDataMatrix<float> R(A, cols, kMis);
    for (int c = 1; c <= A; ++c) {
        NCDataVector<float> row(cols, kMis);
        if (!bXSide)
            Y0.GetColumnCorrelationImpl(T[c], row, true);
        else if (bDeflated)
            mrProjectionModel.GetXResiduals(c - 1, false, false, TriState::No, TriState::No)
                .GetColumnCorrelationImpl(mU[c], row, true);
        else
            X0.GetColumnCorrelationImpl(mU[c], row, true);
        R.SetRow(c, row);
    }
    mMatrixCache.CacheMatrix(id, R);
    return R;
}

NCDataMatrix<float> PredictiveModel::GetWCorr() const
{
    return CorrelationsWith(MatrixID::WCorr, true, true);
}

NCDataMatrix<float> PredictiveModel::GetWStarCorr() const
{
    return CorrelationsWith(MatrixID::WStarCorr, true, false);
}

NCDataMatrix<float> PredictiveModel::GetCCorr() const
{
    return CorrelationsWith(MatrixID::CCorr, false, false);
}

NCDataVector<float> PredictiveModel::CalculateVIPSums(const NCDataMatrix<float>& W, const NCDataVector<float>& SS,
                                                      int a, float total)
{
    return CoefficientMath::VIPSums(W, SS, a, total);
}

// Leaves rVIP as it is when no rebuild is wanted. Otherwise it is replaced by the rebuilt values.
void PredictiveModel::WaveletReconstructVIP(NCDataVector<float>& rVIP, TriState::State eReconstruct) const
{
    const ProjectionModel& owner = mrProjectionModel;
    if (!owner.ReconstructWavelets(eReconstruct))
        return;
    const std::shared_ptr<ModelProject> pProject = owner.GetProject();
    DV_PRECONDITION(pProject != nullptr);
    std::vector<std::shared_ptr<const SpectralModel>> filters;
    for (const std::uint32_t uID : owner.GetWaveletFilterIDs())
        filters.push_back(pProject->GetSpectralFilter(uID, true));
    // The reconstructor works on matrices, so the vector is passed as a single row, in the mode
    // for VIP values.
    NCDataMatrix<float> one(0, rVIP.Size());
    one.InsertRow(1, rVIP);
    const NCDataMatrix<float> rebuilt = WaveletReconstructor::ReconstructMatrix(
        one, WaveletReconstructor::eVIP, false, false, filters, owner.GetXTerms(), owner.weak_from_this().lock(),
        pProject->GetPSPipe(owner.GetModelNumber()));
    rVIP = rebuilt[1];
}

namespace
{
NCDataVector<float> JackKnife(const NCDataMatrix<float>& M)
{
    // Seven rounds give the divisor 7 / 6, so the result is sqrt(6 / 7 * SS). The count is a float
    // on purpose: with one round the quotient is an infinite divisor and the deviation 0, where
    // integers would divide by zero.
    const float G = static_cast<float>(M.SizeRows());
    return PredictionModelCalculations::CalcColumnStdDev(&M, G / (G - 1.0f));
}
} // namespace

// Without stored cross-validation sets the result is an empty vector, not a vector of missing
// values; the two getters that follow keep the same rule.
NCDataVector<float> PredictiveModel::GetWCVStdDev(int a, TriState::State eReconstruct) const
{
    if (!mpWCVSets)
        return {};
    return JackKnife(GetWCVSet(a, eReconstruct));
}

NCDataVector<float> PredictiveModel::GetWStarCVStdDev(int a, TriState::State eReconstruct) const
{
    if (!mpWCVSets)
        return {};
    return JackKnife(GetWStarCVSet(a, eReconstruct));
}

NCDataVector<float> PredictiveModel::GetCCVStdDev(int a) const
{
    if (!mpCCVSets)
        return {};
    // The set pointer can be dereferenced because the test above has ruled out the null that
    // GetCCVSet returns without sets.
    return JackKnife(*GetCCVSet(a));
}

// ---- regression coefficients --------------------------------------------------------------------------------

NCDataVector<float> PredictiveModel::YOffsetsOfFirstScaler(const PSPipe& pipe) const
{
    // The Y block may have one scaler at most, and it must work on single terms; both are checked.
    // A block without a scaler has zero offsets, so the coefficient formulas need no special case.
    const auto* pY1 =
        dynamic_cast<const ScaleSegment*>(pipe.GetPipeSegment(typeid(ScaleSegment), kPredictiveYBlock, 1));
    DV_PRECONDITION_MSG(pipe.GetPipeSegment(typeid(ScaleSegment), kPredictiveYBlock, 2) == nullptr,
                        "pPipe->GetPipeSegment(typeid(ScaleSegment), BlockE::Y, 2) == NULL");
    if (!pY1)
        return NCDataVector<float>(SizeYTerms(), 0.0f);
    DV_PRECONDITION_MSG(pY1->GetType() == ScaleSegment::SingleTermScaler,
                        "pYScaler->GetType() == ScaleSegment::SingleTermScaler");
    return pY1->GetTermOffsets(*mpYTerms);
}

// Raw coefficients are computed once per component count and cached, and each requested type is
// converted from a copy of them. The centred and scaled type has a second entry for its finished
// form. Resolving hierarchical terms applies to that type alone.
NCDataMatrix<float> PredictiveModel::GetRegressionCoefficients(int a, CoefficientType eType,
                                                               TriState::State eReconstruct,
                                                               TriState::State eResolve) const
{
    if (eType == CoeffCS &&
        TriState::Resolve(eResolve, mrProjectionModel.GetModelOptions().mbResolveHierarchicalCoefficients)) {
        // Resolved coefficients can have other rows than the model has X terms, so they go round
        // the cache entries below; GetResolvedHierarchicalCoeff keeps its own.
        NCDataMatrix<float> R = GetResolvedHierarchicalCoeff(a);
        UnscaleETC_COefficients(R, CoeffCS, eReconstruct);
        return R;
    }
    // The centred and scaled form (no wavelet rebuild) is kept as it is
    // handed out: a warm call copies the shared rows.
    const bool bKeepCS = eType == CoeffCS && !mrProjectionModel.ReconstructWavelets(eReconstruct);
    const MatrixID csID(a, 0, MatrixID::RegressionCoefficientsCS);
    if (bKeepCS)
        if (const auto p = mMatrixCache.GetCachedMatrix(csID))
            return *p;
    const MatrixID id(a, 0, MatrixID::RegressionCoefficients);
    NCDataMatrix<float> B;
    if (const auto p = mMatrixCache.GetCachedMatrix(id)) {
        B = *p;
    } else {
        B = GetRawCoefficients(a);
        mMatrixCache.CacheMatrix(id, B);
    }
    // The raw matrix has been stored before this, so the conversion of B in place does not reach
    // the cached values.
    UnscaleETC_COefficients(B, eType, eReconstruct);
    if (bKeepCS)
        mMatrixCache.CacheMatrix(csID, B);
    return B;
}

namespace
{
// The X scale segments of a pipe: the single-term scaler (w, m) and the
// post-expand scaler (h, g) among its first two.
CoefficientMath::XScaling XScalingOf(const PSPipe& pipe, const ColumnTerms& xTerms)
{
    CoefficientMath::XScaling s;
    // At most two X scalers are understood here; a third would be left out of the conversion
    // without notice, so it is refused.
    DV_PRECONDITION_MSG(pipe.GetPipeSegment(typeid(ScaleSegment), kPredictiveXBlock, 3) == nullptr,
                        "pPipe->GetPipeSegment(typeid(ScaleSegment), BlockE::X, 3) == NULL");
    // The type of the segment decides which fields it fills, not its position, so the two may
    // stand in either order. Fields of an absent scaler stay empty.
    for (int n = 1; n <= 2; ++n) {
        const auto* pSeg =
            dynamic_cast<const ScaleSegment*>(pipe.GetPipeSegment(typeid(ScaleSegment), kPredictiveXBlock, n));
        if (!pSeg)
            continue;
        if (pSeg->GetType() == ScaleSegment::SingleTermScaler) {
            s.w = pSeg->GetTermWeights(xTerms);
            s.m = pSeg->GetTermOffsets(xTerms);
        } else if (pSeg->GetType() == ScaleSegment::MultiTermScaler) {
            s.h = pSeg->GetTermWeights(xTerms);
            s.g = pSeg->GetTermOffsets(xTerms);
        }
    }
    return s;
}
} // namespace

// This and the two functions after it gather the X scaling from the pipe and pass on to
// CoefficientMath. The Y offsets o and weights v come from the caller, UnscaleETC_COefficients.
void PredictiveModel::CalcCoeffXUnscaledUncenterdYUnscaledUncenterd(std::shared_ptr<const PSPipe> pPipe,
                                                                    NCDataVector<float>& o, NCDataVector<float>& v,
                                                                    NCDataMatrix<float>& B) const
{
    const ColumnTerms& xTerms = *mrProjectionModel.GetXTerms();
    CoefficientMath::ToUnscaled(B, xTerms, XScalingOf(*pPipe, xTerms), o, v);
}

void PredictiveModel::CalcCoeffXUnscaledCenterdYUnscaledUncenterd(std::shared_ptr<const PSPipe> pPipe,
                                                                  NCDataVector<float>& o, NCDataVector<float>& v,
                                                                  NCDataMatrix<float>& B) const
{
    const ColumnTerms& xTerms = *mrProjectionModel.GetXTerms();
    CoefficientMath::ToCentered(B, xTerms, XScalingOf(*pPipe, xTerms), o, v);
}

void PredictiveModel::CalcCoeffMLR(std::shared_ptr<const PSPipe> pPipe, NCDataVector<float>& o, NCDataVector<float>& v,
                                   NCDataMatrix<float>& B) const
{
    const ColumnTerms& xTerms = *mrProjectionModel.GetXTerms();
    CoefficientMath::ToMLR(B, xTerms, XScalingOf(*pPipe, xTerms), o, v);
}

// Converts raw coefficients in place to one of four forms. B must be raw on entry, because a
// second conversion would apply the scaling twice.
void PredictiveModel::UnscaleETC_COefficients(NCDataMatrix<float>& B, CoefficientType eType,
                                              TriState::State eReconstruct) const
{
    const auto pPipe = Pipe();
    NCDataVector<float> v = GetYScalingWeights();
    NCDataVector<float> o = YOffsetsOfFirstScaler(*pPipe);
    switch (eType) {
    case CoeffUnscaled:
        CalcCoeffXUnscaledUncenterdYUnscaledUncenterd(pPipe, o, v, B);
        break;
    case CoeffCenterd:
        CalcCoeffXUnscaledCenterdYUnscaledUncenterd(pPipe, o, v, B);
        break;
    case CoeffCS:
        DV_PRECONDITION_MSG(pPipe->GetPipeSegment(typeid(ScaleSegment), kPredictiveXBlock, 3) == nullptr,
                            "pPipe->GetPipeSegment(typeid(ScaleSegment), BlockE::X, 3) == NULL");
        CoefficientMath::ToCS(B, o, v);
        break;
    case CoeffMLR:
        CalcCoeffMLR(pPipe, o, v, B);
        break;
    default:
        DV_PRECONDITION_MSG(false, "false");
    }
    // The rebuild comes last, on coefficients that already have the requested scaling.
    if (mrProjectionModel.ReconstructWavelets(eReconstruct))
        B = mrProjectionModel.ReconstructMatrix(B, 0, true, true);
}

NCDataMatrix<float> PredictiveModel::GetRegressionCoefficientsRotated(int a, CoefficientType eType,
                                                                      TriState::State eReconstruct) const
{
    NCDataMatrix<float> B = GetRegressionCoefficients(a, eType, eReconstruct, TriState::No);
    // Rotation combines the coefficients, so one missing value would spoil others; the request is
    // refused with a message instead.
    if (B.GetNumMisVal() > 0)
        throw NCError(ExceptionMessage(
            "The coefficient matrix contains missing values.\nRotated coefficients can not be calculated."));
    NCDataVector<float> constant;
    // One row more than there are X terms means that the first row is the constant. It belongs to
    // no variable, so it is taken out before the rotation and put back on top unchanged.
    const bool bConstant = B.SizeRows() > mrProjectionModel.SizeXTerms();
    if (bConstant) {
        constant = B[1];
        B.RemoveRows(1, 1);
    }
    RotateCoefficients(B);
    if (bConstant)
        B.InsertRow(1, constant);
    return B;
}

void PredictiveModel::RotateCoefficients(NCDataMatrix<float>& B)
{
    CoefficientMath::Rotate(B);
}

// Gives one row per cross-validation round: the constant in column 1 and the coefficient of X term
// k in column 1 + k, for Y term y.
NCDataMatrix<float> PredictiveModel::GetRegressionCoefficientCVSet(int a, int y, TriState::State eReconstruct) const
{
    const NCModelOptions& opt = mrProjectionModel.GetModelOptions();
    const int G = opt.miCVRounds;
    // Without cross-validation there are no round coefficients to read, so this stops before
    // anything is computed.
    if (!(G > 0 && opt.mbCrossValidate))
        throw NCError(ExceptionMessage("Can not calculate jack-knifed regression coefficients for model {1}.\nNo "
                                       "jack-knifed parameters are available.") %
                      mrProjectionModel.GetModelNumber());
    const int K = mrProjectionModel.SizeXTerms();
    NCDataMatrix<float> R(G, 1 + K, kMis);
    const NCDataVector<float> v = GetYScalingWeights();
    const NCDataVector<float> o = YOffsetsOfFirstScaler(*Pipe());
    // The scaled constant of the Y term: offset 10 and weight 0.5 give 5. It does not depend on
    // the round, so it is formed once and written to every row.
    const float c = (o[y] == kMis || v[y] == kMis) ? kMis : o[y] * v[y];
    for (int g = 1; g <= G; ++g) {
        const NCDataMatrix<float> Bg = GetRawCVCoefficients(g, a);
        for (int k = 1; k <= K; ++k)
            R(g, 1 + k, Bg[k][y]);
        R(g, 1, c);
    }
    if (mrProjectionModel.ReconstructWavelets(eReconstruct))
        R = mrProjectionModel.ReconstructMatrix(R, 0, false, true);
    return R;
}

// The constant is equal in all rounds, so its deviation in column 1 is zero, or -99 when the
// constant is missing. The coefficients follow from column 2.
NCDataVector<float> PredictiveModel::GetRegressionCoefficientCVStdDev(int a, int y, TriState::State eReconstruct) const
{
    const NCDataMatrix<float> R = GetRegressionCoefficientCVSet(a, y, eReconstruct);
    return JackKnife(R);
}

NCDataMatrix<float> PredictiveModel::GetCVMatrixPerCVGroup(int g, int a, const MatrixVector* pSets)
{
    return CoefficientMath::CVMatrixPerCVGroup(g, a, pSets);
}

// Asks for coefficients without rebuild and without resolving, because the rows must match the
// model's own X terms, which are passed along with them.
NCDataVector<float> PredictiveModel::GetImpulseResponse(int a, const ColumnTerm& rXTerm, int y, double dLagFrom,
                                                        double dLagTo) const
{
    const NCDataMatrix<float> B = GetRegressionCoefficients(a, CoeffCS, TriState::No, TriState::No);
    return CoefficientMath::ImpulseResponse(B, y, *mrProjectionModel.GetXTerms(), rXTerm, dLagFrom, dLagTo,
                                            &mrProjectionModel.GetProject()->GetVariables());
}

// ---- stream --------------------------------------------------------------------------------------------------

bool PredictiveModel::UStreamableWrite(std::ostream& os)
{
    // Fifteen entries, numbered 0 to 14. The numbers identify the entries in UStreamableRead, so
    // an entry keeps its number and type for as long as stored models are to be readable.
    OutputStreamDirectory dir(os, 15);
    WriteToStreamDir(mW, dir, 0);
    WriteToStreamDir(mC, dir, 1);
    WriteToStreamDir(mU, dir, 2);
    SafeWritePointerToStreamDir(mpYTerms, dir, 3);
    WriteMatrixSet(dir, 4, mpCCVSets.get());
    SafeWritePointerToStreamDir(mpCVSSY, dir, 5);
    WriteMatrixSet(dir, 6, mpWCVSets.get());
    // The flag and the count below are written with fixed widths, so the stored form does not
    // depend on the size of bool or int.
    WriteToStreamDir(static_cast<std::int8_t>(mbYCentered), dir, 7);
    SafeWritePointerToStreamDir(mpQ2VY, dir, 8);
    SafeWritePointerToStreamDir(mpQ2VYCum, dir, 9);
    WriteToStreamDir(static_cast<std::int32_t>(miNumPresentYValues), dir, 10);
    WriteToStreamDir(mTwoColumnY, dir, 11);
    WriteToStreamDir(mpPermCorrelations, dir, 12);
    WriteToStreamDir(mpPermR2, dir, 13);
    WriteToStreamDir(mpPermQ2, dir, 14);
    // Closed before the stream state is read, so that a failure while finishing the directory is
    // reported too.
    dir.Close();
    return os.good();
}

bool PredictiveModel::UStreamableRead(std::istream& is)
{
    // The base part stands before the directory in the stream, so it has to be read first, and a
    // failure there ends the reading.
    if (!UStreamableReadBases(is))
        return false;
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) -> bool {
        ReadFromStreamDir(mW, dir, 0, true);
        ReadFromStreamDir(mC, dir, 1, true);
        ReadFromStreamDir(mU, dir, 2, true);
        SafeReadPointerFromStreamDir(mpYTerms, dir, 3, true);
        mpCCVSets = ReadMatrixSet(dir, 4);
        SafeReadPointerFromStreamDir(mpCVSSY, dir, 5, true);
        mpWCVSets = ReadMatrixSet(dir, 6);
        // Read into a variable of the stored width first; any value other than zero counts as
        // centred.
        std::int8_t centred = 0;
        ReadFromStreamDir(centred, dir, 7, true);
        mbYCentered = centred != 0;
        SafeReadPointerFromStreamDir(mpQ2VY, dir, 8, true);
        SafeReadPointerFromStreamDir(mpQ2VYCum, dir, 9, true);
        std::int32_t n = 0;
        ReadFromStreamDir(n, dir, 10, true);
        miNumPresentYValues = n;
        ReadFromStreamDir(mTwoColumnY, dir, 11, false);
        ReadFromStreamDir(mpPermCorrelations, dir, 12, false);
        ReadFromStreamDir(mpPermR2, dir, 13, false);
        ReadFromStreamDir(mpPermQ2, dir, 14, false);
        return true;
    });
}

// ---- permutation validation ---------------------------------------------------------------------------------

void PredictiveModel::ResetValidateModelData() const
{
    // The three belong to one run and are dropped together: ValidateModel tests the correlations
    // alone to decide whether a stored run can be used.
    mpPermCorrelations.reset();
    mpPermR2.reset();
    mpPermQ2.reset();
}

// Refits a copy of the model to P random orders of Y and compares R2 and Q2 with those of the real
// order. Column 1 of each matrix is the real model and column i + 1 permutation i; there is one
// row per Y term. The intercepts come from a line per Y term. An exception in the run gives false.
bool PredictiveModel::ValidateModel(NCDataMatrix<float>& rCorr, NCDataMatrix<float>& rR2, NCDataMatrix<float>& rQ2,
                                    NCDataVector<float>& rR2Intercepts, NCDataVector<float>& rQ2Intercepts, int P,
                                    const NCIntegralVector<unsigned int, 0u>* pYVarIDs, bool bReset) const
{
    NCProgress progress("", 0.0f, static_cast<float>(std::max(P, 0)), false, true, true, "");
    // With the lock set the seed is fixed, so the same orders of Y come up in each run; otherwise
    // each call draws a new seed.
    std::mt19937 rng(sbLockValidateModelRandomGenerator ? 1u : std::random_device("default")());
    // Remembered before the messages are muted, so that the handler at the end can still reach the
    // user.
    UserComm* pPrevious = UserComm::GetUserComm();
    const int A = GetComponents(), M = SizeYTerms();
    try {
        UserCommSwitcher<MuteUserComm> mute;
        // All clearing, shuffling and fitting is done on the copy, which leaves this model's own
        // results as they are.
        const std::shared_ptr<PredictiveModel> pCopy = GetModelCopy();
        DV_PRECONDITION(pCopy != nullptr);
        const NCIntegralVector<int, kMisInt> groups = mrProjectionModel.GetObservationCVGroupsVector();
        // The copy gets the same cross-validation groups, so its Q2 values are comparable with the
        // one of the real model.
        pCopy->mrProjectionModel.SetObservationCVGroups(&groups, mrProjectionModel.GetModelOptions().miCVRounds);
        // A stored run is used again unless a reset is asked for or its size differs: 20
        // permutations need 21 columns.
        if (bReset || (mpPermCorrelations && mpPermCorrelations->SizeColumns() != P + 1))
            ResetValidateModelData();
        rR2Intercepts = NCDataVector<float>(M, kMis);
        rQ2Intercepts = NCDataVector<float>(M, kMis);
        if (!mpPermCorrelations) {
            auto pCorr = std::make_unique<NCDataMatrix<float>>(M, P + 1, kMis);
            auto pR2 = std::make_unique<NCDataMatrix<float>>(M, P + 1, kMis);
            auto pQ2 = std::make_unique<NCDataMatrix<float>>(M, P + 1, kMis);
            // The first column is the reference point: an unpermuted Y has correlation 1 with
            // itself.
            if (A >= 1 && M >= 1)
                for (int j = 1; j <= M; ++j) {
                    (*pCorr)(j, 1, 1.0f);
                    (*pR2)(j, 1, GetR2VYCum(A, j));
                    // A model without cross-validation has no Q2: missing.
                    (*pQ2)(j, 1, mpQ2VYCum && mpQ2VYCum->SizeRows() >= A ? (*mpQ2VYCum)[A][j] : kMis);
                }
            const int N = mrProjectionModel.SizeObservations();
            // Index 0 is a filler, so that entries 1 to N can hold 1-based observation numbers.
            std::vector<int> order(static_cast<size_t>(N) + 1);
            for (int i = 0; i <= N; ++i)
                order[static_cast<size_t>(i)] = i;
            NCDataMatrix<float> ref;
            std::vector<float> refMean(static_cast<size_t>(M) + 1, 0.0f);
            for (int i = 1; i <= P; ++i) {
                progress.PushSubRangeInternal(static_cast<float>(i - 1), static_cast<float>(i), "");
                // The range is popped when the pass ends in any way, also by an exception from the
                // fit.
                scope_exit pop([&progress] { progress.PopSubRange(); });
                // The previous pass left a shuffled Y and a fit in the copy. Clearing and loading
                // the workset again gives each permutation the same starting point.
                pCopy->mrProjectionModel.Clear();
                pCopy->mrProjectionModel.LoadWSData();
                // Taken on the first pass, before Y is shuffled for the first time: the original Y
                // with one row per term and its mean removed. Later passes compare with it.
                if (i == 1) {
                    ref = pCopy->GetYResiduals(0, false, false, TriState::No);
                    ref.Transpose();
                    for (int j = 1; j <= ref.SizeRows(); ++j) {
                        refMean[static_cast<size_t>(j)] = static_cast<float>(ref[j].GetMean());
                        NCDataVector<float> row = ref[j];
                        NCDataVector<float>::Subtract(row, ref[j], refMean[static_cast<size_t>(j)]);
                        ref.SetRow(j, row);
                    }
                }
                const int n = pCopy->mrProjectionModel.SizeObservations();
                // The filler at index 0 stays out of the shuffle. The order is not put back
                // between passes; each one shuffles the last result further.
                std::shuffle(order.begin() + 1, order.begin() + 1 + std::min(n, N), rng);
                NCDataMatrix<float> Yp = pCopy->ShuffleY(order.data());
                Yp.Transpose();
                for (int j = 1; j <= M && j <= Yp.SizeRows(); ++j) {
                    NCDataVector<float> row(Yp[j].Size());
                    // Shuffling moves values without changing them, so the mean of the original Y
                    // serves here as well.
                    NCDataVector<float>::Subtract(row, Yp[j], refMean[static_cast<size_t>(j)]);
                    // Both rows are centred by now, which is why the form of the correlation about
                    // zero can be used.
                    const long double r = ref[j].Correlation_Zero(row);
                    // The sign is dropped: an order that reverses Y is as closely related to it as
                    // the original. A correlation that could not be formed leaves -99, and the
                    // line fit below passes over it.
                    if (r != kMisDouble)
                        (*pCorr)(j, i + 1, static_cast<float>(std::fabs(static_cast<double>(r))));
                }
                FitModelCopy(*pCopy, progress);
                // The refit decides on its own number of components, so it can differ from A, and
                // every result of the copy is read at Ac.
                const int Ac = pCopy->GetComponents();
                const bool bAdjusted = pCopy->mrProjectionModel.GetModelOptions().mbSecondResidualFlag;
                const NCDataVector<float> adj = Ac >= 1 && bAdjusted ? pCopy->GetR2VYAdjCum(Ac) : NCDataVector<float>();
                for (int j = 1; j <= M; ++j) {
                    // A fit that found no component explains nothing, so both values are 0, not
                    // missing, and the point takes part in the line.
                    if (Ac < 1) {
                        (*pR2)(j, i + 1, 0.0f);
                        (*pQ2)(j, i + 1, 0.0f);
                        continue;
                    }
                    (*pR2)(j, i + 1, bAdjusted ? adj[j] : pCopy->GetR2VYCum(Ac, j));
                    const NCDataMatrix<float>* pQ = pCopy->mpQ2VYCum.get();
                    (*pQ2)(j, i + 1, pQ && pQ->SizeRows() >= Ac ? (*pQ)[Ac][j] : kMis);
                }
            }
            // Stored after the last permutation, so a run that was broken off leaves no
            // half-filled matrices behind.
            mpPermCorrelations = std::move(pCorr);
            mpPermR2 = std::move(pR2);
            mpPermQ2 = std::move(pQ2);
        }
        // Least-squares lines through the unpermuted point, read at correlation 0.
        const NCDataMatrix<float>& C = *mpPermCorrelations;
        const NCDataMatrix<float>& R2 = *mpPermR2;
        const NCDataMatrix<float>& Q2 = *mpPermQ2;
        // The line is forced through the unpermuted point, so just a slope is fitted. With R2 =
        // 0.9 at correlation 1 and one permutation with 0.5 at 0.2, the slope is 0.32 / 0.64 = 0.5
        // and the intercept 0.9 - 0.5 = 0.4.
        for (int j = 1; j <= M; ++j) {
            float SR = 0, SQ = 0, D = 0;
            for (int c = 2; c <= C.SizeColumns(); ++c) {
                if (C[j][c] == kMis)
                    continue;
                const float d = C[j][c] - C[j][1];
                SR += (R2[j][c] - R2[j][1]) * d;
                SQ += d * (Q2[j][c] - Q2[j][1]);
                D += d * d;
            }
            // D is zero when no permutation has a correlation other than the reference, and then
            // there is no slope and the intercepts stay -99.
            if (D != 0) {
                rR2Intercepts(j, R2[j][1] - (SR / D) * C[j][1]);
                rQ2Intercepts(j, Q2[j][1] == kMis ? kMis : Q2[j][1] - (SQ / D) * C[j][1]);
            }
        }
    } catch (const Exception& e) {
        // An exception without text is not shown to the user, though the result is still false and
        // the stored run is dropped.
        const std::string text = e.Why(std::locale::classic());
        if (!text.empty() && pPrevious)
            pPrevious->FatalError(UserCommMessage(GetRecursiveMessageList(e)),
                                  ExceptionMessage("Dialog caption", "Calculating next component"));
        ResetValidateModelData();
        return false;
    }
    // The stored run covers all Y terms; this picks the rows whose first variable is in the list.
    // The three matrices are handed out in this case alone, while the intercepts are set either
    // way.
    if (pYVarIDs) {
        std::vector<int> rows;
        for (int j = 1; j <= M; ++j) {
            const ColumnTerm& t = (*mpYTerms)[j];
            if (t.GetTermOrder() >= 1 && pYVarIDs->Find(t.GetMother(1)) > 0)
                rows.push_back(j);
        }
        rCorr = *mpPermCorrelations;
        rR2 = *mpPermR2;
        rQ2 = *mpPermQ2;
        for (NCDataMatrix<float>* pM : {&rCorr, &rR2, &rQ2})
            pM->ReduceRows(rows.begin(), rows.end());
        NCDataVector<float> r2(static_cast<int>(rows.size())), q2(static_cast<int>(rows.size()));
        // The intercepts are cut to the same rows in the same order, so entry i belongs to row i
        // of the matrices.
        for (size_t i = 0; i < rows.size(); ++i) {
            r2(static_cast<int>(i) + 1, rR2Intercepts[rows[i]]);
            q2(static_cast<int>(i) + 1, rQ2Intercepts[rows[i]]);
        }
        rR2Intercepts = r2;
        rQ2Intercepts = q2;
    }
    return true;
}

// ---- hierarchical coefficients -------------------------------------------------------------------------------

namespace
{
// A score of a base model: one variable, no lags, of variable type 14.
const VariableInfo* HierarchicalScoreVariable(const ColumnTerm& t, const NCVariables& variables)
{
    // Returns the variable when the term stands for a score of another model, and null for every
    // other term, including a lagged or expanded score and a variable the project does not know.
    if (t.GetTermOrder() != 1 || t.HasLags())
        return nullptr;
    const VariableInfo* p = variables.GetVariableInfo(t.GetMother(1));
    return p && p->GetVariableType() == VariableInfo::HIERARCHICAL_SCORE ? p : nullptr;
}

// One coefficient row while scores are being replaced: a value per Y term, the models that
// contributed, and the term's place in the model that brought it in. The order decides the final
// row order: {-1}, the marker for the model's own terms, comes before {-1, 3}, and that before
// {2}; equal sets are ordered by index.
struct ResolvedValue
{
    std::vector<float> value;
    std::set<int> models;
    int index = 0;
    bool operator<(const ResolvedValue& o) const
    {
        if (models != o.models)
            return std::lexicographical_compare(models.begin(), models.end(), o.models.begin(), o.models.end());
        return index < o.index;
    }
};
} // namespace

// Tells whether resolving would change anything: it must be asked for and at least one X term must
// be a score of a base model.
bool PredictiveModel::ResolveHierarchicalCoefficients(TriState::State eResolve) const
{
    if (!TriState::Resolve(eResolve, mrProjectionModel.GetModelOptions().mbResolveHierarchicalCoefficients))
        return false;
    const ColumnTerms* pTerms = mrProjectionModel.GetXTerms();
    const NCVariables& variables = mrProjectionModel.GetProject()->GetVariables();
    for (int k = 1; pTerms && k <= pTerms->Size(); ++k)
        if (HierarchicalScoreVariable((*pTerms)[k], variables))
            return true;
    return false;
}

// A score is a weighted sum of its base model's terms, so a score's coefficient b turns into b * w
// for each of them. Contributions that meet on the same term are added. B and terms are replaced
// together, and row r of B belongs to term r before and after.
void PredictiveModel::ResolveHierarchicalCoefficients(NCDataMatrix<float>& B, ColumnTerms& terms,
                                                      const std::shared_ptr<ModelProject>& pProject)
{
    DV_PRECONDITION(pProject != nullptr && terms.Size() == B.SizeRows());
    const NCVariables& variables = pProject->GetVariables();
    const int M = B.SizeColumns();
    // Keyed by term, so that a variable that is used directly and also reached through several
    // base models ends up in one row.
    std::map<ColumnTerm, ResolvedValue> values;
    for (int i = 1; i <= B.SizeRows(); ++i) {
        ResolvedValue v;
        for (int j = 1; j <= M; ++j)
            v.value.push_back(B[i][j]);
        v.models = {-1};
        v.index = i;
        values.emplace(terms[i], std::move(v));
    }
    std::map<int, std::shared_ptr<const ModelBase>> models;
    // A pass walks the map in term order and replaces each score by its
    // base model's terms; a new entry that sorts after the visited one is
    // reached later in the same pass, one that sorts before it waits for the
    // next pass. The walk goes on at the first term after the visited one,
    // wherever entries came and went. After p passes every score reached
    // through p models or fewer is replaced, so a score still there at the
    // start of pass p + 1 is reached through p + 1 models: without a cycle,
    // p + 1 different ones, p of them already fetched. More passes than
    // models fetched mean that base models refer to each other in a cycle;
    // no depth of base models below that is refused.
    for (int iPass = 0;; ++iPass) {
        const bool bScores = std::any_of(values.begin(), values.end(), [&](const auto& entry) {
            return HierarchicalScoreVariable(entry.first, variables) != nullptr;
        });
        if (!bScores)
            break;
        // The first pass compares 0 with 0 and goes ahead. Each pass through a chain without a
        // cycle fetches at least one new model, so the pass number does not get ahead of the
        // count.
        if (static_cast<std::size_t>(iPass) > models.size())
            throw NCError(ExceptionMessage("The hierarchical models refer to each other in a cycle."));
        for (auto it = values.begin(); it != values.end();) {
            const VariableInfo* pVar = HierarchicalScoreVariable(it->first, variables);
            if (!pVar) {
                ++it;
                continue;
            }
            // Copied before the erase, because the entry is gone after it while its key and values
            // are still needed.
            const ColumnTerm term = it->first;
            const ResolvedValue entry = it->second;
            values.erase(it);
            // The variable knows the model it came from and the component it is a score of; the
            // component selects the row of weights below.
            const int n = pVar->GetOriginModel(), c = pVar->GetContext();
            if (n < 1 || c < 1)
                throw NCInternalError("PredictiveModel::ResolveHierarchicalCoefficients");
            // Each base model is fetched once and kept for the whole run; the number of entries is
            // also what the test for a cycle counts.
            auto& pBase = models[n];
            if (!pBase)
                pBase = std::as_const(*pProject).GetModel(n);
            const auto* pProj = dynamic_cast<const ProjectionModel*>(pBase.get());
            if (!pProj)
                throw NCInternalError("PredictiveModel::ResolveHierarchicalCoefficients");
            const auto pPred = pProj->GetPredictiveModel();
            // Weights that give a score directly from the original X: W* for a base model with a Y
            // side, and the loadings P for one without.
            const NCDataMatrix<float> Wsrc = pPred ? pPred->GetWStar(TriState::No) : pProj->GetP(TriState::No);
            DV_PRECONDITION(c <= Wsrc.SizeRows());
            const ColumnTerms& baseTerms = *pProj->GetXTerms();
            DV_PRECONDITION(baseTerms.Size() == Wsrc.SizeColumns());
            for (int k = 1; k <= baseTerms.Size(); ++k) {
                const float w = Wsrc[c][k];
                // A coefficient of 0.5 and a weight of 0.4 contribute 0.2. A missing factor makes
                // the contribution missing.
                std::vector<float> contribution(static_cast<size_t>(M), kMis);
                for (int j = 0; j < M; ++j)
                    if (w != kMis && entry.value[static_cast<size_t>(j)] != kMis)
                        contribution[static_cast<size_t>(j)] = entry.value[static_cast<size_t>(j)] * w;
                auto found = values.find(baseTerms[k]);
                if (found != values.end()) {
                    for (int j = 0; j < M; ++j) {
                        float& r = found->second.value[static_cast<size_t>(j)];
                        const float add = contribution[static_cast<size_t>(j)];
                        // A missing part makes the sum missing for good, as a sum without it would
                        // be wrong; otherwise 0.2 and 0.1 from two paths give 0.3.
                        r = (r == kMis || add == kMis) ? kMis : r + add;
                    }
                    found->second.models.insert(n);
                } else {
                    ResolvedValue v;
                    v.value = std::move(contribution);
                    v.models = {n};
                    v.index = k;
                    values.emplace(baseTerms[k], std::move(v));
                }
            }
            // The insertions may have placed new terms on either side of the erased one, so the
            // place is found again from the copied key.
            it = values.upper_bound(term);
        }
    }
    std::vector<std::pair<ResolvedValue, ColumnTerm>> ordered;
    for (const auto& [term, value] : values)
        ordered.emplace_back(value, term);
    // Puts the model's own terms first, in their old order, and then those of the base models.
    // Sorting the map's order stably makes the result repeatable when two rows compare equal.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    terms.Clear();
    B = NCDataMatrix<float>(static_cast<int>(ordered.size()), M, kMis);
    int row = 1;
    for (const auto& [value, term] : ordered) {
        terms.AppendTerm(term);
        for (int j = 1; j <= M; ++j)
            B(row, j, value.value[static_cast<size_t>(j - 1)]);
        ++row;
    }
}

// Resolved once per number of components and kept until Clear. The terms are a copy, so the X
// terms of the model itself are not rewritten.
NCDataMatrix<float> PredictiveModel::GetResolvedHierarchicalCoeff(int a) const
{
    const auto it = mResolvedCoeff.find(a);
    if (it != mResolvedCoeff.end())
        return it->second;
    NCDataMatrix<float> B = GetRawCoefficients(a);
    auto pTerms = std::make_unique<ColumnTerms>(*mrProjectionModel.GetXTerms());
    ResolveHierarchicalCoefficients(B, *pTerms, mrProjectionModel.GetProject());
    mResolvedCoeff[a] = B;
    mpResolvedCoeffTerms = std::move(pTerms);
    return B;
}

const ColumnTerms* PredictiveModel::GetResolvedHierarchicalCoeffColumnTerms() const
{
    // Which terms come out does not depend on the number of components, so any resolution will do
    // and the full model is used if none has been made. The pointer is replaced by a later
    // resolution and dropped by Clear.
    if (!mpResolvedCoeffTerms)
        GetResolvedHierarchicalCoeff(GetComponents());
    return mpResolvedCoeffTerms.get();
}

// Appends the predicted Y of this model to a dataset that a model on a higher level will use, one
// column per Y term. Bit 0x20 of iParts asks for it; without that bit or without components
// nothing is changed.
void PredictiveModel::SetHierarchicalBaseModel(DatasetComponents& rComponents, int iParts) const
{
    const int A = GetComponents();
    if (!(iParts & 0x20) || A < 1)
        return;
    const auto pProject = mrProjectionModel.GetProject();
    DV_PRECONDITION(pProject != nullptr);
    const NCVariables& variables = std::as_const(*pProject).GetVariables();
    const auto pInfo = std::as_const(*pProject).GetModelInfo(mrProjectionModel.GetModelNumber());
    if (!pInfo || !rComponents.mpDataMatrix || !rComponents.mpVariableInfos)
        throw NCInternalError("PredictiveModel::SetHierarchicalBaseModel");
    // The predictions are stored in the units of the data, as the other columns of a dataset are,
    // with all components of the model.
    const NCDataMatrix<float> Y = GetYPred(A, TriState::Yes, TriState::Yes);
    const ColumnTerms* pTerms = GetYTerms();
    NCDataMatrix<float>& values = *rComponents.mpDataMatrix;
    DV_PRECONDITION(pTerms && Y.SizeColumns() == pTerms->Size() && Y.SizeRows() == values.SizeRows());
    // The old column count is taken before the insertion, since the new columns are addressed from
    // it: with 4 old columns, Y terms 1 and 2 go to columns 5 and 6.
    const int C = values.SizeColumns();
    values.InsertColumns(C + 1, Y.SizeColumns());
    for (int j = 1; j <= Y.SizeColumns(); ++j) {
        for (int i = 1; i <= Y.SizeRows(); ++i)
            values(i, C + j, Y[i][j]);
        const std::string name = ModelProject::GetHierarchicalFormattedVarName(
            *pInfo, false, DatasetText::Fill("YPred(%1%)", {(*pTerms)[j].GetPrimaryName(&variables)}));
        // One description is added for each new column and in the same order, which keeps the
        // variable list in step with the matrix. It records the model and its component count as
        // the origin of the values.
        rComponents.mpVariableInfos->push_back(std::make_unique<QuantitativeVariableInfo>(
            name, pProject->GenerateUniqueID(), "", mrProjectionModel.GetModelNumber(), A,
            VariableInfo::HIERARCHICAL_PREDICTIVE));
    }
}
