// The project file that the C host of filtered spectra opens: R pls's
// gasoline spectra "nm900" .. "nm1700" and "octane" as dataset 1; the chain
// [SNV, Savitzky-Golay quadratic 11, first derivative quadratic 11] fitted
// on rows 1..50 and written as dataset 2 with its stored filter; a PLS model
// (model 1, three components) of octane on the 381 filtered columns that
// keep their values, over rows 1..50. The library has no exported function
// that builds filters, so the file is made through the library's own
// classes. Shared by the program that writes it for the C host and by the
// model-stream fuzz target.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dvstream/StreamSourceInPlace.h"
#include "handles/KRProject.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/project/BuiltInModelClasses.h"
#include "nc/project/ModelClassRegistry.h"
#include "nc/workset/ModelType.h"
#include "tests/submodules/nc-lib/nc/project/GasolineChain.h"
#include "utl/Exception.h"

namespace FilteredProject
{
inline constexpr int kRows = 60;
inline constexpr int kCols = 401;
inline constexpr int kFitted = 50;

inline bool Fail(const char* szWhat)
{
    std::fprintf(stderr, "%s\n", szWhat);
    return false;
}

inline bool Build(KRXProject& project)
{
    const auto X = GasolineChain::ReadRows("gasoline_nir.txt");
    const auto y = GasolineChain::ReadRows("gasoline_octane.txt");
    if (X.size() != kRows || y.size() != kRows || X.front().size() != kCols)
        return Fail("the gasoline files cannot be read");

    NCIntegralVector<unsigned int, 0u> ids(kCols + 1);
    for (int c = 1; c <= kCols + 1; ++c) {
        ids(c) = project.GenerateUniqueID();
        const std::string name = c <= kCols ? "nm" + std::to_string(898 + 2 * c) : "octane";
        project.GetVariables().AddVariable(
            std::make_unique<QuantitativeVariableInfo>(name, ids[c], "", -1, -1, VariableInfo::REGULAR_VARIABLE),
            nullptr);
    }
    ObservationInfoVector rows;
    NCDataMatrix<float> values(kRows, kCols + 1);
    for (int r = 1; r <= kRows; ++r) {
        rows.push_back(project.GetObservations().Add(
            std::make_unique<ObservationInfo>(std::vector<std::string>{'s' + std::to_string(r)},
                                              project.GenerateUniqueID()),
            nullptr));
        for (int c = 1; c <= kCols; ++c)
            values(r, c, X[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)]);
        values(r, kCols + 1, y[static_cast<size_t>(r - 1)][0]);
    }
    auto pRaw = NCDataSet::Create(project.GetSelf(), "gasoline", 1, &values, std::move(rows), &ids, {1}, {1}, nullptr);
    project.SaveDataSet(pRaw);
    if (!project.Save())
        return Fail("the raw data cannot be saved");

    // The chain, written as dataset 2.
    if (GasolineChain::WriteFiltered(project.GetSelf(), "filtered", kCols, kFitted,
                                     GasolineChain::SnvSmoothDerivative()) != 2)
        return Fail("the filtered dataset cannot be created");

    // The PLS model of octane on the filtered columns that keep their values.
    const std::string strFailed = GasolineChain::FitModel(project, 2, 11, kCols - 10, ids[kCols + 1], kFitted, 3);
    if (!strFailed.empty())
        return Fail(strFailed.c_str());
    return true;
}

// Writes the project file at strPath (replacing one there): true when
// written.
inline bool Write(const std::string& strPath)
{
    std::remove(strPath.c_str());
    try {
        std::map<std::uint16_t, ModelClassRegistry::Factory> builtIn;
        ModelClassRegistry::AddBuiltInModelClasses(builtIn);
        ModelClassRegistry::Register(static_cast<std::uint16_t>(ModelTypeE::PLS),
                                     builtIn.at(static_cast<std::uint16_t>(ModelTypeE::PLS)));
        {
            MemCompoundFileStreamSource empty;
            empty.Open();
            if (!empty.Save(strPath))
                return Fail("the file cannot be made");
        }
        auto pSource = std::make_shared<PureCompoundFileStreamSource>();
        if (!pSource->Open(strPath, false))
            return false;
        {
            auto pProject = KRXProject::Create();
            if (!pProject->Init(pSource, true, {}) || !Build(*pProject) || !pProject->Save())
                return false;
        }
        return pSource->Close();
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.Why(std::locale::classic()).c_str());
        return false;
    }
}
} // namespace FilteredProject
