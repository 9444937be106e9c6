// The PLS model of the gasoline spectra (60 rows, octane as the one Y
// variable) fitted with A cross-validated components on an XYProject, with
// the reference values of pls_gasoline_model.txt.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ModelTestData.h"
#include "XYTestProject.h"
#include "nc/model/PLSModel.h"

struct GasolinePLSFixture
{
    std::map<std::string, std::vector<ModelTestData::Row>> ref;
    std::shared_ptr<XYProject> pProject;
    std::shared_ptr<NCPLSModel> pModel;

    explicit GasolinePLSFixture(int A = 3)
    {
        ref = ModelTestData::ReadTagged("pls_gasoline_model.txt");
        NCDataMatrix<float> Y(60, 1);
        for (int i = 1; i <= 60; ++i)
            Y(i, 1, static_cast<float>(ref["y"][0][static_cast<size_t>(i - 1)]));
        pProject = XYProject::Make(ModelTestData::ToMatrix(ref["X"]), Y);
        pModel = NCPLSModel::Create(1, pProject, nullptr, false);
        pModel->LoadWSData();
        for (int a = 1; a <= A; ++a)
            EXPECT_TRUE(pModel->NextComponent(nullptr, true, true)) << a;
    }
    double Ref(const char* tag, int row, int col)
    {
        return ref[tag][static_cast<size_t>(row - 1)][static_cast<size_t>(col - 1)];
    }
};
