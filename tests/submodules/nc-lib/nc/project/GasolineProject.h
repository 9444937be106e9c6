// R pls's gasoline spectra as dataset 1 of a project in memory: the 401
// spectral variables "nm900" .. "nm1700" and "octane", 60 observations.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nc/dataset/dataset.h"
#include "nc/project/Project.h"

#include "GasolineChain.h"
#include "ProjectTestSupport.h"

namespace GasolineFixture
{
using namespace ProjectTest;

inline constexpr int kRows = 60;
inline constexpr int kCols = 401;
inline constexpr int kFitted = 50;

inline NCDataMatrix<float> ReadMatrix(const std::string& strName)
{
    NCDataMatrix<float> m;
    for (const auto& row : GasolineChain::ReadRows(strName)) {
        NCDataVector<float> values;
        for (const float v : row)
            values.push_back(v);
        m.InsertRow(m.SizeRows() + 1, values);
    }
    return m;
}

// Dataset 1: the 60 gasoline spectra "nm900" .. "nm1700" and "octane".
struct GasolineProject
{
    std::shared_ptr<MemoryStreamSource> mpSource;
    std::shared_ptr<NCProject> mpProject;
    NCIntegralVector<unsigned int, 0u> mRaw;
    unsigned int muOctane = 0;
    NCDataMatrix<float> mX = ReadMatrix("gasoline_nir.txt");
    NCDataMatrix<float> mOctane = ReadMatrix("gasoline_octane.txt");

    GasolineProject()
    {
        mpProject = NewMemoryProject(mpSource);
        std::vector<std::string> names;
        for (int c = 1; c <= kCols; ++c)
            names.push_back("nm" + std::to_string(898 + 2 * c));
        names.push_back("octane");
        const auto ids = AddQuantitativeVariables(*mpProject, names);
        mRaw = NCIntegralVector<unsigned int, 0u>(kCols);
        for (int c = 1; c <= kCols; ++c)
            mRaw(c) = ids[c];
        muOctane = ids[kCols + 1];
        NCDataMatrix<float> values(kRows, kCols + 1);
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 1; c <= kCols; ++c)
                values(r, c, mX[r][c]);
            values(r, kCols + 1, mOctane[r][1]);
        }
        auto rows = AddObservations(*mpProject, kRows, RowName);
        auto pDataSet =
            NCDataSet::Create(mpProject->GetSelf(), "gasoline", 1, &values, std::move(rows), &ids, {1}, {1}, nullptr);
        mpProject->SaveDataSet(pDataSet);
        EXPECT_TRUE(mpProject->Save());
    }

    // The chain [SNV, S-G 11, first derivative 11] fitted on rows 1..50 of
    // dataset 1 and written as a dataset; its number.
    int Filter(const std::string& strName, std::shared_ptr<SpectralModel>* ppFilter = nullptr)
    {
        return GasolineChain::WriteFiltered(mpProject, strName, kCols, kFitted, GasolineChain::SnvSmoothDerivative(),
                                            ppFilter);
    }

    // A filter fitted elsewhere run over columns iFirst..iLast of rows
    // 1..50 of dataset 1 and written as a dataset; its number.
    int Write(const std::string& strName, const std::shared_ptr<SpectralModel>& pFilter, int iFirst, int iLast)
    {
        return GasolineChain::WriteSelected(mpProject, strName, pFilter, iFirst, iLast, kFitted);
    }
};

} // namespace GasolineFixture
