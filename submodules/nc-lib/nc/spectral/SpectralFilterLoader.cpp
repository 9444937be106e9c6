/*
 * Builds and keeps the list of filter prototypes, built-in kinds first and plug-ins after them.
 * Access through Instance or InitInstance creates the one shared loader, whose constructor adds
 * the built-in kinds, and then scans a plug-in folder or refills the list where needed. Compiled
 * plug-ins enter through LoadPlugins and are told apart by path; script plug-ins are handed over
 * by the host through SetPythonPlugins and replaced as a group. All lookups walk the same list
 * from the front, so its order decides which of several matches is found.
 */
#include "nc/spectral/SpectralFilterLoader.h"

#include <filesystem>

#include <boost/algorithm/string/predicate.hpp>

#include "nc/spectral/FilterKinds.h"
#include "nc/spectral/PluginTransform.h"
#include "utl/DIVFILE.h"
#include "utl/Log.h"

namespace
{
// The single instance, made on first use (so after the services the
// default filters use) and never destroyed: calls made while the process
// exits use it.
SpectralFilterLoader& Loader()
{
    static SpectralFilterLoader& sSpectralLoader = *new SpectralFilterLoader();
    return sSpectralLoader;
}
} // namespace

SpectralFilterLoader::SpectralFilterLoader()
{
    InitDefaultFilters();
}

SpectralFilterLoader::~SpectralFilterLoader() = default;

SpectralFilterLoader& SpectralFilterLoader::Instance()
{
    return InitInstance(nullptr);
}

SpectralFilterLoader& SpectralFilterLoader::InitInstance(const char* szFolder)
{
    auto& loader = Loader();
    // Passing the stored folder again does not rescan it. After a change of folder, plug-ins from
    // the earlier one stay listed, since a scan replaces only entries with the same path.
    if (szFolder != nullptr && loader.mstrCPluginPath != szFolder)
        loader.SetCPluginPath(szFolder);
    else if (loader.mFilters.empty()) {
        // The defaults are appended without clearing, so this runs only on an empty list;
        // otherwise each built-in kind would be listed twice.
        loader.InitDefaultFilters();
        loader.LoadPlugins();
    }
    return loader;
}

void SpectralFilterLoader::InitDefaultFilters()
{
    for (const FilterKinds::Kind& kind : FilterKinds::Table())
        if (kind.mpfnPrototype)
            mFilters.push_back(kind.mpfnPrototype());
}

void SpectralFilterLoader::SetCPluginPath(const char* szFolder)
{
    if (szFolder == nullptr)
        return;
    mstrCPluginPath = szFolder;
    LoadPlugins();
}

void SpectralFilterLoader::LoadPlugins()
{
    // Without a folder, or with one that is not a directory, the scan ends quietly and the list
    // stays as it is.
    if (mstrCPluginPath.empty())
        return;
    const std::filesystem::path folder(mstrCPluginPath);
    if (!std::filesystem::is_directory(std::filesystem::status(folder)))
        return;
    auto refuse = [](const std::string& strPath, const std::string& strWhy) {
        const std::string strLog = "Filter plug-ins are not loaded from " + strPath + ": " + strWhy + ".";
        Log::WriteMessage("SpectralFilterLoader", "LoadPlugins", strLog.c_str(), Log::Warning);
    };
    std::string strWhy;
    // Checked before the folder is listed, so a refused folder contributes no entries. The check
    // supplies the reason that goes into the log.
    if (!PluginTransform::IsSafePluginFolder(mstrCPluginPath, strWhy)) {
        refuse(mstrCPluginPath, strWhy);
        return;
    }
    bool bAdded = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (std::filesystem::is_directory(entry.status()))
            continue;
        const std::string strPath = entry.path().string();
        // Case is ignored, so "a.SO" passes, but only the last extension counts: "a.so.1" has the
        // extension ".1" and is skipped.
        if (!boost::iequals(entry.path().extension().string(), ".so"))
            continue;
        // A refused file is logged and skipped; the scan goes on with the others.
        if (!PluginTransform::IsSafePluginFile(strPath, strWhy)) {
            refuse(strPath, strWhy);
            continue;
        }
        // Made with an empty project pointer, since the entry is a prototype that belongs to no
        // project.
        auto pPlugin = PluginTransform::Create(SpectralProjectPtr(), strPath);
        if (!pPlugin || !pPlugin->IsInitialized() || !pPlugin->IsTrusted())
            continue;
        // A rescan replaces the entry of the same path instead of adding a second one. This comes
        // after the checks above, so a library that fails them now leaves its earlier entry in
        // place.
        std::erase_if(mFilters, [&](const auto& pFilter) {
            const auto* p = dynamic_cast<const PluginTransform*>(pFilter.get());
            return p != nullptr && !p->IsScript() && p->GetPath() == strPath;
        });
        mFilters.push_back(pPlugin);
        bAdded = true;
    }
    if (bAdded)
        MarkNameClashes();
}

// Marks plug-ins that share both abbreviation and category, so that they can be told apart. Each
// one is compared only with those after it: with clashing plug-ins at 0 and 2, the pass for 0
// marks both, and the pass for 2 finds nothing further.
void SpectralFilterLoader::MarkNameClashes()
{
    std::vector<PluginTransform*> plugins;
    for (const auto& pFilter : mFilters)
        if (const auto* p = dynamic_cast<const PluginTransform*>(pFilter.get()))
            plugins.push_back(const_cast<PluginTransform*>(p)); // made here, never const
    for (std::size_t i = 0; i < plugins.size(); ++i) {
        const std::string strAbbreviation = plugins[i]->GetTransformName(SpectralModel::eAbbreviation);
        const int iCategory = plugins[i]->GetPluginCategory();
        bool bClash = false;
        for (std::size_t j = i + 1; j < plugins.size(); ++j)
            if (plugins[j]->GetTransformName(SpectralModel::eAbbreviation) == strAbbreviation &&
                plugins[j]->GetPluginCategory() == iCategory) {
                plugins[j]->SetNameClash();
                bClash = true;
            }
        // Compiled plug-ins are qualified by their file title; scripts get an empty qualifier.
        plugins[i]->SetQualifier(plugins[i]->IsScript() ? std::string()
                                                        : DvGetFileTitle(plugins[i]->GetPath(), nullptr));
        if (bClash)
            plugins[i]->SetNameClash();
    }
}

void SpectralFilterLoader::SetPythonPlugins(const std::vector<std::shared_ptr<PluginTransform>>& plugins,
                                            PythonInitializer init)
{
    mPythonInitializer = std::move(init);
    // Only script plug-ins are removed; built-in filters and compiled plug-ins keep their relative
    // order, and the new scripts go to the end.
    std::erase_if(mFilters, [](const auto& pFilter) {
        const auto* p = dynamic_cast<const PluginTransform*>(pFilter.get());
        return p != nullptr && p->IsScript();
    });
    mFilters.insert(mFilters.end(), plugins.begin(), plugins.end());
}

bool SpectralFilterLoader::InitPythonPlugin(PluginTransform& filter) const
{
    return mPythonInitializer ? mPythonInitializer(filter) : false;
}

bool SpectralFilterLoader::HoldsCompiledPlugin(const std::string& strPath) const
{
    // Paths are compared as plain text, so the caller must spell the path as the scan did: folder
    // "/opt/f" registers "/opt/f/a.so", and "/opt/f/../f/a.so" does not match.
    for (const auto& pFilter : mFilters)
        if (const auto* p = dynamic_cast<const PluginTransform*>(pFilter.get()))
            if (!p->IsScript() && p->GetPath() == strPath)
                return true;
    return false;
}

int SpectralFilterLoader::GetFilterIndex(SpectralModel::EFilterType eType, const std::string& strName) const
{
    for (std::size_t i = 0; i < mFilters.size(); ++i) {
        const auto& filter = *mFilters[i];
        if (filter.GetFilterType() != eType)
            continue;
        // All plug-ins share one filter type, so the long name has to decide between them; for
        // built-in kinds strName is ignored.
        if (eType == SpectralModel::ePlugin && (dynamic_cast<const PluginTransform*>(&filter) == nullptr ||
                                                filter.GetTransformName(SpectralModel::eLongName) != strName))
            continue;
        return static_cast<int>(i);
    }
    return -1;
}

// The stored folder and the script initialiser are kept, so the next Instance call restores the
// defaults and rescans that folder. Script plug-ins do not come back until SetPythonPlugins is
// called again.
void SpectralFilterLoader::Clear()
{
    mFilters.clear();
}
