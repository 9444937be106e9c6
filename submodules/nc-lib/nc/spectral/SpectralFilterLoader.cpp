#include "nc/spectral/SpectralFilterLoader.h"

#include <filesystem>

#include <boost/algorithm/string/predicate.hpp>

#include "nc/spectral/AsLSModel.h"
#include "nc/spectral/BaselineCorrectionModel.h"
#include "nc/spectral/DerivateModel.h"
#include "nc/spectral/EWMATransform.h"
#include "nc/spectral/MSCModel.h"
#include "nc/spectral/MovingAverageModel.h"
#include "nc/spectral/PeakNormalizationModel.h"
#include "nc/spectral/PluginTransform.h"
#include "nc/spectral/RowCenterTransform.h"
#include "nc/spectral/SNVModel.h"
#include "nc/spectral/SavitzkyGolayTransform.h"
#include "nc/spectral/WCSModel.h"
#include "nc/spectral/WDSModel.h"
#include "nc/spectral/oscmodel.h"
#include "utl/DIVFILE.h"
#include "utl/Exception.h"
#include "utl/Locales.h"
#include "utl/Log.h"

namespace
{
// Holds the place of a filter kind whose class is not part of this build:
// it answers its type and names and refuses to filter.
class UnavailableFilter final : public SpectralModel
{
public:
    UnavailableFilter(EFilterType eType, const char* szLongName, const char* szShortName)
        : SpectralModel(SpectralProjectPtr(), {}, true),
          meType(eType),
          mszLongName(szLongName),
          mszShortName(szShortName)
    {}

    std::string GetModelSummary(const SpectralProjectPtr&, SummaryFormat, bool) const override { return {}; }
    std::string GetTransformedVariablePreefix(int) const override { return std::string(mszShortName) + ":"; }
    std::string GetTransformName(FilterNameType eType) const override
    {
        return eType == eLongName ? dv3::pgettext("Filter type", mszLongName)
                                  : dv3::pgettext("Filter type", mszShortName);
    }
    NCDataMatrix<float> Transform(const NCDataMatrix<float>*, const ObservationInfoVector&, bool,
                                  NCProgress*) const override
    {
        SpectralFilterLoader::CheckAvailable(*this);
        return {};
    }
    EFilterType GetFilterType() const override { return meType; }

private:
    EFilterType meType;
    const char* mszLongName;
    const char* mszShortName;
};

// The single instance, made on first use (so after the services the
// default filters use) and destroyed at process exit.
SpectralFilterLoader& Loader()
{
    static SpectralFilterLoader sSpectralLoader;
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
    if (szFolder != nullptr && loader.mstrCPluginPath != szFolder)
        loader.SetCPluginPath(szFolder);
    else if (loader.mFilters.empty()) {
        loader.InitDefaultFilters();
        loader.LoadPlugins();
    }
    return loader;
}

void SpectralFilterLoader::InitDefaultFilters()
{
    const SpectralProjectPtr none;
    const std::vector<int> first{1};
    mFilters.push_back(DerivateModel::Create(none));
    mFilters.push_back(MSCModel::Create(none));
    mFilters.push_back(SNVModel::Create(none));
    mFilters.push_back(RowCenterTransform::Create(none));
    mFilters.push_back(SavitzkyGolayTransform::Create(none));
    mFilters.push_back(EWMATransform::Create(none));
    mFilters.push_back(WCSModel::Create(none));
    mFilters.push_back(WDSModel::Create(none));
    mFilters.push_back(OSCModel::Create(none));
    mFilters.push_back(MovingAverageModel::Create(none));
    mFilters.push_back(PeakNormalizationModel::Create(none, PeakNormalizationModel::PeakHeight, first, 1, 1));
    mFilters.push_back(PeakNormalizationModel::Create(none, PeakNormalizationModel::PeakArea, first, 1, 1));
    mFilters.push_back(PeakNormalizationModel::Create(none, PeakNormalizationModel::PeakAbsArea, first, 1, 1));
    mFilters.push_back(AsLSModel::Create(none, AsLSModel::AsLSCorrection, 10000, 0.01f));
    mFilters.push_back(AsLSModel::Create(none, AsLSModel::AsLSSmoothing, 10000, 0.01f));
    mFilters.push_back(BaselineCorrectionModel::Create(none, BaselineCorrectionModel::LowestOffset, first, 0, 0));
    mFilters.push_back(BaselineCorrectionModel::Create(none, BaselineCorrectionModel::LinearCorrection, first, 0, 0));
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
    if (!PluginTransform::IsSafePluginFolder(mstrCPluginPath, strWhy)) {
        refuse(mstrCPluginPath, strWhy);
        return;
    }
    bool bAdded = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (std::filesystem::is_directory(entry.status()))
            continue;
        const std::string strPath = entry.path().string();
        if (!boost::iequals(entry.path().extension().string(), ".so"))
            continue;
        if (!PluginTransform::IsSafePluginFile(strPath, strWhy)) {
            refuse(strPath, strWhy);
            continue;
        }
        auto pPlugin = PluginTransform::Create(SpectralProjectPtr(), strPath);
        if (!pPlugin || !pPlugin->IsInitialized() || !pPlugin->IsTrusted())
            continue;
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
        if (eType == SpectralModel::ePlugin && (dynamic_cast<const PluginTransform*>(&filter) == nullptr ||
                                                filter.GetTransformName(SpectralModel::eLongName) != strName))
            continue;
        return static_cast<int>(i);
    }
    return -1;
}

void SpectralFilterLoader::Clear()
{
    mFilters.clear();
}

bool SpectralFilterLoader::IsAvailable(const SpectralModel& filter)
{
    return dynamic_cast<const UnavailableFilter*>(&filter) == nullptr;
}

void SpectralFilterLoader::CheckAvailable(const SpectralModel& filter)
{
    if (!IsAvailable(filter))
        throw Exception(ExceptionMessage("The {1} filter is not available.") %
                        filter.GetTransformName(SpectralModel::eLongName));
}
