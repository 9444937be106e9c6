// The process-wide list of the filters that can be offered and created: one
// unbound prototype of every built-in filter kind in a fixed order (the 17
// defaults), followed by the plug-in filters. Callers read mFilters in
// order and find a prototype by type with GetFilterIndex.
//
// The defaults are the rows of the kind table (FilterKinds) that have a
// prototype, in table order. A kind the list does not hold is refused where
// a filter of it is asked for ("The {1} filter is not available.", by the
// definitions' size check); a stored chain whose member kind this build does
// not know is not read (the factory's error).
//
// Plug-in discovery: LoadPlugins is the one place that scans the plug-in
// folder; a folder that others can write to, a symbolic link or the working
// directory is refused, and so is any such file in it; every library loaded
// is logged. A library is opened by a filter only when its path is
// registered here (HoldsCompiledPlugin). Not guarded: set up and used by one
// thread at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nc/spectral/SpectralModel.h"

class PluginTransform;

class SpectralFilterLoader
{
public:
    SpectralFilterLoader();
    ~SpectralFilterLoader();
    SpectralFilterLoader(const SpectralFilterLoader&) = delete;
    SpectralFilterLoader& operator=(const SpectralFilterLoader&) = delete;

    static SpectralFilterLoader& Instance();
    // Scans a new folder when given one that differs from the stored one;
    // refills an emptied list (defaults, then the stored folder).
    static SpectralFilterLoader& InitInstance(const char* szFolder);

    // Appends the 17 defaults of the kind table (does not clear the list
    // first).
    void InitDefaultFilters();
    // Stores a non-null folder and scans it.
    void SetCPluginPath(const char* szFolder);
    void LoadPlugins();
    // The position of the first filter of the type (for plug-ins, the one
    // with exactly that long name); -1 when none matches.
    int GetFilterIndex(SpectralModel::EFilterType eType, const std::string& strName) const;
    void Clear();
    const std::string& GetCPluginPath() const { return mstrCPluginPath; }

    using PythonInitializer = std::function<bool(PluginTransform&)>;
    // Replaces the script plug-ins (appended in order) and the initialiser.
    void SetPythonPlugins(const std::vector<std::shared_ptr<PluginTransform>>& plugins, PythonInitializer init);
    // The host's script initialiser for the filter; false without one.
    bool InitPythonPlugin(PluginTransform& filter) const;
    // Whether a compiled plug-in of exactly this path is registered.
    bool HoldsCompiledPlugin(const std::string& strPath) const;

    std::vector<std::shared_ptr<const SpectralModel>> mFilters;

private:
    void MarkNameClashes();

    std::string mstrCPluginPath;
    PythonInitializer mPythonInitializer;
};
