// Batch and phase lookup in ordered lists of observations. Every batch, and
// every run of one batch, phase and phase iteration, must be one contiguous
// run of the list: the search for the next change halves the range.
// Positions and lengths are 1-based; lookups that may have no answer return a
// new result owned by the caller, null when the series they need is absent.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "nc/dataset/BatchInfo.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"
#include "nc/mat/STRVEC.h"
#include "nc/util/MissingValue.h"

class NCObservations;
class NCVariables;
class VarObs;
class VariableInfo;

template <class Info>
class VarObsInfoVectorView;

// A non-owning view of observation infos: either an info vector, or unique
// identifiers looked up in an observation container. Both must outlive it.
template <>
class VarObsInfoVectorView<ObservationInfo>
{
public:
    explicit VarObsInfoVectorView(const ObservationInfoVector& infos) : mpInfos(&infos) {}
    VarObsInfoVectorView(const NCObservations& observations, const NCIntegralVector<unsigned int, 0u>& uids)
        : mpObservations(&observations), mpUIDs(&uids)
    {}

    int Size() const noexcept { return mpInfos ? mpInfos->Size() : mpUIDs->Size(); }
    // The info at a 1-based position; null for an identifier the container lacks.
    const ObservationInfo* operator[](int iPos) const;

private:
    const ObservationInfoVector* mpInfos = nullptr;
    const NCObservations* mpObservations = nullptr;
    const NCIntegralVector<unsigned int, 0u>* mpUIDs = nullptr;
};

using ObservationInfoVectorView = VarObsInfoVectorView<ObservationInfo>;

class BatchUtilities
{
public:
    BatchUtilities() = delete;

    using IntVector = NCIntegralVector<int, NCMissing::kMisInt>;
    using UintVector = NCIntegralVector<unsigned int, 0u>;

    // The next position after pos whose batch (with bPhase also phase and
    // phase iteration) differs from pos's; 1 for pos < 1; -1 when nothing
    // follows or nothing differs.
    static int FindNextBatchOrPhase(const NCObservations& observations, const ObservationInfoVectorView& list, int pos,
                                    bool bPhase);
    static int FindNextBatchOrPhase(const NCObservations& observations, const ObservationInfoVector& list, int pos,
                                    bool bPhase);
    static int FindNextBatchOrPhase(const NCObservations& observations, const UintVector& uids, int pos, bool bPhase);
    // The variable form: the same search over a variable container's series.
    static int FindNextBatchOrPhase(const VarObs& container, const UintVector& uids, int pos, bool bPhase);

    static std::unique_ptr<IntVector> GetBatchBeginnings(const NCObservations& observations,
                                                         const ObservationInfoVectorView& list);
    static std::unique_ptr<IntVector> GetBatchBeginnings(const NCObservations& observations,
                                                         const ObservationInfoVector& list);
    static std::unique_ptr<IntVector> GetBatchBeginnings(const NCObservations& observations, const UintVector& uids);

    // Phase-segment beginnings; the batch beginnings when the container has
    // neither a phase nor a phase-iteration series.
    static std::unique_ptr<IntVector> GetPhaseBeginnings(const NCObservations& observations,
                                                         const ObservationInfoVectorView& list);
    static std::unique_ptr<IntVector> GetPhaseBeginnings(const NCObservations& observations,
                                                         const ObservationInfoVector& list);
    static std::unique_ptr<IntVector> GetPhaseBeginnings(const NCObservations& observations, const UintVector& uids);
    static std::unique_ptr<IntVector> GetPhaseBeginnings(const NCVariables& variables, const UintVector& uids);

    static std::unique_ptr<IntVector> GetBatchLength(const NCObservations& observations,
                                                     const ObservationInfoVectorView& list);
    static std::unique_ptr<IntVector> GetBatchLength(const NCObservations& observations,
                                                     const ObservationInfoVector& list);
    static std::unique_ptr<IntVector> GetBatchLength(const NCObservations& observations, const UintVector& uids);
    static std::unique_ptr<IntVector> GetPhaseLength(const NCObservations& observations,
                                                     const ObservationInfoVector& list);

    // The number, among the batches in use of the list, of each batch segment.
    static IntVector GetBatchIndexes(const NCObservations& observations, const ObservationInfoVectorView& list,
                                     const BatchInfoVector& batches);
    static IntVector GetBatchIndexes(const NCObservations& observations, const ObservationInfoVector& list,
                                     const BatchInfoVector& batches);
    static IntVector GetBatchIndexes(const NCObservations& observations, const UintVector& uids,
                                     const BatchInfoVector& batches);

    // The class (phase) number of each observation; null without phase series.
    static std::unique_ptr<IntVector> GetObsPhases(int& rNumPhases, const NCObservations& observations,
                                                   const ObservationInfoVectorView& list);
    static std::unique_ptr<IntVector> GetObsPhases(int& rNumPhases, const NCObservations& observations,
                                                   const ObservationInfoVector& list);
    static std::unique_ptr<IntVector> GetObsPhases(int& rNumPhases, const NCObservations& observations,
                                                   const UintVector& uids);

    // The positions of the segments of a batch (by exact name) and/or a class number.
    static std::unique_ptr<IntVector> FindBatchPhaseIndexes(const NCObservations& observations,
                                                            const ObservationInfoVectorView& list, const char* szBatch,
                                                            int iPhase);
    static std::unique_ptr<IntVector> FindBatchPhaseIndexes(const NCObservations& observations,
                                                            const ObservationInfoVector& list, const char* szBatch,
                                                            int iPhase);
    static std::unique_ptr<IntVector> FindBatchPhaseIndexes(const NCObservations& observations, const UintVector& uids,
                                                            const char* szBatch, int iPhase);

    // The 1-based number of the first phase segment (batch segment without
    // phase series) whose maturity values are not monotone in the direction
    // of its end values; 0 when every segment is. Every segment, the last
    // included, is examined; one of a single observation is monotone.
    static int IsMonotonic(const NCObservations& observations, const ObservationInfoVectorView& list,
                           const NCDataVector<float>& maturity);
    static int IsMonotonic(const NCObservations& observations, const ObservationInfoVector& list,
                           const NCDataVector<float>& maturity);
    static int IsMonotonic(const NCObservations& observations, const UintVector& uids,
                           const NCDataVector<float>& maturity);
    // Whether the values, cut into segments of the given lengths, rise
    // overall: the sum of each segment's last present value is at least the
    // sum of its first (segments with fewer than two present values skipped).
    static bool IsAscending(const NCDataVector<float>& values, const IntVector& lengths);

    // One record per distinct phase name (case-insensitive, first spelling
    // kept) in order of first appearance.
    static std::unique_ptr<ClassInfoVector> CreatePhaseInfoVector(const NCObservations& observations,
                                                                  const ObservationInfoVectorView& list);
    static std::unique_ptr<ClassInfoVector> CreatePhaseInfoVector(const NCObservations& observations,
                                                                  const ObservationInfoVector& list);
    static std::unique_ptr<ClassInfoVector> CreatePhaseInfoVector(const NCObservations& observations,
                                                                  const UintVector& uids);
    // One record per batch segment with its own phase list.
    static std::unique_ptr<BatchInfoVector> CreateBatchInfoVector(const NCObservations& observations,
                                                                  const ObservationInfoVectorView& list);
    static std::unique_ptr<BatchInfoVector> CreateBatchInfoVector(const NCObservations& observations,
                                                                  const ObservationInfoVector& list);
    static std::unique_ptr<BatchInfoVector> CreateBatchInfoVector(const NCObservations& observations,
                                                                  const UintVector& uids);

    // The positions in varIDs of the X-side (bYSide false) or Y-side
    // variables, limited to a phase when phase information is given.
    static std::unique_ptr<IntVector> GetBlockVariables(const NCVariables& variables, const UintVector& varIDs,
                                                        const ClassInfoVector* pPhases, bool bYSide,
                                                        const char* szPhase);
    static std::set<std::string> GetDefaultVarClasses(const ClassInfoVector* pPhases, const VariableInfo& variable);

    static std::unique_ptr<NCStringVector> GetBatchNames(const BatchInfoVector& batches, bool bOnlyUsed);
    static std::unique_ptr<NCStringVector> GetPhaseNames(const ClassInfoVector& phases, bool bOnlyUsed);

    // Exact lookups: by display name (bByName) or source name; null when absent.
    static std::shared_ptr<ClassInfo> FindPhase(ClassInfoVector* pPhases, const char* szName, bool bByName);
    static std::shared_ptr<const ClassInfo> FindPhase(const ClassInfoVector* pPhases, const char* szName, bool bByName);
    static std::shared_ptr<BatchInfo> FindBatch(BatchInfoVector* pBatches, const char* szName);
    static std::shared_ptr<const BatchInfo> FindBatch(const BatchInfoVector* pBatches, const char* szName);
    // Case-insensitive; the 0-based index, -1 when absent.
    static int FindPhaseIndex(const ClassInfoVector& phases, const char* szName, bool bByName);

    // The setting names of the batch-condition variable of that primary name
    // when it is qualitative.
    static bool GetBatchConditionQualitativeSettings(const BatchInfoVector& batches, const std::string& strName,
                                                     std::vector<std::string>& rSettings, const NCVariables& variables);
};
