// The one-row-per-batch view of batch-level data over phase iterations: its
// columns (one batch-level variable per source variable and selected
// iteration), its rows (one batch-level observation per batch) and its
// values (each cell from the row of the right iteration of the batch, or the
// batch's average).
#include <algorithm>
#include <locale>
#include <map>
#include <sstream>

#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/CompoundDatasetDetail.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/Exception.h"

using NCMissing::kMis;

using namespace CompoundDetail;

namespace
{
// Gives the variable type as a plain number, the form in which the functions below compare it.
int TypeOf(const VariableInfo& v)
{
    return static_cast<int>(v.GetVariableType());
}

// Types 14, 15 and 17 to 20 count as coming from a model; 16 lies between them and does not.
// GetPhaseIterationBLVarIDs asks the model of such a variable before it expands it.
bool IsModelDerived(int type)
{
    return type == 14 || type == 15 || (type >= 17 && type <= 20);
}

// Second half of the grouping key in GetPhaseIterationBLVarIDs. For type 4 and the model-derived
// types the context keeps variables of one source apart; for the others -1 makes the source
// variable alone decide.
int GroupingContext(const VariableInfo& v)
{
    const int t = TypeOf(v);
    return (t == 4 || t == 14 || t == 15 || (t >= 17 && t <= 20)) ? v.GetContext() : -1;
}

// Codes >= 0 ascending, then the negative codes ascending.
std::vector<int> SortedCodes(const std::set<int>& codes)
{
    // A set iterates in ascending order, so two passes are enough: {-3, -2, 0, 2} becomes 0, 2,
    // -3, -2. This is the order in which the columns of a group are laid out.
    std::vector<int> v;
    for (const int c : codes)
        if (c >= 0)
            v.push_back(c);
    for (const int c : codes)
        if (c < 0)
            v.push_back(c);
    return v;
}

[[noreturn]] void BadTreatment(int c)
{
    throw NCError(ExceptionMessage("A batch-level variable has the unknown phase-iteration treatment {1}.") % c);
}
} // namespace

// The label is also the suffix of the variable names that GetPhaseIterationBLVarIDs builds and
// looks up, so a changed text would no longer match variables already in a project. Codes are
// 0-based and labels 1-based: code 0 gives "1". The codes -1 and -5 have no label and throw, so
// they must be resolved before the call.
std::string CompoundDataset::PhaseIterationLabel(int iCode)
{
    if (iCode >= 0) {
        std::ostringstream os;
        os.imbue(std::locale());
        os << iCode + 1;
        return os.str();
    }
    switch (iCode) {
    case -2:
        return ExceptionMessage("Short for average", "Avg.").ToString(std::locale());
    case -3:
        return ExceptionMessage("last phase iteration", "Last").ToString(std::locale());
    case -4:
        return ExceptionMessage("second last phase iteration", "Second last").ToString(std::locale());
    default:
        BadTreatment(iCode);
    }
}

// Works in three stages: find the phases that never repeat, turn the selection into the explicit
// list V, then walk the source variables group by group and find or create one variable per code.
// rOut is assigned only after the walk, so an exception leaves it as it was.
void CompoundDataset::GetPhaseIterationBLVarIDs(NCIntegralVector<unsigned int, 0u>& rOut,
                                                DatasetProjectServices& project,
                                                const NCIntegralVector<unsigned int, 0u>& sourceIDs,
                                                const ObservationInfoVector& sourceObs, std::set<int> codes,
                                                bool bCreate)
{
    // The set is ordered, so its first element is the smallest code and one comparison covers them
    // all. -5 and -1 are still legal here; they are resolved further down.
    const NCObservations& obs = project.GetObservations();
    NCVariables& vars = project.GetVariables();
    if (!codes.empty() && *codes.begin() < -5)
        BadTreatment(*codes.begin());

    // Phases that never run twice within a batch.
    std::set<std::string> neverIterated;
    // Average, last and first iteration coincide for a phase that runs once, so several such codes
    // would give equal columns. The search is worth doing only when new variables may be made and
    // at least two codes are 0 or negative; -5 and -1 are still in the set and count too.
    if (bCreate && !codes.empty() && std::count_if(codes.begin(), codes.end(), [](int c) { return c <= 0; }) >= 2) {
        const auto pStarts = BatchUtilities::GetPhaseBeginnings(obs, sourceObs);
        std::set<std::string> repeated;
        for (int k = 1; k <= pStarts->Size(); ++k) {
            const int p = (*pStarts)[k];
            if (p < 1 || p > sourceObs.Size() || !sourceObs[p])
                continue;
            const std::string& phase = sourceObs[p]->GetUserID(obs.GetRawPhaseID());
            neverIterated.insert(phase);
            // A phase start whose preceding row has the same batch and the same phase is a further
            // run of that phase.
            if (p > 1 && sourceObs[p - 1] &&
                sourceObs[p - 1]->GetUserID(obs.GetRawBatchID()) == sourceObs[p]->GetUserID(obs.GetRawBatchID()) &&
                sourceObs[p - 1]->GetUserID(obs.GetRawPhaseID()) == phase)
                repeated.insert(phase);
        }
        // Removed only after the loop: a phase repeated in one batch may run once in a later one,
        // whose start would insert it again.
        for (const auto& r : repeated)
            neverIterated.erase(r);
    }

    bool bContinuationAllowed = false;
    // "Every iteration" becomes explicit codes. When creating, the longest batch sets the number:
    // batch lengths 2, 3 and 1 give the codes 0, 1 and 2, and without batches code 0 remains. When
    // only looking up, the search starts at code 0 and continues upwards until a name is missing.
    if (codes.erase(-5) > 0) {
        if (bCreate) {
            const auto pLengths = BatchUtilities::GetBatchLength(obs, sourceObs);
            int n = 1;
            for (int k = 1; k <= pLengths->Size(); ++k)
                n = std::max(n, (*pLengths)[k]);
            for (int c = 0; c < n; ++c)
                codes.insert(c);
        } else {
            codes.insert(0);
            bContinuationAllowed = true;
        }
    }
    // -1 stands for the members' own rows and has no column here. A selection of {-1} alone leaves
    // V empty, and then only the variables passed through unchanged below give columns.
    codes.erase(-1);
    const std::vector<int> V = SortedCodes(codes);

    std::vector<unsigned int> out;
    out.reserve(V.size() * static_cast<size_t>(sourceIDs.Size()));
    const auto pIndex = vars.GetInfosByUserID(1);
    // Looks up a source variable by its 1-based position and throws for an unknown identifier, so
    // the code below can use the pointer without a test.
    const auto source = [&](int i) {
        const VariableInfo* p = vars.GetVariableInfo(sourceIDs[i]);
        if (!p)
            throw NCError(ExceptionMessage("The variable {1} of the batch-level data is not in the project.") %
                          sourceIDs[i]);
        return p;
    };

    // Remembers the answer per model, so that a model with many variables is asked for its phase
    // treatment once per call.
    std::map<int, bool> expandModel; // model number -> its data use all rows
    int i = 1;
    while (i <= sourceIDs.Size()) {
        const VariableInfo* pFirst = source(i);
        const int type = TypeOf(*pFirst);
        // Batch conditions and phase variables are not expanded: they keep their own identifier
        // and give one column whatever the selection is.
        if (type == VariableInfo::BATCH_CONDITION || type == VariableInfo::PHASE_VARIABLE) {
            out.push_back(pFirst->GetUniqueID());
            ++i;
            continue;
        }
        if (IsModelDerived(type)) {
            // Expanded only when the model it comes from treats its own
            // batch-level data by all rows.
            const int iModel = pFirst->GetOriginModel();
            auto it = expandModel.find(iModel);
            if (it == expandModel.end())
                it = expandModel.emplace(iModel, project.GetModelDatasetPhaseTreatment(iModel).count(-1) != 0).first;
            if (!it->second) {
                out.push_back(pFirst->GetUniqueID());
                ++i;
                continue;
            }
        }
        // Tested only when a variable is about to be expanded, so a list of nothing but
        // passed-through variables works without the series.
        if (vars.GetRawPhaseIterationID() <= 0)
            throw NCError(ExceptionMessage("The project's variables have no phase-iteration identifiers."));
        // Extends the group over the following variables with the same source variable and
        // grouping context. Only neighbours are compared, so the order of sourceIDs matters.
        // Columns run code by code within a group: variables a and b with codes 0 and -2 give a$1,
        // b$1, a$Avg., b$Avg.
        int g = i;
        while (g + 1 <= sourceIDs.Size()) {
            const VariableInfo* pNext = source(g + 1);
            if (pNext->GetSourceVariable() != pFirst->GetSourceVariable() ||
                GroupingContext(*pNext) != GroupingContext(*pFirst))
                break;
            ++g;
        }

        bool bContinuation = bContinuationAllowed;
        bool bStopped = false;
        size_t next = 0;
        int lastCode = 0;
        bool bFirstPass = true;
        const std::string phaseName = pFirst->GetUserID(vars.GetRawPhaseID());
        const bool bNeverIterated = neverIterated.count(phaseName) != 0;
        // Each pass handles one code for the whole group. A phase that never repeats gets a single
        // pass with the smallest selected code, for example -3 out of {0, -2, -3}.
        while (true) {
            int c = 0;
            if (bNeverIterated) {
                if (!bFirstPass || V.empty())
                    break;
                c = *std::min_element(V.begin(), V.end());
            } else if (next < V.size()) {
                c = V[next++];
            } else if (bContinuation && !bStopped) {
                // Runs once the selected codes are used up. With V = 0, -2 the last code is
                // negative, so the search resumes at the highest selected code plus one, which is
                // 1, and goes on with 2, 3 and so on. The first missing name ends it; without that
                // stop the loop would not finish.
                c = lastCode >= 0 ? lastCode + 1 : std::max(0, *std::max_element(V.begin(), V.end()) + 1);
            } else {
                break;
            }
            bFirstPass = false;
            lastCode = c;
            const std::string label = PhaseIterationLabel(c);
            for (int j = i; j <= g; ++j) {
                const VariableInfo* s = source(j);
                const std::string name = s->GetUserID(1) + "$" + label;
                const VarObsInfo* pFound = pIndex->GetInfo(name.c_str());
                if (pFound) {
                    const VariableInfo* pVar = pFound->AsVariableInfo();
                    if (!pVar)
                        continue;
                    // A variable that already has the name but another source is linked to this
                    // one. The source identifier and the code must both be set, because
                    // AddDataFromDSByPhaseIteration finds its cells through them.
                    if (bCreate && pVar->GetSourceVariable() != s->GetUniqueID()) {
                        auto* pEdit = const_cast<VariableInfo*>(vars.GetVariableInfo(pVar->GetUniqueID()));
                        pEdit->SetVariableType(VariableInfo::PHASE_ITERATION_VARIABLE);
                        pEdit->SetContext(static_cast<int>(s->GetUniqueID()));
                        pEdit->SetTreatment(c);
                        vars.SetIsDirty(true);
                    }
                    out.push_back(pVar->GetUniqueID());
                } else if (bCreate) {
                    // The clone takes over the properties of the source but needs its own unique
                    // identifier and name to be a separate variable. A phase that never repeats
                    // gets no phase-iteration identifier.
                    std::unique_ptr<VariableInfo> pNew(s->Clone());
                    pNew->SetUniqueID(project.GenerateUniqueID());
                    pNew->SetUserID(name, 1, nullptr);
                    pNew->SetVariableType(VariableInfo::PHASE_ITERATION_VARIABLE);
                    pNew->SetContext(static_cast<int>(s->GetUniqueID()));
                    pNew->SetTreatment(c);
                    if (!bNeverIterated)
                        pNew->SetUserID(label, vars.GetRawPhaseIterationID(), nullptr);
                    // The identifier is read before the variable is moved into the project's list,
                    // since pNew is empty afterwards.
                    out.push_back(pNew->GetUniqueID());
                    vars.AddVariable(std::move(pNew), nullptr);
                } else {
                    // A missing variable is left out and ends the upward search of this group;
                    // codes that were selected explicitly are still tried.
                    bStopped = true;
                }
            }
            if (bNeverIterated)
                break;
        }
        i = g + 1;
    }
    rOut = NCIntegralVector<unsigned int, 0u>(static_cast<int>(out.size()));
    for (size_t k = 0; k < out.size(); ++k)
        rOut(static_cast<int>(k + 1)) = out[k];
}

// Rows are appended without clearing rOut, one for each batch start and in that order. The name is
// looked up in the index of primary identifiers, and a start position outside the rows counts as
// an empty batch name.
void CompoundDataset::GetPhaseIterationBLObservationInfos(ObservationInfoVector& rOut,
                                                          const NCDataContainerBase& container)
{
    const auto pProject = LiveProject(container);
    const NCObservations& obs = pProject->GetObservations();
    const ObservationInfoVector& rows = container.GetObservationInfoVector();
    const auto pStarts = BatchUtilities::GetBatchBeginnings(obs, rows);
    const auto pIndex = obs.GetInfosByUserID(1);
    for (int k = 1; k <= pStarts->Size(); ++k) {
        const int p = (*pStarts)[k];
        const std::string batch = (p >= 1 && p <= rows.Size() && rows[p]) ? obs.GetBatchName(*rows[p]) : std::string();
        const std::string name = ObservationInfo::FormatBatchLevelName(batch);
        const VarObsInfo* pInfo = pIndex->GetInfo(name.c_str());
        const ObservationInfo* pObs = pInfo ? pInfo->AsObservationInfo() : nullptr;
        // The rows must stay in step with the batches: a batch without its
        // batch-level observation cannot be shown.
        if (!pObs)
            throw NCError(ExceptionMessage("The batch {1} has no batch-level observation {2}.") % batch % name);
        rOut.push_back(pObs);
    }
}

// Maps each target column to a source column and each source batch to a target row, then picks one
// source row or the average. Columns and batches without a match keep their cells, so one matrix
// can be filled from several datasets in turn.
void CompoundDataset::AddDataFromDSByPhaseIteration(const DatasetProjectServices& project,
                                                    const NCDataMatrix<float>& sourceValues,
                                                    const NCIntegralVector<unsigned int, 0u>& sourceIDs,
                                                    const ObservationInfoVector& sourceObs,
                                                    const ObservationInfoVector& targetObs,
                                                    const NCIntegralVector<unsigned int, 0u>& targetIDs,
                                                    NCDataMatrix<float>& rTargetData)
{
    // An empty matrix gets its size here; one that already has columns must fit the target rows
    // and columns exactly.
    if (rTargetData.SizeColumns() == 0)
        rTargetData = NCDataMatrix<float>(targetObs.Size(), targetIDs.Size());
    if (rTargetData.SizeColumns() != targetIDs.Size() || rTargetData.SizeRows() != targetObs.Size())
        throw NCInternalError("rTargetData.SizeColumns() == 0 || (rTargetData.SizeColumns() == rTargetVarIDs.size() "
                              "&& rTargetData.SizeRows() == rTargetObservations.Size())");
    const NCObservations& obs = project.GetObservations();
    const NCVariables& vars = project.GetVariables();
    const SortedPositions sources(sourceIDs);

    const auto pStarts = BatchUtilities::GetBatchBeginnings(obs, sourceObs);
    const int nBatches = pStarts->Size();
    const auto batchName = [&](const ObservationInfo* p) { return p ? obs.GetBatchName(*p) : std::string(); };
    // Batches are matched by name, not by position. If two target rows have the same batch name,
    // the later one receives the values.
    std::map<std::string, int> targetRow;
    for (int r = 1; r <= targetObs.Size(); ++r)
        targetRow[batchName(targetObs[r])] = r;

    for (int t = 1; t <= targetIDs.Size(); ++t) {
        const VariableInfo* pVar = vars.GetVariableInfo(targetIDs[t]);
        if (!pVar)
            continue;
        const bool bIteration = pVar->GetVariableType() == VariableInfo::PHASE_ITERATION_VARIABLE;
        // An iteration variable takes its values from its source variable; any other column takes
        // them from itself and uses code 0, the first row of the batch.
        const unsigned int src = bIteration ? pVar->GetSourceVariable() : pVar->GetUniqueID();
        const int col = sources.Find(src);
        if (col < 0)
            continue;
        const int c = bIteration ? pVar->GetTreatment() : 0;
        // -1 and -5 never become the treatment of a column, since GetPhaseIterationBLVarIDs
        // removes both before it creates variables.
        if (c == -1 || c < -4)
            BadTreatment(c);
        for (int b = 1; b <= nBatches; ++b) {
            const int s = (*pStarts)[b];
            // A batch ends just before the next one starts: starts 1 and 4 in 6 rows give the rows
            // 1 to 3 and 4 to 6. Rows of a batch must therefore be contiguous.
            const int e = b < nBatches ? (*pStarts)[b + 1] - 1 : sourceObs.Size();
            if (s < 1 || s > e)
                continue;
            const auto it = targetRow.find(batchName(sourceObs[s]));
            if (it == targetRow.end())
                continue;
            const int r = it->second;
            // For a batch in rows 4 to 6, code 0 reads row 4, code 2 row 6, -3 row 6 and -4 row 5.
            // Code 3 would need row 7, so h stays -1 and the average is used, as it is for -2 and
            // for -4 in a batch of one row.
            int h = -1; // -1: the batch average
            if (c == 0)
                h = s;
            else if (c >= 1)
                h = s + c <= e ? s + c : -1;
            else if (c == -3)
                h = e;
            else if (c == -4)
                h = e - 1 >= s ? e - 1 : -1;
            if (h > 0) {
                rTargetData(r, t, sourceValues[h][col]);
                continue;
            }
            // Missing values are left out of both sum and count: 2, missing, 4 gives 3. If every
            // value is missing, the cell is not written and keeps what it had.
            double sum = 0;
            int n = 0;
            for (int k = s; k <= e; ++k)
                if (const float v = sourceValues[k][col]; v != kMis) {
                    sum += v;
                    ++n;
                }
            if (n > 0)
                rTargetData(r, t, static_cast<float>(sum / n));
        }
    }
}
