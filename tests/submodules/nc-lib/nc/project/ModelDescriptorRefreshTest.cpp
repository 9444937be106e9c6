// A model descriptor refreshed from its model (ModelInfo::UpdateModelInfo)
// on the linnerud project: the identifier of the model's data container and
// the hierarchical class flag follow the model, whatever the copy held.
#include <gtest/gtest.h>

#include <memory>

#include "nc/dataset/CompoundDataset.h"
#include "nc/model/ModelInfo.h"

#include "LinnerudProject.h"

namespace kr_test_ModelDescriptorRefreshTest
{
using ProjectTest::LinnerudProject;

TEST(ModelDescriptorRefresh, ContainerIdentifierAndHierarchicalClassFlagFollowTheModel)
{
    LinnerudProject p;
    for (const int iModel : {LinnerudProject::kPCA, LinnerudProject::kPLS}) {
        SCOPED_TRACE(iModel);
        const std::shared_ptr<ModelBase> pModel = p.mModels.at(iModel);
        const auto pContainer =
            std::dynamic_pointer_cast<const CompoundDataset>(p.mpProject->GetModelDataContainer(iModel));
        ASSERT_NE(pContainer, nullptr);
        auto pCopy = p.mpProject->GetModelInfoCopy(iModel);
        ASSERT_NE(pCopy, nullptr);
        EXPECT_EQ(pCopy->mDataContainerID, pContainer->GetID());
        EXPECT_FALSE(pCopy->mbHierarchicalClassModel);

        // A copy out of step with its model: another identifier, and the
        // flag of a class model that the model (no class, no class-specific
        // variables) is not.
        boost::uuids::uuid other = pContainer->GetID();
        other.data[15] ^= 0xFF;
        pCopy->mDataContainerID = other;
        pCopy->mbHierarchicalClassModel = true;
        pCopy->UpdateModelInfo(pModel);
        EXPECT_EQ(pCopy->mDataContainerID, pContainer->GetID());
        EXPECT_FALSE(pCopy->mbHierarchicalClassModel);

        // The older files' identifier stays: the container made for it has
        // an identifier of its own that names no stored table.
        pCopy->mDataContainerID = ModelInfo::OlderFilesContainerID();
        pCopy->UpdateModelInfo(pModel);
        EXPECT_EQ(pCopy->mDataContainerID, ModelInfo::OlderFilesContainerID());
    }
}
} // namespace kr_test_ModelDescriptorRefreshTest
