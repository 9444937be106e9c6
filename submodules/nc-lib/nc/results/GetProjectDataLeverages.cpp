// Leverages and observation risks, correlation-scaled scores, date-time
// vectors of models, datasets and prediction sets, and cross-validation
// groups of models.
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/DateTimeVariableInfo.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/Variables.h"
#include "nc/dataset/dataset.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/STRVEC.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataDetail.h"
#include "nc/project/Project.h"
#include "nc/results/ProjectData.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/results/RowIDs.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"

using NCMissing::kMisInt;

using GetProjectDataDetail::FormatInts;

namespace
{
using NCMissing::kMis;

// Builds a matrix with one row per component by calling row once for each entry of comps, in list
// order. The caller's labels have to follow the same list. An empty list gives a matrix of 0 rows
// and N columns.
std::unique_ptr<NCDataMatrix<float>> RowsOf(const std::list<int>& comps, int N,
                                            const std::function<NCDataVector<float>(int)>& row)
{
    // N may be 0 when the length of the rows is not known in advance; the first inserted row then
    // sets the width.
    auto p = std::make_unique<NCDataMatrix<float>>(0, N);
    p->ReserveRows(static_cast<int>(comps.size()));
    for (int a : comps)
        p->InsertRow(p->SizeRows() + 1, row(a));
    return p;
}

// Row 1 of a matrix as a new one-row matrix.
std::unique_ptr<NCDataMatrix<float>> FirstRow(const NCDataMatrix<float>& m)
{
    // Keeps the width even when m has no rows. Without the test below, m[1] would be read from an
    // empty matrix.
    auto p = std::make_unique<NCDataMatrix<float>>(0, m.SizeColumns());
    if (m.SizeRows() > 0)
        p->InsertRow(1, m[1]);
    return p;
}

// The value of the time variable uTime of each observation of obs, from the
// container's data without local centring, into values (one per
// observation); NCError szMissing when the container does not hold the
// variable or one of the observations. Values are copied as stored.
void FillTimeValues(NCDataVector<float>& values, const NCFullDataContainerBase* pContainer, unsigned int uTime,
                    const ObservationInfoVector& obs, const char* szMissing)
{
    // Columns count from 1, so 0 can stand for "not found". A null container leaves k at 0 as well
    // and ends in the same error as a container without the variable.
    int k = 0;
    if (pContainer) {
        const auto ids = pContainer->GetVarIDs();
        // The condition on k ends the search at the first matching column.
        for (int j = 1; j <= ids.Size() && k == 0; ++j)
            if (ids[j] == uTime)
                k = j;
    }
    // This throw also protects the code below, which uses pContainer without another null test.
    if (k == 0)
        throw NCError(ExceptionMessage(szMissing));
    const ObservationInfoVector& rows = pContainer->GetObservationInfoVector();
    // Observations are matched by unique ID and not by place, since obs may be a selection of the
    // container's rows or have another order. The map avoids a search through all rows for each
    // observation. emplace keeps the first entry, so with the IDs 7, 9, 7 the ID 7 leads to row 1.
    std::unordered_map<unsigned int, int> rowOf;
    for (int r = 1; r <= rows.Size(); ++r)
        rowOf.emplace(rows[r]->GetUniqueID(), r);
    // The matrix is fetched once, ahead of the loop, and not per observation.
    const NCDataMatrix<float> data = pContainer->GetData(false, nullptr);
    // values is written by the index of obs, so both must have the same length before the loop
    // starts.
    if (values.Size() != obs.Size())
        throw NCError(ExceptionMessage(szMissing));
    for (int i = 1; i <= obs.Size(); ++i) {
        const auto it = rowOf.find(obs[i]->GetUniqueID());
        // The row found by ID and the column found by variable are tested against the matrix
        // itself, as they were taken from the container's lists and not from the data. When this
        // throws, values may be partly filled, so a caller must not use it after the error.
        if (it == rowOf.end() || it->second > data.SizeRows() || k > data.SizeColumns())
            throw NCError(ExceptionMessage(szMissing));
        values(i, data[it->second][k]);
    }
}

// The one row of a date-time table: the time variable, named through the
// aliases, its values decoded as dates and times.
RowIDs TimeRow(const DateTimeVariableInfo& time, const NCProject& project, const std::vector<int>& aliases)
{
    // The identifier constructor takes lists, so the single variable becomes a list of one, with
    // one decode flag to match. The pattern "%s" makes the row's name the variable's name and
    // nothing else.
    NCIntegralVector<unsigned int, 0u> ids(1);
    ids(1) = time.GetUniqueID();
    const std::vector<bool> decode{true};
    return RowIDs(ids, RowIDs::VarDS, project, aliases, "%s", &decode);
}

// A date-time table: the time variable's row over the columns.
std::unique_ptr<ProjectData> TimeTable(const DateTimeVariableInfo& time, const NCProject& project,
                                       const std::vector<int>& aliases, const ColumnIDs& columns,
                                       const NCDataVector<float>& times)
{
    // The matrix starts empty and gets its width from times. That length must equal the number of
    // columns, which the callers ensure by taking both from the same model, dataset or
    // predictions.
    NCDataMatrix<float> values(0, 0);
    values.InsertRow(1, times);
    return std::make_unique<ProjectData>(TimeRow(time, project, aliases), columns, values);
}

// One row of values named by a single text.
std::unique_ptr<ProjectData> OneNamedRow(const std::string& strName, const NCProject& project, const ColumnIDs& columns,
                                         const NCDataMatrix<float>& values)
{
    // The name is final text and no pattern, so it must already contain its numbers when it
    // arrives here.
    const RowIDs rows(NCStringVector(std::vector<std::string>{strName}), project, nullptr, nullptr, nullptr);
    return std::make_unique<ProjectData>(rows, columns, values);
}
} // namespace

// ---- matrix layer ---------------------------------------------------------------------------------------

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetOLevXMatrix(int iModel, const IntegerList* pComps,
                                                                     std::shared_ptr<const ProjectionModel> p) const
{
    // The model goes into the projection slot, which is enough for the X side. GetOLevYMatrix
    // below uses the predictive slot, because leverages in Y need a model with responses.
    return GetObservationMatrix(ResultCatalogue::Observation::OLevX, iModel, pComps, {std::move(p), {}, {}}, {});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetOLevYMatrix(int iModel, const IntegerList* pComps,
                                                                     std::shared_ptr<const PredictiveModel> p) const
{
    return GetObservationMatrix(ResultCatalogue::Observation::OLevY, iModel, pComps, {{}, std::move(p), {}}, {});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetORiskPooledMatrix(int iModel, const IntegerList* pComps,
                                           std::shared_ptr<const PredictiveModel> p) const
{
    // The pooled risk belongs to no single response, so the term is null; GetORiskMatrix passes
    // one and thereby gets the values of that response.
    return GetObservationStatisticMatrix(ResultCatalogue::ObservationStatistic::ORiskPooled, iModel, pComps, nullptr,
                                         nullptr, {{}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetORiskMatrix(int iModel, const ColumnTerm& term,
                                                                     const IntegerList* pComps,
                                                                     std::shared_ptr<const PredictiveModel> p) const
{
    return GetObservationStatisticMatrix(ResultCatalogue::ObservationStatistic::ORisk, iModel, pComps, &term, nullptr,
                                         {{}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetTCorrMatrixExt(int iModel, const IntegerList& comps,
                                                                        const std::vector<bool>& flags,
                                                                        std::shared_ptr<const ProjectionModel> p) const
{
    // comps and flags are passed by address and used only during the call, so the caller's objects
    // need not live longer than that.
    return GetObservationStatisticMatrix(ResultCatalogue::ObservationStatistic::TCorr, iModel, &comps, nullptr, &flags,
                                         {std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetToCorrMatrix(int iModel, const IntegerList& comps,
                                                                      const std::vector<bool>& flags,
                                                                      std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetObservationStatisticMatrix(ResultCatalogue::ObservationStatistic::ToCorr, iModel, &comps, nullptr, &flags,
                                         {{}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetObservationStatisticMatrix(
    ResultCatalogue::ObservationStatistic e, int iModel, const IntegerList* pComps, const ColumnTerm* pTerm,
    const std::vector<bool>* pFlags, const ResultCatalogue::Model& given) const
{
    // Works in one of two ways, set by the catalogue row. A joint statistic turns all given
    // components into a single row; the others give one row per component, for one response where
    // the statistic requires it.
    const ResultCatalogue::ObservationStatisticRow& row = ResultCatalogue::Row(e);
    const ResultCatalogue::Model model = GetCatalogueModel(row.eFamily, iModel, given);
    // The number of components is needed for the range checks and also for the text of the error
    // below.
    const int A = ResultCatalogue::CountOf(model, ResultCatalogue::Count::Components);
    if (row.eReduction == ResultCatalogue::Reduction::Joint) {
        // A joint statistic has no default selection, so a missing or empty list is an error and
        // is reported as component 0. For model 3 with 4 components the text says that component 0
        // is out of range and that model 3 has 4 components. The later call of CheckedComponents
        // is made only for its check; its result is not used.
        if (!pComps || pComps->empty())
            throw NCError(ExceptionMessage("Component out of range ({1}).\nModel {2} has {3} components.") % 0 %
                          iModel % A);
        // Models outside the O2PLS family index their scores by the components.
        if (!dynamic_cast<const NCO2PLSModel*>(ResultCatalogue::ProjectionOf(model).get()))
            ResultCatalogue::CheckedComponents(pComps, iModel, A);
        // Missing flags become an empty vector, so getJoint receives a valid reference in either
        // case. Only the first row of its result is the statistic wanted here.
        return FirstRow(row.getJoint(model, *pComps, pFlags ? *pFlags : std::vector<bool>()));
    }
    // Stays 0 for statistics that do not depend on a response; row.get receives it either way.
    int y = 0;
    // The error text doubles as the mark of a statistic per response: a row has one exactly when
    // it needs a Y term. Such a row must belong to a family that fills pPredictive, which is
    // dereferenced next.
    if (row.szNotYTerm) {
        // The response must be one of the model's: its column is read by position.
        const PredictiveModel& rModel = *model.pPredictive;
        // A null term and a model without Y terms both give -1, so the single test y < 1 covers
        // them together with a term that Find does not locate.
        y = pTerm && rModel.GetYTerms() ? rModel.GetYTerms()->Find(*pTerm) : -1;
        // The name in the message is empty when no term was given, because a null pTerm must not
        // be dereferenced for it.
        if (y < 1)
            throw NCError(ExceptionMessage(row.szNotYTerm) %
                          (pTerm ? pTerm->GetPrimaryName(&mrProject.GetVariables()) : std::string()) % iModel);
    }
    const std::list<int> comps = ResultCatalogue::CheckedComponents(pComps, iModel, A);
    // The lambda captures model, row and y by reference. That works because RowsOf calls it before
    // returning and does not keep it. The width is passed as 0 and comes from the first row.
    return RowsOf(comps, 0, [&](int a) { return row.get(model, a, y); });
}

// Gives one time value per observation of the model. A project without a default time variable
// yields a vector full of missing values, whereas a variable that exists but cannot be read for
// all observations is an error.
NCDataVector<float> GetProjectDataMatrix::GetDateTimeVector(int iModel, std::shared_ptr<const ProjectionModel> p) const
{
    p = GetProjectionModelOrDefault(iModel, std::move(p));
    // The vector gets its full length before the time variable is looked up, so that the early
    // return also fits the model's observations.
    NCDataVector<float> values(p->SizeObservations(), kMis);
    const DateTimeVariableInfo* pTime = mrProject.GetVariables().GetDefaultTimeVariable();
    if (!pTime)
        return values;
    // The container is chosen by the number of the model in use and not by iModel, so a model
    // handed in by the caller brings its own data. A null container is dealt with in
    // FillTimeValues.
    const auto pContainer = mrProject.GetFullModelDataContainer(p->GetModelNumber());
    FillTimeValues(values, pContainer.get(), pTime->GetUniqueID(), p->GetObservationInfoVector(),
                   "Date Time Vector is not available.");
    return values;
}

NCDataVector<float> GetProjectDataMatrix::GetDateTimePSVector(int iModel, std::shared_ptr<const NCPredictions> p) const
{
    p = GetPredictionsOrDefault(iModel, std::move(p));
    const ObservationInfoVector& obs = p->GetObservationInfoVector();
    // The length comes from the observations of the predictions and not from the prediction set,
    // which may hold more of them.
    NCDataVector<float> values(obs.Size(), kMis);
    const DateTimeVariableInfo* pTime = mrProject.GetVariables().GetDefaultTimeVariable();
    if (!pTime)
        return values;
    // The values are those of the project's active prediction set, also for
    // predictions of other observations (each of them must be in that set).
    const auto pSet = const_cast<NCProject&>(mrProject).GetPredSet(0);
    // If there is no prediction set, the null pointer leads to the given error message, but only
    // when the project has a time variable; without one the method has already returned missing
    // values.
    FillTimeValues(values, pSet.get(), pTime->GetUniqueID(), obs, "Date Time PS Vector is not available.");
    return values;
}

// Turns the stored group numbers, which count from 0, into numbers from 1 for display: group 0
// becomes 1 and group 6 becomes 7. Observations without a group stay missing.
NCDataVector<float> GetProjectDataMatrix::GetCVGroupsVector(int iModel) const
{
    // GetCVGroupsVector of the project reports the number of groups through this argument; only
    // the group of each observation is used here.
    int nGroups = 0;
    const NCIntegralVector<int, kMisInt> groups = mrProject.GetCVGroupsVector(iModel, nGroups, false);
    NCDataVector<float> values(groups.Size(), kMis);
    // The test must come before the addition, as kMisInt + 1 would no longer be recognised as
    // missing.
    for (int i = 1; i <= groups.Size(); ++i)
        if (groups[i] != kMisInt)
            values(i, static_cast<float>(groups[i] + 1));
    return values;
}

// ---- table layer ----------------------------------------------------------------------------------------

std::unique_ptr<ProjectData> GetProjectData::GetOLevX(int iModel, const IntegerList* pComps) const
{
    // Goes through the general observation path and not through GetOLevXMatrix; the two meet in
    // the catalogue entry OLevX, so a change there affects both.
    return GetObservationQuantity(ResultCatalogue::Observation::OLevX, iModel, pComps, -1);
}

std::unique_ptr<ProjectData> GetProjectData::GetOLevY(int iModel, const IntegerList* pComps) const
{
    return GetObservationQuantity(ResultCatalogue::Observation::OLevY, iModel, pComps, -1);
}

std::unique_ptr<ProjectData> GetProjectData::GetORiskPooled(int iModel, const IntegerList* pComps) const
{
    return GetObservationStatisticQuantity(ResultCatalogue::ObservationStatistic::ORiskPooled, iModel, pComps, nullptr,
                                           nullptr);
}

std::unique_ptr<ProjectData> GetProjectData::GetORisk(int iModel, const ColumnTerm& term,
                                                      const IntegerList* pComps) const
{
    // The address of term is only used during the call. The method behind it dereferences the term
    // for the row names, so this statistic cannot be requested without one.
    return GetObservationStatisticQuantity(ResultCatalogue::ObservationStatistic::ORisk, iModel, pComps, &term,
                                           nullptr);
}

std::unique_ptr<ProjectData> GetProjectData::GetTCorrExt(int iModel, const IntegerList& comps,
                                                         const std::vector<bool>& flags) const
{
    return GetObservationStatisticQuantity(ResultCatalogue::ObservationStatistic::TCorr, iModel, &comps, nullptr,
                                           &flags);
}

std::unique_ptr<ProjectData> GetProjectData::GetToCorr(int iModel, const IntegerList& comps,
                                                       const std::vector<bool>& flags) const
{
    return GetObservationStatisticQuantity(ResultCatalogue::ObservationStatistic::ToCorr, iModel, &comps, nullptr,
                                           &flags);
}

// Builds the table for both kinds of statistic. The values are always computed before the labels
// are made, since the matrix method is what rejects a missing component list or an unknown
// response.
std::unique_ptr<ProjectData> GetProjectData::GetObservationStatisticQuantity(ResultCatalogue::ObservationStatistic e,
                                                                             int iModel, const IntegerList* pComps,
                                                                             const ColumnTerm* pTerm,
                                                                             const std::vector<bool>* pFlags) const
{
    const ResultCatalogue::ObservationStatisticRow& row = ResultCatalogue::Row(e);
    // Resolved once and given to the matrix call, so that the component count used for the labels
    // and the values belong to the same model.
    const ResultCatalogue::Model model = mMatrix.GetCatalogueModel(row.eFamily, iModel, {});
    if (row.eReduction == ResultCatalogue::Reduction::Joint) {
        const ColumnIDs columns = GetTColumnIDs(iModel, -1);
        const auto pValues = mMatrix.GetObservationStatisticMatrix(e, iModel, pComps, pTerm, pFlags, model);
        // front() may be called here because the matrix method has already thrown for a null or
        // empty list. The label names only the first component: the components 2 and 3 of model 1
        // give a label with 1 and 2.
        return OneNamedRow(FormatInts(row.szLabel, {iModel, pComps->front()}), mrProject, columns, *pValues);
    }
    // The list is settled here so that the rows and their labels come from the same components in
    // the same order. The matrix method receives this list and not the caller's pointer.
    const std::list<int> comps = ResultCatalogue::CheckedComponents(
        pComps, iModel, ResultCatalogue::CountOf(model, ResultCatalogue::Count::Components));
    ColumnIDs columns = GetTColumnIDs(iModel, -1);
    const auto pValues = mMatrix.GetObservationStatisticMatrix(e, iModel, &comps, pTerm, pFlags, model);
    // Statistics without a response need only model and component in their labels, which the
    // common score table provides. The remaining code handles rows named after a Y term.
    if (!row.szNotYTerm)
        return ScoreTable(&comps, static_cast<int>(comps.size()), row.szLabel, iModel, -1, std::move(columns), *pValues,
                          -1);
    // One pattern per row; the term's name fills "%s" when names are read.
    std::vector<std::string> formats;
    for (int a : comps)
        formats.push_back(FormatInts(row.szLabel, {iModel, a}));
    // The aliases decide which of a variable's names is shown. Without a container the list is
    // empty and the table is still built.
    const auto pContainer = mrProject.GetModelDataContainer(iModel);
    const std::vector<int> aliases = pContainer ? pContainer->GetUsedVarAliases() : std::vector<int>();
    // pTerm can be dereferenced because a null term has already thrown in the matrix call: it
    // gives y = -1 there.
    const RowIDs rows(*pTerm, NCStringVector(formats), mrProject, aliases, false);
    return std::make_unique<ProjectData>(rows, columns, *pValues);
}

// Returns null when the project has no default time variable, so callers have to test the result.
// The vector method treats the same case differently, with missing values.
std::unique_ptr<ProjectData> GetProjectData::GetDateTimeVariable(int iModel) const
{
    const DateTimeVariableInfo* pTime = mrProject.GetVariables().GetDefaultTimeVariable();
    if (!pTime)
        return nullptr;
    const NCDataVector<float> times = mMatrix.GetDateTimeVector(iModel, nullptr);
    // Only the aliases come from this container. The time values were read from the full one,
    // which GetDateTimeVector obtains separately.
    const auto pContainer = mrProject.GetModelDataContainer(iModel);
    const std::vector<int> aliases = pContainer ? pContainer->GetUsedVarAliases() : std::vector<int>();
    return TimeTable(*pTime, mrProject, aliases, GetTColumnIDs(iModel, -1), times);
}

// The time variable is looked up first, so without one the result is null and the dataset number
// is not even checked.
std::unique_ptr<ProjectData> GetProjectData::GetDateTimeDSVariable(int iDataSet) const
{
    const DateTimeVariableInfo* pTime = mrProject.GetVariables().GetDefaultTimeVariable();
    if (!pTime)
        return nullptr;
    CheckDataSetNumber(iDataSet, true);
    const auto pDataSet = mMatrix.GetDataSetOrDefault(iDataSet, nullptr);
    // The dataset delivers its time values directly, so there is no matching by observation ID as
    // for models and predictions.
    const NCDataVector<float> times = pDataSet->GetDateTimeVector();
    return TimeTable(*pTime, mrProject, pDataSet->GetUsedVarAliases(), GetVarDSColumnIDs(iDataSet, 0, 0), times);
}

std::unique_ptr<ProjectData> GetProjectData::GetDateTimePSVariable(int iModel) const
{
    const DateTimeVariableInfo* pTime = mrProject.GetVariables().GetDefaultTimeVariable();
    if (!pTime)
        return nullptr;
    const NCDataVector<float> times = mMatrix.GetDateTimePSVector(iModel, nullptr);
    // GetPredSet is called through a const_cast because mrProject is a const reference here. It
    // has to be the same set that GetDateTimePSVector reads, or the aliases would belong to other
    // data than the values.
    const auto pSet = const_cast<NCProject&>(mrProject).GetPredSet(0);
    const std::vector<int> aliases = pSet ? pSet->GetUsedVarAliases() : std::vector<int>();
    // The columns are the observations predicted by iModel, the same ones that the vector was
    // filled for.
    return TimeTable(*pTime, mrProject, aliases, GetTPSColumnIDs(iModel, -1), times);
}

std::unique_ptr<ProjectData> GetProjectData::GetCVGroups(int iModel) const
{
    NCDataMatrix<float> values(0, 0);
    // The vector becomes the only row, with one column per observation; its length has to agree
    // with the score columns of the model.
    values.InsertRow(1, mMatrix.GetCVGroupsVector(iModel));
    // The name is put together directly and not from a catalogue label, so it is the same in every
    // language: model 3 gives "M3.CVGroups".
    return OneNamedRow('M' + std::to_string(iModel) + ".CVGroups", mrProject, GetTColumnIDs(iModel, -1), values);
}
