// The stored model records: the bytes of the options, the descriptor and the
// unfitted models, pinned by digests, and the stored versions each record and
// each of its persistent bases reads. A version outside a record's range is
// refused by the record walk before the reader runs, so the target keeps
// everything it held.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "O2PLSTestProject.h"
#include "ProjectionTestModel.h"
#include "XYTestProject.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/OPLSModel.h"
#include "nc/model/PCAModel.h"
#include "nc/model/PLSModel.h"
#include "tests/submodules/common-lib/dvstream/StoredVersionCheck.h"

namespace kr_test_ModelRecordVersionsTest
{

namespace
{
NCDataMatrix<float> Small(int n, int k, int seed)
{
    NCDataMatrix<float> X(n, k);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= k; ++j)
            X(i, j, std::round(8.0f * std::sin(static_cast<float>(i * 7 + j * 3 + seed))) / 4.0f);
    return X;
}

NCModelOptions ChangedOptions()
{
    NCModelOptions o;
    o.mbKeepScaled = true;
    o.miMaxIterations = 321;
    o.miCVRounds = 5;
    o.mfConfidenceLevel = 0.99f;
    o.mbCrossValidate = false;
    o.mfObsMissingTolerance = 0.25f;
    return o;
}

ModelInfo FilledInfo()
{
    ModelInfo info;
    info.mstrName = "M5";
    info.mstrDescription = "Reactor";
    info.miModelNumber = 5;
    info.miNumXColumns = 12;
    info.miNumYColumns = 2;
    info.miNumObservations = 40;
    info.miDatasetNumber = 3;
    return info;
}

// The models of one small data set; every model keeps its project alive.
struct Models
{
    std::shared_ptr<PSDataTestProject> pPCAProject = [] {
        auto p = PSDataTestProject::Make(Small(9, 3, 0));
        p->AddModel(1, 0x101);
        return p;
    }();
    std::shared_ptr<XYProject> pXYProject = XYProject::Make(Small(9, 3, 0), Small(9, 1, 5));
    std::shared_ptr<O2PLSTestProject> pO2Project = O2PLSTestProject::Make(Small(9, 3, 0), Small(9, 2, 5));

    std::shared_ptr<NCPCModel> PCA(bool bFitted) const
    {
        auto m = NCPCModel::Create(1, pPCAProject, nullptr);
        m->LoadWSData();
        if (bFitted) {
            EXPECT_TRUE(m->NextComponent(nullptr, false, false));
        }
        return m;
    }
    std::shared_ptr<NCPLSModel> PLS(bool bFitted) const
    {
        auto m = NCPLSModel::Create(1, pXYProject, nullptr, true);
        m->LoadWSData();
        if (bFitted) {
            EXPECT_TRUE(m->NextComponent(nullptr, true, true));
        }
        return m;
    }
    std::shared_ptr<NCOPLSModel> OPLS(bool bFitted) const
    {
        auto m = NCOPLSModel::Create(1, pXYProject, nullptr);
        m->LoadWSData();
        if (bFitted) {
            EXPECT_TRUE(m->NextComponent(nullptr, true, true));
        }
        return m;
    }
    std::shared_ptr<NCO2PLSModel> O2PLS(bool bFitted) const
    {
        auto m = pO2Project->NewModel();
        if (bFitted)
            m->Fit(nullptr, 1, 1, 1, 0, 0);
        return m;
    }
};

} // namespace

// Digests of the bytes each record writes (the projection model's directory
// sized to its 28 items): the version check in the record walk changes no
// stored byte. The models are unfitted, so that the digests hold no computed
// value.
TEST(ModelRecordVersions, RecordsKeepTheirStoredBytes)
{
    const Models models;
    NCPredictionOptions prediction;
    prediction.mbKeepScaled = true;
    prediction.miMaxIterations = 17;
    const std::vector<std::pair<std::string, std::string>> digests = {
        {"MO", StoredVersionCheck::Digest(ChangedOptions())},
        {"PO", StoredVersionCheck::Digest(prediction)},
        {"ModelInfo", StoredVersionCheck::Digest(FilledInfo())},
        {"PCA", StoredVersionCheck::Digest(*models.PCA(false))},
        {"PLS", StoredVersionCheck::Digest(*models.PLS(false))},
        {"OPLS", StoredVersionCheck::Digest(*models.OPLS(false))},
        {"O2", StoredVersionCheck::Digest(*models.O2PLS(false))},
    };
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"MO", "4c283538f09e89fde2c20f6c1b7a8633:455"},         {"PO", "1342daed05057ab811ecc92765482f46:180"},
        {"ModelInfo", "c6b6bad7cd016eaf1940e31af324964b:2629"}, {"PCA", "fd867168dcf34eab54af94756ae50f66:2978"},
        {"PLS", "cae31410dc91c440a6c374fe18a7d431:4139"},       {"OPLS", "cec0a1b33ea96af634a11b52a0d592aa:5520"},
        {"O2", "d5e8c603d893ff6c24dd99935ea5319a:8840"},
    };
    EXPECT_EQ(digests, expected);
}

// Each record, and each persistent base inside a model record, reads its own
// range of stored versions. A fitted model is read into an unfitted one.
// Versions 1 and 2 of the projection part belong to projects converted
// before they are read; a stored version 0 is damage and is refused.
TEST(ModelRecordVersions, OnlyTheReadableRangeIsRead)
{
    const Models models;
    NCPredictionOptions prediction;
    prediction.mbKeepScaled = true;
    const std::string pca = StoredVersionCheck::Bytes(*models.PCA(true));
    const std::string pls = StoredVersionCheck::Bytes(*models.PLS(true));
    const std::string opls = StoredVersionCheck::Bytes(*models.OPLS(true));
    const std::string o2pls = StoredVersionCheck::Bytes(*models.O2PLS(true));
    const auto pcaTarget = [&models] { return models.PCA(false); };
    const auto plsTarget = [&models] { return models.PLS(false); };
    const StoredVersionCheck::Case cases[] = {
        {"model options", StoredVersionCheck::Bytes(ChangedOptions()), "MO", 1, 1, 1,
         [] { return std::make_shared<NCModelOptions>(); }},
        {"prediction options", StoredVersionCheck::Bytes(prediction), "PO", 1, 1, 1,
         [] { return std::make_shared<NCPredictionOptions>(); }},
        {"model descriptor", StoredVersionCheck::Bytes(FilledInfo()), "ModelInfo", 1, ModelInfo::kCurrentVersion, 7,
         [] { return std::make_shared<ModelInfo>(); }},
        {"PCA model", pca, "PCA", 4, 4, 4, pcaTarget},
        {"PCA model, onion part", pca, "OnMo", 1, 1, 1, pcaTarget, false},
        {"PCA model, projection part", pca, "PModel", 1, 4, 3, pcaTarget, false},
        {"PLS model", pls, "PLS", 5, 5, 5, plsTarget},
        {"PLS model, predictive part", pls, "PMo", 1, 1, 1, plsTarget, false},
        {"PLS model, projection part", pls, "PModel", 1, 4, 3, plsTarget, false},
        {"OPLS model", opls, "OPLS", 1, 1, 1, [&models] { return models.OPLS(false); }, true, true},
        {"O2PLS model", o2pls, "O2", 1, 1, 1, [&models] { return models.O2PLS(false); }},
    };
    for (const StoredVersionCheck::Case& c : cases)
        StoredVersionCheck::ExpectReadableRange(c);
}
} // namespace kr_test_ModelRecordVersionsTest
