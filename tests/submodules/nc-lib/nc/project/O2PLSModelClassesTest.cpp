// The model class registry makes OPLS (8, 1032, 1288) and O2PLS (16, 1040,
// 1296) models as NCO2PLSModel, with PCA on the residuals off and on, and
// multiblock models (32) as MOCAModel.
#include <gtest/gtest.h>

#include "ProjectTestSupport.h"
#include "nc/model/MOCAModel.h"
#include "nc/model/O2PLSModel.h"
#include "nc/project/ModelClassRegistry.h"

TEST(O2PLSModelClasses, RegistryMakesTheModelOfEveryKind)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    const std::shared_ptr<ModelProject> p = ProjectTest::NewMemoryProject(pSource);
    ASSERT_NE(nullptr, p);
    for (const std::uint16_t code : {8, 1032, 1288, 16, 1040, 1296}) {
        SCOPED_TRACE(code);
        const auto factory = ModelClassRegistry::Find(code);
        ASSERT_TRUE(factory);
        const auto pModel = std::dynamic_pointer_cast<NCO2PLSModel>(factory(3, p));
        ASSERT_TRUE(pModel);
        EXPECT_EQ(pModel->GetModelNumber(), 3);
        EXPECT_EQ(pModel->GetCalculatePCAOnResiduals(), (code & 16) != 0);
        EXPECT_NE(nullptr, pModel->GetPredictiveModel());
    }
    const auto factory = ModelClassRegistry::Find(32);
    ASSERT_TRUE(factory);
    const auto pMOCA = std::dynamic_pointer_cast<MOCAModel>(factory(4, p));
    ASSERT_TRUE(pMOCA);
    EXPECT_EQ(pMOCA->GetModelNumber(), 4);
}
