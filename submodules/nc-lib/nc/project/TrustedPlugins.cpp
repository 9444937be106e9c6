/*
 * Walks the project's datasets and calibration transfers once and gathers what comes from
 * plug-ins. The untrusted listing and the yes-or-no query both run that same scan, then filter its
 * result or test it for emptiness, so a new kind of plug-in item needs adding only in
 * GetPluginFilterScripts. A listing shares ownership of its filters but holds plain pointers to
 * the transfers, so it must not outlive them in the project.
 */
#include "nc/project/TrustedPlugins.h"

#include <algorithm>

#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/project/Project.h"
#include "nc/spectral/CalibrationTransfer.h"
#include "nc/spectral/ChainedSModel.h"
#include "nc/spectral/PluginTransform.h"

ProjectUtilities::TrustedPlugins::Listing
ProjectUtilities::TrustedPlugins::GetPluginFilterScripts(const NCProject& project, bool bScriptsOnly)
{
    Listing listing;
    auto take = [&](const std::shared_ptr<const NCDataContainerBase>& pInfo,
                    const std::shared_ptr<const SpectralModel>& pFilter) {
        // The cast yields null for a null filter as well as for an ordinary model, so callers pass
        // their pointer unchecked.
        auto pPlugin = std::dynamic_pointer_cast<const PluginTransform>(pFilter);
        if (pPlugin && (!bScriptsOnly || pPlugin->IsScript()))
            listing.first.emplace_back(pInfo, std::move(pPlugin));
    };
    for (int k = 1; k <= project.GetNumDataSets(); ++k) {
        // k is a position from 1; the project translates it to the dataset number the lookup
        // expects.
        const auto pInfo = project.GetDataSetInfo(project.GetDataSetNumber(k));
        if (!pInfo || (pInfo->GetDataType() & NCDataContainerBase::eSpectral) == 0)
            continue;
        const auto* pDescription = dynamic_cast<const NCDataSetInfo*>(pInfo.get());
        if (pDescription == nullptr)
            continue;
        const auto pFilter = project.GetSpectralFilter(pDescription->GetSourceID(), true);
        if (const auto pChain = std::dynamic_pointer_cast<const ChainedSModel>(pFilter)) {
            for (int m = 1; m <= pChain->GetNumberOfMembers(); ++m)
                take(pInfo, pChain->GetChainedModel(m));
        } else {
            take(pInfo, pFilter);
        }
    }
    // bScriptsOnly has no effect here: a transfer is listed only when it has code.
    for (const auto& [uID, pTransfer] : project.GetCalibrationTransfers())
        if (!pTransfer->GetPythonCode().empty())
            listing.second.push_back(pTransfer.get());
    return listing;
}

ProjectUtilities::TrustedPlugins::Listing
ProjectUtilities::TrustedPlugins::GetUntrustedPluginFilterScripts(const NCProject& project)
{
    Listing listing = GetPluginFilterScripts(project, true);
    std::erase_if(listing.first, [](const FilterEntry& entry) { return entry.second->IsTrusted(); });
    std::erase_if(listing.second,
                  [&](const CalibrationTransfer* pTransfer) { return pTransfer->IsPluginTrusted(project); });
    return listing;
}

bool ProjectUtilities::TrustedPlugins::HasPluginFilterScripts(const NCProject& project, bool bScriptsOnly)
{
    const Listing listing = GetPluginFilterScripts(project, bScriptsOnly);
    return !listing.first.empty() || !listing.second.empty();
}
