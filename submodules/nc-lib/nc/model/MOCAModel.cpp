/*
 * Keeps a multiblock model over one X matrix whose columns each belong to one block or to none,
 * fits it and serves its results. The data and terms must be filled by LoadWSData or by a stream
 * read before AutoFit cuts the matrix into blocks, passes them to the MOCA core and keeps the
 * block records that the result methods read. A block index b counts from 0 over the sorted
 * distinct block numbers, and the block records follow the same order. Matrices derived from a fit
 * are cached, so the cache has to be emptied whenever the fit or the options change.
 */
#include "nc/model/MOCAModel.h"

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
#include "nc/model/ModelOptions.h"
#include "nc/model/ModelProject.h"
#include "nc/model/NCModelSignals.h"
#include "nc/model/ProjectionModel.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/PSData.h"

DV_USTREAMABLE_DEFINE_RECORD(MOCAModel, 1, 1, "MultiblockModel");

namespace
{
using NCMissing::kMis;
using NCMissing::kMisInt;
// Tells BackPipeVariables that the matrix is X data; it is not one of the block indexes b used
// elsewhere in this class.
constexpr int kMOCAXBlock = 0;

// Missing values are skipped: 1, 3, missing gives a mean of 2 and a sum of squares of 2.
void MeanAndSS(const NCDataVector<float>& v, float& rMean, float& rSS)
{
    long double sum = 0;
    int n = 0;
    for (int i = 1; i <= v.Size(); ++i)
        if (v[i] != kMis) {
            sum += v[i];
            ++n;
        }
    if (n == 0) {
        rMean = kMis;
        // An empty vector has a sum of squares of 0, but one holding only missing values has a
        // missing one. Variance relies on the difference, since it divides only a sum that is not
        // missing.
        rSS = v.Size() == 0 ? 0.0f : kMis;
        return;
    }
    // The mean stays in long double for the second pass and is rounded to float only on return, so
    // its rounding error does not enter the deviations.
    const long double m = sum / n;
    long double ss = 0;
    for (int i = 1; i <= v.Size(); ++i)
        if (v[i] != kMis)
            ss += (v[i] - m) * (v[i] - m);
    rMean = static_cast<float>(m);
    rSS = static_cast<float>(ss);
}
} // namespace

MOCAModel::MOCAModel(int iModelNumber, std::shared_ptr<ModelProject> pProject, const NCModelOptions* pOptions,
                     const std::vector<std::set<int>>& rTermBlocks)
    : mpProject(pProject),
      miModelNumber(iModelNumber),
      mpModelOptions(std::make_unique<NCModelOptions>()),
      mMatrixCache([w = std::weak_ptr<ModelProject>(pProject)] {
          // The cache holds the project weakly and so does not keep it alive; once the project is
          // gone the state reads as false.
          const auto p = w.lock();
          return p ? p->GetCacheState() : false;
      })
{
    if (pOptions)
        *mpModelOptions = *pOptions;
    mTermBlocks.reserve(rTermBlocks.size());
    for (const auto& s : rTermBlocks) {
        // The sets come one per X column, in column order. An empty set is stored as 0, the mark
        // for a column outside all blocks, so 0 can not serve as a real block number.
        if (s.size() > 1)
            throw Exception(ExceptionMessage("Only one block per variable is supported."));
        mTermBlocks.push_back(s.empty() ? 0 : *s.begin());
    }
}

MOCAModel::~MOCAModel() = default;

std::shared_ptr<ModelBase> MOCAModel::CreateForProject(int iModelNumber, const std::shared_ptr<ModelProject>& pProject)
{
    NCModelOptions options;
    pProject->GetModelOptions(&options);
    const auto pInfo = pProject->GetModelInfo(iModelNumber);
    // Without model information the model starts with no column assignments, and LoadWSData then
    // refuses any workset that has X columns.
    return std::make_shared<MOCAModel>(iModelNumber, pProject, &options,
                                       pInfo ? pInfo->mXColumnClassSets : std::vector<std::set<int>>());
}

std::shared_ptr<const NCDataContainerBase> MOCAModel::GetModelDataContainer() const
{
    const auto p = GetProject();
    return p ? p->GetModelDataContainer(miModelNumber) : nullptr;
}

// ---- blocks ----------------------------------------------------------------------------------------------------

std::vector<int> MOCAModel::BlockNumbers() const
{
    // The position in the result is the block index b. Column assignments 0, 3, 1, 3 give 1, 3, so
    // b = 0 means block number 1 and b = 1 means block number 3.
    std::vector<int> v;
    for (const int b : mTermBlocks)
        if (b != 0)
            v.push_back(b);
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

void MOCAModel::CheckBlockIndex(int b, const char* szWhere) const
{
    if (b < 0 || b >= SizeBlocks())
        throw NCInternalError(szWhere, ExceptionMessage("Illegal block argument."));
}

NCIntegralVector<int, kMisInt> MOCAModel::GetColumns(int b) const
{
    CheckBlockIndex(b, "MOCAModel::GetColumns");
    const int number = BlockNumbers()[static_cast<size_t>(b)];
    NCIntegralVector<int, kMisInt> cols;
    // Columns are numbered from 1 while the assignments are held from 0, hence the + 1. With
    // assignments 0, 3, 1, 3 and b = 1 the result is columns 2 and 4.
    for (size_t k = 0; k < mTermBlocks.size(); ++k)
        if (mTermBlocks[k] == number)
            cols.InsertValues(cols.Size() + 1, 1, static_cast<int>(k) + 1);
    return cols;
}

ColumnTerms MOCAModel::GetXTerms(int b) const
{
    ColumnTerms terms;
    const NCIntegralVector<int, kMisInt> cols = GetColumns(b);
    // Columns beyond the loaded terms are passed over, so before the data are loaded the list
    // comes back empty instead of indexing past the end.
    for (int i = 1; i <= cols.Size(); ++i)
        if (cols[i] <= mXTerms.Size())
            terms.AppendTerm(mXTerms[cols[i]]);
    return terms;
}

ColumnTerms MOCAModel::GetNoBlockTerms() const
{
    ColumnTerms terms;
    for (size_t k = 0; k < mTermBlocks.size() && static_cast<int>(k) < mXTerms.Size(); ++k)
        if (mTermBlocks[k] == 0)
            terms.AppendTerm(mXTerms[static_cast<int>(k) + 1]);
    return terms;
}

// Blocks may hold different numbers of components, so the largest count is taken; without block
// records it is 0.
int MOCAModel::SizeJointComponents() const
{
    int n = 0;
    for (const auto& r : mBlockData)
        n = std::max(n, r.mR2Xj.Size());
    return n;
}

int MOCAModel::SizeUniqueComponents() const
{
    int n = 0;
    for (const auto& r : mBlockData)
        n = std::max(n, r.mR2Xu.Size());
    return n;
}

// ---- options and cross-validation groups -------------------------------------------------------------

int MOCAModel::GetCVRounds() const
{
    // Switching cross-validation off reports 0 rounds but leaves the stored number in the options.
    return mpModelOptions->mbCrossValidate ? mpModelOptions->miCVRounds : 0;
}

void MOCAModel::SetObservationCVGroups(const NCIntegralVector<int, kMisInt>* pGroups, int iRounds)
{
    if (IsFitted())
        throw NCError(ExceptionMessage("Cross-validation groups can only be set if the model is unfitted."));
    // A null pointer drops the groups set earlier, and GetObservationCVGroupsVector then forms
    // default ones from the new number of rounds.
    mObservationCVGroups = pGroups ? *pGroups : NCIntegralVector<int, kMisInt>();
    mpModelOptions->miCVRounds = iRounds;
}

NCIntegralVector<int, kMisInt> MOCAModel::GetObservationCVGroupsVector() const
{
    if (mObservationCVGroups.Size() > 0)
        return mObservationCVGroups;
    const int N = SizeObservations();
    // There can not be more groups than observations or X terms: 7 rounds with 4 terms and 20
    // observations start from G = 4. The loop then passes G through each block in turn; the
    // variable groups in scratch are thrown away, and only what the calls leave in G is used.
    int G = std::min({mpModelOptions->miCVRounds, SizeXTerms(), N});
    const auto pProject = GetProject();
    for (int b = 0; b < SizeBlocks(); ++b) {
        NCIntegralVector<int, kMisInt> scratch;
        ProjectionModel::GetDefaultVarCVGroups(scratch, G, GetXTerms(b), pProject ? &pProject->GetVariables() : nullptr,
                                               N);
    }
    // Observation i goes to group i mod G; fewer than one group is refused there.
    return GetDeafultCVGroupsVector(N, G);
}

void MOCAModel::SetModelOptions(const NCModelOptions* pOptions)
{
    if (!pOptions)
        throw NCInternalError("MOCAModel::SetModelOptions");
    // Compared before the options are overwritten below, as both the refusal and the dropping of
    // groups depend on the old value.
    const bool bRoundsDiffer = pOptions->miCVRounds != mpModelOptions->miCVRounds;
    if (IsFitted()) {
        // Only the cross-validation settings are locked by a fit; other options may still change
        // on a fitted model.
        if (bRoundsDiffer || pOptions->mbCrossValidate != mpModelOptions->mbCrossValidate)
            throw NCError(ExceptionMessage("Can't change cross-validation rounds for fitted models."));
    } else if (bRoundsDiffer) {
        // Groups set for the old number of rounds no longer fit the new one, so the model goes
        // back to default groups.
        mObservationCVGroups = NCIntegralVector<int, kMisInt>();
    }
    // What the model keeps was formed under the old options: it goes with
    // them, so that no kept result outlives the options it was formed under.
    if (!(*pOptions == *mpModelOptions))
        ClearCache();
    *mpModelOptions = *pOptions;
    const auto pProject = GetProject();
    // Without a project the new options hold in memory, but neither the model information nor the
    // stream is saved.
    if (!pProject)
        return;
    if (std::unique_ptr<ModelInfo> pInfo = pProject->GetModelInfoCopy(miModelNumber)) {
        pInfo->UpdateModelInfo(shared_from_this());
        pProject->SaveModelInfo(pInfo.get(), ModelChangeInfo::Options);
    }
    StoreModelStream();
}

// ---- data and fitting ------------------------------------------------------------------------------------

void MOCAModel::LoadWSData()
{
    const auto pProject = GetProject();
    std::unique_ptr<PSData> pData = pProject ? pProject->GetPSData(miModelNumber) : nullptr;
    if (!pData || !pData->GetXBlock())
        throw NCError(ExceptionMessage("Could not load the workset."));
    const BlockData& x = *pData->GetXBlock();
    // The assignments are matched to columns by position alone, so the counts must agree. The test
    // comes before any member is replaced, so a refused workset leaves the model as it was.
    if (x.mColumnTerms.Size() != static_cast<int>(mTermBlocks.size()))
        throw NCError(ExceptionMessage("The blocks of model {1} do not match its X variables.") % miModelNumber);
    mXData = x.mMatrix;
    mXTerms = x.mColumnTerms;
    mbCentered = x.mbCentered;
    mObservationInfos = pData->GetObservationInfos();
}

void MOCAModel::AutoFit(NCProgress* pProgress)
{
    const auto pProject = GetProject();
    if (!pProject)
        throw NCInternalError("MOCAModel::AutoFit");
    const int N = SizeObservations();
    const std::vector<int> numbers = BlockNumbers();
    std::vector<NCDataMatrix<float>> blocks;
    for (int b = 0; b < static_cast<int>(numbers.size()); ++b) {
        // Each block starts as a full copy of X and is then cut down to its own columns. The
        // blocks are added in the order of the block numbers, which gives the block records their
        // index.
        NCDataMatrix<float> Xb = mXData;
        Xb.ReduceColumns(GetColumns(b));
        blocks.push_back(std::move(Xb));
    }
    const NCIntegralVector<int, kMisInt> groups = GetObservationCVGroupsVector();
    // The number of groups is counted from those in use, because groups set by the caller need not
    // match the rounds in the options: 1, 2, 3, 1 gives G = 3.
    std::set<int> distinct;
    for (int i = 1; i <= groups.Size(); ++i)
        distinct.insert(groups[i]);
    int G = static_cast<int>(distinct.size());
    std::vector<NCIntVector> varGroups(numbers.size());
    // G is one variable handed from block to block, so a change made to it for one block carries
    // over to the next.
    for (int b = 0; b < static_cast<int>(numbers.size()); ++b)
        ProjectionModel::GetDefaultVarCVGroups(varGroups[static_cast<size_t>(b)], G, GetXTerms(b),
                                               &pProject->GetVariables(), N);
    MOCA core(blocks, pProgress, varGroups, static_cast<double>(mpModelOptions->mfSignificanceThreshold),
              mpModelOptions->mMOCAOptions, {}, {}, &groups);
    mBlockData = core.mvecBlockData;
    mJointComponentOrder.assign(core.mvecComponentOrder.begin(), core.mvecComponentOrder.end());
    // The cached correlations were formed from the previous scores and would otherwise be returned
    // for the new fit.
    mMatrixCache.ClearCache();
    if (std::unique_ptr<ModelInfo> pInfo = pProject->GetModelInfoCopy(miModelNumber))
        for (size_t k = 0; k < mBlockData.size() && k < numbers.size(); ++k)
            mBlockData[k].mstrName = pInfo->GetClassPhaseName(numbers[k]);
    // The stream is stored after the names are in place, and the project is told last, when the
    // model is complete.
    StoreModelStream();
    pProject->ComponentsChanged(miModelNumber);
}

void MOCAModel::SetZeroComponentModel()
{
    // The names are saved before clearing, as they live in the records themselves. One empty
    // record per block is put back, so block indexes stay valid while the component counts become
    // 0.
    std::vector<std::string> names;
    for (const auto& r : mBlockData)
        names.push_back(r.mstrName);
    mBlockData.clear();
    mJointComponentOrder.clear();
    mBlockData.resize(names.size());
    for (size_t k = 0; k < names.size(); ++k)
        mBlockData[k].mstrName = names[k];
    mMatrixCache.ClearCache();
}

// ---- results ---------------------------------------------------------------------------------------------------

void MOCAModel::Variance(const std::vector<NCDataVector<float>>& scores, const std::vector<bool>& present,
                         NCDataVector<float>& rVariances, NCDataVector<float>* pDF, NCDataVector<float>* pMeans) const
{
    const int n = static_cast<int>(scores.size());
    // One number of degrees of freedom serves every component, and missing scores do not lower it.
    // With 10 observations, centred data and a sum of squares of 18 the variance is 18 / 9 = 2.
    const float df = static_cast<float>(SizeObservations() - (mbCentered ? 1 : 0));
    rVariances = NCDataVector<float>(n, kMis);
    NCDataVector<float> means(n, kMis);
    for (int j = 1; j <= n; ++j) {
        // An absent component keeps a missing mean and variance but still holds its place, so
        // position j remains component j.
        if (!present[static_cast<size_t>(j - 1)])
            continue;
        float mean = kMis, ss = kMis;
        MeanAndSS(scores[static_cast<size_t>(j - 1)], mean, ss);
        means(j, mean);
        if (ss != kMis && df > 0) // no degree of freedom left: the variance is missing
            rVariances(j, ss / df);
    }
    if (pDF)
        *pDF = NCDataVector<float>(n, df);
    if (pMeans)
        *pMeans = means;
}

void MOCAModel::GetTjVariance(int b, NCDataVector<float>& rVariances, NCDataVector<float>* pDF,
                              NCDataVector<float>* pMeans) const
{
    // The limit is the number of block records and not SizeBlocks, so a model without records
    // refuses every index.
    if (b < 0 || b >= static_cast<int>(mBlockData.size()))
        throw NCInternalError("MOCAMoDel::GetTjVariance: Illegal block argument.");
    const auto& tj = mBlockData[static_cast<size_t>(b)].mTj;
    std::vector<NCDataVector<float>> scores;
    std::vector<bool> present;
    for (const auto& p : tj) {
        // A null pointer means the block has no scores for that joint component. An empty vector
        // takes its place to keep both lists in step.
        scores.push_back(p ? *p : NCDataVector<float>());
        present.push_back(p != nullptr);
    }
    Variance(scores, present, rVariances, pDF, pMeans);
}

void MOCAModel::GetTuVariance(int b, NCDataVector<float>& rVariances, NCDataVector<float>* pDF,
                              NCDataVector<float>* pMeans) const
{
    if (b < 0 || b >= static_cast<int>(mBlockData.size()))
        throw NCInternalError("MOCAMoDel::GetTjVariance: Illegal block argument.");
    const NCDataMatrix<float>& Tu = mBlockData[static_cast<size_t>(b)].mTu;
    std::vector<NCDataVector<float>> scores;
    // Unique scores are the columns of one matrix, so each of them counts as present.
    for (int j = 1; j <= Tu.SizeColumns(); ++j)
        scores.push_back(Tu.GetColumn(j));
    Variance(scores, std::vector<bool>(scores.size(), true), rVariances, pDF, pMeans);
}

NCDataMatrix<float> MOCAModel::GetPjCorr(int b) const
{
    CheckBlockIndex(b, "MOCAModel::GetPjCorr");
    // The first check counts the blocks among the columns; this one makes sure a record exists for
    // the block, which is not so before a fit.
    if (b >= static_cast<int>(mBlockData.size()))
        throw NCInternalError("MOCAModel::GetPjCorr", ExceptionMessage("Illegal block argument."));
    // The key names the model, the block and the kind of matrix but not the fit, so whatever
    // replaces the scores must empty the cache.
    const MatrixID id(miModelNumber, b, MatrixID::PCorr);
    if (const auto p = mMatrixCache.GetCachedMatrix(id))
        return *p;
    NCDataMatrix<float> Xb = mXData;
    Xb.ReduceColumns(GetColumns(b));
    // Missing values are replaced by PCA predictions before the correlations are formed, using
    // groups and a threshold obtained as in AutoFit. This happens in a copy; mXData keeps its
    // missing values.
    if (Xb.GetNumMisVal() > 0) {
        const auto pProject = GetProject();
        const NCIntegralVector<int, kMisInt> groups = GetObservationCVGroupsVector();
        std::set<int> distinct;
        for (int i = 1; i <= groups.Size(); ++i)
            distinct.insert(groups[i]);
        int G = static_cast<int>(distinct.size());
        std::vector<NCIntVector> varGroups(1);
        ProjectionModel::GetDefaultVarCVGroups(varGroups[0], G, GetXTerms(b),
                                               pProject ? &pProject->GetVariables() : nullptr, SizeObservations());
        std::vector<NCDataMatrix<float>> blocks{Xb};
        NCProgress progress("", 0.0f, 1.0f, false, false, false, "");
        MOCA::PredictMissingWithPCA(blocks, progress, groups, varGroups,
                                    static_cast<double>(mpModelOptions->mfSignificanceThreshold));
        Xb = blocks[0];
    }
    // Starts with no rows but with the full width, so a model without joint components still
    // returns a matrix with the block's columns.
    NCDataMatrix<float> R(0, Xb.SizeColumns());
    const auto& tj = mBlockData[static_cast<size_t>(b)].mTj;
    for (size_t j = 0; j < tj.size(); ++j) {
        NCDataVector<float> row(Xb.SizeColumns(), kMis);
        // Scores that are absent or differ in length from the data leave a row of missing values,
        // which keeps row j on joint component j.
        if (tj[j] && tj[j]->Size() == Xb.SizeRows())
            Xb.GetColumnCorrelationImpl(*tj[j], row, false);
        R.InsertRow(R.SizeRows() + 1, row);
    }
    mMatrixCache.CacheMatrix(id, R);
    return R;
}

NCDataMatrix<float> MOCAModel::GetXVariables(bool bUnscaled, bool bBackTransformed, TriState::State eStandardized,
                                             TriState::State) const
{
    NCDataMatrix<float> R = mXData;
    BackPipeVariables(R, GetProject(), kMOCAXBlock, miModelNumber, &mXTerms, bUnscaled, bBackTransformed);
    // The raw residuals option supplies the default for eStandardized. Scaling comes after the
    // back-transformation, so the deviations are those of the values returned.
    if (TriState::Resolve(eStandardized, !mpModelOptions->mbRawResiduals))
        for (int k = 1; k <= R.SizeColumns(); ++k) {
            const long double m = R.GetColumnMean(k);
            // Degrees of freedom count present values only. A column 1, 3, missing has mean 2, d =
            // 1 and a sum of squares of 2, so it is multiplied by 0.707 to about 0.71 and 2.12.
            // The mean is not subtracted.
            const int d = R.SizeRows() - R.GetNumColMisVal(k) - 1;
            if (m == kMis || d <= 0)
                continue; // no deviation can be formed: the column stays as it is
            const long double ss = R.GetColumnSS(k, m);
            if (ss > 0) // a constant column keeps its values rather than becoming infinite
                R.MultiplyColumn(k, 1.0L / std::sqrt(ss / d), k);
        }
    return R;
}

// ---- stream -----------------------------------------------------------------------------------------------

bool MOCAModel::UStreamableWrite(std::ostream& os)
{
    // The nine slots are numbered 0 to 8, and ReadDirectory fetches them by the same numbers. A
    // slot must keep its number and type for stored models to stay readable, and a new one needs a
    // higher count here.
    OutputStreamDirectory dir(os, 9);
    WriteToStreamDir(static_cast<std::int32_t>(miModelNumber), dir, 0);
    // Only the unique IDs of the observations are stored; reading looks the rest up in the
    // project.
    WriteToStreamDir(mObservationInfos.ToUniqueIDVector(), dir, 1);
    WriteToStreamDir(mXTerms, dir, 2);
    WriteToStreamDir(*mpModelOptions, dir, 3);
    WriteToStreamDir(mXData, dir, 4);
    WriteToStreamDir(std::vector<std::int32_t>(mTermBlocks.begin(), mTermBlocks.end()), dir, 5);
    WriteToStreamDir(mBlockData, dir, 6);
    WriteToStreamDir(static_cast<std::uint8_t>(mbCentered ? 1 : 0), dir, 7);
    WriteToStreamDir(std::vector<std::int32_t>(mJointComponentOrder.begin(), mJointComponentOrder.end()), dir, 8);
    // Closed before the state is asked for, so a failure while finishing the directory also
    // counts.
    dir.Close();
    return os.good();
}

bool MOCAModel::UStreamableRead(std::istream& is)
{
    // The bases come first in the stream, and the directory is not read when they fail.
    return UStreamableReadBases(is) && ReadDirectory(is);
}

bool MOCAModel::ReadDirectory(std::istream& is)
{
    // All slots are read into local variables and checked there; the members are assigned only at
    // the end, so a refused stream does not leave half a model.
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) -> bool {
        std::int32_t number = 0;
        ReadFromStreamDir(number, dir, 0, true);
        NCIntegralVector<unsigned int, 0u> uids;
        ReadFromStreamDir(uids, dir, 1, true);
        ColumnTerms terms;
        ReadFromStreamDir(terms, dir, 2, true);
        NCModelOptions options;
        ReadFromStreamDir(options, dir, 3, true);
        NCDataMatrix<float> X;
        ReadFromStreamDir(X, dir, 4, true);
        std::vector<std::int32_t> termBlocks;
        ReadFromStreamDir(termBlocks, dir, 5, true);
        std::vector<MOCA::BlockData> blockData;
        // Block records that are absent or can not be read count as none, and the model is then
        // taken without components.
        if (dir.GetInput(6) && !ReadFromStreamDir(blockData, dir, 6, false))
            blockData.clear();
        // Streams without slot 7 are taken as centred.
        std::uint8_t centred = 1;
        if (dir.GetInput(7))
            ReadFromStreamDir(centred, dir, 7, true);
        std::vector<std::int32_t> order;
        const bool bOrder = dir.GetInput(8) && ReadFromStreamDir(order, dir, 8, false);
        dir.Close();

        // The stored parts must agree before any of them sizes or indexes anything.
        const auto damaged = [number](const char* szWhat) {
            // Uses the number just read, since miModelNumber still holds its old value here.
            throw NCError(ExceptionMessage("The stored model {1} is damaged: {2}.") % number % szWhat);
        };
        // There must be one block assignment and one data column per term, and one data row per
        // observation ID.
        if (static_cast<int>(termBlocks.size()) != terms.Size() || X.SizeColumns() != terms.Size() ||
            X.SizeRows() != uids.Size())
            damaged("its blocks, terms and data do not agree");
        std::set<int> numbers;
        for (const std::int32_t b : termBlocks)
            if (b != 0)
                numbers.insert(b);
        // Records are matched to blocks by position, so the count must equal that of the distinct
        // non-zero block numbers. No records at all is valid.
        if (!blockData.empty() && blockData.size() != numbers.size())
            damaged("it holds another number of block records than blocks");
        // The first block stands for the number of joint components, which works because a block
        // without a component keeps a null entry in mTj.
        const int nJoint = blockData.empty() ? 0 : static_cast<int>(blockData[0].mTj.size());
        if (bOrder) {
            std::vector<int> sorted(order.begin(), order.end());
            std::sort(sorted.begin(), sorted.end());
            // After sorting, a permutation reads 1, 2, 3 and so on: 2, 1, 3 passes, while 1, 1, 3
            // fails at the second place.
            for (size_t i = 0; i < sorted.size(); ++i)
                if (sorted[i] != static_cast<int>(i) + 1)
                    damaged("its joint component order is not a permutation of its joint components");
            if (static_cast<int>(sorted.size()) != nJoint)
                damaged("its joint component order does not match its joint components");
        } else {
            // A failed read may have left some values behind, so the list is emptied before the
            // components are given their natural order 1 to nJoint.
            order.clear();
            for (int i = 1; i <= nJoint; ++i)
                order.push_back(i);
        }
        // The project is needed to turn the stored IDs into observations, so it is tested before
        // the first member changes.
        const auto pProject = GetProject();
        if (!pProject)
            throw NCInternalError("MOCAModel::UStreamableRead");
        miModelNumber = number;
        mObservationInfos = pProject->GetObservations().GetInfoVector(uids);
        mXTerms = terms;
        *mpModelOptions = options;
        mXData = X;
        mTermBlocks.assign(termBlocks.begin(), termBlocks.end());
        mBlockData = std::move(blockData);
        mbCentered = centred != 0;
        mJointComponentOrder.assign(order.begin(), order.end());
        return true;
    });
}
