/*
 * Copies, resets and queries the batch import settings and fits newly generated variables into the
 * default phases. Copying clones the phase list, so a copy shares no phase with its source. Phase
 * access goes through GetDefaultClassInfoVector, which hides the list while the phase series is
 * below 1, and IncludeNewVar therefore leaves the phases alone in that case.
 */
#include "nc/dataset/BatchImportSettings.h"

#include <set>

#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"

BatchImportSettings::BatchImportSettings(const BatchImportSettings& other)
    : meProjectType(other.meProjectType),
      miBatchSeries(other.miBatchSeries),
      miPhaseSeries(other.miPhaseSeries),
      miUnitSeries(other.miUnitSeries),
      miPhaseIterationSeries(other.miPhaseIterationSeries),
      mSourceVariables(other.mSourceVariables),
      mpDefaultPhases(other.mpDefaultPhases ? std::make_unique<ClassInfoVector>(*other.mpDefaultPhases) : nullptr)
{}

BatchImportSettings& BatchImportSettings::operator=(const BatchImportSettings& other)
{
    if (this != &other) {
        meProjectType = other.meProjectType;
        miBatchSeries = other.miBatchSeries;
        miPhaseSeries = other.miPhaseSeries;
        miUnitSeries = other.miUnitSeries;
        miPhaseIterationSeries = other.miPhaseIterationSeries;
        mSourceVariables = other.mSourceVariables;
        mpDefaultPhases = other.mpDefaultPhases ? std::make_unique<ClassInfoVector>(*other.mpDefaultPhases) : nullptr;
    }
    return *this;
}

BatchImportSettings::~BatchImportSettings() = default;

void BatchImportSettings::Reset()
{
    *this = BatchImportSettings();
}

const ClassInfoVector* BatchImportSettings::GetDefaultClassInfoVector() const
{
    return miPhaseSeries > 0 ? mpDefaultPhases.get() : nullptr;
}

ClassInfoVector* BatchImportSettings::GetDefaultClassInfoVector()
{
    return miPhaseSeries > 0 ? mpDefaultPhases.get() : nullptr;
}

void BatchImportSettings::SetDefaultClassInfoVector(const ClassInfoVector* pPhases)
{
    // Handing back the list already held changes nothing, and neither does null when none is held.
    // Replacing the list ends the life of the old one, so pointers from GetDefaultClassInfoVector
    // must be fetched again.
    if (pPhases == mpDefaultPhases.get())
        return;
    mpDefaultPhases = pPhases ? std::make_unique<ClassInfoVector>(*pPhases) : nullptr;
}

unsigned int BatchImportSettings::GetSourceVar(unsigned int uVarID, const NCVariables& variables) const
{
    const auto it = mSourceVariables.find(uVarID);
    // A mapping can outlive its source variable, so the container is asked before the identifier
    // is returned.
    if (it == mSourceVariables.end() || !variables.GetVariableInfo(it->second))
        return UNIQUEID_UNKNOWN;
    return it->second;
}

void BatchImportSettings::IncludeNewVar(unsigned int uVarID, NCVariables& variables)
{
    auto* pInfo = dynamic_cast<VariableInfo*>(variables.GetInfo(uVarID));
    if (!pInfo)
        return;
    const int block = pInfo->GetBlock();
    // Block 0 becomes 2 and 1 becomes 3, while 2 and 3 stay, so IncludedYExsists below never meets
    // this variable in block 0 or 1.
    const int outside = block == 0 ? 2 : (block == 2 || block == 3 ? block : 3);
    pInfo->SetBlock(static_cast<VariableInfo::EVariableBlock>(outside));
    if (ClassInfoVector* pPhases = GetDefaultClassInfoVector()) {
        for (const auto& pPhase : *pPhases) {
            if (!pPhase)
                continue;
            // A phase without a maturity variable adopts the new one; a phase that has one keeps
            // it and excludes the newcomer.
            if (pPhase->GetMaturityID() == UNIQUEID_UNKNOWN) {
                pPhase->SetMaturityID(uVarID);
                pPhase->SetIncluded(uVarID, true);
            } else {
                pPhase->SetIncluded(uVarID, false);
            }
        }
    }
    std::set<int> classes;
    pInfo->SetBlock(static_cast<VariableInfo::EVariableBlock>(variables.IncludedYExsists(classes) ? 3 : 1));
    variables.SetIsDirty(true);
}
