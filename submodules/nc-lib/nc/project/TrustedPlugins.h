// The code a project brings from outside the library: plug-in filters of
// its filtered datasets (alone or inside a chain) and calibration transfers
// whose method is a script. The project asks for the untrusted ones when it
// opens, KR_ProjectHasPythonScripts whether there are scripts at all. Trust
// is decided by the plug-in classes (PluginTransform::IsTrusted,
// CalibrationTransfer::IsPluginTrusted); nothing here runs plug-in code.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "nc/project/ProjectUtilities.h"

class CalibrationTransfer;
class NCDataContainerBase;
class PluginTransform;

class ProjectUtilities::TrustedPlugins
{
public:
    using FilterEntry = std::pair<std::shared_ptr<const NCDataContainerBase>, std::shared_ptr<const PluginTransform>>;
    using Listing = std::pair<std::vector<FilterEntry>, std::vector<const CalibrationTransfer*>>;

    // Every plug-in filter of the filtered datasets in dataset order (script
    // ones only when bScriptsOnly), then every transfer with script code in
    // the order of the project's transfers.
    static Listing GetPluginFilterScripts(const NCProject& project, bool bScriptsOnly);
    // The script items the host does not trust.
    static Listing GetUntrustedPluginFilterScripts(const NCProject& project);
    static bool HasPluginFilterScripts(const NCProject& project, bool bScriptsOnly);
};
