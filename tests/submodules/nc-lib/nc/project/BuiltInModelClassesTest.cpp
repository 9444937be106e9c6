/*
 * Looks up a factory by numeric type code and builds a model from it directly, against one
 * in-memory project shared by all the lookups. The codes are grouped by the class they must yield,
 * and dynamic casts on the result tell the classes apart.
 */
#include <gtest/gtest.h>

#include "ProjectTestSupport.h"
#include "nc/model/OPLSModel.h"
#include "nc/model/PCAModel.h"
#include "nc/model/PLSModel.h"
#include "nc/project/ModelClassRegistry.h"

// Every type code of the three model kinds finds its class; the factories
// make unfitted models of the number asked for with the project's options.
TEST(BuiltInModelClasses, TypeCodesMakeTheirModelClasses)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    const std::shared_ptr<ModelProject> p = ProjectTest::NewMemoryProject(pSource);
    ASSERT_NE(nullptr, p);
    const int R = p->GetModelOptions().miCVRounds;
    for (const int code : {257, 513, 769, 1025}) {
        const auto f = ModelClassRegistry::Find(static_cast<std::uint16_t>(code));
        // Checked before the factory is called, so a code with no registered class ends the test
        // here and is named in the failure.
        ASSERT_TRUE(f) << code;
        const auto m = f(3, p);
        ASSERT_NE(nullptr, std::dynamic_pointer_cast<NCPCModel>(m)) << code;
        EXPECT_EQ(3, m->GetModelNumber());
        EXPECT_EQ(R, m->GetModelOptions().miCVRounds);
    }
    for (const int code : {2, 1026, 1282}) {
        const auto f = ModelClassRegistry::Find(static_cast<std::uint16_t>(code));
        ASSERT_TRUE(f) << code;
        const auto m = f(4, p);
        EXPECT_NE(nullptr, std::dynamic_pointer_cast<NCPLSModel>(m)) << code;
        // The second cast rules out the OPLS class, which the PLS cast alone would not show if one
        // derived from the other.
        EXPECT_EQ(nullptr, std::dynamic_pointer_cast<NCOPLSModel>(m)) << code;
        EXPECT_NE(nullptr, m->GetPredictiveModel());
    }
    for (const int code : {4, 1028}) {
        const auto f = ModelClassRegistry::Find(static_cast<std::uint16_t>(code));
        ASSERT_TRUE(f) << code;
        EXPECT_NE(nullptr, std::dynamic_pointer_cast<NCOPLSModel>(f(5, p))) << code;
    }
}
