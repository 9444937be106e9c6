// Shared by the tests of the filter framework and of the filter handle.
// A trusted script plug-in "lab.rowstats" registered for the object's life.
// Making new variables it gives each row's sum and largest value (two
// columns); otherwise each value plus 1. It records the names of the
// observations each transform is given; the script numbers its variables
// from 0 ("stat0", "stat1", ...).
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "nc/dataset/DataContainerBase.h"
#include "nc/spectral/ChainedFilterSettings.h"
#include "nc/spectral/PluginTransform.h"
#include "nc/spectral/SpectralFilterLoader.h"

struct RowStatsPlugin
{
    std::vector<std::vector<std::string>> seen;

    explicit RowStatsPlugin(bool bNewVariables)
    {
        PluginTransform::SetIsTrustedCallback([](const PluginTransform&) { return true; });
        auto transform = [this, bNewVariables](PluginTransform::Container pData,
                                               const PluginTransform::PickledBoostObject*, bool) {
            std::vector<std::string> names;
            const auto& infos = pData->GetObservationInfoVector();
            for (int r = 1; r <= infos.Size(); ++r)
                names.push_back(infos[r]->GetUserID(1));
            seen.push_back(names);
            const NCDataMatrix<float> X = pData->GetData(false, nullptr);
            NCDataMatrix<float> out(X.SizeRows(), bNewVariables ? 2 : X.SizeColumns());
            for (int r = 1; r <= X.SizeRows(); ++r) {
                float sum = 0, largest = X[r][1];
                for (int c = 1; c <= X.SizeColumns(); ++c) {
                    sum += X[r][c];
                    largest = std::max(largest, X[r][c]);
                    if (!bNewVariables)
                        out(r, c, X[r][c] + 1.0f);
                }
                if (bNewVariables) {
                    out(r, 1, sum);
                    out(r, 2, largest);
                }
            }
            return out;
        };
        auto pPlugin = std::make_shared<PluginTransform>(
            nullptr, transform, [](const PluginTransform::PickledBoostObject*, const std::string&) { return "stats"; },
            nullptr, [](const PluginTransform::PickledBoostObject*, int i) { return "stat" + std::to_string(i); },
            [] { return 1; }, [] { return std::string("<Bold>stats</Bold>"); }, "", "rowstats", "lab", "RS",
            bNewVariables, "rows = 1", "host");
        SpectralFilterLoader::Instance().SetPythonPlugins({pPlugin}, nullptr);
    }
    // The name the registry lists it under (its short transform name).
    static std::string ShortName()
    {
        for (const auto& pFilter : SpectralFilterLoader::Instance().mFilters)
            if (pFilter->GetFilterType() == SpectralModel::ePlugin)
                return pFilter->GetTransformName(SpectralModel::eShortName);
        return "";
    }
    ~RowStatsPlugin()
    {
        auto& loader = SpectralFilterLoader::Instance();
        loader.SetPythonPlugins({}, nullptr);
        loader.Clear();
        (void)SpectralFilterLoader::Instance();
        PluginTransform::SetIsTrustedCallback(&PluginTransform::DefaultIsTrusted);
    }
    static SpectralFilterDefines Definition()
    {
        SpectralFilterDefines d(SpectralFilterDefines::Plugin);
        d.SetPluginName("lab.rowstats");
        return d;
    }
};
