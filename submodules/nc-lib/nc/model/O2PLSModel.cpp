// NCO2PLSModel: construction, state, the zero-component model and the "O2"
// stream.
#include "nc/model/O2PLSModel.h"

#include <istream>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <ostream>

#include "dvstream/GenericStreamTextKinds.h"
#include "dvstream/StreamRecord.h"
#include "dvstream/StreamSource.h"
#include "nc/dataset/DatasetComponents.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelProject.h"
#include "nc/model/O2PLSPredictions.h"
#include "nc/model/PredictionModelCalculations.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/PSData.h"
#include "utl/Locales.h"

using NCMissing::kMisInt;

DV_USTREAMABLE_DEFINE_RECORD(NCO2PLSModel, 1, 1, "O2");

namespace
{
// Significance verdict of a component fitted without cross-validation.
constexpr int kVerdictNA = 7;

// A cleared matrix has no columns to match, so it is first recreated with zero rows and the row's
// width. For a 0 x 0 matrix and a row of 20 values it becomes 0 x 20, then 1 x 20.
void AppendModelRow(NCDataMatrix<float>& M, const NCDataVector<float>& row)
{
    if (M.SizeRows() == 0 && M.SizeColumns() != row.Size())
        M = NCDataMatrix<float>(0, row.Size());
    M.InsertRow(M.SizeRows() + 1, row);
}
} // namespace

NCO2PLSModel::NCO2PLSModel(int iModelNumber, std::shared_ptr<ModelProject> pProject, const NCModelOptions* pOptions)
    : ProjectionModel(iModelNumber, pProject, pOptions), PredictiveModel(pProject, *this)
{}

NCO2PLSModel::~NCO2PLSModel() = default;

// Models must be owned by a shared pointer, because Predict and GetPredictiveModel call
// shared_from_this.
std::shared_ptr<NCO2PLSModel> NCO2PLSModel::Create(int iModelNumber, std::shared_ptr<ModelProject> pProject,
                                                   const NCModelOptions* pOptions)
{
    return std::make_shared<NCO2PLSModel>(iModelNumber, std::move(pProject), pOptions);
}

// Takes the project's current options and sets the residual PCA switch; no data are loaded and
// nothing is fitted here.
std::shared_ptr<ModelBase> NCO2PLSModel::CreateForProject(int iModelNumber,
                                                          const std::shared_ptr<ModelProject>& pProject, bool bO2PLS)
{
    NCModelOptions options;
    pProject->GetModelOptions(&options);
    auto pModel = Create(iModelNumber, pProject, &options);
    pModel->CalculatePCAOnResiduals(bO2PLS);
    return pModel;
}

std::shared_ptr<PredictiveModel> NCO2PLSModel::GetPredictiveModel()
{
    auto p = std::dynamic_pointer_cast<NCO2PLSModel>(shared_from_this());
    // The aliasing constructor shares ownership with the model while pointing at its
    // PredictiveModel base, so the result keeps the whole model alive without a second reference
    // count.
    return p ? std::shared_ptr<PredictiveModel>(p, static_cast<PredictiveModel*>(p.get())) : nullptr;
}

std::shared_ptr<const PredictiveModel> NCO2PLSModel::GetPredictiveModel() const
{
    auto p = std::dynamic_pointer_cast<const NCO2PLSModel>(shared_from_this());
    return p ? std::shared_ptr<const PredictiveModel>(p, static_cast<const PredictiveModel*>(p.get())) : nullptr;
}

// The copy takes over the number, project and options, but no data, components or cross-validation
// results.
std::shared_ptr<PredictiveModel> NCO2PLSModel::GetModelCopy() const
{
    auto pCopy = Create(GetModelNumber(), ProjectionModel::GetProject(), &GetModelOptions());
    // SetZeroComponentModel reads this flag to decide whether it may store the model.
    pCopy->mbIsModelCopy = true;
    return std::shared_ptr<PredictiveModel>(pCopy, static_cast<PredictiveModel*>(pCopy.get()));
}

// Each matrix gets its own shared pointer and the input is left as it is. An empty input gives an
// empty set, not null; CheckStoredShapes treats the two differently, since null means that the set
// is absent.
std::unique_ptr<NCO2PLSModel::MatrixSet>
NCO2PLSModel::ConvertToMatrixVector(const std::vector<NCDataMatrix<float>>& rMatrices)
{
    auto p = std::make_unique<MatrixSet>();
    p->reserve(rMatrices.size());
    for (const auto& m : rMatrices)
        p->push_back(std::make_shared<NCDataMatrix<float>>(m));
    return p;
}

// ---- state ----------------------------------------------------------------------------------------------

void NCO2PLSModel::ClearOwnMembers()
{
    // These are the matrices stored as entries 1 to 14 of the stream; a new result matrix has to
    // be added here as well as in the writer and the reader.
    for (NCDataMatrix<float>* p :
         {&mXData, &mYData, &mQ, &mTo, &mUo, &mR, &mS, &mPo, &mWo, &mCo, &mQo, &mBt, &mBu, &mDModX})
        p->Clear();
    miXSideOrthogonalComponents = miYSideOrthogonalComponents = 0;
    mSSYTable.clear();
    mSSXTable.clear();
    mSSVarYTable.clear();
    mXOrthogonalEigenValues.Clear();
    mYOrthogonalEigenValues.Clear();
    mPredictiveSignificance = NCIntegralVector<int, kMisInt>();
    mXOrthogonalSignificance = NCIntegralVector<int, kMisInt>();
    mYOrthogonalSignificance = NCIntegralVector<int, kMisInt>();
    // The two rotated sets are dropped with the rest although they are not stored, since they
    // would otherwise outlive the results they belong to.
    for (auto* p : {&mpToCVSet, &mpWoCVSet, &mpPoCVSet, &mpSCVSet, &mpUoCVSet, &mpCoCVSet, &mpQoCVSet, &mpRCVSet,
                    &mpBtCVSet, &mpBuCVSet, &mpQCVSet, &mpUCVSet, &mpQRotatedCVSet, &mpCRotatedCVSet})
        p->reset();
    miNumXResidualPCAComponents = miNumYResidualPCAComponents = 0;
    mQ2CumProgression.Clear();
    mR2CumProgression.Clear();
    mRMSEcvProgression.Clear();
    mCVSSYProgression.clear();
    mCVSSXProgression.clear();
}

void NCO2PLSModel::Clear()
{
    ProjectionModel::Clear();
    PredictiveModel::Clear();
    ClearOwnMembers();
}

// Drops cached values of both sides only; fitted results and data stay, which is why it can be
// const.
void NCO2PLSModel::ClearCache() const
{
    ProjectionModel::ClearCache();
    ClearYSideCache();
}

void NCO2PLSModel::LoadData(const PSData& rData)
{
    // Checked before either base loads anything, so a workset without Y leaves the model as it
    // was.
    if (!rData.GetYBlock())
        throw NCError(ExceptionMessage("The workset of model {1} has no Y variables.") % GetModelNumber());
    ProjectionModel::LoadData(rData);
    PredictiveModel::LoadData(rData);
    mXData = rData.GetXBlock()->mMatrix;
    mYData = rData.GetYBlock()->mMatrix;
    // With zero components the residuals are X itself, so this row is the DModX of the empty
    // model, with 0 degrees of freedom used. It becomes row 1 only if mDModX is empty when loading
    // starts. CheckStoredShapes relies on it: one row is required without components and at least
    // two with them.
    AppendModelRow(mDModX, CalculateDMod(mXData, 0, IsCentered(), mXData.SizeRows(), nullptr, nullptr));
    miXSideOrthogonalComponents = miYSideOrthogonalComponents = 0;
    miNumXResidualPCAComponents = miNumYResidualPCAComponents = 0;
}

void NCO2PLSModel::SetZeroComponentModel(bool bNotify)
{
    LoadWSData();
    // A copy shares the model's number: storing it would overwrite the
    // stream of the real model.
    if (mbIsModelCopy)
        return;
    // Saved before the notification, so that listeners reading the project find the new state.
    SaveToProject();
    if (bNotify)
        ProjectionModel::GetProject()->ComponentsChanged(GetModelNumber());
}

// This model type takes no members from the old format, so reaching this call is a programming
// error.
void NCO2PLSModel::SetOldMembersToDerivedClass(OldMembers&)
{
    throw NCInternalError("NCO2PLSModel::SetOldMembersToDerivedClass");
}

// Gives the verdict of the last predictive component. With three components but only two stored
// verdicts it answers kVerdictNA instead of reading past the end.
int NCO2PLSModel::GetSignificance()
{
    const int A = GetComponents();
    if (A < 1 || A > mPredictiveSignificance.Size())
        return kVerdictNA;
    return mPredictiveSignificance[A];
}

std::shared_ptr<NCPredictions> NCO2PLSModel::Predict(PSData* pData, const char* szName) const
{
    // The prediction object keeps this pointer, so the model lives at least as long as its
    // predictions.
    auto pSelf = std::dynamic_pointer_cast<const NCO2PLSModel>(shared_from_this());
    if (!pSelf)
        throw NCInternalError("NCO2PLSModel::Predict");
    return NCO2PLSPredictions::Create(std::move(pSelf), pData, GetModelNumber(), ProjectionModel::GetProject(),
                                      &GetModelOptions(), szName);
}

// ---- stream -------------------------------------------------------------------------------------------------

bool NCO2PLSModel::UStreamableWrite(std::ostream& os)
{
    // The directory holds 44 entries, numbered from 1. ReadDirectory finds them by number, so
    // existing numbers must keep their meaning, and a new entry needs a new number and a higher
    // count here.
    OutputStreamDirectory dir(os, 44);
    // The position in the array fixes the entry number: mXData is 1 and mDModX is 14. The array in
    // ReadDirectory must have the same order, or matrices would be swapped on reading.
    const NCDataMatrix<float>* matrices[] = {&mXData, &mYData, &mQ,  &mTo, &mUo, &mR,  &mS,
                                             &mPo,    &mWo,    &mCo, &mQo, &mBt, &mBu, &mDModX};
    for (std::uint16_t i = 0; i < 14; ++i)
        WriteToStreamDir(*matrices[i], dir, static_cast<std::uint16_t>(1 + i));
    // Counts are written with a fixed width, so the stored size does not depend on the platform's
    // int.
    WriteToStreamDir(static_cast<std::int32_t>(miXSideOrthogonalComponents), dir, 15);
    WriteToStreamDir(static_cast<std::int32_t>(miYSideOrthogonalComponents), dir, 16);
    WriteToStreamDir(mSSYTable, dir, 17);
    WriteToStreamDir(mSSXTable, dir, 18);
    WriteToStreamDir(mSSVarYTable, dir, 19);
    WriteToStreamDir(mXOrthogonalEigenValues, dir, 20);
    WriteToStreamDir(mYOrthogonalEigenValues, dir, 21);
    WriteToStreamDir(mPredictiveSignificance, dir, 22);
    WriteToStreamDir(mXOrthogonalSignificance, dir, 23);
    WriteToStreamDir(mYOrthogonalSignificance, dir, 24);
    // Entries 25 to 35, again by position. mpUCVSet is not in this array but has entry 39, and the
    // rotated sets are not written at all.
    const std::unique_ptr<MatrixSet>* sets[] = {&mpToCVSet, &mpWoCVSet, &mpPoCVSet, &mpSCVSet,  &mpUoCVSet, &mpCoCVSet,
                                                &mpQoCVSet, &mpRCVSet,  &mpBtCVSet, &mpBuCVSet, &mpQCVSet};
    for (std::uint16_t i = 0; i < 11; ++i)
        WriteToStreamDir(*sets[i], dir, static_cast<std::uint16_t>(25 + i));
    WriteToStreamDir(static_cast<std::uint8_t>(GetCalculatePCAOnResiduals() ? 1 : 0), dir, 36);
    WriteToStreamDir(static_cast<std::int32_t>(miNumXResidualPCAComponents), dir, 37);
    WriteToStreamDir(static_cast<std::int32_t>(miNumYResidualPCAComponents), dir, 38);
    WriteToStreamDir(mpUCVSet, dir, 39);
    WriteToStreamDir(mQ2CumProgression, dir, 40);
    WriteToStreamDir(mR2CumProgression, dir, 41);
    WriteToStreamDir(mRMSEcvProgression, dir, 42);
    WriteToStreamDir(mCVSSYProgression, dir, 43);
    WriteToStreamDir(mCVSSXProgression, dir, 44);
    // Closed before the stream state is examined, so the result also covers what closing writes.
    dir.Close();
    return UStreamDetail::StreamGood(os) || os.good();
}

// The order matters: the bases supply the component, observation and term counts against which
// CheckStoredShapes measures this class's own members. An unreadable stream gives false, while a
// readable one with inconsistent sizes throws.
bool NCO2PLSModel::UStreamableRead(std::istream& is)
{
    if (!UStreamableReadBases(is))
        return false;
    if (!ReadDirectory(is))
        return false;
    CheckStoredShapes();
    return true;
}

bool NCO2PLSModel::ReadDirectory(std::istream& is)
{
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) -> bool {
        NCDataMatrix<float>* matrices[] = {&mXData, &mYData, &mQ,  &mTo, &mUo, &mR,  &mS,
                                           &mPo,    &mWo,    &mCo, &mQo, &mBt, &mBu, &mDModX};
        for (std::uint16_t i = 0; i < 14; ++i)
            ReadFromStreamDir(*matrices[i], dir, static_cast<std::uint16_t>(1 + i), true);
        // One 32-bit buffer serves all stored counts, matching the width used by the writer.
        std::int32_t i32 = 0;
        ReadFromStreamDir(i32, dir, 15, true);
        miXSideOrthogonalComponents = i32;
        ReadFromStreamDir(i32, dir, 16, true);
        miYSideOrthogonalComponents = i32;
        mSSYTable.clear();
        mSSXTable.clear();
        mSSVarYTable.clear();
        ReadFromStreamDir(mSSYTable, dir, 17, true);
        ReadFromStreamDir(mSSXTable, dir, 18, true);
        ReadFromStreamDir(mSSVarYTable, dir, 19, true);
        ReadFromStreamDir(mXOrthogonalEigenValues, dir, 20, true);
        ReadFromStreamDir(mYOrthogonalEigenValues, dir, 21, true);
        ReadFromStreamDir(mPredictiveSignificance, dir, 22, true);
        ReadFromStreamDir(mXOrthogonalSignificance, dir, 23, true);
        ReadFromStreamDir(mYOrthogonalSignificance, dir, 24, true);
        std::unique_ptr<MatrixSet>* sets[] = {&mpToCVSet, &mpWoCVSet, &mpPoCVSet, &mpSCVSet,  &mpUoCVSet, &mpCoCVSet,
                                              &mpQoCVSet, &mpRCVSet,  &mpBtCVSet, &mpBuCVSet, &mpQCVSet};
        for (std::uint16_t i = 0; i < 11; ++i)
            ReadFromStreamDir(*sets[i], dir, static_cast<std::uint16_t>(25 + i), true);
        // Not part of the stream, so sets left from an earlier state must not stay beside the
        // newly read results.
        mpQRotatedCVSet.reset();
        mpCRotatedCVSet.reset();

        // Optional entries: each member takes its default before it is looked up.
        std::uint8_t flag = 0;
        if (dir.GetInput(36)) {
            ReadFromStreamDir(flag, dir, 36, true);
            CalculatePCAOnResiduals(flag != 0);
        }
        // Entries from 36 on may be absent, so GetInput is asked before each read. Without 37 and
        // 38 all orthogonal components count as cross-validated ones in the shape check.
        miNumXResidualPCAComponents = miNumYResidualPCAComponents = 0;
        if (dir.GetInput(37)) {
            ReadFromStreamDir(i32, dir, 37, true);
            miNumXResidualPCAComponents = i32;
        }
        if (dir.GetInput(38)) {
            ReadFromStreamDir(i32, dir, 38, true);
            miNumYResidualPCAComponents = i32;
        }
        // Null is a valid outcome here: the shape check passes over a set that is absent.
        mpUCVSet.reset();
        if (dir.GetInput(39))
            ReadFromStreamDir(mpUCVSet, dir, 39, true);
        mQ2CumProgression.Clear();
        mR2CumProgression.Clear();
        mRMSEcvProgression.Clear();
        if (dir.GetInput(40))
            ReadFromStreamDir(mQ2CumProgression, dir, 40, true);
        if (dir.GetInput(41))
            ReadFromStreamDir(mR2CumProgression, dir, 41, true);
        if (dir.GetInput(42))
            ReadFromStreamDir(mRMSEcvProgression, dir, 42, true);
        mCVSSYProgression.clear();
        mCVSSXProgression.clear();
        if (dir.GetInput(43))
            ReadFromStreamDir(mCVSSYProgression, dir, 43, true);
        if (dir.GetInput(44))
            ReadFromStreamDir(mCVSSXProgression, dir, 44, true);
        return true;
    });
}

// Later code indexes these members by component, observation, term and round. The sizes are
// therefore compared once after reading, and the first mismatch throws an NCError naming the
// model.
void NCO2PLSModel::CheckStoredShapes() const
{
    const int A = GetComponents(), Ao = miXSideOrthogonalComponents, Ayo = miYSideOrthogonalComponents;
    // Without X terms K is 0, so the X matrix must then have no columns.
    const int N = SizeObservations(), K = ProjectionModel::GetXTerms() ? SizeXTerms() : 0;
    const int M = SizeYTerms();
    const auto damaged = [this](const char* szWhat) {
        throw NCError(ExceptionMessage("The stored model {1} is damaged: {2}.") % GetModelNumber() % szWhat);
    };
    // Residual PCA components are included in the orthogonal totals, so they can never exceed
    // them. With Ao = 3 and one from residual PCA, two remain that need significance verdicts and
    // cross-validation sets.
    if (Ao < 0 || Ayo < 0 || miNumXResidualPCAComponents < 0 || miNumXResidualPCAComponents > Ao ||
        miNumYResidualPCAComponents < 0 || miNumYResidualPCAComponents > Ayo)
        damaged("its orthogonal component counts are out of range");
    // Surplus rows are accepted, but the width must match exactly. When no rows are required the
    // width is ignored, so a cleared 0 x 0 matrix passes for a model without components.
    const auto rowsCols = [](const NCDataMatrix<float>& m, int rows, int cols) {
        return m.SizeRows() >= rows && (rows == 0 || m.SizeColumns() == cols);
    };
    // Data must match the observations and terms exactly, unlike the results below, which may hold
    // extra rows.
    const bool bData = mXData.SizeRows() == N && mXData.SizeColumns() == K && mYData.SizeRows() == N &&
                       mYData.SizeColumns() == M && mDModX.SizeRows() >= 1 && mDModX.SizeColumns() == N &&
                       (A == 0 || mDModX.SizeRows() >= 2);
    if (!bData)
        damaged("its workset data do not match its observations and terms");
    // Predictive results need A rows, X-side orthogonal ones Ao and Y-side ones Ayo. The inner
    // relations mBt and mBu must be exactly A x A, and are not examined when A is 0.
    const bool bMatrices =
        rowsCols(mT, A, N) && rowsCols(mP, A, K) && rowsCols(mW, A, K) && rowsCols(mC, A, M) && rowsCols(mU, A, N) &&
        rowsCols(mQ, A, M) && rowsCols(mTo, Ao, N) && rowsCols(mPo, Ao, K) && rowsCols(mWo, Ao, K) &&
        rowsCols(mS, Ao, M) && rowsCols(mUo, Ayo, N) && rowsCols(mCo, Ayo, M) && rowsCols(mQo, Ayo, M) &&
        rowsCols(mR, Ayo, K) &&
        (A == 0 || (mBt.SizeRows() == A && mBt.SizeColumns() == A && mBu.SizeRows() == A && mBu.SizeColumns() == A)) &&
        mPredictiveSignificance.Size() >= A && mXOrthogonalSignificance.Size() >= Ao - miNumXResidualPCAComponents &&
        mYOrthogonalSignificance.Size() >= Ayo - miNumYResidualPCAComponents;
    if (!bMatrices)
        damaged("its component counts do not match its results");

    // Cross-validation sets: every round row is read by round number, so a
    // set must hold G rows in each of its matrices; G is the row count of
    // the first matrix found.
    int G = -1;
    // G is captured by reference, so the first matrix met in any call sets it for all later calls.
    // If that one has 7 rows, each further matrix must have 7 too. Null elements count towards the
    // set's length but are not measured.
    const auto perComponent = [&](const MatrixSet* p, int iCount, int iCols) {
        if (!p)
            return;
        if (static_cast<int>(p->size()) < iCount)
            damaged("a cross-validation set holds fewer components than the model");
        for (const auto& m : *p) {
            if (!m)
                continue;
            if (G < 0)
                G = m->SizeRows();
            if (m->SizeRows() != G || m->SizeColumns() != iCols)
                damaged("a cross-validation set does not match the model's rounds and terms");
        }
    };
    // Predictive sets need one matrix per component, while the orthogonal sets leave out the
    // residual PCA components, which need no cross-validation results.
    perComponent(mpQCVSet.get(), A, M);
    perComponent(mpUCVSet.get(), A, N);
    perComponent(mpToCVSet.get(), Ao - miNumXResidualPCAComponents, N);
    perComponent(mpWoCVSet.get(), Ao - miNumXResidualPCAComponents, K);
    perComponent(mpPoCVSet.get(), Ao - miNumXResidualPCAComponents, K);
    perComponent(mpSCVSet.get(), Ao - miNumXResidualPCAComponents, M);
    perComponent(mpUoCVSet.get(), Ayo - miNumYResidualPCAComponents, N);
    perComponent(mpCoCVSet.get(), Ayo - miNumYResidualPCAComponents, M);
    perComponent(mpQoCVSet.get(), Ayo - miNumYResidualPCAComponents, M);
    perComponent(mpRCVSet.get(), Ayo - miNumYResidualPCAComponents, K);
    // A required count of 0 turns off the length test for these base class sets; only rows and
    // columns are compared.
    for (const MatrixSet* p : {mpWCVSets.get(), mpPCVSets.get()})
        perComponent(p, 0, K);
    perComponent(mpCCVSets.get(), 0, M);
    perComponent(mpTCVSets.get(), 0, N);
    // These sets are arranged the other way round: one A x A matrix per round instead of one
    // matrix per component. Their length is therefore compared with G, which must already have
    // been found by the calls above; without any such matrix the length is not tested.
    for (const MatrixSet* p : {mpBtCVSet.get(), mpBuCVSet.get()}) {
        if (!p)
            continue;
        if (G >= 0 && static_cast<int>(p->size()) != G)
            damaged("an inner relation set does not hold one matrix per round");
        for (const auto& m : *p)
            if (m && (m->SizeRows() != A || m->SizeColumns() != A))
                damaged("an inner relation set does not match the model's components");
    }
    // With G = 7 the highest group number accepted is 6.
    if (mpObsCVGroups && G > 0)
        for (int i = 1; i <= mpObsCVGroups->Size(); ++i)
            if ((*mpObsCVGroups)[i] >= G)
                damaged("its cross-validation groups do not match its rounds");
}

namespace
{
// The type is a combination of six bits, so 63 is the highest value. Bits 4, 8 and 16 select the
// orthogonal columns built here; the base class receives the full value.
void CheckHierarchicalType(int iParts)
{
    if (iParts < 0 || iParts > 63)
        throw NCError(ExceptionMessage("The model can not be set to a hierarchical base model of the specified type"));
}

// Replaces one placeholder and does not scan the inserted text, so a variable name that itself
// contains "%1%" stays intact. Text without a placeholder is returned unchanged.
std::string ReplaceFirstArgument(std::string text, const std::string& value)
{
    const std::size_t at = text.find("%1%");
    if (at != std::string::npos)
        text.replace(at, 3, value);
    return text;
}
} // namespace

// Columns come in a fixed order: residuals for bit 4, residuals for bit 8, then scores for bit 16.
// With 10 X terms, A = 1, Ao = 2 and iParts = 28 that gives 10 + 10 + 2 = 22 columns.
std::vector<NCO2PLSModel::HierarchicalColumn> NCO2PLSModel::GetHierarchicalColumns(int iParts) const
{
    CheckHierarchicalType(iParts);
    std::vector<HierarchicalColumn> columns;
    const int A = GetComponents(), Ao = miXSideOrthogonalComponents;
    // All three kinds depend on X-side orthogonal components, so a model without them adds
    // nothing.
    if ((iParts & (4 | 8 | 16)) == 0 || Ao <= 0)
        return columns;
    const auto pProject = ProjectionModel::GetProject();
    const NCVariables* pVariables = &pProject->GetVariables();
    const ColumnTerms& terms = *GetXTerms();
    // Turns each matrix column into one variable named after its term. The -1 marks a column that
    // belongs to a variable rather than to a component.
    const auto residualColumns = [&](const NCDataMatrix<float>& E, const char* szName, int iType) {
        for (int k = 1; k <= terms.Size() && k <= E.SizeColumns(); ++k) {
            NCDataVector<float> v(E.SizeRows());
            for (int i = 1; i <= E.SizeRows(); ++i)
                v(i, E[i][k]);
            columns.push_back(
                {ReplaceFirstArgument(szName, terms[k].GetPrimaryName(pVariables)), std::move(v), iType, -1});
        }
    };
    // Removes the predictive components alone, so the orthogonal variation stays in these
    // residuals. Without predictive components the kind is left out.
    if ((iParts & 4) != 0 && A > 0)
        residualColumns(GetXResiduals(A, 0, 0, false, false, TriState::No, TriState::No), "XVarRes-YOrthogonal(%1%)",
                        17);
    // The reverse case: only the orthogonal components are removed, which leaves the predictive
    // part in the residuals.
    if ((iParts & 8) != 0)
        residualColumns(GetXResiduals(0, Ao, 0, false, false, TriState::No, TriState::No), "XVarRes-YRelated(%1%)", 18);
    // Scores are stored one component per row, so a row is taken as it is; j is kept so that the
    // variable can be traced to its component.
    if ((iParts & 16) != 0)
        for (int j = 1; j <= Ao && j <= mTo.SizeRows(); ++j)
            columns.push_back({ReplaceFirstArgument(dv3::gettext("to%1%"), std::to_string(j)), mTo[j], 19, j});
    return columns;
}

// Returns an owning raw pointer. Until release the bundle is held by a unique_ptr, so an exception
// on the way frees it.
DatasetComponents* NCO2PLSModel::SetHierarchicalBaseModel(std::shared_ptr<CompoundDataset> pSource, int iParts)
{
    CheckHierarchicalType(iParts);
    // The base builds the bundle of the common kinds (scores, residuals,
    // predicted Y); the orthogonal kinds are appended at its right.
    std::unique_ptr<DatasetComponents> pBundle(ProjectionModel::SetHierarchicalBaseModel(std::move(pSource), iParts));
    // A null bundle from the base is passed on, and without orthogonal bits the base's bundle is
    // already complete.
    if (!pBundle || (iParts & (4 | 8 | 16)) == 0)
        return pBundle.release();
    const std::vector<HierarchicalColumn> columns = GetHierarchicalColumns(iParts);
    if (columns.empty())
        return pBundle.release();
    const auto pProject = ProjectionModel::GetProject();
    const auto pInfo = std::as_const(*pProject).GetModelInfo(GetModelNumber());
    if (!pInfo || !pBundle->mpDataMatrix || !pBundle->mpVariableInfos)
        throw NCInternalError("NCO2PLSModel::SetHierarchicalBaseModel");
    NCDataMatrix<float>& values = *pBundle->mpDataMatrix;
    // All lengths are compared before the matrix grows, so a mismatch cannot leave a bundle with
    // columns added but not filled.
    for (const HierarchicalColumn& column : columns)
        if (column.mValues.Size() != values.SizeRows())
            throw NCInternalError("NCO2PLSModel::SetHierarchicalBaseModel",
                                  ExceptionMessage("column.mValues.Size() == values.SizeRows()"));
    // The old width is kept because the new columns start right after it: with C = 5 and 22
    // additions they occupy columns 6 to 27.
    const int C = values.SizeColumns();
    values.InsertColumns(C + 1, static_cast<int>(columns.size()));
    int c = C;
    for (const HierarchicalColumn& column : columns) {
        ++c;
        for (int i = 1; i <= values.SizeRows(); ++i)
            values(i, c, column.mValues[i]);
        // One description is appended per column in the same order, so matrix columns and variable
        // infos stay aligned by position. Each gets a fresh ID from the project and carries the
        // model number and component number.
        pBundle->mpVariableInfos->push_back(std::make_unique<QuantitativeVariableInfo>(
            ModelProject::GetHierarchicalFormattedVarName(*pInfo, false, column.mstrShortName),
            pProject->GenerateUniqueID(), "", GetModelNumber(), column.miContext,
            static_cast<VariableInfo::EVariableType>(column.miVariableType)));
    }
    return pBundle.release();
}
