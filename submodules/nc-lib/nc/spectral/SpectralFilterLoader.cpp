#include "nc/spectral/SpectralFilterLoader.h"

#include <filesystem>

#include "nc/spectral/AsLSModel.h"
#include "nc/spectral/BaselineCorrectionModel.h"
#include "nc/spectral/DerivateModel.h"
#include "nc/spectral/EWMATransform.h"
#include "nc/spectral/MSCModel.h"
#include "nc/spectral/MovingAverageModel.h"
#include "nc/spectral/PeakNormalizationModel.h"
#include "nc/spectral/RowCenterTransform.h"
#include "nc/spectral/SNVModel.h"
#include "nc/spectral/SavitzkyGolayTransform.h"
#include "nc/spectral/WCSModel.h"
#include "nc/spectral/WDSModel.h"
#include "nc/spectral/oscmodel.h"
#include "utl/Exception.h"
#include "utl/Locales.h"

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
    // The compiled plug-in filters are registered here once their class is
    // part of the build; until then a folder yields no filters.
}

int SpectralFilterLoader::GetFilterIndex(SpectralModel::EFilterType eType, const std::string& strName) const
{
    for (std::size_t i = 0; i < mFilters.size(); ++i) {
        const auto& filter = *mFilters[i];
        if (filter.GetFilterType() != eType)
            continue;
        if (eType == SpectralModel::ePlugin && filter.GetTransformName(SpectralModel::eLongName) != strName)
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
