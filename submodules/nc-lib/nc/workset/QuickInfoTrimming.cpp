// The workset's exclusion rules applied to freshly loaded block data, and the
// rules' place in the stored pipe.
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <set>

#include "dvstream/GenericStreamFuncs.h"
#include "nc/dataset/Observations.h"
#include "nc/dataset/PredictionData.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/ExcludeValuesContainer.h"
#include "nc/workset/PSPipe.h"
#include "utl/Precondition.h"

using NCMissing::kMis;

namespace
{
// The last good values of variables before the first new observation, read
// from the history of prediction data that have one.
class ExternalLastGoodValue
{
public:
    explicit ExternalLastGoodValue(const PredictionData& rData) : mrData(rData)
    {
        if (!rData.HasExternalLags())
            throw NCInternalError("ExternalLastGoodValue", ExceptionMessage("rData.HasExternalLags()"));
        const NCIntegralVector<unsigned int, 0u> ids = rData.GetVarIDs();
        for (int p = 1; p <= ids.Size(); ++p)
            mPositions.emplace(ids[p], p);
    }

    // The most recent history value of the variable that the rule keeps,
    // looking back at most kMaxLookBack observations; -99 when none. Only a
    // replacing rule looks back: one that would exclude a history value is
    // an internal error.
    float GetLastGoodValue(unsigned int uVariable, const ExcludeStruct& rule, const ObservationInfo& info,
                           const NCObservations& observations) const
    {
        constexpr int kMaxLookBack = 100;
        const auto it = mPositions.find(uVariable);
        if (it == mPositions.end())
            throw NCInternalError("ExternalLastGoodValue::GetLastGoodValue",
                                  ExceptionMessage("!\"The ID should have been in the map\""));
        float fCandidate = kMis;
        for (int k = 1; k <= kMaxLookBack && fCandidate == kMis; ++k) {
            float w = mrData.GetLaggedValue(it->second, TermLagInfo(static_cast<double>(k)), 1, nullptr);
            if (w == kMis)
                continue;
            bool bExclude = false;
            rule.TrimValue(w, fCandidate, -1, bExclude, info, observations);
            if (bExclude)
                throw NCInternalError("ExternalLastGoodValue::GetLastGoodValue", ExceptionMessage("!bExclude"));
        }
        return fCandidate;
    }

private:
    const PredictionData& mrData;
    std::map<unsigned int, int> mPositions;
};
} // namespace

void ApplyQuickInfoTrimming(const VariableExcludeStructVecMap* pRules, ColumnTerms* pTerms,
                            const NCIntVector* pSelection, BlockData& rData, const PredictionData* pPredData,
                            const NCIntVector& phaseBeginnings, const ObservationInfoVector& infos,
                            const NCObservations& observations)
{
    if (!pRules || !pTerms)
        return;
    NCDataMatrix<float>& m = rData.mMatrix;
    const int nRows = m.SizeRows();
    std::set<int> excluded;
    const bool bHistory = pPredData && pPredData->HasExternalLags();
    std::unique_ptr<ExternalLastGoodValue> pHistory;
    for (int i = 1; i <= pTerms->Size() && i <= m.SizeColumns(); ++i) {
        const NCUIntVector* pMothers = (*pTerms)[i].GetMotherVariables();
        const unsigned int uVariable = pMothers && pMothers->Size() >= 1 ? (*pMothers)[1] : 0u;
        const auto it = pRules->find(uVariable);
        if (it == pRules->end())
            continue;
        // The history is consulted at most once per term.
        bool bConsulted = false;
        for (const ExcludeStruct& rule : it->second) {
            ExcludeStruct copy(rule);
            // When fitting, the rule's observations are data rows: renumber
            // them to block rows (those not selected drop out).
            if (!pPredData)
                copy.TransformObsVectorByDSAndWSIndex(pSelection, false);
            float fLastGood = kMis;
            int iRun = 1;
            for (int r = 1; r <= nRows; ++r) {
                const int d = pSelection ? (*pSelection)[r] : r;
                // A last good value never carries into a later phase run.
                bool bAdvanced = false;
                while (iRun < phaseBeginnings.Size() && phaseBeginnings[iRun + 1] <= d) {
                    ++iRun;
                    bAdvanced = true;
                }
                if (bAdvanced)
                    fLastGood = kMis;
                const ObservationInfo* pInfo = infos[d];
                DV_PRECONDITION(pInfo != nullptr);
                float v = m[r][i];
                bool bExclude = false;
                if (!copy.TrimValue(v, fLastGood, r, bExclude, *pInfo, observations))
                    continue;
                if (bExclude) {
                    excluded.insert(r);
                    continue;
                }
                if (bHistory && !bConsulted && fLastGood == kMis) {
                    if (!pHistory)
                        pHistory = std::make_unique<ExternalLastGoodValue>(*pPredData);
                    fLastGood = pHistory->GetLastGoodValue(uVariable, copy, *pInfo, observations);
                    v = m[r][i];
                    copy.TrimValue(v, fLastGood, r, bExclude, *pInfo, observations);
                    bConsulted = true;
                }
                m(r, i, v);
            }
        }
    }
    // Excluded observations keep their rows, all missing.
    for (const int r : excluded)
        if (m[r].GetNumMisVal() < m.SizeColumns())
            m.SetRow(r, kMis);
}

bool WritePipeExclusions(const VariableExcludeStructVecMap& exclusions, std::ostream& os)
{
    WriteToStream(static_cast<std::uint32_t>(exclusions.size()), os);
    for (const auto& [uVariable, rules] : exclusions) {
        WriteToStream(static_cast<std::uint32_t>(uVariable), os);
        WriteToStream(static_cast<std::uint32_t>(rules.size()), os);
        for (const ExcludeStruct& rule : rules)
            WriteToStream(rule, os);
    }
    return GenericStreamFuncs::StreamGood(os);
}

PSPipe::ExclusionsPtr ReadPipeExclusions(std::istream& is)
{
    auto pMap = std::make_shared<VariableExcludeStructVecMap>();
    std::uint32_t nVariables = 0;
    // Each variable takes at least its identifier and its rule count.
    if (!GenericStreamFuncs::detail::ReadCount(nVariables, is, 8))
        return nullptr;
    for (std::uint32_t k = 0; k < nVariables; ++k) {
        std::uint32_t uVariable = 0, nRules = 0;
        if (!ReadFromStream(uVariable, is, false) ||
            !GenericStreamFuncs::detail::ReadCount(nRules, is, GenericStreamFuncs::MinBytesOf<ExcludeStruct>))
            return nullptr;
        std::vector<ExcludeStruct>& rRules = (*pMap)[uVariable];
        for (std::uint32_t i = 0; i < nRules; ++i) {
            rRules.emplace_back();
            if (!ReadFromStream(rRules.back(), is, false))
                return nullptr;
        }
    }
    return pMap;
}

PSPipe::ExclusionsPtr ReadOlderPipeLimits(std::istream& is)
{
    VariableToLimitsMap limits;
    if (!ReadFromStream(limits, is, false))
        return nullptr;
    return std::make_shared<VariableExcludeStructVecMap>(ToExcludeStructVecMap(limits));
}
