// The framework of the table layer: row naming, the restriction to one
// batch, the observation columns of models and prediction sets, and the
// assembly of score-like and term tables.
#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/Observations.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/STRVEC.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/predict/NCPredsetInfo.h"
#include "nc/results/GetProjectDataDetail.h"
#include "nc/project/Project.h"
#include "nc/results/ProjectData.h"
#include "nc/results/RowIDs.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "utl/Locales.h"

using NCMissing::kMisInt;

// Fills "%i" and "%d" from the numbers in order and turns "%%" into "%". "M%i.q[%i]" with {2, 3}
// gives "M2.q[3]". Numbers left over are dropped without an error.
std::string GetProjectDataDetail::FormatInts(const std::string& strFormat, std::initializer_list<int> numbers)
{
    std::string out;
    out.reserve(strFormat.size() + 16);
    auto next = numbers.begin();
    for (std::size_t i = 0; i < strFormat.size(); ++i) {
        const char c = strFormat[i];
        // A "%" at the very end has no partner to inspect, so it is copied like an ordinary
        // character.
        if (c != '%' || i + 1 == strFormat.size()) {
            out += c;
            continue;
        }
        const char d = strFormat[i + 1];
        // This undoes the doubling of EscapePercent, so escaped text comes out as it was written.
        if (d == '%') {
            out += '%';
            ++i;
        } else if ((d == 'i' || d == 'd') && next != numbers.end()) {
            // Each placeholder uses up one number, and the extra step of i skips the letter.
            out += std::to_string(*next++);
            ++i;
        } else {
            // Reached for other letters and when the numbers have run out. Only the "%" is copied
            // and the next character takes its normal turn, which is how "%s" survives for the
            // term names.
            out += c;
        }
    }
    return out;
}

// Protects free text that becomes part of a format: "50%" turns into "50%%", and FormatInts makes
// it "50%" again.
std::string GetProjectDataDetail::EscapePercent(const std::string& strText)
{
    std::string out;
    out.reserve(strText.size());
    for (const char c : strText) {
        out += c;
        if (c == '%')
            out += '%';
    }
    return out;
}

// Cuts columns, matrix and row format down to one batch. The checks come before the first change,
// so a refused batch leaves the arguments as they were. pMatrix and pFormat may be null, pColumns
// may not.
void KeepSelectedBatch(const NCProject& project, ColumnIDs* pColumns, NCDataMatrix<float>* pMatrix, int iBatch,
                       std::string* pFormat)
{
    DV_PRECONDITION(pColumns != nullptr);
    const NCObservations& observations = project.GetObservations();
    if (observations.GetRawBatchID() <= 0)
        throw NCError(ExceptionMessage("The project has no batches; no batch can be selected."));
    const auto pIDs = pColumns->GetColumnIDs();
    if (!pIDs)
        throw NCError(ExceptionMessage("Batch {1} can not be selected: the result has no observations.") % iBatch);
    // The infos are read in column order, so an index into them doubles as a column position
    // below.
    const ObservationInfoVector infos = observations.GetInfoVector(*pIDs);

    // The runs of equal batch names in column order; a batch is one run.
    std::vector<int> beginnings;
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (int i = 1; i <= infos.Size(); ++i) {
        std::string strName = observations.GetBatchName(*infos[i]);
        // Still inside the current run, so nothing is recorded.
        if (!names.empty() && names.back() == strName)
            continue;
        // The name was met before but is not the previous one, so its run was interrupted: A, A,
        // B, A throws at the fourth column. The scan covers every column, so one split batch
        // blocks the selection of the others too.
        if (!seen.insert(strName).second)
            throw NCError(ExceptionMessage("The observations of batch {1} are not contiguous; the batch can not be "
                                           "selected.") %
                          strName);
        beginnings.push_back(i);
        names.push_back(std::move(strName));
    }
    const int n = static_cast<int>(beginnings.size());
    // iBatch is the 1-based position of the batch in column order, not its name or identifier. A
    // result without observations has n = 0, so any number is refused.
    if (iBatch < 1 || iBatch > n)
        throw NCError(ExceptionMessage("Batch {1} does not exist; the result holds {2} batches.") % iBatch % n);

    // For columns A, A, B, B, B, C the beginnings are 1, 3 and 6. Batch 2 then spans 3 to 5, and
    // batch 3, having no successor, ends at the last column, 6.
    const int first = beginnings[static_cast<std::size_t>(iBatch - 1)];
    const int last = iBatch == n ? infos.Size() : beginnings[static_cast<std::size_t>(iBatch)] - 1;
    NCIntegralVector<int, kMisInt> positions(last - first + 1);
    for (int k = first; k <= last; ++k)
        positions(k - first + 1) = k;
    // The name is escaped because the format still goes through FormatInts, where a "%i" inside a
    // batch name would otherwise use up a number.
    if (pFormat)
        pFormat->append(": ").append(GetProjectDataDetail::EscapePercent(names[static_cast<std::size_t>(iBatch - 1)]));
    // The same positions reduce columns and matrix, which keeps them aligned; the matrix must
    // therefore arrive with the full set of columns.
    pColumns->Reduce(positions);
    if (pMatrix)
        pMatrix->ReduceColumns(positions);
}

std::string AddScaleTransformToRowID(const NCModelOptions& options, TriState::State eUnscaled,
                                     TriState::State eBackTransformed)
{
    // The option says "keep scaled" while the argument says "unscaled", hence the negation. The
    // options serve as the value for a state left at Default.
    const bool bUnscaled = TriState::Resolve(eUnscaled, !options.mbKeepScaled);
    const bool bBack = TriState::Resolve(eBackTransformed, options.mbBackTransform);
    return GetProjectDataDetail::ScaleTag(bUnscaled, bBack);
}

// Writes into rNames by position and never resizes it; the caller must size it to the list or to
// iCount.
void GetProjectData::FillRows(const IntegerList* pComponents, NCStringVector& rNames, const char* szFormat, int iModel,
                              int iCount, int iPredictive)
{
    // A null format is treated as empty, as a std::string can not be built from a null pointer.
    const std::string strFormat = szFormat ? szFormat : "";
    auto name = [&](int i, int a) {
        std::string s = GetProjectDataDetail::FormatInts(strFormat, {iModel, a});
        // The mark depends on the component number, not on the row: with iPredictive 2 the list
        // {3, 1} gives "O" and then "P".
        if (iPredictive > 0)
            s += a <= iPredictive ? 'P' : 'O';
        rNames(i, s);
    };
    // A list takes precedence and iCount is ignored. Without one the components are 1..iCount, and
    // a count of 0 or less names nothing.
    if (pComponents) {
        int i = 0;
        for (int a : *pComponents)
            name(++i, a);
        return;
    }
    for (int i = 1; i <= iCount; ++i)
        name(i, i);
}

bool GetProjectData::IsUntreated(int iModel) const
{
    const auto pInfo = mrProject.GetModelInfo(iModel);
    // A model without info or one that is not a batch model counts as untreated; the answer is
    // false only for a batch model with a nonzero treatment.
    return !pInfo || !pInfo->mbIsBatchModel || pInfo->miBatchYVarTreatment == 0;
}

ColumnIDs GetProjectData::GetTColumnIDs(int iModel, int iBatch) const
{
    if (iModel == -1)
        iModel = mrProject.GetActiveModel();
    // The active model must be resolved before this point, since both the lookup and the column
    // identifiers use the number.
    const auto pModel = mMatrix.GetModel(iModel);
    ColumnIDs columns(ColumnIDs::ObsDS, pModel->GetObservationInfoVector().ToUniqueIDVector(), mrProject, iModel);
    if (const auto* pClasses = pModel->GetClasses())
        columns.SetClasses(pClasses);
    // The classes are already attached when the columns are reduced. No matrix is passed, so a
    // caller that holds values for these columns has to reduce them itself.
    if (iBatch != -1)
        KeepSelectedBatch(mrProject, &columns, nullptr, iBatch, nullptr);
    return columns;
}

ColumnIDs GetProjectData::GetUColumnIDs(int iModel) const
{
    if (iModel == -1)
        iModel = mrProject.GetActiveModel();
    // Unlike GetTColumnIDs this asks for a projection model, and there is no batch selection.
    const auto pModel = mMatrix.GetProjectionModel(iModel);
    ColumnIDs columns(ColumnIDs::ObsDS, pModel->GetObservationInfoVector().ToUniqueIDVector(), mrProject, iModel);
    if (const auto* pClasses = pModel->GetClasses())
        columns.SetClasses(pClasses);
    return columns;
}

ColumnIDs GetProjectData::GetTPSColumnIDs(int iModel, int iBatch) const
{
    const auto pPredictions = mMatrix.GetPredictions(iModel, false);
    const NCIntegralVector<unsigned int, 0u> ids = pPredictions->GetObservationInfoVector().ToUniqueIDVector();
    // The observations are named by the identifier series of the project's
    // active prediction set as the model sees it, also when they come from
    // another predictions object; without an active set, by those of the
    // model's data.
    std::vector<int> aliases;
    if (const auto pSet = const_cast<NCProject&>(mrProject).GetModelPredSet(iModel))
        aliases = pSet->GetUsedObsAliases();
    else if (const auto pContainer = mrProject.GetModelDataContainer(iModel))
        aliases = pContainer->GetUsedObsAliases();
    // An empty alias list, whichever source it came from, selects the constructor that takes no
    // aliases.
    ColumnIDs columns = !aliases.empty() ? ColumnIDs(ColumnIDs::ObsDS, ids, mrProject, iModel, aliases)
                                         : ColumnIDs(ColumnIDs::ObsDS, ids, mrProject, iModel);
    if (iBatch != -1)
        KeepSelectedBatch(mrProject, &columns, nullptr, iBatch, nullptr);
    return columns;
}

// Format, columns and values are taken by value, so the batch reduction works on copies and the
// caller's objects stay whole.
std::unique_ptr<ProjectData> GetProjectData::ScoreTable(const IntegerList* pComps, int iCount, std::string strFormat,
                                                        int iModel, int iPredictive, ColumnIDs columns,
                                                        NCDataMatrix<float> values, int iBatch) const
{
    // Must run before FillRows, because it appends the batch name to the format. The columns must
    // not have been reduced already: with one batch left, asking again for batch 2 would throw.
    if (iBatch != -1)
        KeepSelectedBatch(mrProject, &columns, &values, iBatch, &strFormat);
    // The lower bound of 0 keeps a negative count from becoming a vector size; FillRows then
    // writes no names.
    NCStringVector names(pComps ? static_cast<int>(pComps->size()) : std::max(0, iCount));
    FillRows(pComps, names, strFormat.c_str(), iModel, iCount, iPredictive);
    const RowIDs rows(names, mrProject, nullptr, nullptr, nullptr);
    return std::make_unique<ProjectData>(rows, columns, values);
}

std::unique_ptr<ProjectData> GetProjectData::TermTable(int iModel, const ColumnTerms& terms,
                                                       const std::string& strFormat, bool bDecodeTime,
                                                       const ColumnIDs& columns,
                                                       const NCDataMatrix<float>& values) const
{
    const auto pContainer = mrProject.GetModelDataContainer(iModel);
    // Without a data container the alias list stays empty here, whereas TermRows falls back to
    // alias 1.
    const std::vector<int> aliases = pContainer ? pContainer->GetUsedVarAliases() : std::vector<int>();
    // One flag per term, all alike, because the row identifiers take the time decoding term by
    // term.
    const std::vector<bool> decode(static_cast<std::size_t>(terms.Size()), bDecodeTime);
    const RowIDs rows(terms, mrProject, aliases, strFormat.c_str(), &decode);
    return std::make_unique<ProjectData>(rows, columns, values);
}
