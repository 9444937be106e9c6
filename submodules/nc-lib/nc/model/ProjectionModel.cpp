/*
 * Holds the state that fitted projection models have in common and moves it between workset, fit
 * and project stream. LoadWSData empties the model, and LoadData then puts the sums of squares of
 * X itself in first place; PostComponent adds the entries of one component at a time behind it.
 * UStreamableWrite and ReadDirectory store and restore this state under matching entry ids, and
 * ReadDirectory checks sizes against the component count before the model is used. Matrices
 * derived from the state sit in mMatrixCache, which has to be emptied when the state or the
 * options change.
 */
#include "nc/model/ProjectionModel.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>

#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamRecord.h"
#include "dvstream/StreamSource.h"
#include "nc/dataset/Observations.h"
#include "nc/mat/CrossValidation.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelProject.h"
#include "nc/model/NCModelSignals.h"
#include "nc/model/ProjectionLimits.h"
#include "nc/model/VariableCVGroups.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "utl/Precondition.h"

DV_USTREAMABLE_DEFINE_RECORD(ProjectionModel, 1, 4, "PModel");

namespace
{
using NCMissing::kMis;
using NCMissing::kMisDouble;
using NCMissing::kMisInt;
// The wavelet filter list of a version-3 model that only recorded a flag.
constexpr std::uint32_t kUnknownFilter = 0xC271D501u;
// Sum of squares of every column about its mean, missing values skipped.
float SumOfColumnSSAboutMean(const NCDataMatrix<float>& X)
{
    long double s = 0;
    for (int k = 1; k <= X.SizeColumns(); ++k) {
        const long double m = X.GetColumnMean(k);
        // A column without a usable mean adds nothing; the missing marker is an ordinary number
        // and would otherwise distort the sum.
        if (m == kMisDouble)
            continue;
        const long double ss = X.GetColumnSS(k, m);
        if (ss != kMisDouble)
            s += ss;
    }
    return static_cast<float>(s);
}

// Max, min, mean and SS about the mean of one score vector; -99 where all
// scores are missing, SS 0 for an empty vector.
void ScoreSummary(const NCDataVector<float>& t, float& rMax, float& rMin, float& rMean, float& rSS)
{
    rMax = rMin = rMean = kMis;
    rSS = t.Size() == 0 ? 0.0f : kMis;
    bool bAny = false;
    long double sum = 0;
    int n = 0;
    for (int i = 1; i <= t.Size(); ++i) {
        const float x = t[i];
        if (x == kMis)
            continue;
        // The first present score replaces the marker in both extremes. Without this, the minimum
        // of positive scores would stay at -99.
        if (!bAny)
            rMax = rMin = x;
        bAny = true;
        rMax = std::max(rMax, x);
        rMin = std::min(rMin, x);
        sum += x;
        ++n;
    }
    if (!bAny)
        return;
    // The squares need the finished mean, hence a second pass. Scores 1, missing, 3 give n = 2,
    // mean 2 and SS 2.
    const long double mean = sum / n;
    long double ss = 0;
    for (int i = 1; i <= t.Size(); ++i)
        if (t[i] != kMis)
            ss += (t[i] - mean) * (t[i] - mean);
    rMean = static_cast<float>(mean);
    rSS = static_cast<float>(ss);
}

void InsertAt(NCDataVector<float>& v, int iPos, float value)
{
    // Positions are 1-based, and Size() + 1 appends. An insertion further forward shifts the later
    // values instead of overwriting them.
    DV_PRECONDITION(iPos >= 1 && iPos <= v.Size() + 1);
    v.InsertValues(iPos, 1, value);
}
} // namespace

// ---- construction, project -----------------------------------------------------------------------

ProjectionModel::ProjectionModel(int iModelNumber, std::shared_ptr<ModelProject> pProject,
                                 const NCModelOptions* pOptions)
    : miModelNumber(iModelNumber),
      mMatrixCache([w = std::weak_ptr<ModelProject>(pProject)] {
          // The lambda keeps its own weak pointer, made from the constructor argument, because
          // mMatrixCache is declared before mpProject and so is initialised first. Being weak, it
          // does not keep the project alive; once the project is gone the cache is told false.
          const auto p = w.lock();
          return p ? p->GetCacheState() : false;
      }),
      mpProject(pProject)
{
    if (pOptions)
        mModelOptions = *pOptions;
}

ProjectionModel::~ProjectionModel() = default;

std::shared_ptr<ModelProject> ProjectionModel::GetProject() const
{
    auto p = mpProject.lock();
    if (!p)
        throw NCInternalError("ProjectionModel::GetProject");
    return p;
}

int ProjectionModel::SizeXTerms() const
{
    // The terms exist only after LoadData or a read from the stream; Clear drops them again.
    DV_PRECONDITION(mpXTerms);
    return mpXTerms->Size();
}

NCDataMatrix<float> ProjectionModel::GetT() const
{
    // Without components the result has no rows but keeps the column count of mT.
    if (miNumComponents <= 0)
        return NCDataMatrix<float>(0, mT.SizeColumns());
    // mT may hold more rows than the model counts as components; only the first miNumComponents
    // are handed out.
    DV_PRECONDITION(miNumComponents <= mT.SizeRows());
    return mT.GetRowSubMatrix(1, miNumComponents);
}

std::shared_ptr<const NCDataContainerBase> ProjectionModel::GetModelDataContainer() const
{
    return GetProject()->GetModelDataContainer(miModelNumber);
}

std::shared_ptr<const PSPipe> ProjectionModel::GetPSPipe() const
{
    return GetProject()->GetPSPipe(miModelNumber);
}

int ProjectionModel::GetCVRounds() const
{
    // The options keep their number of rounds while cross-validation is off, so callers get 0 here
    // rather than that number.
    return mModelOptions.mbCrossValidate ? mModelOptions.miCVRounds : 0;
}

NCIntegralVector<int, kMisInt> ProjectionModel::GetObservationCVGroupsVector() const
{
    if (mpObsCVGroups)
        return *mpObsCVGroups;
    const int N = SizeObservations();
    // The rounds are held between 1 and N: 5 observations with 7 rounds give 5 groups, and 0
    // rounds count as 1.
    return GetDeafultCVGroupsVector(N, std::max(1, std::min(N, mModelOptions.miCVRounds)));
}

// ---- loading and fitting ---------------------------------------------------------------------------

void ProjectionModel::LoadWSData()
{
    // The data is fetched before Clear, so a workset that cannot be loaded leaves the present
    // model as it was.
    std::unique_ptr<PSData> pData = GetProject()->GetPSData(miModelNumber);
    if (!pData)
        throw NCError(ExceptionMessage("Could not load the workset."));
    Clear();
    LoadData(*pData);
}

void ProjectionModel::LoadData(const PSData& rData)
{
    const BlockData* pX = rData.GetXBlock();
    DV_PRECONDITION(pX != nullptr);
    const NCDataMatrix<float>& X = pX->mMatrix;
    miNumPresentValues = X.SizeColumns() * X.SizeRows() - X.GetNumMisVal();
    mWaveletFilterIDs = rData.GetOlderIdentifiers();
    mpXTerms = std::make_unique<ColumnTerms>(pX->mColumnTerms);
    mObservations = rData.GetObservationInfos();
    mbCentered = pX->mbCentered;
    // Row -1 appends, so this lands in row 1 only on an emptied model. The next line reads mSSX[1]
    // and depends on that; LoadWSData calls Clear first for this reason.
    UpdateSS(X, mSSVarX, mSSX, -1);
    // Centred columns have mean 0, so both kinds of sums agree and the one just formed is reused.
    // Uncentred they differ: a column 1, 3 has 10 about 0 but 2 about its mean.
    mSSXCentered.push_back(mbCentered ? mSSX[1] : SumOfColumnSSAboutMean(X));
    mpClasses.reset(rData.GetClasses() ? new NCIntegralVector<int, kMisInt>(*rData.GetClasses()) : nullptr);
}

void ProjectionModel::UpdateSS(const NCDataMatrix<float>& X, NCDataMatrix<float>& rSSVar, NCDataVector<float>& rSS,
                               int iRow)
{
    const int K = X.SizeColumns();
    if (iRow < 1) {
        // The width is brought to K before the new row goes in, so that every row of rSSVar has
        // one element per column of X.
        if (rSSVar.SizeColumns() > K)
            rSSVar.RemoveColumns(K + 1, rSSVar.SizeColumns() - K);
        else if (rSSVar.SizeColumns() < K)
            rSSVar.InsertColumns(rSSVar.SizeColumns() + 1, K - rSSVar.SizeColumns());
        rSSVar.InsertRows(rSSVar.SizeRows() + 1, 1);
        rSS.push_back(kMis);
        iRow = rSSVar.SizeRows();
    }
    DV_PRECONDITION(iRow <= rSSVar.SizeRows() && iRow <= rSS.Size());
    // The columns' sums of squares about 0 (GetColumnSS's bits) in one pass
    // over the rows.
    std::vector<long double> colSS(static_cast<size_t>(K) + 1);
    // Columns count from 1, so the buffer has K + 1 places and the loop below starts reading at
    // place 1.
    X.GetColumnSSAboutZero(colSS.data());
    double total = 0;
    for (int k = 1; k <= K; ++k) {
        const float ss = static_cast<float>(colSS[static_cast<size_t>(k)]);
        rSSVar(iRow, k, ss);
        // A column marked missing keeps its marker in the row but stays out of the total: 4, -99,
        // 5 give 9. The values are added after narrowing to float, so the total belongs to exactly
        // the numbers stored in the row.
        if (ss != kMis)
            total += ss;
    }
    rSS(iRow, static_cast<float>(total));
}

void ProjectionModel::PostComponent(int a, const NCDataMatrix<float>& T, const NCDataMatrix<float>* pLoadingsCV,
                                    const NCDataMatrix<float>* pScoresCV, float fQ2, float fQ2Cum, float fQ2Lim,
                                    int iIterations)
{
    // T has one row per component, and a is the number of the component being posted. The
    // residuals come from a virtual call for a components, so the concrete model must be able to
    // form them for a before it calls this method.
    DV_PRECONDITION(a >= 1 && a <= T.SizeRows());
    const NCDataMatrix<float> E = GetXResiduals(a, false, false, TriState::No, TriState::No);
    NCDataVector<float> row(E.SizeColumns(), kMis);
    std::vector<long double> colSS(static_cast<size_t>(E.SizeColumns()) + 1);
    E.GetColumnSSAboutZero(colSS.data());
    double S = 0;
    for (int k = 1; k <= E.SizeColumns(); ++k) {
        const float s = static_cast<float>(colSS[static_cast<size_t>(k)]);
        row(k, s);
        if (s != kMis)
            S += s;
    }
    // Component a goes to element a + 1 because element 1 belongs to X before any component. For a
    // = 1 the sums therefore land in element 2.
    InsertAt(mSSXCentered, a + 1, mbCentered ? static_cast<float>(S) : SumOfColumnSSAboutMean(E));
    InsertAt(mSSX, a + 1, static_cast<float>(S));
    // The row may go at most directly behind the existing ones, which refuses a skipped component,
    // and the residuals must have as many columns as the loaded X.
    DV_PRECONDITION(a + 1 <= mSSVarX.SizeRows() + 1 && mSSVarX.SizeColumns() == row.Size());
    mSSVarX.InsertRow(a + 1, row);

    // IsFitted looks at the size of mQ2, so from this insertion on the model counts as fitted and
    // its cross-validation setup is locked.
    InsertAt(mQ2, a, fQ2);
    InsertAt(mQ2Cum, a, fQ2Cum);
    InsertAt(mQ2Lim, a, fQ2Lim);
    // This virtual call comes after the sums of squares for a are in place, but before the score
    // summaries of a are stored.
    InsertAt(mEigenValues, a, CalculateEigenValue(a));
    float tMax = 0, tMin = 0, tMean = 0, tSS = 0;
    ScoreSummary(T[a], tMax, tMin, tMean, tSS);
    InsertAt(mTMax, a, tMax);
    InsertAt(mTMin, a, tMin);
    InsertAt(mTMean, a, tMean);
    InsertAt(mTSS, a, tSS);
    // Iterations are assigned by position, not inserted, so the vector is first filled up with
    // missing values. With size 1 and a = 3, elements 2 and 3 are added and then 3 receives its
    // count.
    if (mIterations.Size() < a)
        mIterations.InsertValues(mIterations.Size() + 1, a - mIterations.Size(), kMisInt);
    mIterations(a) = iIterations;
    if (pLoadingsCV) {
        if (!mpPCVSets)
            mpPCVSets = std::make_unique<std::vector<std::shared_ptr<NCDataMatrix<float>>>>();
        // The sets are appended without regard to a. Set number a belongs to component a only if
        // components arrive in order and each one brings its set; the same holds for the scores
        // below.
        mpPCVSets->push_back(std::make_shared<NCDataMatrix<float>>(*pLoadingsCV));
    }
    if (pScoresCV) {
        if (!mpTCVSets)
            mpTCVSets = std::make_unique<std::vector<std::shared_ptr<NCDataMatrix<float>>>>();
        mpTCVSets->push_back(std::make_shared<NCDataMatrix<float>>(*pScoresCV));
    }
    // Only a model whose count is still 0 takes it from the residuals: 10 by 5 with 3 missing
    // gives 47. A count set by LoadData stays.
    if (miNumPresentValues == 0)
        miNumPresentValues = E.SizeRows() * E.SizeColumns() - E.GetNumMisVal();
    // The verdict is asked for last, when the Q2 values, eigenvalue, score summaries and
    // iterations of this component are all stored for an override to use.
    mSignificance.InsertValues(mSignificance.Size() + 1, 1, GetSignificance());
}

void ProjectionModel::Clear()
{
    // The model number, the options and mpObsCVGroups are left alone, so chosen cross-validation
    // groups survive a reload of the workset.
    miNumComponents = 0;
    mObservations.clear();
    mpXTerms.reset();
    mSSX.Clear();
    mSSVarX.Clear();
    for (NCDataVector<float>* p : {&mQ2, &mQ2Cum, &mQ2Lim, &mEigenValues, &mTMax, &mTMin, &mTSS, &mTMean})
        p->Clear();
    mpTCVSets.reset();
    mpPCVSets.reset();
    mIterations = NCIntegralVector<int, kMisInt>();
    mpClasses.reset();
    mWaveletFilterIDs.clear();
    miNumPresentValues = 0;
    mSignificance = NCIntegralVector<int, kMisInt>();
    mHierarchicalParts = 0;
    mSSXCentered.Clear();
    mP.Clear();
    mT.Clear();
    mbCentered = true;
    // Cached matrices were derived from the values just dropped and must go with them.
    ClearCache();
}

// ---- options and cross-validation groups -------------------------------------------------------------

void ProjectionModel::SetModelOptions(const NCModelOptions* pOptions)
{
    DV_PRECONDITION(pOptions != nullptr);
    const NCModelOptions& o = *pOptions;
    const bool bRoundsDiffer = o.miCVRounds != mModelOptions.miCVRounds;
    // This check precedes every change, so a refused call leaves options, groups and cache
    // untouched.
    if (IsFitted() && (bRoundsDiffer || o.mbCrossValidate != mModelOptions.mbCrossValidate))
        throw NCError(ExceptionMessage("Can't change cross-validation rounds for fitted models."));
    const auto pProject = GetProject();
    // Only the prediction part of the options is compared, so other changes keep the project's
    // cached predictions. This comparison and the ones below need the old options, which is why
    // mModelOptions is assigned after them.
    if (!(static_cast<const NCPredictionOptions&>(o) == static_cast<const NCPredictionOptions&>(mModelOptions)))
        pProject->DumpCachedPredictions(miModelNumber);
    // Groups are numbered for a given number of rounds. Going from 7 to 5 would leave groups 5 and
    // 6 without a round, so the model falls back to the default groups.
    if (bRoundsDiffer)
        mpObsCVGroups.reset();
    if (!(o == mModelOptions))
        ClearCache();
    mModelOptions = o;

    const auto pInfo = pProject->GetModelInfo(miModelNumber);
    // The fitted state is noted before saving and updating, so that it can be put back below if
    // UpdateModelInfo alters it; a change of options alone does not change whether the model is
    // fitted.
    const bool bFitted = pInfo ? pInfo->IsModelFitted(*pProject) : false;
    SaveToProject();
    if (std::unique_ptr<ModelInfo> pCopy = pProject->GetModelInfoCopy(miModelNumber)) {
        // The descriptor follows the new options (a model not owned through
        // a shared pointer fails here with std::bad_weak_ptr).
        pCopy->UpdateModelInfo(shared_from_this());
        if (pCopy->IsModelFitted(*pProject) != bFitted)
            pCopy->SetIsModelFitted(bFitted);
        pProject->SaveModelInfo(pCopy.get(), ModelChangeInfo::Options);
    }
}

void ProjectionModel::SetObservationCVGroups(const NCIntegralVector<int, kMisInt>* pGroups, int iRounds)
{
    if (IsFitted())
        throw NCError(ExceptionMessage("Cross-validation groups can only be set if the model is unfitted."));
    // The groups are copied, so the caller keeps its own vector. Null removes the model's groups,
    // and GetObservationCVGroupsVector then forms default ones from iRounds.
    mpObsCVGroups.reset(pGroups ? new NCIntegralVector<int, kMisInt>(*pGroups) : nullptr);
    mModelOptions.miCVRounds = iRounds;
}

void ProjectionModel::SaveToProject() const
{
    StoreModelStream();
}

// ---- streaming ------------------------------------------------------------------------------------------

void ProjectionModel::WriteMatrixVector(std::ostream& os, const std::vector<std::shared_ptr<NCDataMatrix<float>>>* pVec)
{
    if (!os.good())
        return;
    // Null and an empty vector are both written as count 0, and ReadMatrixVector returns null for
    // either.
    WriteToStream(static_cast<std::uint32_t>(pVec ? pVec->size() : 0), os);
    if (pVec)
        for (const auto& p : *pVec)
            WriteToStream(p, os);
}

std::unique_ptr<std::vector<std::shared_ptr<NCDataMatrix<float>>>> ProjectionModel::ReadMatrixVector(std::istream& is)
{
    std::uint32_t n = 0;
    // Every element takes at least its presence byte: a count beyond the
    // bytes left is a damaged stream, refused before anything is sized.
    if (!GenericStreamFuncs::detail::ReadCount(n, is, 1))
        GenericStreamFuncs::ThrowReadFailed();
    if (n == 0)
        return nullptr;
    auto pVec = std::make_unique<std::vector<std::shared_ptr<NCDataMatrix<float>>>>();
    for (std::uint32_t i = 0; i < n; ++i) {
        std::shared_ptr<NCDataMatrix<float>> p;
        ReadFromStream(p, is, true);
        pVec->push_back(std::move(p));
    }
    return pVec;
}

bool ProjectionModel::UStreamableWrite(std::ostream& os)
{
    // At most 28 entries are written, with ids 0 to 29 leaving out 2 and 5. ReadDirectory finds
    // values by these ids, so an id must keep its meaning and type across both methods.
    OutputStreamDirectory dir(os, 28);
    // Integers are cast to fixed widths so that the stored size does not depend on the platform's
    // int.
    WriteToStreamDir(static_cast<std::int32_t>(miModelNumber), dir, 0);
    WriteToStreamDir(static_cast<std::int32_t>(miNumComponents), dir, 1);
    WriteToStreamDir(mObservations.ToUniqueIDVector(), dir, 3);
    SafeWritePointerToStreamDir(mpXTerms, dir, 4);
    WriteToStreamDir(mSSX, dir, 6);
    WriteToStreamDir(mSSVarX, dir, 7);
    // The order of this array fixes the ids 8 to 15, from mQ2 at 8 to mTMean at 15. ReadDirectory
    // repeats the same order; changing just one of them would swap the vectors on reading.
    const NCDataVector<float>* perComponent[] = {&mQ2, &mQ2Cum, &mQ2Lim, &mEigenValues, &mTMax, &mTMin, &mTSS, &mTMean};
    for (std::uint16_t i = 0; i < 8; ++i)
        WriteToStreamDir(*perComponent[i], dir, static_cast<std::uint16_t>(8 + i));
    WriteToStreamDir(mIterations, dir, 16);
    WriteToStreamDir(static_cast<std::int8_t>(mbCentered), dir, 17);
    WriteToStreamDir(mWaveletFilterIDs, dir, 18);
    // Absent sets get no entry at all, here and for id 20; the reader takes a missing entry as
    // null.
    if (mpTCVSets)
        WriteMatrixVector(dir.GetOutput(19), mpTCVSets.get());
    if (mpPCVSets)
        WriteMatrixVector(dir.GetOutput(20), mpPCVSets.get());
    SafeWritePointerToStreamDir(mpClasses, dir, 21);
    WriteToStreamDir(mSignificance, dir, 22);
    WriteToStreamDir(static_cast<std::int32_t>(miNumPresentValues), dir, 23);
    WriteToStreamDir(mModelOptions, dir, 24);
    WriteToStreamDir(mHierarchicalParts, dir, 25);
    SafeWritePointerToStreamDir(mpObsCVGroups, dir, 26);
    WriteToStreamDir(mSSXCentered, dir, 27);
    WriteToStreamDir(mP, dir, 28);
    WriteToStreamDir(mT, dir, 29);
    dir.Close();
    return os.good();
}

bool ProjectionModel::UStreamableRead(std::istream& is)
{
    if (!UStreamableReadBases(is))
        return false;
    // Versions 1 and 2 belong to projects converted before they are read.
    const std::uint16_t nVersion = MyStreamableData.GetUStreamVersionNumber();
    StreamRecord::RequireConverted(nVersion, 3);
    return ReadDirectory(is, nVersion);
}

bool ProjectionModel::ReadDirectory(std::istream& is, std::uint16_t nVersion)
{
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) -> bool {
        std::int32_t i32 = 0;
        ReadFromStreamDir(i32, dir, 0, true);
        miModelNumber = i32;
        ReadFromStreamDir(i32, dir, 1, true);
        // A negative count has to be refused here, because the size checks at the end would let it
        // pass: with -1, even an empty vector satisfies Size() >= A + 1.
        if (i32 < 0)
            throw NCError(ExceptionMessage("The stored model holds a negative number of components."));
        miNumComponents = i32;
        NCIntegralVector<unsigned int, 0u> uids;
        ReadFromStreamDir(uids, dir, 3, true);
        mObservations.clear();
        // The stream holds only unique ids; the infos are looked up in the project, which must
        // therefore be alive during a read. If the lookup gives a different number than there are
        // score columns, the shape check below rejects a model with components.
        mObservations = GetProject()->GetObservations().GetInfoVector(uids);
        SafeReadPointerFromStreamDir(mpXTerms, dir, 4, true);
        ReadFromStreamDir(mSSX, dir, 6, true);
        ReadFromStreamDir(mSSVarX, dir, 7, true);
        NCDataVector<float>* perComponent[] = {&mQ2, &mQ2Cum, &mQ2Lim, &mEigenValues, &mTMax, &mTMin, &mTSS, &mTMean};
        for (std::uint16_t i = 0; i < 8; ++i)
            ReadFromStreamDir(*perComponent[i], dir, static_cast<std::uint16_t>(8 + i), true);
        ReadFromStreamDir(mIterations, dir, 16, true);
        std::int8_t centred = 0;
        ReadFromStreamDir(centred, dir, 17, true);
        mbCentered = centred != 0;
        mWaveletFilterIDs.clear();
        // Version 3 has a single flag under id 18 where version 4 has the list. A set flag becomes
        // a list of one placeholder, so the model still shows that a filter was used.
        if (nVersion == 3) {
            std::int8_t flag = 0;
            ReadFromStreamDir(flag, dir, 18, true);
            if (flag)
                mWaveletFilterIDs.assign(1, kUnknownFilter);
        } else {
            ReadFromStreamDir(mWaveletFilterIDs, dir, 18, true);
        }
        mpTCVSets.reset();
        if (std::istream* p = dir.GetInput(19))
            mpTCVSets = ReadMatrixVector(*p);
        mpPCVSets.reset();
        if (std::istream* p = dir.GetInput(20))
            mpPCVSets = ReadMatrixVector(*p);
        SafeReadPointerFromStreamDir(mpClasses, dir, 21, true);
        ReadFromStreamDir(mSignificance, dir, 22, true);
        ReadFromStreamDir(i32, dir, 23, true);
        miNumPresentValues = i32;
        ReadFromStreamDir(mModelOptions, dir, 24, true);
        ReadFromStreamDir(mHierarchicalParts, dir, 25, true);
        SafeReadPointerFromStreamDir(mpObsCVGroups, dir, 26, true);
        // This entry may be absent. The fallback is the vector read under id 6, which for centred
        // X holds the same values.
        if (!ReadFromStreamDir(mSSXCentered, dir, 27, false))
            mSSXCentered = mSSX;
        ReadFromStreamDir(mP, dir, 28, true);
        ReadFromStreamDir(mT, dir, 29, true);
        dir.Close();

        // Stored counts index everything else: check them against the stored
        // matrices before any getter relies on them.
        const int A = miNumComponents;
        const int K = mpXTerms ? mpXTerms->Size() : 0;
        // For A = 2 this asks for 3 sums of squares and 2 rows each of scores and loadings. Widths
        // are compared only when there are components, since matrices without rows need not carry
        // a width.
        const bool bShapes = mSSX.Size() >= A + 1 && mSSVarX.SizeRows() >= A + 1 && mT.SizeRows() >= A &&
                             mP.SizeRows() >= A &&
                             (A == 0 || (mT.SizeColumns() == mObservations.Size() && mP.SizeColumns() == K)) &&
                             mTSS.Size() >= A && mTMean.Size() >= A && mSSXCentered.Size() >= A + 1;
        if (!bShapes)
            throw NCError(ExceptionMessage("The stored model {1} is damaged: its component count does not match its "
                                           "results.") %
                          miModelNumber);
        if (mpObsCVGroups) {
            if (mpObsCVGroups->Size() != mObservations.Size())
                throw NCError(ExceptionMessage("The stored model {1} is damaged: its cross-validation groups do not "
                                               "match its observations.") %
                              miModelNumber);
            // Groups count from 0, so 7 rounds allow 0 to 6. The lower bound of 1 still admits
            // group 0 when the options hold 0 rounds.
            for (int i = 1; i <= mpObsCVGroups->Size(); ++i)
                if ((*mpObsCVGroups)[i] < 0 || (*mpObsCVGroups)[i] >= std::max(1, mModelOptions.miCVRounds))
                    throw NCError(ExceptionMessage("The stored model {1} is damaged: its cross-validation groups do "
                                                   "not match its rounds.") %
                                  miModelNumber);
        }
        return true;
    });
}
