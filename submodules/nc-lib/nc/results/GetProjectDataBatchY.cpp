// The Y block of batch data before and after the batch treatment of the
// maturity: the untreated Y of a batch evolution model and of its prediction
// set, and the treated Y variable of one phase of a batch dataset.
#include <string>

#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/mat/DataMatrix.h"
#include "nc/model/BatchModel.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataDetail.h"
#include "nc/results/GetProjectDataMatrix.h"
#include "nc/project/Project.h"
#include "nc/results/ProjectData.h"
#include "nc/results/RowIDs.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/BatchPreProcessSegment.h"
#include "nc/workset/BatchYVarTreatment.h"
#include "nc/workset/ColumnTerm.h"

using NCMissing::kMisInt;

using GetProjectDataDetail::FormatInts;

namespace
{
// The upper bound is the number of the last dataset, not the count of datasets. With three
// datasets numbered 1, 2 and 5, index 4 passes here, so callers still have to test what they load.
// The test of n comes before GetDataSetNumber(n), which is therefore not called for an empty
// project.
void CheckDataSet(const NCProject& project, int iDataSet)
{
    const int n = project.GetNumDataSets();
    if (iDataSet < 1 || n < 1 || iDataSet > project.GetDataSetNumber(n))
        throw NCError(ExceptionMessage("Illegal index for dataset."));
}

// Turns a missing info object into an error, so callers use the result without a null test.
std::shared_ptr<const NCDataContainerBase> DataSetInfo(const NCProject& project, int iDataSet)
{
    auto pInfo = project.GetDataSetInfo(iDataSet);
    if (!pInfo)
        throw NCError(ExceptionMessage("Dataset {1} could not be loaded.") % iDataSet);
    return pInfo;
}

// The positions of the phase's observations among the list (all without phases).
std::unique_ptr<NCIntegralVector<int, kMisInt>> PhasePositions(const NCProject& project,
                                                               const ObservationInfoVector& rObs, int iPhase)
{
    // A null result becomes an empty vector, so callers can loop over Size() without a null test
    // and get no observations.
    auto p = BatchUtilities::FindBatchPhaseIndexes(project.GetObservations(), rObs, nullptr, iPhase);
    return p ? std::move(p) : std::make_unique<NCIntegralVector<int, kMisInt>>();
}

// An empty alias list becomes the single series 1, so the row and column IDs built from it get at
// least one series.
std::vector<int> SeriesOr1(const std::vector<int>& aliases)
{
    return aliases.empty() ? std::vector<int>{1} : aliases;
}
} // namespace

// ---- untreated Y of batch evolution models ---------------------------------------------------------------

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetYVarUntreatedMatrix(int iModel, const ColumnTerms* pTerms,
                                             std::shared_ptr<const ProjectionModel> pBatchModel) const
{
    // A caller that already holds the model passes it in, as GetYVarUntreated does; otherwise it
    // is looked up here.
    if (!pBatchModel)
        pBatchModel = GetBatchModel(iModel);
    // The cast of a null pointer is null too, so the one test below covers both an absent model
    // and one of another kind.
    const auto* pBatch = dynamic_cast<const NCBatchModel*>(pBatchModel.get());
    if (!pBatch)
        throw NCError(ExceptionMessage("Model {1} is not a batch model.") % iModel);
    const NCDataVector<float> y = pBatch->GetBatchYVarDS();
    const ColumnTerms* pYTerms = pBatchModel->GetYTerms();
    // Without asked terms the model's own Y terms are used, and these pass the comparison below
    // whenever there is exactly one.
    const ColumnTerms* pAsked = pTerms ? pTerms : pYTerms;
    // One row only for the model's one Y term asked alone; any other request
    // gives an empty matrix, which no table of the asked terms can hold.
    if (!pAsked || !pYTerms || pAsked->Size() != 1 || pYTerms->Size() != 1 || !((*pAsked)[1] == (*pYTerms)[1]))
        return std::make_unique<Matrix>();
    // The single row has one column per element of the untreated Y vector.
    auto pRow = std::make_unique<Matrix>(1, y.Size());
    pRow->SetRow(1, y);
    return pRow;
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetYVarUntreatedPSMatrix(int iModel, const ColumnTerms* pTerms,
                                               std::shared_ptr<const NCPredictions> p) const
{
    if (!p)
        p = GetBatchPredictions(iModel, nullptr);
    // The Y terms are needed twice below, as the description of the source columns and as the
    // default selection, so their absence is refused first.
    const ColumnTerms* pYTerms = p->GetYTerms();
    if (!pYTerms)
        throw NCError(ExceptionMessage("Model {1} is not a batch model.") % iModel);
    // The prediction set's Y variables have one column per Y term; the result has one row per
    // asked term, in the layout of a term table.
    return std::make_unique<Matrix>(
        SelectColumnsAndTranspose(GetYPSVariables(*p), *pYTerms, pTerms ? *pTerms : *pYTerms));
}

std::unique_ptr<ProjectData> GetProjectData::GetYVarUntreated(int iModel, const ColumnTerms* pTerms, int iBatch) const
{
    // The model is fetched once and handed on, so the terms and the values come from the same
    // object.
    const auto pModel = mMatrix.GetBatchModel(iModel);
    ColumnIDs columns = GetTColumnIDs(iModel, -1);
    const ColumnTerms* pAsked = pTerms ? pTerms : pModel->GetYTerms();
    std::string strFormat = FormatInts("M%i.YVarDS(%%s)", {iModel});
    // A model without Y terms has no untreated Y to read: the matrix refuses
    // it before the terms are used.
    auto pValues = mMatrix.GetYVarUntreatedMatrix(iModel, pAsked, pModel);
    // Columns, values and name format go in together: dropping the observations of other batches
    // from only one of them would leave the column IDs out of step with the matrix. The value -1
    // keeps every batch.
    if (iBatch != -1)
        KeepSelectedBatch(mrProject, &columns, pValues.get(), iBatch, &strFormat);
    return TermTable(iModel, *pAsked, strFormat, false, columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetYVarUntreatedPS(int iModel, const ColumnTerms* pTerms, int iBatch) const
{
    const auto pPredictions = mMatrix.GetBatchPredictions(iModel, nullptr);
    ColumnIDs columns = GetTPSColumnIDs(iModel, -1);
    // The matrix refuses predictions without Y terms before they are read.
    auto pValues = mMatrix.GetYVarUntreatedPSMatrix(iModel, pTerms, pPredictions);
    // This is the same default as in the matrix step, so the row names match the rows of the
    // values.
    const ColumnTerms& terms = pTerms ? *pTerms : *pPredictions->GetYTerms();
    std::string strFormat = FormatInts("M%i.YVarDSPS(%%s)", {iModel});
    if (iBatch != -1)
        KeepSelectedBatch(mrProject, &columns, pValues.get(), iBatch, &strFormat);
    return TermTable(iModel, terms, strFormat, true, columns, *pValues);
}

// ---- treated Y of a dataset phase ----------------------------------------------------------------------

NCDataVector<float> GetProjectDataMatrix::GetYVarTreated(int iDataSet, int iPhase, ObservationInfoVector& rObs) const
{
    // The index is checked before the load, so a number out of range and a dataset that fails to
    // load give different messages.
    CheckDataSet(mrProject, iDataSet);
    const auto pDataSet = mrProject.GetDataSet(iDataSet);
    if (!pDataSet)
        throw NCError(ExceptionMessage("Dataset {1} could not be loaded.") % iDataSet);
    // This is the full observation list at first; it is replaced by the phase's observations
    // below.
    rObs = pDataSet->GetObservationInfoVector();
    const auto [uVariable, iColumn, strPhase] = ModelUtilities::GetDatasetPhaseInfo(mrProject, iDataSet, iPhase);
    (void)strPhase;
    const auto pPositions = PhasePositions(mrProject, rObs, iPhase);
    // The rows and the column are checked where they are read: data that do
    // not hold them are an internal error.
    const Matrix values = pDataSet->GetData(false, nullptr);
    // Entry k of this list and row k of y belong to the same observation. For positions 4, 5 and
    // 9, row 3 of y takes its value from data row 9 and the third entry is observation 9.
    ObservationInfoVector kept;
    Matrix y(pPositions->Size(), 1);
    for (int k = 1; k <= pPositions->Size(); ++k) {
        const int i = (*pPositions)[k];
        kept.push_back(rObs[i]);
        y(k, 1, values[i][iColumn]);
    }
    // The list has to be narrowed before the treatment, which receives it together with y and
    // needs one observation per row. The caller labels the values with the list as it stands after
    // the call.
    rObs = kept;
    // The default treatment is looked up by the phase's Y variable and the dataset;
    // GetYVarTreatedDS repeats this lookup to name it.
    BatchYVarTreatment treatment(BatchYVarTreatment::GetDefaultTreatment(uVariable, pDataSet));
    BatchPreProcessSegment::PreProcess(mrProject, treatment, y, &rObs, nullptr, -1, false, nullptr);
    return y.GetColumn(1);
}

ColumnIDs GetProjectData::GetYVarTreatedDSColumnIDs(int iDataSet, int iPhase) const
{
    CheckDataSet(mrProject, iDataSet);
    const auto pInfo = DataSetInfo(mrProject, iDataSet);
    // Only an NCDataSetInfo can supply phases. Any other container, or a null phase list, counts
    // as having none.
    const auto pSummary = std::dynamic_pointer_cast<const NCDataSetInfo>(pInfo);
    const auto pPhases = pSummary ? pSummary->GetPhaseInfoVector() : nullptr;
    const int nPhases = pPhases ? static_cast<int>(pPhases->size()) : 0;
    // With phases the index runs from 1 to their number; without phases only 0 is accepted. For
    // three phases 0 and 4 are refused, and for none 1 is refused.
    if (nPhases > 0 ? (iPhase < 1 || iPhase > nPhases) : iPhase != 0)
        throw NCError(ExceptionMessage("Illegal index for phase."));
    const ObservationInfoVector& all = pInfo->GetObservationInfoVector();
    const auto pPositions = PhasePositions(mrProject, all, iPhase);
    // The IDs follow the order of the phase positions, found by the same helper as in
    // GetYVarTreated. Only the info object is read here, not the data values.
    NCIntegralVector<unsigned int, 0u> ids(pPositions->Size());
    for (int k = 1; k <= pPositions->Size(); ++k) {
        ids(k) = all[(*pPositions)[k]]->GetUniqueID();
    }
    // The data type is a set of flags, so the batch bit is masked out and turned into a bool.
    return ColumnIDs(ColumnIDs::ObsDS, ids, (pInfo->GetDataType() & NCDataContainerBase::eBatch) != 0, mrProject,
                     SeriesOr1(pInfo->GetUsedObsAliases()));
}

std::unique_ptr<ProjectData> GetProjectData::GetYVarTreatedDS(int iDataSet, int iPhase) const
{
    CheckDataSet(mrProject, iDataSet);
    const auto pInfo = DataSetInfo(mrProject, iDataSet);
    if ((pInfo->GetDataType() & NCDataContainerBase::eBatch) == 0)
        throw NCError(ExceptionMessage("Dataset {1} is not a batch evolution dataset") % iDataSet);
    ObservationInfoVector obs;
    // This call fills obs, so it has to run before the column IDs are built from that list.
    const NCDataVector<float> y = mMatrix.GetYVarTreated(iDataSet, iPhase, obs);
    // The variable and the phase name are looked up again because GetYVarTreated returns only
    // values and observations.
    const auto [uVariable, iColumn, strPhase] = ModelUtilities::GetDatasetPhaseInfo(mrProject, iDataSet, iPhase);
    (void)iColumn;
    const int iBits = BatchYVarTreatment::GetDefaultTreatment(uVariable, mrProject.GetDataSet(iDataSet));
    const ColumnIDs columns(ColumnIDs::ObsDS, obs.ToUniqueIDVector(),
                            (pInfo->GetDataType() & NCDataContainerBase::eBatch) != 0, mrProject,
                            SeriesOr1(pInfo->GetUsedObsAliases()));
    // Names enter literally: the format holds only the placeholder.
    std::string strFormat = "DS" + std::to_string(iDataSet) + ".%s";
    // The suffix is collected apart from the format so that only its own percent signs are
    // doubled. For dataset 2 and a phase "Growth" without treatment the name format becomes
    // "DS2.%s(Growth)".
    std::string strSuffix;
    if (!strPhase.empty())
        strSuffix += '(' + strPhase + ")";
    if (iBits != 0)
        strSuffix += " (" + BatchYVarTreatment::ToString(iBits) + ")";
    // Each percent sign is doubled so that formatting prints it as text: "(50%)" becomes "(50%%)".
    // The search resumes two characters on, past both signs; one character on, it would find the
    // inserted sign again and never end.
    for (std::size_t pos = strSuffix.find('%'); pos != std::string::npos; pos = strSuffix.find('%', pos + 2))
        strSuffix.insert(pos, 1, '%');
    strFormat += strSuffix;
    const std::vector<bool> decode{false};
    const RowIDs rows(NCIntegralVector<unsigned int, 0u>{uVariable}, RowIDs::VarDS, mrProject,
                      SeriesOr1(pInfo->GetUsedVarAliases()), strFormat.c_str(), &decode);
    // A phase without observations gives a table of one row and no columns, and the row is not
    // set.
    NCDataMatrix<float> values(1, y.Size());
    if (y.Size() > 0)
        values.SetRow(1, y);
    return std::make_unique<ProjectData>(rows, columns, values);
}
