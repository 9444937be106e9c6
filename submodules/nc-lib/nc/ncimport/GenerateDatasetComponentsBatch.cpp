// The batch and phase structure of an import: batches, each batch's phases,
// units and phase iterations checked for consecutive runs, the merged
// default phase order, and the comparison of batches with the project's
// batch datasets.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

#include "nc/dataset/BatchImportSettings.h"
#include "nc/dataset/BatchInfo.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/DatasetComponents.h"
#include "nc/dataset/dataset.h"
#include "nc/ncimport/GenerateDatasetComponents.h"
#include "nc/ncimport/ImportData.h"
#include "nc/project/Project.h"
#include "utl/DvStdString.h"

namespace
{
using E = ImportSpecEnum;
using Handler = GenerateDatasetComponentsErrorHandler;

void StopIfAsked(Handler& handler)
{
    if (handler.Stop())
        throw CancelException();
}

bool SameNoCase(const std::string& a, const std::string& b)
{
    return DvStdString::CompareNoCase(a, b) == 0;
}

// The name of an observation in a series; empty without one.
const std::string& NameIn(const ObservationInfo& info, int iSeries)
{
    static const std::string sNone;
    return iSeries >= 1 && iSeries <= info.SizeUserIDs() ? info.GetUserID(iSeries) : sNone;
}

// Checks units, phases and phase iterations of the observations of one batch.
class BatchSanityChecker
{
public:
    BatchSanityChecker(Handler& handler, DatasetComponents& components, WriteSpreadSheetData& data, ImportSpec& spec)
        : mrHandler(handler),
          mrComponents(components),
          mrData(data),
          mrSpec(spec),
          mrSettings(*components.mpBatchImportSettings)
    {}

    bool CheckUnitID(int first, int count)
    {
        const int iUnit = mrSettings.miUnitSeries;
        if (iUnit < 1 || count < 1)
            return true;
        const std::string reference = NameIn(Obs(first), iUnit);
        for (int k = first + 1; k < first + count; ++k) {
            StopIfAsked(mrHandler);
            ObservationInfo& obs = Obs(k);
            const std::string unit = NameIn(obs, iUnit);
            if (unit == reference)
                continue;
            const std::string& phase = NameIn(obs, mrSettings.miPhaseSeries);
            const std::string& batch = NameIn(obs, mrSettings.miBatchSeries);
            if (mrHandler.UnitNamesNotConsecutive(mrSpec, mrData, phase, batch)) {
                obs.SetUserID(reference, iUnit, nullptr);
                continue;
            }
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

    bool CheckUnitAndPhaseIteration(int first, int count)
    {
        const int iIteration = mrSettings.miPhaseIterationSeries;
        if (iIteration < 1) {
            CheckUnitID(first, count);
            return true;
        }
        if (count < 1)
            return true;
        std::string current = NameIn(Obs(first), iIteration);
        std::unordered_set<std::string> met{current};
        int start = 0;
        for (int k = 1; k < count; ++k) {
            StopIfAsked(mrHandler);
            const ObservationInfo& obs = Obs(first + k);
            const std::string& name = NameIn(obs, iIteration);
            if (name == current)
                continue;
            current = name;
            if (met.insert(name).second) {
                CheckUnitID(first + start, k - start);
                start = k;
                continue;
            }
            const std::string& phase = NameIn(obs, mrSettings.miPhaseSeries);
            const std::string& batch = NameIn(obs, mrSettings.miBatchSeries);
            if (mrHandler.PhaseIterationNamesNotConsecutive(mrSpec, mrData, phase, batch))
                return true;
            throw ImportSpecException(ExceptionMessage("Some of the observations in the phase iteration '{1}' are not "
                                                       "consecutive in batch '{2}'. All observations in a phase must "
                                                       "be consecutive within every batch and all phases must have a "
                                                       "unique ID.") %
                                          name % batch,
                                      13);
        }
        CheckUnitID(first + start, count - start);
        return true;
    }

    bool BuildPhaseInfoVector(int first, int count, ClassInfoVector& rPhases)
    {
        std::unordered_set<std::string> met;
        std::string current;
        int start = 0;
        for (int k = 0; k < count; ++k) {
            StopIfAsked(mrHandler);
            const ObservationInfo& obs = Obs(first + k);
            const std::string phase = mrHandler.GetMergedPhaseName(NameIn(obs, mrSettings.miPhaseSeries));
            if (SameNoCase(phase, current))
                continue;
            current = phase;
            if (met.insert(phase).second) {
                rPhases.push_back(std::make_shared<ClassInfo>(phase));
                if (rPhases.size() >= 2) {
                    rPhases[rPhases.size() - 2]->SetNumObs(k - start);
                    CheckUnitAndPhaseIteration(first + start, k - start);
                }
                start = k;
                continue;
            }
            const std::string& batch = NameIn(obs, mrSettings.miBatchSeries);
            if (mrHandler.PhaseNamesNotUniqueOrPhasesNotConsecutive(mrSpec, mrData, phase.c_str(), batch.c_str()))
                return false;
            throw ImportSpecException(ExceptionMessage("Some of the observations in the phase '{1}' are not "
                                                       "consecutive in batch '{2}'. All observations in a phase must "
                                                       "be consecutive within every batch and all phases must have a "
                                                       "unique ID.") %
                                          phase % batch,
                                      13);
        }
        if (rPhases.empty())
            return true;
        CheckUnitAndPhaseIteration(first + start, count - start);
        rPhases.back()->SetNumObs(count - start);
        return true;
    }

private:
    ObservationInfo& Obs(int k) { return *(*mrComponents.mpObservationInfos)[static_cast<size_t>(k)]; }

    Handler& mrHandler;
    DatasetComponents& mrComponents;
    WriteSpreadSheetData& mrData;
    ImportSpec& mrSpec;
    const BatchImportSettings& mrSettings;
};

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
    const BatchImportSettings* pSettings = components.mpBatchImportSettings.get();
    if (!pSettings || pSettings->miBatchSeries < 1 || !components.mpObservationInfos)
        return true;
    const auto& observations = *components.mpObservationInfos;
    const int n = static_cast<int>(observations.size());

    auto pBatches = std::make_unique<BatchInfoVector>();
    std::vector<int> firsts;
    std::unordered_set<std::string> met;
    std::string previous;
    for (int k = 0; k < n; ++k) {
        StopIfAsked(handler);
        const std::string& name = NameIn(*observations[static_cast<size_t>(k)], pSettings->miBatchSeries);
        if (SameNoCase(name, previous))
            continue;
        if (!met.insert(name).second) {
            if (handler.BatchNamesNotUniqueOrBatchesNotConsecutive(spec, data, name.c_str()) == Handler::Abort)
                throw ImportSpecException(ExceptionMessage("Some of the observations in the batch '{1}' are not "
                                                           "consecutive. All observations in a batch must be "
                                                           "consecutive and all batches must have a unique ID.") %
                                              name,
                                          12);
            return false;
        }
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
            batch.SetClassVector(std::move(pList));
        }
        pPhases = BuildDefaultPhaseInfo(spec, *pBatches, handler, pPhaseOrder);
    }
    components.mpBatchInfoVector = std::move(pBatches);
    components.mpPhaseInfoVector = std::move(pPhases);
    return true;
}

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
        if (!seq.empty())
            sequences.push_back(std::move(seq));
    }
    std::vector<std::string> preferred = pPhaseOrder ? *pPhaseOrder : std::vector<std::string>();
    while (!sequences.empty()) {
        StopIfAsked(handler);
        size_t cand = 0;
        std::vector<bool> visited(sequences.size(), false);
        visited[0] = true;
        for (size_t i = 0; i < sequences.size();) {
            StopIfAsked(handler);
            if (visited[i]) {
                ++i;
                continue;
            }
            const std::vector<std::string>& seq = sequences[i];
            if (!preferred.empty() && Contains(seq, preferred.front())) {
                if (seq.front() == preferred.front())
                    cand = i;
                else
                    preferred.clear();
            }
            const std::string h = sequences[cand].front();
            if (!Contains(seq, h) || seq.front() == h) {
                ++i;
                continue;
            }
            if (Contains(sequences[cand], seq.front())) {
                ++i;
                continue;
            }
            cand = i;
            visited[i] = true;
            if (!preferred.empty() && h == preferred.front())
                preferred.clear();
            i = 0;
        }
        const std::string chosen = sequences[cand].front();
        if (!preferred.empty()) {
            if (preferred.front() == chosen)
                preferred.erase(preferred.begin());
            else
                preferred.clear();
        }
        pResult->push_back(std::make_shared<ClassInfo>(chosen));
        for (auto& seq : sequences)
            seq.erase(std::remove(seq.begin(), seq.end(), chosen), seq.end());
        sequences.erase(std::remove_if(sequences.begin(), sequences.end(),
                                       [](const std::vector<std::string>& s) { return s.empty(); }),
                        sequences.end());
    }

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
        if (bConflict) {
            handler.ConflictingPhaseOrder(spec);
            break;
        }
    }
    if (pResult->size() > 20)
        handler.MoreThan20Phases(pResult->size());
    return pResult;
}

std::vector<std::pair<std::string, std::string>>
GenerateDatasetComponents::SetupBatchPhasesVector(const BatchInfoVector& batches)
{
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
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

bool GenerateDatasetComponents::CheckCommonBatches(ImportSpec& spec, const NCDataSetInfo& dataset,
                                                   const std::set<unsigned int>& commonVariables,
                                                   DatasetComponents& components, WriteSpreadSheetData& data,
                                                   Handler& handler, bool& rbMaturityMissing)
{
    const BatchImportSettings* pSettings = components.mpBatchImportSettings.get();
    if (!pSettings || pSettings->meProjectType != BatchImportSettings::eBatchProject) {
        rbMaturityMissing = false;
        return true;
    }
    const auto pOld = dataset.GetBatchInfoVector();
    if (!components.mpBatchInfoVector || !pOld || (dataset.GetDataType() & NCDataContainerBase::eBatch) == 0)
        return true;
    const auto mine = SetupBatchPhasesVector(*components.mpBatchInfoVector);
    const auto theirs = SetupBatchPhasesVector(*pOld);
    std::list<std::pair<std::string, std::string>> common;
    std::set_intersection(mine.begin(), mine.end(), theirs.begin(), theirs.end(), std::back_inserter(common));
    if (common.empty())
        return true;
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
    rbMaturityMissing = false;
    return true;
}

void GenerateDatasetComponents::SetBatchDefaultInclusions(DatasetComponents& components,
                                                          const std::shared_ptr<const NCProject>& pProject,
                                                          Handler& handler)
{
    ClassInfoVector* pPhases = components.mpPhaseInfoVector.get();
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
    std::map<std::string, std::shared_ptr<ClassInfo>> byName;
    if (pPhases)
        for (const auto& p : *pPhases)
            if (p)
                byName[p->GetSourceName()] = p;
    const NCDataMatrix<float>& matrix = *components.mpDataMatrix;
    const auto& variables = *components.mpVariableInfos;
    for (size_t v = 0; v < variables.size(); ++v) {
        StopIfAsked(handler);
        const int i = static_cast<int>(v) + 1;
        const unsigned int id = variables[v]->GetUniqueID();
        const int block = variables[v]->GetBlock();
        const bool bY = block == 1 || block == 3;
        const bool bAllMissing = i <= matrix.SizeColumns() && matrix.GetNumColMisVal(i) == matrix.SizeRows();
        const bool bAnyMissing = i <= matrix.SizeColumns() && matrix.GetNumColMisVal(i) > 0;
        bool bEmpty = false;
        if (pPhases && (bY || bAnyMissing)) {
            for (const auto& p : *pPhases)
                if (p)
                    p->SetIncluded(id, false);
            bEmpty = bAllMissing;
        }
        if (!components.mpBatchInfoVector || i > matrix.SizeColumns())
            continue;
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
                        const bool bLook =
                            d.IsIncluded(id) ? (bNoMaturity && bY && !bEmpty) : (!bEmpty && (bNoMaturity || !bY));
                        if (bLook)
                            for (int r = row + 1; r <= row + q->GetNumObs() && r <= matrix.SizeRows(); ++r)
                                if (matrix[r][i] != -99.0f) {
                                    d.SetIncluded(id, true);
                                    if (bY)
                                        d.SetMaturityID(id);
                                    break;
                                }
                    }
                    row += q->GetNumObs();
                }
            }
            offset += pBatch->GetNumObs(nullptr, false);
        }
    }
}
