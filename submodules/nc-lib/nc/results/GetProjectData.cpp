/*
 * Cuts labelled tables out of a project's datasets, its active prediction set and the data of its
 * models. A request loads its source, turns a batch and phase into a list of observation
 * positions, picks rows by the caller's list, and joins row identifiers, column identifiers and
 * values into a ProjectData. Sources hold observations as rows; the variable tables are turned so
 * that variables are rows, while the observation tables keep the layout. Positions count from 1
 * throughout. Identifiers and values are picked separately from the same list, so both sides must
 * treat null, empty and repeated entries alike.
 */
#include "nc/results/GetProjectData.h"

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/dataset.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/STRVEC.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ProjectionModel.h"
#include "nc/model/WaveletReconstructor.h"
#include "nc/results/ColumnIDs.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/project/Project.h"
#include "nc/results/ProjectData.h"
#include "nc/results/RowIDs.h"
#include "nc/spectral/SpectralModel.h"
#include "nc/spectral/WCSModel.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"

using NCMissing::kMisInt;

namespace
{
[[noreturn]] void ThrowNotLoaded(int iDataSet)
{
    throw NCError(ExceptionMessage("Dataset {1} could not be loaded.") % iDataSet);
}

std::shared_ptr<const NCDataSet> LoadProjectDataSet(const NCProject& project, int iDataSet)
{
    auto pDataSet = project.GetDataSet(iDataSet);
    if (!pDataSet)
        ThrowNotLoaded(iDataSet);
    return pDataSet;
}

std::shared_ptr<const NCDataContainerBase> LoadInfo(const NCProject& project, int iDataSet)
{
    auto pInfo = project.GetDataSetInfo(iDataSet);
    if (!pInfo)
        ThrowNotLoaded(iDataSet);
    return pInfo;
}

// A dataset number is at least 1 and, with bUpperBound, at most the number
// of the project's last dataset.
void CheckNumber(const NCProject& project, int iDataSet, bool bUpperBound)
{
    // The last dataset's number may exceed the count of datasets. With two datasets numbered 1 and
    // 4, n is 2 and the limit is 4, so 3 passes here and is left to the loading step.
    const int n = bUpperBound ? project.GetNumDataSets() : 0;
    if (iDataSet < 1 || (bUpperBound && (n < 1 || iDataSet > project.GetDataSetNumber(n))))
        throw NCError(ExceptionMessage("Illegal index for dataset."));
}

std::string DataSetPattern(int iDataSet)
{
    // Dataset 3 gives "DS3.%s"; the %s stays in the text because the result is handed to RowIDs as
    // a pattern.
    return "DS" + std::to_string(iDataSet) + ".%s";
}

// The identifiers at the listed positions (all without a list).
NCIntegralVector<unsigned int, 0u> Pick(const NCIntegralVector<unsigned int, 0u>& ids,
                                        const GetProjectData::IntegerList* pList, bool bEmptyMeansAll)
{
    // An empty list is ambiguous, so the caller decides: with bEmptyMeansAll it gives every
    // identifier, without it an empty vector. A null list gives every identifier either way.
    if (!pList || (pList->empty() && bEmptyMeansAll))
        return ids;
    NCIntegralVector<unsigned int, 0u> picked(static_cast<int>(pList->size()));
    int k = 0;
    for (int iPos : *pList) {
        // Checked before the read, since the positions come from the caller. Order and repeats are
        // kept: identifiers 10, 20, 30 with the list 3, 1, 3 give 30, 10, 30.
        if (iPos < 1 || iPos > ids.Size())
            throw NCError(ExceptionMessage("Invalid value."));
        picked(++k) = ids[iPos];
    }
    return picked;
}

// The identifiers at the listed positions; without a list (or, with
// bEmptyMeansAll, an empty one) those at 1 .. iCount.
NCIntegralVector<unsigned int, 0u> PickOrFirst(const NCIntegralVector<unsigned int, 0u>& ids,
                                               const GetProjectData::IntegerList* pList, bool bEmptyMeansAll,
                                               int iCount)
{
    // The empty list that stands for all has been sorted out by this test, so an empty list that
    // reaches Pick here means no identifiers, hence the false.
    if (pList && !(pList->empty() && bEmptyMeansAll))
        return Pick(ids, pList, false);
    // Equal counts need no picking. Otherwise the list 1 .. iCount is built: five identifiers with
    // iCount 3 give the first three, while iCount 6 makes Pick throw at position 6.
    if (iCount == ids.Size())
        return ids;
    GetProjectData::IntegerList first;
    for (int k = 1; k <= iCount; ++k)
        first.push_back(k);
    return Pick(ids, &first, false);
}

// The project's active prediction set; NCError without one.
std::shared_ptr<const PredictionDataSource> ActivePredictionSet(const NCProject& project)
{
    std::shared_ptr<const PredictionDataSource> pSet = const_cast<NCProject&>(project).GetPredSet(-1);
    if (!pSet)
        throw NCError(ExceptionMessage("There is no active prediction set."));
    return pSet;
}

// The identifier series a source names its rows with; series 1 where it
// keeps none (a prediction data source made in memory).
std::vector<int> SeriesOrFirst(const std::vector<int>& aliases)
{
    return aliases.empty() ? std::vector<int>{1} : aliases;
}

// The wavelet compression a dataset's rows are rebuilt through: the
// compression of the dataset's spectral filter when the project's default
// asks for rebuilt wavelet variables; null otherwise (rows and items are
// the dataset's own).
std::shared_ptr<const WCSModel> DataSetCompression(const NCProject& project, const GetProjectDataMatrix& matrix,
                                                   int iDataSet)
{
    // The option is tested first, so no filter is looked up when rebuilding is off. Callers take a
    // null result as the sign to use the stored variables unchanged.
    if (!project.GetProjectOptions().mbReconstructWavelets)
        return nullptr;
    const auto pFilter = matrix.GetSpectralModel(iDataSet);
    return pFilter ? pFilter->GetWCSModel() : nullptr;
}

RowIDs MakeRows(const NCIntegralVector<unsigned int, 0u>& ids, RowIDs::Type eType, const NCProject& project,
                const std::vector<int>& aliases, const std::string& strPattern)
{
    // One flag for each identifier, all set, so the vector must have the length of ids.
    const std::vector<bool> decode(static_cast<std::size_t>(ids.Size()), true);
    return RowIDs(ids, eType, project, SeriesOrFirst(aliases), strPattern.c_str(), &decode);
}
} // namespace

GetProjectData::GetProjectData(const NCProject& project, std::shared_ptr<const NCPredictions> pPredictions)
    : mMatrix(project, std::move(pPredictions), false), mrProject(project)
{}

void GetProjectData::CheckDataSetNumber(int iDataSet, bool bUpperBound) const
{
    CheckNumber(mrProject, iDataSet, bUpperBound);
}

// Turns a batch index and a phase into observation positions within the container. Zero means no
// restriction for either one. The result has two distinct empty forms: null when nothing was asked
// for, so all observations stay, and an empty vector when the request matched none. Callers must
// keep the two apart.
std::unique_ptr<NCIntegralVector<int, kMisInt>>
GetProjectData::SelectBatchPhase(const NCProject& project, const NCDataContainerBase& container, int iBatch, int iPhase)
{
    if (iBatch == 0 && iPhase == 0)
        return nullptr;
    std::string strBatch;
    if (iBatch != 0) {
        const auto pBatches = container.GetBatchInfoVector();
        // A batch index is checked before the list of batches is read.
        if (!pBatches || iBatch < 1 || iBatch > static_cast<int>(pBatches->mvecBatches.size()))
            throw NCError(ExceptionMessage("Illegal batch index."));
        // Batch indexes count from 1 and the vector from 0, so batch 2 reads element 1. The name
        // is held in strBatch outside this block because its characters are still needed by the
        // search below.
        strBatch = pBatches->mvecBatches[static_cast<std::size_t>(iBatch - 1)]->GetName();
    }
    // The search goes by batch name, with a null name when just a phase was requested.
    auto pPositions =
        BatchUtilities::FindBatchPhaseIndexes(project.GetObservations(), container.GetObservationInfoVector(),
                                              iBatch != 0 ? strBatch.c_str() : nullptr, iPhase);
    // A null from the search must not go out as null, because callers would read that as no
    // restriction and show every observation instead of none.
    if (!pPositions)
        pPositions = std::make_unique<NCIntegralVector<int, kMisInt>>();
    return pPositions;
}

// Makes the column labels of a variable table. pKept must hold positions in this same source; null
// labels all its observations.
ColumnIDs GetProjectData::ObservationItems(const NCDataContainerBase& source,
                                           const NCIntegralVector<int, kMisInt>* pKept) const
{
    NCIntegralVector<unsigned int, 0u> ids = source.GetObservationInfoVector().ToUniqueIDVector();
    if (pKept) {
        const IntegerList kept(pKept->begin(), pKept->end());
        // The false keeps an empty selection empty, so a batch or phase without observations gives
        // a table without columns.
        ids = Pick(ids, &kept, false);
    }
    return ColumnIDs(ColumnIDs::ObsDS, ids, (source.GetDataType() & NCDataContainerBase::eBatch) != 0, mrProject,
                     SeriesOrFirst(source.GetUsedObsAliases()));
}

// Works from the dataset's info alone, without loading its values. The labels come from the same
// selection and labelling steps as those of GetVarDS, which keeps the two in the same order.
ColumnIDs GetProjectData::GetVarDSColumnIDs(int iDataSet, int iBatch, int iPhase) const
{
    CheckDataSetNumber(iDataSet, true);
    const auto pInfo = LoadInfo(mrProject, iDataSet);
    const auto pKept = SelectBatchPhase(mrProject, *pInfo, iBatch, iPhase);
    return ObservationItems(*pInfo, pKept.get());
}

std::unique_ptr<ProjectData> GetProjectData::GetVarDS(int iDataSet, const IntegerList* pVariables, int iBatch,
                                                      int iPhase) const
{
    CheckDataSetNumber(iDataSet, true);
    const auto pDataSet = LoadProjectDataSet(mrProject, iDataSet);
    const auto pKept = SelectBatchPhase(mrProject, *pDataSet, iBatch, iPhase);
    NCIntegralVector<unsigned int, 0u> rowIDs;
    FillVariableDataSet(pVariables, rowIDs, iDataSet, pDataSet->SizeVariables());
    const auto pInfo = LoadInfo(mrProject, iDataSet);
    // The matrix is requested with phase -1, which leaves its observations uncut, because
    // VariableTable applies pKept itself. If the phase keeps observations 4 and 5 of five, a
    // matrix already cut to two columns would have no column 4 to keep.
    return VariableTable(*pDataSet, rowIDs, pInfo->GetUsedVarAliases(), pKept.get(), DataSetPattern(iDataSet),
                         *mMatrix.GetVarDSMatrix(iDataSet, pVariables, pDataSet, -1));
}

void GetProjectData::FillVariableDataSet(const IntegerList* pList, NCIntegralVector<unsigned int, 0u>& rIDs,
                                         int iDataSet, int iCount) const
{
    // An empty list gives no variables here, in step with FillVariableDataSetMatrix, where just a
    // null list stands for all.
    rIDs = PickOrFirst(LoadInfo(mrProject, iDataSet)->GetVarIDs(), pList, false, iCount);
}

void GetProjectData::FillObservationDataSet(const IntegerList* pList, NCIntegralVector<unsigned int, 0u>& rIDs,
                                            int iDataSet, int iCount) const
{
    // Unlike for variables, an empty list means all observations, as it does in
    // FillObservationDataSetMatrix. Changing one of the two alone would leave row labels and
    // values with different counts.
    rIDs = PickOrFirst(LoadProjectDataSet(mrProject, iDataSet)->GetObservationInfoVector().ToUniqueIDVector(), pList,
                       true, iCount);
}

// Returns values with variables as rows. A positive iPhase keeps the observations of that phase;
// zero or a negative value keeps all of them.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetVarDSMatrix(int iDataSet, const IntegerList* pVariables,
                                                                     std::shared_ptr<const NCDataSet> pDataSet,
                                                                     int iPhase) const
{
    CheckNumber(mrProject, iDataSet, true);
    const auto pSet = GetDataSetOrDefault(iDataSet, std::move(pDataSet));
    NCDataMatrix<float> values = pSet->GetData(false, nullptr);
    if (iPhase > 0) {
        const auto pPhases = pSet->GetPhaseInfoVector();
        // The phase must exist in the dataset before it is searched for, so a number past the last
        // phase is an error, whereas an existing phase without observations is not.
        if (!pPhases || pPhases->empty() || iPhase > static_cast<int>(pPhases->size()))
            throw NCError(ExceptionMessage("Illegal phase number."));
        // No positions found: no observation of the phase.
        auto pRows = BatchUtilities::FindBatchPhaseIndexes(mrProject.GetObservations(),
                                                           pSet->GetObservationInfoVector(), nullptr, iPhase);
        if (!pRows)
            pRows = std::make_unique<NCIntegralVector<int, kMisInt>>();
        // The cut has to come before the matrix is turned: the positions are those of
        // observations, which are rows just until then.
        values.ReduceRows(pRows->begin(), pRows->end());
    }
    return std::make_unique<Matrix>(GetProjectData::FillVariableDataSetMatrix(values, pVariables));
}

// Joins labels and values into one table. The values must arrive with variables as rows, in the
// order of rowIDs, and with one column for each observation of the source, since pKept counts
// positions in the full list.
std::unique_ptr<ProjectData>
GetProjectData::VariableTable(const NCDataContainerBase& source, const NCIntegralVector<unsigned int, 0u>& rowIDs,
                              const std::vector<int>& varAliases, const NCIntegralVector<int, kMisInt>* pKept,
                              const std::string& strPattern, NCDataMatrix<float> values) const
{
    const ColumnIDs columns = ObservationItems(source, pKept);
    const RowIDs rows = MakeRows(rowIDs, RowIDs::VarDS, mrProject, varAliases, strPattern);
    // The parameter is taken by value, so this cut stays within the table being made. It uses the
    // same positions as the column labels, which keeps each label above its own values.
    if (pKept)
        values.ReduceColumns(*pKept);
    return std::make_unique<ProjectData>(rows, columns, values);
}

// Labels the columns of GetObsDS, which are variables. The number is checked from below only; a
// number past the last dataset is left to the loading of the info.
ColumnIDs GetProjectData::GetObsDSColumnIDs(int iDataSet) const
{
    CheckDataSetNumber(iDataSet, false);
    const auto pInfo = LoadInfo(mrProject, iDataSet);
    const bool bBatch = (pInfo->GetDataType() & NCDataContainerBase::eBatch) != 0;
    // This must be the same decision as in GetObsDSMatrix: there the rows are rebuilt through this
    // compression, so the labels have to name the rebuilt variables and take their aliases from
    // the compression too.
    if (const auto pWCS = DataSetCompression(mrProject, mMatrix, iDataSet)) {
        const NCUIntVector ids = pInfo->GetVarIDs();
        const std::unique_ptr<NCUIntVector> pRebuilt(WaveletReconstructor::ReconstructVariableNames(*pWCS, &ids, true));
        return ColumnIDs(ColumnIDs::VarDS, *pRebuilt, bBatch, mrProject, pWCS->GetVarAliases());
    }
    return ColumnIDs(ColumnIDs::VarDS, pInfo->GetVarIDs(), bBatch, mrProject, pInfo->GetUsedVarAliases());
}

// Gives one row for each listed observation, or for every observation when the list is null or
// empty.
std::unique_ptr<ProjectData> GetProjectData::GetObsDS(int iDataSet, const IntegerList* pObservations) const
{
    CheckDataSetNumber(iDataSet, false);
    const auto pDataSet = LoadProjectDataSet(mrProject, iDataSet);
    const ColumnIDs columns = GetObsDSColumnIDs(iDataSet);
    NCIntegralVector<unsigned int, 0u> obsIDs;
    FillObservationDataSet(pObservations, obsIDs, iDataSet, pDataSet->SizeObservations());
    const RowIDs rows =
        MakeRows(obsIDs, RowIDs::ObsDS, mrProject, pDataSet->GetUsedObsAliases(), DataSetPattern(iDataSet));
    return std::make_unique<ProjectData>(rows, columns, *mMatrix.GetObsDSMatrix(iDataSet, pObservations, pDataSet));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetObsDSMatrix(int iDataSet, const IntegerList* pObservations,
                                                                     std::shared_ptr<const NCDataSet> pDataSet) const
{
    CheckNumber(mrProject, iDataSet, false);
    const auto pSet = GetDataSetOrDefault(iDataSet, std::move(pDataSet));
    // Rows are picked before any rebuilding, so that just the requested observations go through
    // the wavelet step below.
    auto pValues = std::make_unique<Matrix>(
        GetProjectData::FillObservationDataSetMatrix(pSet->GetData(false, nullptr), pObservations));
    if (const auto pWCS = DataSetCompression(mrProject, *this, iDataSet); pWCS && pValues->SizeRows() > 0) {
        const NCUIntVector ids = pSet->GetVarIDs();
        // Rebuilt rows can differ in length from the stored ones, so they are collected in a new
        // matrix, appended in order as r grows, and it replaces the old one after the last row.
        auto pRebuilt = std::make_unique<Matrix>();
        for (int r = 1; r <= pValues->SizeRows(); ++r) {
            const NCDataVector<float> row = (*pValues)[r];
            const std::unique_ptr<NCDataVector<float>> pRow(WaveletReconstructor::ReconstructVector(
                *pWCS, WaveletReconstructor::ePlain, &row, &ids, nullptr, nullptr));
            pRebuilt->InsertRow(r, *pRow);
        }
        pValues = std::move(pRebuilt);
    }
    return pValues;
}

std::unique_ptr<ProjectData> GetProjectData::GetVarPS(const IntegerList* pVariables, int iBatch, int iPhase) const
{
    const auto pSet = ActivePredictionSet(mrProject);
    const auto pKept = SelectBatchPhase(mrProject, *pSet, iBatch, iPhase);
    const NCDataMatrix<float> stored = pSet->GetData(false, nullptr);
    NCIntegralVector<unsigned int, 0u> rowIDs;
    // Fills rowIDs as well as the values, so it has to run before VariableTable reads them. The
    // stored values still hold all observations; the batch and phase cut follows in VariableTable.
    NCDataMatrix<float> values = FillVariablePredSetMatrix(&stored, pVariables, rowIDs, pSet);
    return VariableTable(*pSet, rowIDs, pSet->GetUsedVarAliases(), pKept.get(), "PS.%s", std::move(values));
}

// Picks values and identifiers with one list, so row k of the result belongs to rIDs[k]. A null
// list takes all variables and an empty one none. pValues and pSet are dereferenced at once and
// must not be null.
NCDataMatrix<float> GetProjectData::FillVariablePredSetMatrix(const NCDataMatrix<float>* pValues,
                                                              const IntegerList* pList,
                                                              NCIntegralVector<unsigned int, 0u>& rIDs,
                                                              std::shared_ptr<const NCDataContainerBase> pSet) const
{
    NCDataMatrix<float> values = FillVariableDataSetMatrix(*pValues, pList);
    rIDs = Pick(pSet->GetVarIDs(), pList, false);
    return values;
}

// Makes a table from the batch summary that the active prediction set creates for the model. The
// result is null when no summary comes back, so callers must test it; a project without an active
// set throws instead.
std::unique_ptr<ProjectData> GetProjectData::GetBCVarPS(int iModel) const
{
    const auto pSummary = ActivePredictionSet(mrProject)->CreateBatchSummaryPredictionData(iModel, std::set<int>{-1});
    if (!pSummary)
        return nullptr;
    // Series 1 names the rows and items unless the summary keeps its own.
    const auto* pSource = dynamic_cast<const PredictionDataSource*>(pSummary.get());
    const std::vector<int> obsAliases = pSource ? SeriesOrFirst(pSummary->GetUsedObsAliases()) : std::vector<int>{1};
    const std::vector<int> varAliases = pSource ? SeriesOrFirst(pSummary->GetUsedVarAliases()) : std::vector<int>{1};
    const ColumnIDs columns(ColumnIDs::ObsDS, pSummary->GetObservationInfoVector().ToUniqueIDVector(), false, mrProject,
                            obsAliases);
    const RowIDs rows = MakeRows(pSummary->GetVarIDs(), RowIDs::VarDS, mrProject, varAliases, "PS.%s");
    // The null list takes all variables of the summary, matching the row labels, which are made
    // from its full list of identifiers.
    return std::make_unique<ProjectData>(rows, columns,
                                         FillVariableDataSetMatrix(pSummary->GetData(false, nullptr), nullptr));
}

ColumnIDs GetProjectData::GetVarPSColumnIDs(int iBatch, int iPhase) const
{
    const auto pSet = ActivePredictionSet(mrProject);
    const auto pKept = SelectBatchPhase(mrProject, *pSet, iBatch, iPhase);
    return ObservationItems(*pSet, pKept.get());
}

// Narrows the batch and phase selection to observations the model holds, and gives the result as
// positions in the source. As with SelectBatchPhase, null means that all observations stay.
std::unique_ptr<NCIntegralVector<int, kMisInt>> GetProjectData::ModelRows(const NCDataContainerBase& source, int iModel,
                                                                          int iBatch, int iPhase) const
{
    const auto pModel = mMatrix.GetModel(iModel);
    auto pKept = SelectBatchPhase(mrProject, source, iBatch, iPhase);
    // A copy, because it is reduced to the selection next while the source keeps its full list.
    ObservationInfoVector list = source.GetObservationInfoVector();
    if (pKept)
        list.Reduce(pKept->begin(), pKept->end());
    const ObservationInfoVector& held = pModel->GetObservationInfoVector();
    // When the model holds at least as many observations as the list, the selection goes back as
    // it came, null included.
    if (held.Size() >= list.Size())
        return pKept;
    NCIntegralVector<int, kMisInt> positions;
    KeepOnlyObservations(list, held, positions);
    auto pModelRows = std::make_unique<NCIntegralVector<int, kMisInt>>(positions.Size());
    // The positions count within the reduced list and must be led back to the source. With pKept
    // 2, 5, 7 and positions 1, 3 the result is 2, 7. Without a selection the list was the whole
    // source, so the positions already fit.
    for (int k = 1; k <= positions.Size(); ++k)
        (*pModelRows)(k) = pKept ? (*pKept)[positions[k]] : positions[k];
    return pModelRows;
}

std::unique_ptr<ProjectData> GetProjectData::GetModelVarDS(int iModel, const IntegerList* pVariables, int iBatch,
                                                           int iPhase) const
{
    mMatrix.GetModel(iModel);
    const auto pData = mrProject.GetFullModelDataContainer(iModel);
    if (!pData)
        throw NCError(ExceptionMessage("The data of model {1} could not be loaded.") % iModel);
    const auto pKept = ModelRows(*pData, iModel, iBatch, iPhase);
    // A variable position out of range throws here, before any labels are made. The same list goes
    // to Pick below, which keeps the identifiers in the order of these rows.
    NCDataMatrix<float> values = FillVariableDataSetMatrix(pData->GetData(false, nullptr), pVariables);
    // Model 3 gives the row pattern "M3.%s".
    return VariableTable(*pData, Pick(pData->GetVarIDs(), pVariables, false), pData->GetUsedVarAliases(), pKept.get(),
                         'M' + std::to_string(iModel) + ".%s", std::move(values));
}

ColumnIDs GetProjectData::GetModelVarDSColumnID(int iModel, int iBatch, int iPhase) const
{
    const auto pData = mMatrix.GetModel(iModel)->GetModelDataContainer();
    if (!pData)
        throw NCError(ExceptionMessage("The data of model {1} could not be loaded.") % iModel);
    const auto pKept = ModelRows(*pData, iModel, iBatch, iPhase);
    return ObservationItems(*pData, pKept.get());
}

// Turns a matrix of observations by variables into one of variables by observations. With four
// observations, three variables and the list 3, 1, the result is 2 by 4: its first row is column 3
// and its second is column 1.
NCDataMatrix<float> GetProjectData::FillVariableDataSetMatrix(const NCDataMatrix<float>& values,
                                                              const IntegerList* pList)
{
    if (!pList) {
        // Transpose works in place, so it is applied to a copy and the caller's matrix stays as it
        // was.
        NCDataMatrix<float> result(values);
        result.Transpose();
        return result;
    }
    // An empty list gives a matrix without rows, in line with the empty identifier list Pick
    // returns for it.
    NCDataMatrix<float> result(static_cast<int>(pList->size()), values.SizeRows());
    int k = 0;
    for (int iColumn : *pList) {
        if (iColumn < 1 || iColumn > values.SizeColumns())
            throw NCError(ExceptionMessage("Invalid value."));
        result.SetRow(++k, values.GetColumn(iColumn));
    }
    return result;
}

// Observations are rows already, so nothing is turned. Listed rows are copied in list order, and a
// repeated position repeats its row: the list 2, 2 gives row 2 twice.
NCDataMatrix<float> GetProjectData::FillObservationDataSetMatrix(const NCDataMatrix<float>& values,
                                                                 const IntegerList* pList)
{
    if (!pList || pList->empty())
        return values;
    NCDataMatrix<float> result(static_cast<int>(pList->size()), values.SizeColumns());
    int k = 0;
    for (int iRow : *pList) {
        if (iRow < 1 || iRow > values.SizeRows())
            throw NCError(ExceptionMessage("Invalid value."));
        result.SetRow(++k, values[iRow]);
    }
    return result;
}

std::unique_ptr<ProjectData> GetProjectData::GetTcv(int iModel, int iComponent) const
{
    // Hands on to the overload with three arguments, with null for the last.
    return GetTcv(iModel, iComponent, nullptr);
}
