// The batch and phase structure of an import: batches, each batch's phases,
// units and phase iterations checked for consecutive runs, the merged
// default phase order, and the comparison of batches with the project's
// batch datasets; the condition datasets: batch and phase conditions read
// on each batch's (phase's) first row, phase-iteration conditions on each
// iteration's first row.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "nc/dataset/BatchImportSettings.h"
#include "nc/dataset/BatchInfo.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/DatasetComponents.h"
#include "nc/dataset/dataset.h"
#include "nc/dataset/Variables.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/ncimport/GenerateDatasetComponents.h"
#include "nc/ncimport/ImportData.h"
#include "nc/project/Project.h"
#include "nc/util/MissingValue.h"
#include "utl/DvStdString.h"
#include "utl/Locales.h"

using NCMissing::kMis;

namespace
{
using E = ImportSpecEnum;
using Handler = GenerateDatasetComponentsErrorHandler;

// Turns a true answer of Stop into a CancelException. The loops below call it as they go, so a
// long import can be left between two rows, batches or phases; nothing in these methods catches
// the exception, so it ends the whole step.
void StopIfAsked(Handler& handler)
{
    if (handler.Stop())
        throw CancelException();
}

// Equality without regard to case. The batch and phase loops use it to decide whether a row
// continues the current run, so "Mix" followed by "MIX" in the next row does not open a second
// batch or phase.
bool SameNoCase(const std::string& a, const std::string& b)
{
    return DvStdString::CompareNoCase(a, b) == 0;
}

// The name of an observation in a series; empty without one.
const std::string& NameIn(const ObservationInfo& info, int iSeries)
{
    // Never destroyed: calls made while the process exits use it.
    static const std::string& sNone = *new std::string();
    // Series count from 1, so an absent series (a setting below 1) and a number beyond the stored
    // names both give the empty string: with three names, series 3 gives the last one and series 4
    // gives "". The result refers into the observation, so a caller that goes on to change the
    // name must hold a copy.
    return iSeries >= 1 && iSeries <= info.SizeUserIDs() ? info.GetUserID(iSeries) : sNone;
}

// Checks units, phases and phase iterations of the observations of one batch.
class BatchSanityChecker
{
public:
    // Keeps references to all its arguments and dereferences the batch import settings at once, so
    // the settings must exist before construction and everything passed in must outlive the
    // checker.
    BatchSanityChecker(Handler& handler, DatasetComponents& components, WriteSpreadSheetData& data, ImportSpec& spec)
        : mrHandler(handler),
          mrComponents(components),
          mrData(data),
          mrSpec(spec),
          mrSettings(*components.mpBatchImportSettings)
    {}

    // Requires one unit name in a run of observations, given by the zero-based index of its first
    // row and its length. A deviating row is either overwritten with the unit of the first row or
    // ends in an exception, so the result is true whenever the method returns.
    bool CheckUnitID(int first, int count)
    {
        const int iUnit = mrSettings.miUnitSeries;
        if (iUnit < 1 || count < 1)
            return true;
        // A copy, because SetUserID below changes names while this one is still needed for the
        // remaining rows.
        const std::string reference = NameIn(Obs(first), iUnit);
        for (int k = first + 1; k < first + count; ++k) {
            StopIfAsked(mrHandler);
            ObservationInfo& obs = Obs(k);
            const std::string unit = NameIn(obs, iUnit);
            if (unit == reference)
                continue;
            const std::string& phase = NameIn(obs, mrSettings.miPhaseSeries);
            const std::string& batch = NameIn(obs, mrSettings.miBatchSeries);
            // A true answer accepts the deviation, and the row then takes the unit of the first
            // row. With units U1, U1, U2 the third observation is renamed to U1 and the walk goes
            // on; a false answer leads to one of the two exceptions below.
            if (mrHandler.UnitNamesNotConsecutive(mrSpec, mrData, phase, batch)) {
                obs.SetUserID(reference, iUnit, nullptr);
                continue;
            }
            // Without a phase series there is no phase name to report, so the message speaks of
            // the batch alone.
            if (mrSettings.miPhaseSeries < 1)
                throw ImportSpecException(ExceptionMessage("Some of the observations in the batch '{1}' have "
                                                           "inconsistent units '{2}'. All observations in a batch "
                                                           "must have the same unit ID.") %
                                              batch % unit,
                                          13);
            throw ImportSpecException(ExceptionMessage("Some of the observations in the phase '{1}' batch '{2}' have "
                                                       "inconsistent units '{3}'. All observations in a phase must "
                                                       "have the same unit ID.") %
                                          phase % batch % unit,
                                      13);
        }
        return true;
    }

    // Splits a run (a phase, or a whole batch when there are no phases) into its phase iterations
    // and checks the units of each iteration separately, so that two iterations may carry
    // different units. Callers may ignore the result: it is true whenever the method returns, and
    // refusals are exceptions.
    bool CheckUnitAndPhaseIteration(int first, int count)
    {
        const int iIteration = mrSettings.miPhaseIterationSeries;
        // Without an iteration series the whole run must share one unit.
        if (iIteration < 1) {
            CheckUnitID(first, count);
            return true;
        }
        if (count < 1)
            return true;
        std::string current = NameIn(Obs(first), iIteration);
        // Holds the names that have already opened an iteration, the first row's included, so that
        // a name returning after another one is recognised as a break in the run. Names are
        // compared exactly here.
        std::unordered_set<std::string> met{current};
        int start = 0;
        for (int k = 1; k < count; ++k) {
            StopIfAsked(mrHandler);
            const ObservationInfo& obs = Obs(first + k);
            const std::string& name = NameIn(obs, iIteration);
            if (name == current)
                continue;
            current = name;
            // A new name closes the iteration before it. For names 1, 1, 2 the change is seen at k
            // = 2, so rows 0 and 1 are checked as one unit run and start moves to 2.
            if (met.insert(name).second) {
                CheckUnitID(first + start, k - start);
                start = k;
                continue;
            }
            const std::string& phase = NameIn(obs, mrSettings.miPhaseSeries);
            const std::string& batch = NameIn(obs, mrSettings.miBatchSeries);
            // Accepting the repeated name ends the walk for this run. The true returned here does
            // not ask for a restart, unlike the false that BuildPhaseInfoVector returns in the
            // matching case for phases.
            if (mrHandler.PhaseIterationNamesNotConsecutive(mrSpec, mrData, phase, batch))
                return true;
            throw ImportSpecException(ExceptionMessage("Some of the observations in the phase iteration '{1}' are not "
                                                       "consecutive in batch '{2}'. All observations in a phase must "
                                                       "be consecutive within every batch and all phases must have a "
                                                       "unique ID.") %
                                          name % batch,
                                      13);
        }
        // The last iteration has no following name to close it, so it is checked after the loop.
        // This also covers a run with a single iteration.
        CheckUnitID(first + start, count - start);
        return true;
    }

    // Walks the rows of one batch, appends one ClassInfo per phase in order of appearance and sets
    // its number of observations. Units and iterations of a phase are checked once its end is
    // known. False means that the handler wants the attempt restarted, and rPhases is then only
    // partly filled.
    bool BuildPhaseInfoVector(int first, int count, ClassInfoVector& rPhases)
    {
        std::unordered_set<std::string> met;
        std::string current;
        int start = 0;
        for (int k = 0; k < count; ++k) {
            StopIfAsked(mrHandler);
            const ObservationInfo& obs = Obs(first + k);
            // Works on the name the handler returns, not on the cell itself, so neighbouring
            // phases that the handler maps to one name form a single run and a single entry.
            const std::string phase = mrHandler.GetMergedPhaseName(NameIn(obs, mrSettings.miPhaseSeries));
            if (SameNoCase(phase, current))
                continue;
            current = phase;
            if (met.insert(phase).second) {
                rPhases.push_back(std::make_shared<ClassInfo>(phase));
                // The entry just appended is the new phase, so the one before it is the phase that
                // ended at row k - 1. With phases A, A, A, B the change at k = 3 gives A three
                // observations and sends exactly those rows to the unit check. For the first phase
                // there is nothing to close.
                if (rPhases.size() >= 2) {
                    rPhases[rPhases.size() - 2]->SetNumObs(k - start);
                    CheckUnitAndPhaseIteration(first + start, k - start);
                }
                start = k;
                continue;
            }
            const std::string& batch = NameIn(obs, mrSettings.miBatchSeries);
            // Reached when a name returns after another phase, as in A, B, A. True asks for a
            // restart; false refuses the import.
            if (mrHandler.PhaseNamesNotUniqueOrPhasesNotConsecutive(mrSpec, mrData, phase.c_str(), batch.c_str()))
                return false;
            throw ImportSpecException(ExceptionMessage("Some of the observations in the phase '{1}' are not "
                                                       "consecutive in batch '{2}'. All observations in a phase must "
                                                       "be consecutive within every batch and all phases must have a "
                                                       "unique ID.") %
                                          phase % batch,
                                      13);
        }
        // No phase was opened, which happens when the batch has no rows or the phase names are all
        // empty. The call to back() below needs at least one entry.
        if (rPhases.empty())
            return true;
        CheckUnitAndPhaseIteration(first + start, count - start);
        rPhases.back()->SetNumObs(count - start);
        return true;
    }

private:
    // Observation indices count from 0 over the whole dataset, not within the batch, so callers
    // add the first row of their run.
    ObservationInfo& Obs(int k) { return *(*mrComponents.mpObservationInfos)[static_cast<size_t>(k)]; }

    Handler& mrHandler;
    DatasetComponents& mrComponents;
    WriteSpreadSheetData& mrData;
    ImportSpec& mrSpec;
    const BatchImportSettings& mrSettings;
};

// Exact comparison, so phase names that differ in case count as different phases when the orders
// are merged.
bool Contains(const std::vector<std::string>& seq, const std::string& name)
{
    return std::find(seq.begin(), seq.end(), name) != seq.end();
}
} // namespace

bool GenerateDatasetComponents::DoBatchSanityCheckAndSetBatchAndPhaseInfo(ImportSpec& spec,
                                                                          DatasetComponents& components,
                                                                          WriteSpreadSheetData& data, Handler& handler,
                                                                          const std::vector<std::string>* pPhaseOrder)
{
    // Without a batch series or without observations there is no structure to build, and this
    // counts as success. The settings are also checked here because BatchSanityChecker
    // dereferences them.
    const BatchImportSettings* pSettings = components.mpBatchImportSettings.get();
    if (!pSettings || pSettings->miBatchSeries < 1 || !components.mpObservationInfos)
        return true;
    const auto& observations = *components.mpObservationInfos;
    const int n = static_cast<int>(observations.size());

    // The lists are built in locals and moved into the components only at the end, so a restart or
    // an exception on the way leaves the batch and phase lists of the components as they were.
    auto pBatches = std::make_unique<BatchInfoVector>();
    // The zero-based first row of each batch, parallel to the batch list. It gives the length of
    // the batch before and tells the checker where to start.
    std::vector<int> firsts;
    std::unordered_set<std::string> met;
    std::string previous;
    for (int k = 0; k < n; ++k) {
        StopIfAsked(handler);
        const std::string& name = NameIn(*observations[static_cast<size_t>(k)], pSettings->miBatchSeries);
        if (SameNoCase(name, previous))
            continue;
        // The name opened a batch earlier and another batch came in between, as in B1, B2, B1.
        // Abort becomes an exception; any other answer restarts the attempt.
        if (!met.insert(name).second) {
            if (handler.BatchNamesNotUniqueOrBatchesNotConsecutive(spec, data, name.c_str()) == Handler::Abort)
                throw ImportSpecException(ExceptionMessage("Some of the observations in the batch '{1}' are not "
                                                           "consecutive. All observations in a batch must be "
                                                           "consecutive and all batches must have a unique ID.") %
                                              name,
                                          12);
            return false;
        }
        // The length of a batch is known when the next one begins. With five rows B1, B1, B1, B2,
        // B2 the first rows are 0 and 3, so B1 gets 3 - 0 = 3 observations here and B2 gets 5 - 3
        // = 2 after the loop.
        if (!pBatches->mvecBatches.empty())
            pBatches->mvecBatches.back()->SetNumObs(k - firsts.back());
        pBatches->mvecBatches.push_back(std::make_shared<BatchInfo>(name));
        firsts.push_back(k);
        previous = name;
    }
    if (!pBatches->mvecBatches.empty())
        pBatches->mvecBatches.back()->SetNumObs(n - firsts.back());

    std::unique_ptr<ClassInfoVector> pPhases;
    const bool bPhase = pSettings->miPhaseSeries >= 1;
    // Units and phase iterations are checked even without phases; the run is then the whole batch.
    // The batch lengths must already be set, since they bound the rows handed to the checker.
    if (bPhase || pSettings->miUnitSeries >= 1 || pSettings->miPhaseIterationSeries >= 1) {
        BatchSanityChecker checker(handler, components, data, spec);
        for (size_t b = 0; b < pBatches->mvecBatches.size(); ++b) {
            BatchInfo& batch = *pBatches->mvecBatches[b];
            if (!bPhase) {
                checker.CheckUnitAndPhaseIteration(firsts[b], batch.GetNumObs());
                continue;
            }
            auto pList = std::make_unique<ClassInfoVector>();
            if (!checker.BuildPhaseInfoVector(firsts[b], batch.GetNumObs(), *pList))
                return false;
            // The batch takes over its phase list. This must come before BuildDefaultPhaseInfo,
            // which reads the phase orders back from the batches.
            batch.SetClassVector(std::move(pList));
        }
        // Without a phase column this gives an empty list rather than null.
        pPhases = BuildDefaultPhaseInfo(spec, *pBatches, handler, pPhaseOrder);
    }
    components.mpBatchInfoVector = std::move(pBatches);
    components.mpPhaseInfoVector = std::move(pPhases);
    return true;
}

// Merges by repeatedly choosing a phase that can come next, appending it and striking it from the
// sequences of all batches. A preferred order guides the choice as long as it agrees with the
// data. Orders that contradict each other still give a complete list; the handler is told about
// the conflict afterwards.
std::unique_ptr<ClassInfoVector>
GenerateDatasetComponents::BuildDefaultPhaseInfo(ImportSpec& spec, const BatchInfoVector& batches, Handler& handler,
                                                 const std::vector<std::string>* pPhaseOrder)
{
    auto pResult = std::make_unique<ClassInfoVector>();
    if (spec.GetFirstCol(E::PhaseID) < 1)
        return pResult;
    std::vector<std::vector<std::string>> sequences;
    for (const auto& pBatch : batches.mvecBatches) {
        StopIfAsked(handler);
        std::vector<std::string> seq;
        if (const ClassInfoVector* pList = pBatch ? pBatch->GetClassVectorPtr() : nullptr)
            for (const auto& pPhase : *pList)
                if (pPhase)
                    seq.push_back(pPhase->GetSourceName());
        // Empty sequences must not enter the list, because the merge takes front() of every
        // sequence it looks at.
        if (!seq.empty())
            sequences.push_back(std::move(seq));
    }
    std::vector<std::string> preferred = pPhaseOrder ? *pPhaseOrder : std::vector<std::string>();
    while (!sequences.empty()) {
        StopIfAsked(handler);
        // Each round starts from the first phase of the first sequence and looks for a sequence
        // that wants something before it. For {B, C} and {A, B} the candidate B stands behind A in
        // the second sequence, so A is chosen; striking it leaves {B, C} and {B}, then B and C
        // follow, giving A, B, C.
        size_t cand = 0;
        // A sequence that has been the starting point or was switched to for its front phase is
        // not examined again in this round. Without this mark, orders that contradict each other
        // in a circle could keep the scan starting over for ever.
        std::vector<bool> visited(sequences.size(), false);
        visited[0] = true;
        for (size_t i = 0; i < sequences.size();) {
            StopIfAsked(handler);
            if (visited[i]) {
                ++i;
                continue;
            }
            const std::vector<std::string>& seq = sequences[i];
            // The next preferred phase is taken when it stands first in a sequence. If it occurs
            // further back, the data puts another phase before it, and the rest of the preferred
            // order is given up.
            if (!preferred.empty() && Contains(seq, preferred.front())) {
                if (seq.front() == preferred.front())
                    cand = i;
                else
                    preferred.clear();
            }
            const std::string h = sequences[cand].front();
            // The sequence has no objection to the candidate: it either lacks that phase or begins
            // with it too.
            if (!Contains(seq, h) || seq.front() == h) {
                ++i;
                continue;
            }
            // The other sequence's front phase also occurs in the candidate's sequence, behind the
            // candidate. The two orders contradict each other, so the candidate stays. With {A, B}
            // and {B, A} this keeps A, and the second batch shows up as a conflict below.
            if (Contains(sequences[cand], seq.front())) {
                ++i;
                continue;
            }
            // The front phase of this sequence has to come before the current candidate, so it
            // becomes the new candidate. The scan restarts because sequences already passed may
            // object to the new one.
            cand = i;
            visited[i] = true;
            if (!preferred.empty() && h == preferred.front())
                preferred.clear();
            i = 0;
        }
        const std::string chosen = sequences[cand].front();
        // The preferred order is used up step by step. Once a round chooses something else, the
        // remainder is dropped, and this includes the case where the next preferred phase does not
        // occur in the data at all.
        if (!preferred.empty()) {
            if (preferred.front() == chosen)
                preferred.erase(preferred.begin());
            else
                preferred.clear();
        }
        pResult->push_back(std::make_shared<ClassInfo>(chosen));
        // The chosen phase leaves all sequences, and emptied ones are removed. The candidate's
        // sequence loses at least one entry, so each round makes progress and the outer loop ends.
        for (auto& seq : sequences)
            seq.erase(std::remove(seq.begin(), seq.end(), chosen), seq.end());
        sequences.erase(std::remove_if(sequences.begin(), sequences.end(),
                                       [](const std::vector<std::string>& s) { return s.empty(); }),
                        sequences.end());
    }

    // Checks the merged order against each batch by numbering the phases in the result. For a
    // result A, B (0 and 1), a batch that runs B, A reads 1 and then 0, and the drop marks a
    // conflict.
    std::map<std::string, int> numbers;
    for (size_t k = 0; k < pResult->size(); ++k)
        numbers[(*pResult)[k]->GetSourceName()] = static_cast<int>(k);
    bool bConflict = false;
    for (const auto& pBatch : batches.mvecBatches) {
        StopIfAsked(handler);
        const ClassInfoVector* pList = pBatch ? pBatch->GetClassVectorPtr() : nullptr;
        if (!pList)
            continue;
        int last = -1;
        for (const auto& pPhase : *pList) {
            const auto it = pPhase ? numbers.find(pPhase->GetSourceName()) : numbers.end();
            if (it == numbers.end())
                continue;
            if (it->second < last) {
                bConflict = true;
                break;
            }
            last = it->second;
        }
        // One contradicting batch is enough: the handler hears of it once, and the merged list is
        // returned regardless.
        if (bConflict) {
            handler.ConflictingPhaseOrder(spec);
            break;
        }
    }
    // Twenty phases pass without notice; the handler is told from twenty-one on.
    if (pResult->size() > 20)
        handler.MoreThan20Phases(pResult->size());
    return pResult;
}

std::vector<std::pair<std::string, std::string>>
GenerateDatasetComponents::SetupBatchPhasesVector(const BatchInfoVector& batches)
{
    // The pairs are the unit in which CheckCommonBatches compares datasets, so a batch shared
    // under different phases is not common. A batch with a phase list that is empty adds no pair.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& pBatch : batches.mvecBatches) {
        if (!pBatch)
            continue;
        const ClassInfoVector* pList = pBatch->GetClassVectorPtr();
        if (!pList) {
            pairs.emplace_back(pBatch->GetName(), std::string());
            continue;
        }
        for (const auto& pPhase : *pList)
            if (pPhase)
                pairs.emplace_back(pBatch->GetName(), pPhase->GetSourceName());
    }
    // std::set_intersection in CheckCommonBatches needs both ranges sorted in this order.
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

bool GenerateDatasetComponents::CheckCommonBatches(ImportSpec& spec, const NCDataSetInfo& dataset,
                                                   const std::set<unsigned int>& commonVariables,
                                                   DatasetComponents& components, WriteSpreadSheetData& data,
                                                   Handler& handler, bool& rbMaturityMissing)
{
    const BatchImportSettings* pSettings = components.mpBatchImportSettings.get();
    // Outside a batch project there is nothing to compare, and no maturity is missed.
    if (!pSettings || pSettings->meProjectType != BatchImportSettings::eBatchProject) {
        rbMaturityMissing = false;
        return true;
    }
    // Set before the early returns, so a dataset without batches or without common pairs leaves
    // the flag as the roles of the import's columns alone decide it.
    rbMaturityMissing = LacksMaturity(spec);
    const auto pOld = dataset.GetBatchInfoVector();
    if (!components.mpBatchInfoVector || !pOld || (dataset.GetDataType() & NCDataContainerBase::eBatch) == 0)
        return true;
    const auto mine = SetupBatchPhasesVector(*components.mpBatchInfoVector);
    const auto theirs = SetupBatchPhasesVector(*pOld);
    std::list<std::pair<std::string, std::string>> common;
    std::set_intersection(mine.begin(), mine.end(), theirs.begin(), theirs.end(), std::back_inserter(common));
    if (common.empty())
        return true;
    // Common pairs are acceptable as long as no variable is common as well. Otherwise Abort
    // refuses, Restart gives false, and any other answer accepts the overlap and goes on as if the
    // variables differed.
    if (!commonVariables.empty()) {
        const int iAnswer = handler.CommonBatchesAndVarialbes(spec, data, dataset, common);
        if (iAnswer == Handler::Abort)
            throw ImportSpecException(ExceptionMessage("The data has common batches and variables with dataset "
                                                       "{1}.\nA new dataset with common batches has to have "
                                                       "different variables.") %
                                          dataset.GetName(),
                                      21);
        if (iAnswer == Handler::Restart)
            return false;
    }
    // Reached once common pairs exist and are accepted, which clears the flag.
    rbMaturityMissing = false;
    return true;
}

void GenerateDatasetComponents::SetBatchDefaultInclusions(DatasetComponents& components,
                                                          const std::shared_ptr<const NCProject>& pProject,
                                                          Handler& handler)
{
    ClassInfoVector* pPhases = components.mpPhaseInfoVector.get();
    // Takes over the maturity variable of each phase that the project's first dataset also has.
    // This has to happen before the loop over the variables, since a phase with a maturity
    // variable no longer accepts a new one there.
    if (pProject && pPhases && pProject->GetDataSetNumber(1) != -1) {
        const auto pFirst = pProject->GetDataSet(pProject->GetDataSetNumber(1));
        const auto pOld = pFirst ? pFirst->GetPhaseInfoVector() : nullptr;
        if (pOld)
            for (const auto& pPhase : *pOld)
                if (pPhase)
                    if (const auto pMine = BatchUtilities::FindPhase(pPhases, pPhase->GetSourceName().c_str(), false))
                        pMine->SetMaturityID(pPhase->GetMaturityID());
    }
    const BatchImportSettings* pSettings = components.mpBatchImportSettings.get();
    if (!pSettings || pSettings->miBatchSeries < 1)
        return;
    // Lets the loop go from a batch's own phase entry to the dataset's default entry of the same
    // name, which is where inclusion and maturity are kept.
    std::map<std::string, std::shared_ptr<ClassInfo>> byName;
    if (pPhases)
        for (const auto& p : *pPhases)
            if (p)
                byName[p->GetSourceName()] = p;
    const NCDataMatrix<float>& matrix = *components.mpDataMatrix;
    const auto& variables = *components.mpVariableInfos;
    for (size_t v = 0; v < variables.size(); ++v) {
        StopIfAsked(handler);
        // Variables sit in the list from 0 but in the matrix from column 1, so variable v has its
        // values in column v + 1.
        const int i = static_cast<int>(v) + 1;
        const unsigned int id = variables[v]->GetUniqueID();
        const int block = variables[v]->GetBlock();
        const bool bY = block == 1 || block == 3;
        const bool bAllMissing = i <= matrix.SizeColumns() && matrix.GetNumColMisVal(i) == matrix.SizeRows();
        const bool bAnyMissing = i <= matrix.SizeColumns() && matrix.GetNumColMisVal(i) > 0;
        bool bEmpty = false;
        // Exclude first, then include again where a value turns up. A variable that is not Y and
        // has no missing value skips this and keeps the inclusion it has.
        if (pPhases && (bY || bAnyMissing)) {
            for (const auto& p : *pPhases)
                if (p)
                    p->SetIncluded(id, false);
            // A column without a single value stays excluded from each phase, and the flag spares
            // the search through its rows.
            bEmpty = bAllMissing;
        }
        if (!components.mpBatchInfoVector || i > matrix.SizeColumns())
            continue;
        // Rows before the current batch. It grows by the length of each batch, with or without a
        // phase list, because matrix rows follow the batches in order.
        int offset = 0;
        for (const auto& pBatch : components.mpBatchInfoVector->mvecBatches) {
            if (!pBatch)
                continue;
            const ClassInfoVector* pList = pBatch->GetClassVectorPtr();
            if (pList) {
                StopIfAsked(handler);
                int row = offset;
                for (const auto& q : *pList) {
                    if (!q)
                        continue;
                    const auto it = byName.find(q->GetSourceName());
                    if (it != byName.end()) {
                        ClassInfo& d = *it->second;
                        const bool bNoMaturity = d.GetMaturityID() == UNIQUEID_UNKNOWN;
                        // Rows are searched only where the result can still change. A variable
                        // that is not Y is looked for until it is included; a Y variable only
                        // while the phase has no maturity variable. If Y1 has data in a phase, it
                        // becomes the maturity variable there, and Y2, which comes later, stays
                        // excluded from that phase.
                        const bool bLook =
                            d.IsIncluded(id) ? (bNoMaturity && bY && !bEmpty) : (!bEmpty && (bNoMaturity || !bY));
                        if (bLook)
                            for (int r = row + 1; r <= row + q->GetNumObs() && r <= matrix.SizeRows(); ++r)
                                if (matrix[r][i] != kMis) {
                                    // One value in one batch is enough to include the variable in
                                    // the phase for the whole dataset.
                                    d.SetIncluded(id, true);
                                    if (bY)
                                        d.SetMaturityID(id);
                                    break;
                                }
                    }
                    // Moves past this phase's rows even when no search was made. With phases of 3
                    // and 2 observations in the first batch, the second phase reads matrix rows 4
                    // and 5.
                    row += q->GetNumObs();
                }
            }
            offset += pBatch->GetNumObs(nullptr, false);
        }
    }
}

// ---- condition datasets ----------------------------------------------------------------------

namespace
{
bool IsYCondition(E::RowColType e)
{
    return e == E::QualitativeBatchConditionY || e == E::BatchConditionY || e == E::QualitativePhaseConditionY ||
           e == E::PhaseConditionY || e == E::QualitativePhaseIterationConditionY || e == E::PhaseIterationConditionY;
}

bool IsBatchOrPhaseCondition(E::RowColType e)
{
    // Relies on the order of the enumerators: the batch and phase condition roles must stay one
    // contiguous range.
    return e >= E::BatchCondition && e <= E::PhaseConditionY;
}

bool IsPhaseIterationCondition(E::RowColType e)
{
    return e >= E::PhaseIterationCondition && e <= E::PhaseIterationConditionY;
}

// The texts serve two purposes: they are the keys for the translation, and SetBatchConditions
// compares them to see whether two variables are of the same type. Types without a case of their
// own share one text and so count as equal.
const char* TypeDescription(int iType)
{
    switch (iType) {
    case VariableInfo::BATCH_CONDITION:
        return "batch condition";
    case VariableInfo::PHASE_VARIABLE:
        return "phase condition";
    case VariableInfo::PHASE_ITERATION_CONDITION:
        return "phase iteration condition";
    default:
        return "a normal variable";
    }
}

// The data rows of the grid in row order, read through one identifier column.
class DataRows
{
public:
    DataRows(const ImportSpec& spec, WriteSpreadSheetData& data) : mrData(data)
    {
        // Collects the grid rows once, so that the searches below work on positions from 0 in this
        // list; Row turns a position back into a grid row.
        for (int r = spec.GetFirstRow(E::Quantitative); r > 0; r = spec.GetNextRow(E::Quantitative, r))
            mRows.push_back(r);
    }

    int Size() const { return static_cast<int>(mRows.size()); }
    int Row(int i) const { return mRows[static_cast<std::size_t>(i)]; }
    std::string Cell(int iColumn, int i) const { return mrData.GetStringValue(iColumn, Row(i)); }

    // The index after the run of rows from i on whose cell in the column
    // equals the cell of row i exactly (rows of one identifier are consecutive).
    int EndOfRun(int iColumn, int i, int iEnd) const
    {
        // A binary search, which reads few cells even in a long run but needs the equal cells to
        // be one block at the start of the range. For A, A, A, B, B and i = 0 the result is 3. It
        // is at least i + 1 when i lies before iEnd, so loops that step with it move forward.
        const std::string strText = Cell(iColumn, i);
        const auto first = mRows.begin() + i;
        const auto last = mRows.begin() + iEnd;
        return static_cast<int>(
            std::partition_point(first, last, [&](int r) { return mrData.GetStringValue(iColumn, r) == strText; }) -
            mRows.begin());
    }

    // The first index in [i, iEnd) whose cell equals the name ignoring case,
    // passing over whole runs; -1 when there is none.
    int Find(int iColumn, const std::string& strName, int i, int iEnd, Handler& handler) const
    {
        // Reads the first cell of each run and jumps to the next run, so the cost depends on the
        // number of runs rather than rows.
        while (i < iEnd) {
            StopIfAsked(handler);
            if (SameNoCase(Cell(iColumn, i), strName))
                return i;
            i = EndOfRun(iColumn, i, iEnd);
        }
        return -1;
    }

private:
    WriteSpreadSheetData& mrData;
    std::vector<int> mRows;
};

// The value of a condition cell; qualitative texts become settings of the
// variable in order of first appearance.
float ConditionValue(const ImportSpec& spec, WriteSpreadSheetData& data, int c, int r, VariableInfo& info,
                     Handler& handler, const char* szMissingText, bool bBlankIsText)
{
    float fValue = kMis;
    // Numeric roles leave the parsing, including the treatment of the missing text, to ParseFloat.
    if (!E::IsQualitative(spec.GetCol(c))) {
        GenerateDatasetComponents::ParseFloat(data, c, r, handler, szMissingText, fValue);
        return fValue;
    }
    const std::string strText = data.GetStringValue(c, r);
    // Decides when a text counts as missing. With bBlankIsText a cell of spaces is a setting of
    // its own and only an empty cell is missing; without it, a cell of white space alone is
    // missing too.
    const bool bEmpty = bBlankIsText ? strText.empty()
                                     : std::all_of(strText.begin(), strText.end(),
                                                   [](unsigned char ch) { return std::isspace(ch) != 0; });
    // The missing text is dereferenced here, so it must not be null; an empty one switches the
    // comparison off.
    if (bEmpty || (*szMissingText && strText == szMissingText))
        return kMis;
    // Valid because a qualitative role has been given a QualitativeVariableInfo when the condition
    // variables were created.
    auto& qual = static_cast<QualitativeVariableInfo&>(info);
    const NCStringVector& settings = qual.GetSettingNames();
    bool bKnown = false;
    // Settings are numbered from 1. The search ignores case, so "Red" followed by "red" adds one
    // setting, not two.
    for (int k = 1; k <= settings.Size() && !bKnown; ++k)
        bKnown = SameNoCase(settings[k], strText);
    if (!bKnown)
        qual.AppendSetting(strText);
    const float fCode = qual.Encode(strText);
    return fCode == kUnencodableValue ? kMis : fCode;
}

std::unique_ptr<BatchInfoVector> CopyBatches(const BatchInfoVector& batches)
{
    // Gives a condition dataset batch entries of its own with name and length but without phase
    // lists, so changes to them do not reach the batches of the primary dataset. The entries of
    // the source must not be null.
    auto pCopy = std::make_unique<BatchInfoVector>();
    for (const auto& pBatch : batches.mvecBatches) {
        auto pNew = std::make_shared<BatchInfo>(pBatch->GetName());
        pNew->SetNumObs(pBatch->GetNumObs());
        pCopy->mvecBatches.push_back(std::move(pNew));
    }
    return pCopy;
}
} // namespace

std::pair<bool, GenerateDatasetComponents::ComponentsList>
GenerateDatasetComponents::SetBatchConditions(ImportSpec& spec, DatasetComponents& components, BatchInfoVector& batches,
                                              WriteSpreadSheetData& data, Handler& handler, const char* szMissingText,
                                              const std::shared_ptr<const NCProject>& pProject,
                                              const UniqueIDFactory& idFactory, const char* szDatasetName)
{
    // ConditionValue reads the first character of the missing text, so null is replaced by an
    // empty text.
    const char* szMissing = szMissingText ? szMissingText : "";
    batches.SetBatchConditionIDs({});
    const int nB = spec.SizeCols([](E::RowColType e) { return e >= E::BatchCondition && e <= E::BatchConditionY; });
    const int nP = spec.SizeCols([](E::RowColType e) { return e >= E::PhaseCondition && e <= E::PhaseConditionY; });
    const int nI = spec.SizeCols(IsPhaseIterationCondition);
    const int iPhaseCol = spec.GetFirstCol(E::PhaseID);
    const int iIterationCol = spec.GetFirstCol(E::PhaseIterationID);
    const int iBatchCol = spec.GetFirstCol(E::BatchID);
    std::vector<std::string> phases;
    if (components.mpPhaseInfoVector)
        for (const auto& pPhase : *components.mpPhaseInfoVector)
            phases.push_back(pPhase->GetSourceName());
    // Without phases a single empty name stands in, so the loops over phases run once and treat
    // the whole batch as one phase.
    const bool bPhaseList = !phases.empty();
    if (!bPhaseList)
        phases.emplace_back();
    const int nPhases = static_cast<int>(phases.size());
    // No condition columns is success without datasets; the false of the pair is kept for a
    // restart.
    if (nB + nP + nI == 0)
        return {true, {}};
    if (iBatchCol < 1)
        throw NCInternalError("GenerateDatasetComponents: condition datasets without a batch column");

    const int nSecondaryRows = spec.SizeRows(E::SecondaryVarID);
    // Prepares an empty condition dataset. The series numbers set here are positions in the
    // observation labels below, counted from 1, and the identifiers given to the observations
    // later follow the same order: level name, batch, phase, iteration.
    const auto newComponents = [&](bool bIterations) {
        auto p = std::make_shared<DatasetComponents>();
        p->Allocate();
        p->mpBatchImportSettings->miBatchSeries = 2;
        if (bIterations) {
            p->mpBatchImportSettings->miPhaseSeries = 3;
            p->mpBatchImportSettings->miPhaseIterationSeries = 4;
        }
        p->mpBatchImportSettings->meProjectType = BatchImportSettings::eBatchConditionProject;
        p->mpBatchInfoVector = CopyBatches(batches);
        if (bIterations)
            *p->mpObservationLabels = {"Primary ID", "$BatchID", "$PhaseID", "$PhaseIterationID"};
        else
            *p->mpObservationLabels = {"Primary ID", "$BatchID"};
        // "$PhaseID" names the phase slot whenever the condition variables
        // carry one, so that their identifiers and the names line up.
        const bool bPhaseName = iPhaseCol > 0 && nI + nP > 0;
        // One label for each identifier a condition variable will get: its name, the phase if
        // there is a slot for it, and one per secondary identifier row. With a phase slot and two
        // such rows there are four labels, the last two still empty.
        p->mpVariableLabels->assign(static_cast<std::size_t>(1 + (bPhaseName ? 1 : 0) + nSecondaryRows), "");
        (*p->mpVariableLabels)[0] = "Primary ID";
        if (bPhaseName)
            (*p->mpVariableLabels)[1] = "$PhaseID";
        return p;
    };
    std::vector<std::shared_ptr<DatasetComponents>> iterationSets;
    // For each phase, maps a pair of batch and iteration name to its matrix row, counted from 1.
    // The columns are read one after the other, and this is how they meet in the same row.
    std::vector<std::map<std::pair<std::string, std::string>, int>> iterationRows;
    if (nI > 0)
        for (int j = 0; j < nPhases; ++j) {
            auto p = newComponents(true);
            if (bPhaseList)
                p->mstrName = phases[static_cast<std::size_t>(j)];
            // Starts with one row and grows as iterations are found, since their number is not
            // known yet.
            p->mpDataMatrix = std::make_unique<NCDataMatrix<float>>(1, nI, kMis);
            iterationSets.push_back(std::move(p));
            iterationRows.emplace_back();
        }
    std::shared_ptr<DatasetComponents> pConditions;
    const int nBatches = static_cast<int>(batches.mvecBatches.size());
    if (nB + nP > 0) {
        pConditions = newComponents(false);
        // A batch condition takes one column, a phase condition one column per phase. Two batch
        // conditions and one phase condition over three phases make 2 + 1 * 3 = 5 columns.
        pConditions->mpDataMatrix = std::make_unique<NCDataMatrix<float>>(nBatches, nB + nP * nPhases, kMis);
    }
    // Looks up project variables by their primary identifier; without a project no name can clash.
    const std::shared_ptr<const InfosByUserID> pIndex =
        pProject ? pProject->GetVariables().GetInfosByUserID(1) : nullptr;
    const int iPrimaryRow = spec.GetFirstRow(E::PrimaryVarID);
    const bool bPhaseSlot = iPhaseCol > 0 && nI + nP > 0;
    // Phase and phase-iteration conditions are spread over the phases; a batch condition gets the
    // single empty name. The test relies on the batch condition roles coming before the phase
    // condition roles in the enumeration.
    const auto phaseListOf = [&](E::RowColType e) {
        return e >= E::PhaseCondition ? phases : std::vector<std::string>{std::string()};
    };

    // The condition variables.
    for (int c = spec.GetNextConditionColumn(0); c > 0; c = spec.GetNextConditionColumn(c)) {
        const E::RowColType eRole = spec.GetCol(c);
        const std::string strName = iPrimaryRow > 0 ? data.GetStringValue(c, iPrimaryRow) : std::string();
        StopIfAsked(handler);
        const std::vector<std::string> list = phaseListOf(eRole);
        for (std::size_t j = 0; j < list.size(); ++j) {
            const std::string& p = list[j];
            std::vector<std::string> ids{strName};
            if (bPhaseSlot)
                ids.emplace_back();
            // The phase becomes part of the primary name, which keeps the variables made from one
            // column apart. Column "Temp" in phase "P1" gets the identifiers "Temp$P1" and "P1".
            if (!p.empty() && bPhaseSlot) {
                ids[1] = p;
                ids[0] = strName + "$" + p;
            }
            for (int r = spec.GetFirstRow(E::SecondaryVarID); r > 0; r = spec.GetNextRow(E::SecondaryVarID, r))
                ids.push_back(data.GetStringValue(c, r));
            const auto eType = static_cast<VariableInfo::EVariableType>(E::ColTypeToVarType(eRole));
            const bool bQualitative = E::IsQualitative(eRole);
            std::unique_ptr<VariableInfo> pInfo;
            // Starts without settings; ConditionValue adds them when the cells are read.
            if (bQualitative)
                pInfo = std::make_unique<QualitativeVariableInfo>(ids, idFactory.GenerateUniqueID(), NCStringVector(),
                                                                  eType, std::string());
            else
                pInfo = std::make_unique<QuantitativeVariableInfo>(ids, idFactory.GenerateUniqueID(), eType,
                                                                   std::string(), -1, -1, kMis);
            if (IsYCondition(eRole))
                pInfo->SetBlock(VariableInfo::Y_BLOCK);
            // The lookup uses the name with the phase added, so the clash is judged per phase.
            const auto* pKnown = pIndex ? static_cast<const VariableInfo*>(pIndex->GetInfo(ids[0].c_str())) : nullptr;
            if (pKnown) {
                // A variable the project already knows under this name keeps its identity; the
                // freshly generated identifier is replaced.
                pInfo->SetUniqueID(pKnown->GetUniqueID());
                const bool bKnownQualitative = pKnown->AsQualitativeVariableInfo() != nullptr;
                // Compared as written, named in the user's language.
                const char* szNew = nullptr;
                const char* szOld = nullptr;
                const char* szContext = "type of variable";
                // Two questions in one: if both are qualitative or both quantitative, their types
                // are compared; otherwise the difference in kind is what gets reported, with its
                // own translation context.
                if (bKnownQualitative == bQualitative) {
                    szNew = TypeDescription(eType);
                    szOld = TypeDescription(pKnown->GetVariableType());
                } else {
                    szNew = bQualitative ? "qualitative batch condition" : "quantitative batch condition";
                    szOld = bKnownQualitative ? "qualitative" : "quantitative";
                    szContext = "Variable type";
                }
                const std::string strNew = dv3::pgettext(szContext, szNew);
                const std::string strOld = dv3::pgettext(szContext, szOld);
                // Compares the untranslated texts, so the outcome does not depend on the language.
                // A project variable that is no condition counts as different from the new one.
                if (bKnownQualitative != bQualitative || std::strcmp(szNew, szOld) != 0) {
                    // True gives up this attempt without datasets so that the caller can restart;
                    // false refuses the import.
                    if (handler.VariableTypeDiffer(spec, data, c, iPrimaryRow, strOld, strNew, false))
                        return {false, {}};
                    throw ImportSpecException(
                        ExceptionMessage("The variable '{1}' is a {2} variable but the project already contains a "
                                         "variable with the same name that is {3}.") %
                            ids[0] % strNew % strOld,
                        6);
                }
            }
            // The order of appending fixes the matrix columns: the value loops below walk the
            // condition columns in the same way and find the variable at column number minus one.
            // For iteration conditions, position j in the list is also the phase's dataset.
            if (eType == VariableInfo::PHASE_ITERATION_CONDITION)
                iterationSets[j]->mpVariableInfos->push_back(std::move(pInfo));
            else
                pConditions->mpVariableInfos->push_back(std::move(pInfo));
        }
        const std::string strDetails =
            szDatasetName ? fmt::format("Created batch condition from variable '{}' (column = {}) in '{}'", strName, c,
                                        szDatasetName)
                          : fmt::format("Created batch condition from variable '{}' (column = {})", strName, c);
        AddEvent(dv3::gettext("Created batch condition").c_str(), strDetails.c_str(), nullptr);
    }

    const DataRows rows(spec, data);
    const int nSecondary = spec.SizeCols(E::SecondaryObsID);
    // Appends the secondary identifiers of a row behind those already in the list, so it must be
    // called after the fixed identifiers have been set.
    const auto secondaryIDs = [&](int iRow, std::vector<std::string>& ids) {
        for (int k = 1, c = spec.GetFirstCol(E::SecondaryObsID); k <= nSecondary;
             ++k, c = spec.GetNextCol(E::SecondaryObsID, c))
            ids.push_back(data.GetStringValue(c, iRow));
    };
    // Position of the batch's first row in rows. A batch from the list that cannot be found in the
    // grid is an exception, so callers can use the result without a test.
    const auto firstRowOf = [&](const BatchInfo& batch) {
        const int i = rows.Find(iBatchCol, batch.GetName(), 0, rows.Size(), handler);
        if (i < 0)
            throw Exception(ExceptionMessage("Batch {1} was not found found for the batch conditions.") %
                            batch.GetName());
        return i;
    };

    // Batch and phase conditions: one row per batch.
    if (pConditions) {
        for (int b = 0; b < nBatches; ++b) {
            const BatchInfo& batch = *batches.mvecBatches[static_cast<std::size_t>(b)];
            StopIfAsked(handler);
            const int iFirst = firstRowOf(batch);
            // Limits the phase search to this batch; otherwise the values of a phase missing here
            // would be taken from a later batch.
            const int iEnd = rows.EndOfRun(iBatchCol, iFirst, rows.Size());
            int k = 0;
            for (int c = spec.GetNextConditionColumn(0); c > 0; c = spec.GetNextConditionColumn(c)) {
                if (!IsBatchOrPhaseCondition(spec.GetCol(c)))
                    continue;
                for (const std::string& p : phaseListOf(spec.GetCol(c))) {
                    StopIfAsked(handler);
                    // Counted before the phase is looked up, so that a phase absent from the batch
                    // still uses up its column. With a batch condition followed by a phase
                    // condition over P1 and P2, the columns are 1, 2 and 3; a batch without P1
                    // leaves column 2 missing and P2 still lands in 3.
                    ++k;
                    const int iSource = p.empty()       ? iFirst
                                        : iPhaseCol > 0 ? rows.Find(iPhaseCol, p, iFirst, iEnd, handler)
                                                        : -1;
                    if (iSource < 0)
                        continue;
                    VariableInfo& info = *(*pConditions->mpVariableInfos)[static_cast<std::size_t>(k - 1)];
                    const float fValue =
                        ConditionValue(spec, data, c, rows.Row(iSource), info, handler, szMissing, false);
                    (*pConditions->mpDataMatrix)(b + 1, k, fValue);
                }
            }
            // One observation per batch, added even if all its values are missing, so that
            // observation b matches matrix row b + 1. The batch name stands second, as the batch
            // series of this dataset says.
            std::vector<std::string> ids{ObservationInfo::FormatBatchLevelName(batch.GetName()), batch.GetName()};
            secondaryIDs(rows.Row(iFirst), ids);
            pConditions->mpObservationInfos->push_back(std::make_unique<ObservationInfo>(ids, UNIQUEID_UNKNOWN));
        }
    }

    // Phase-iteration conditions: one row per batch and phase iteration.
    if (nI > 0) {
        for (int b = 0; b < nBatches; ++b) {
            const BatchInfo& batch = *batches.mvecBatches[static_cast<std::size_t>(b)];
            StopIfAsked(handler);
            const int iFirst = firstRowOf(batch);
            const int iBatchEnd = rows.EndOfRun(iBatchCol, iFirst, rows.Size());
            // Column within the iteration datasets. It counts iteration conditions alone and is
            // the same in the dataset of each phase.
            int m = 0;
            for (int c = spec.GetNextPItCColumn(0); c > 0; c = spec.GetNextPItCColumn(c)) {
                ++m;
                for (int j = 0; j < nPhases; ++j) {
                    const std::string& p = phases[static_cast<std::size_t>(j)];
                    int i = iFirst;
                    int iEnd = iBatchEnd;
                    // Narrows the range from the batch to the phase. A phase that does not occur
                    // in this batch adds no rows to its dataset.
                    if (!p.empty()) {
                        i = iPhaseCol > 0 ? rows.Find(iPhaseCol, p, iFirst, iBatchEnd, handler) : -1;
                        if (i < 0)
                            continue;
                        iEnd = rows.EndOfRun(iPhaseCol, i, iBatchEnd);
                    }
                    DatasetComponents& set = *iterationSets[static_cast<std::size_t>(j)];
                    auto& rowOf = iterationRows[static_cast<std::size_t>(j)];
                    // One pass per iteration, reading the value on the iteration's first row.
                    while (i < iEnd) {
                        const int w = rows.Row(i);
                        const std::string q = iIterationCol > 0 ? data.GetStringValue(iIterationCol, w) : std::string();
                        StopIfAsked(handler);
                        VariableInfo& info = *(*set.mpVariableInfos)[static_cast<std::size_t>(m - 1)];
                        const float fValue = ConditionValue(spec, data, c, w, info, handler, szMissing, true);
                        // The row number is worked out before the insertion, so the first pair
                        // gets 1. If B1 has iterations 1 and 2 and B2 has iteration 1, the rows
                        // are 1, 2 and 3. Later condition columns find the pairs already present
                        // and write into the same rows.
                        auto [it, bNew] = rowOf.try_emplace({batch.GetName(), q}, static_cast<int>(rowOf.size()) + 1);
                        if (bNew) {
                            if (it->second > set.mpDataMatrix->SizeRows())
                                set.mpDataMatrix->Resize(it->second, nI);
                            // Built once per new row, in the order of the four observation labels,
                            // and appended together with the row number, so that observations and
                            // matrix rows stay in step.
                            std::vector<std::string> ids{ObservationInfo::FormatBatchLevelName(batch.GetName(), p, q),
                                                         batch.GetName(), p, q};
                            secondaryIDs(w, ids);
                            set.mpObservationInfos->push_back(std::make_unique<ObservationInfo>(ids, UNIQUEID_UNKNOWN));
                        }
                        (*set.mpDataMatrix)(it->second, m, fValue);
                        // Without an iteration column the phase has one row per batch, read on its
                        // first grid row. The break is needed because there is no column to step
                        // along.
                        if (iIterationCol < 1)
                            break;
                        i = rows.EndOfRun(iIterationCol, i, iEnd);
                    }
                }
            }
        }
    }

    ComponentsList list;
    if (pConditions)
        list.push_back(pConditions);
    // A phase's dataset is kept only if it has an observation and at least one value that is not
    // missing. The first test is needed because the matrix has a row from the start even when the
    // phase was not met. The batch-condition dataset above is added without such a test.
    for (const auto& p : iterationSets)
        if (!p->mpObservationInfos->empty() &&
            p->mpDataMatrix->GetNumMisVal() < p->mpDataMatrix->SizeRows() * p->mpDataMatrix->SizeColumns())
            list.push_back(p);
    return {true, std::move(list)};
}
