// Batch-aligned trajectories of one phase of a batch dataset, without a
// model: the phase's batches resampled onto a grid built from the phase's own
// (treated) maturity.
#include <string>
#include <tuple>
#include <vector>

#include "nc/dataset/BatchAligner.h"
#include "nc/dataset/BatchInfo.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/dataset.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/STRVEC.h"
#include "nc/model/BatchModel.h"
#include "nc/model/ModelUtilities.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataAlignedDetail.h"
#include "nc/results/GetProjectDataDetail.h"
#include "nc/project/Project.h"
#include "nc/results/ProjectData.h"
#include "nc/results/RowIDs.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/BatchPreProcessSegment.h"
#include "nc/workset/BatchYVarTreatment.h"
#include "utl/Locales.h"

using Matrix = GetProjectDataMatrix::Matrix;
using IntegerList = GetProjectDataMatrix::IntegerList;
using namespace GetProjectDataAlignedDetail;

namespace
{
using NCMissing::kMisInt;
using NCMissing::kMissing;

// Dataset numbers are checked against the number of the last dataset, not against the count, so
// numbering may have gaps. With three datasets numbered 1, 2 and 5, n is 3 and the upper bound is
// 5. A number inside a gap, such as 4, passes here.
void CheckDataSetNumber(const NCProject& rProject, int iDataSet)
{
    const int n = rProject.GetNumDataSets();
    // The n < 1 test has to come before GetDataSetNumber(n), so that an empty project is refused
    // without asking for the number of a dataset at position 0.
    if (iDataSet < 1 || n < 1 || iDataSet > rProject.GetDataSetNumber(n))
        throw NCError(ExceptionMessage("Illegal index for dataset."));
}

// Turns both an illegal number and a null dataset into an NCError, so callers may dereference the
// result without a test of their own.
std::shared_ptr<const NCDataSet> LoadDataSet(const NCProject& rProject, int iDataSet)
{
    CheckDataSetNumber(rProject, iDataSet);
    const auto pDataSet = rProject.GetDataSet(iDataSet);
    if (!pDataSet)
        throw NCError(ExceptionMessage("Dataset {1} could not be loaded.") % iDataSet);
    return pDataSet;
}

// Guarantees an aligner that has its maturity grid; GetAlignMatrixDS and GetAlignedTimeDSMat
// dereference GetTimeMaturityVector() on the strength of this check.
std::unique_ptr<BatchAligner> PhaseAligner(const NCProject& rProject, int iDataSet, int iPhase)
{
    auto pAligner = ModelUtilities::GetBatchAligner(rProject, iDataSet, iPhase);
    if (!pAligner || !pAligner->GetTimeMaturityVector())
        throw NCError(ExceptionMessage("No batch aligner available for dataset."));
    return pAligner;
}

// The positions of the phase's observations among the dataset's.
NCIntegralVector<int, kMisInt> PhasePositions(const NCProject& rProject, const NCDataSet& rDataSet, int iPhase)
{
    const auto p = BatchUtilities::FindBatchPhaseIndexes(rProject.GetObservations(),
                                                         rDataSet.GetObservationInfoVector(), nullptr, iPhase);
    // No result becomes an empty vector, so the callers' loops from 1 to Size() simply do not run.
    return p ? *p : NCIntegralVector<int, kMisInt>();
}
} // namespace

// Resamples each phase segment onto the aligner's grid, one row per segment, then lays the rows
// out by batch unless bRaw is set. rValues must hold one value per observation of the phase, in
// the order of the observations that GetYVarTreated delivers.
Matrix GetProjectDataMatrix::GetAlignMatrixDS(int iDataSet, int iPhase, const NCDataVector<float>& rValues,
                                              const IntegerList* pBatches, const char* szPrefix, NCStringVector* pNames,
                                              bool bRaw) const
{
    const auto pAligner = PhaseAligner(mrProject, iDataSet, iPhase);
    const int J = pAligner->GetTimeMaturityVector()->Size();
    ObservationInfoVector obs;
    // This call also fills obs with the observations the maturities belong to; N, the segments and
    // the row names below all depend on it.
    const NCDataVector<float> maturity = GetYVarTreated(iDataSet, iPhase, obs);
    const int N = obs.Size();
    // Values and maturities are read below with the same offsets, so a differing length would pair
    // a value with the wrong maturity or run past the end.
    if (rValues.Size() != N)
        throw NCError(ExceptionMessage("The values do not match the observations of phase {1}.") % iPhase);
    // With no maturities at all the test reads 0 >= 0, so a phase without observations ends here
    // too.
    if (maturity.GetNumMisVal() >= maturity.Size())
        throw NCError(ExceptionMessage("The maturity of phase {1} of dataset {2} is missing throughout.") % iPhase %
                      iDataSet);
    const Segments s = FindSegments(mrProject.GetObservations(), obs);
    const int nB = static_cast<int>(s.batchBeg.size()), R = static_cast<int>(s.segBeg.size());
    // Entries are batch numbers from 1 to nB, or -1 for the average row and 0 for the deviation
    // row. The check also runs for raw output, which does not use the list otherwise.
    CheckBatchList(pBatches, nB);
    // Every segment is aligned; the listed rows are laid out after.
    Matrix rows(R, J, kMissing);
    NCDataVector<float> aligned(J);
    for (int r = 1; r <= R && J > 0; ++r) {
        const int b = s.segBeg[static_cast<std::size_t>(r) - 1];
        // e is one past the segment's last observation. With N = 10 and segments beginning at 1, 5
        // and 8, r = 2 gives b = 5, e = 8 and three observations; r = 3 has no successor and takes
        // e = 11, again three.
        const int e = r < R ? s.segBeg[static_cast<std::size_t>(r)] : N + 1;
        // The vector is reused for every segment, so it is cleared first; otherwise points that
        // Align leaves unset would keep the previous segment's values.
        aligned.SetAllValues(kMissing);
        pAligner->Align(rValues.GetBuffer() + b, maturity.GetBuffer() + b, e - b, aligned);
        rows.SetRow(r, aligned);
    }
    // Raw output keeps one row per segment, and pNames is left untouched.
    if (bRaw)
        return rows;
    // Each batch has at least one segment, so nB == R means exactly one each, and the segment rows
    // already are the batch rows. Repeated phase iterations or a batch list need the
    // rearrangement.
    Matrix result =
        !pBatches && nB == R
            ? rows
            : NCBatchModel::RearrangeAlignedToPhaseIterations(mrProject, rows, nullptr, pBatches, obs, rValues, false);
    if (pNames)
        GetRowNames(obs, pBatches, szPrefix, *pNames);
    return result;
}

// Gathers one column's values for the phase's observations and has GetAlignMatrixDS align them.
// Failures leave as exceptions. iColumn is a 1-based column that the caller must have found
// already.
bool GetProjectDataMatrix::GetAlignedVarDSMatrix(int iDataSet, int iPhase, int iColumn, Matrix& rMatrix,
                                                 NCStringVector* pNames, const IntegerList* pBatches) const
{
    const auto pDataSet = LoadDataSet(mrProject, iDataSet);
    const Matrix data = pDataSet->DoGetData(false, nullptr);
    std::string strPhase;
    // A dataset without phase information skips the phase number check here and gets a name
    // without the phase part.
    if (const auto pPhases = pDataSet->GetPhaseInfoVector(); pPhases && !pPhases->empty()) {
        if (iPhase < 1 || iPhase > static_cast<int>(pPhases->size()))
            throw NCError(ExceptionMessage("Illegal phase number."));
        strPhase = (*pPhases)[static_cast<std::size_t>(iPhase) - 1]->GetName();
    }
    const NCIntegralVector<int, kMisInt> positions = PhasePositions(mrProject, *pDataSet, iPhase);
    NCDataVector<float> values(positions.Size());
    for (int k = 1; k <= positions.Size(); ++k)
        values(k, data[positions[k]][iColumn]);
    // The phase name is data: it enters the name literally.
    std::string strPrefix = "DS" + std::to_string(iDataSet) + ".%s";
    // The %s before this is a placeholder to be filled later, so a percent sign in the phase name
    // must be escaped to survive that step. Phase "Feed" of dataset 2 gives "DS2.%s(Feed)" before
    // the aligned mark.
    if (!strPhase.empty())
        strPrefix += '(' + GetProjectDataDetail::EscapePercent(strPhase) + ")";
    strPrefix += Aligned();
    rMatrix = GetAlignMatrixDS(iDataSet, iPhase, values, pBatches, strPrefix.c_str(), pNames, false);
    return true;
}

// Yields a single row holding the grid once per phase iteration: 50 grid points and at most 3
// iterations in a batch make 150 columns.
Matrix GetProjectDataMatrix::GetAlignedTimeDSMat(int iDataSet, int iPhase) const
{
    CheckDataSetNumber(mrProject, iDataSet);
    const auto pDataSet = GetDataSetOrDefault(iDataSet, nullptr);
    ObservationInfoVector obs;
    const NCIntegralVector<int, kMisInt> positions = PhasePositions(mrProject, *pDataSet, iPhase);
    for (int k = 1; k <= positions.Size(); ++k)
        obs.push_back(pDataSet->GetObservationInfoVector()[positions[k]]);
    // The segments are sought in the phase's observations alone, so maxIter counts iterations of
    // this phase; it is 1 when there are no batches.
    const Segments s = FindSegments(mrProject.GetObservations(), obs);
    const auto pAligner = PhaseAligner(mrProject, iDataSet, iPhase);
    return RepeatedGrid(*pAligner->GetTimeMaturityVector(), s.maxIter);
}

// ---- tables -----------------------------------------------------------------------------------------

ColumnIDs GetProjectData::GetAlignedDSColumnIDs(int iDataSet, int iPhase, const IntegerList* pBatches) const
{
    const auto pDataSet = LoadDataSet(mrProject, iDataSet);
    const auto pAligner = ModelUtilities::GetBatchAligner(mrProject, iDataSet, iPhase);
    if (!pAligner || !pAligner->GetTimeMaturityVector())
        throw NCError(ExceptionMessage("The Time/Maturity variable could not be read."));
    const auto [uMaturity, iColumn, strPhase] = ModelUtilities::GetDatasetPhaseInfo(mrProject, iDataSet, iPhase);
    (void)iColumn;
    (void)strPhase;
    ObservationInfoVector obs;
    const NCIntegralVector<int, kMisInt> positions = PhasePositions(mrProject, *pDataSet, iPhase);
    for (int k = 1; k <= positions.Size(); ++k)
        obs.push_back(pDataSet->GetObservationInfoVector()[positions[k]]);
    const auto objects =
        GetAlignedIDs(PhaseOf(obs), mrProject.GetObservations(), *pAligner->GetTimeMaturityVector(), obs, pBatches);
    // The date-time description is looked up only when the maturity's default treatment is 0;
    // under any other treatment the columns get none.
    const DateTimeVariableInfo* pDateTime =
        BatchYVarTreatment::GetDefaultTreatment(uMaturity, pDataSet) == 0 ? DateTimeOf(mrProject, uMaturity) : nullptr;
    return ColumnIDs(objects, mrProject, pAligner->IsIncreasing(), 0, iDataSet, pDateTime);
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedVarDS(int iDataSet, int iPhase, unsigned int uVariable,
                                                             const IntegerList* pBatches) const
{
    const auto pDataSet = LoadDataSet(mrProject, iDataSet);
    // The position in the dataset's variable list serves as the data column, and the search is
    // told not to rely on sorted identifiers.
    const int iColumn = pDataSet->GetVarIDs().Find(uVariable, NCIntegralVector<unsigned int, 0u>::Unsorted);
    if (iColumn < 1)
        throw NCError(ExceptionMessage("VarDS(aligned): Variable could not be found in dataset."));
    Matrix values;
    NCStringVector names;
    if (!mMatrix.GetAlignedVarDSMatrix(iDataSet, iPhase, iColumn, values, &names, pBatches))
        return nullptr;
    const NCIntegralVector<unsigned int, 0u> ids(1, uVariable);
    const std::vector<int>& aliases = pDataSet->GetUsedVarAliases();
    // No rows: a table without rows.
    RowIDs rows(NCStringVector(), mrProject, nullptr, nullptr, nullptr);
    // Every row is the same variable under a different name, so one single-row RowIDs is made per
    // name; the first replaces the empty start value and the others are appended.
    for (int i = 1; i <= names.Size(); ++i) {
        const RowIDs one(ids, RowIDs::VarDS, mrProject, aliases, names[i].c_str(), nullptr);
        if (i == 1)
            rows = one;
        else
            rows.Append(one);
    }
    // The same batch list goes to the columns as went to the values, which keeps the batches named
    // in the column objects in step with the rows.
    return std::make_unique<ProjectData>(rows, GetAlignedDSColumnIDs(iDataSet, iPhase, pBatches), values);
}

// Asks GetAlignedVarDS for the list {-1, 0} when both flags are set, so the average row precedes
// the deviation row. With neither flag the list is empty but not null, and null is what stands for
// all batches.
std::unique_ptr<ProjectData> GetProjectData::GetAlignedVarDSStdDevAndAverage(int iDataSet, int iPhase,
                                                                             unsigned int uVariable, bool bAverage,
                                                                             bool bStdDev) const
{
    const IntegerList list = StatisticList(bAverage, bStdDev);
    return GetAlignedVarDS(iDataSet, iPhase, uVariable, &list);
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedTimeMaturityDS(int iDataSet, int iPhase) const
{
    const Matrix values = mMatrix.GetAlignedTimeDSMat(iDataSet, iPhase);
    const auto pDataSet = LoadDataSet(mrProject, iDataSet);
    const auto [uMaturity, iColumn, strPhase] = ModelUtilities::GetDatasetPhaseInfo(mrProject, iDataSet, iPhase);
    (void)iColumn;
    // One flag for the one row, following the same treatment test that decides on the date-time
    // description in GetAlignedDSColumnIDs.
    const std::vector<bool> decode{BatchYVarTreatment::GetDefaultTreatment(uMaturity, pDataSet) == 0};
    std::string strName = "DS" + std::to_string(iDataSet) + ".Time/Maturity";
    if (!strPhase.empty())
        strName += '(' + strPhase + ")";
    strName += Aligned();
    const NCIntegralVector<unsigned int, 0u> ids(1, uMaturity);
    const RowIDs rows(ids, RowIDs::TimeMaturity, mrProject, {}, strName.c_str(), &decode);
    return std::make_unique<ProjectData>(rows, GetAlignedDSColumnIDs(iDataSet, iPhase, nullptr), values);
}
