// A model of the linnerud project that exports its results as a dataset of
// its own (a hierarchical base model): a model whose data cannot be read and
// an export the project cannot make as a dataset are refused with their
// reasons, and what the model exported before and the models that use it
// stay where the refusal comes before them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/dataset.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/NCModelSignals.h"
#include "nc/project/CompoundDatasetFactory.h"
#include "nc/util/NCError.h"

#include "LinnerudProject.h"
#include "ProjectTestUtil.h"

namespace kr_test_HierarchicalBaseModelTest
{
using namespace ProjectTest;

namespace
{
constexpr int kBase = LinnerudProject::kPCA;
constexpr int kTop = 3;

// The number of the dataset the base model exports; -1 when none.
int Export(const NCProject& project)
{
    return project.GetDatasetNum(NCDataContainerBase::eHierarchical, static_cast<unsigned int>(kBase));
}

// The error text of a call that must raise an NCError.
template <class Call>
std::string ErrorOf(Call&& call)
{
    try {
        call();
    } catch (const NCError& e) {
        return Text(e);
    }
    return "no NCError";
}
} // namespace

// The base model's stored table cut short: a new export is refused before
// anything is asked or deleted; ending the export needs no data and goes
// on, after the question about the model that uses it.
TEST(HierarchicalBaseModel, AModelWhoseDataCannotBeReadIsRefusedBeforeAnythingIsDeleted)
{
    LinnerudProject l;
    const auto pScores = l.mpProject->SetHierarchicalBaseModel(kBase, 1, ModelChangeInfo::Silent);
    ASSERT_NE(pScores, nullptr);
    const int iExport = Export(*l.mpProject);
    ASSERT_EQ(iExport, pScores->GetNumber());
    // A model that uses the export.
    ModelInfo top;
    top.miModelNumber = kTop;
    top.meModelType = 2;
    top.mSourceModels = NCIntegralVector<int, NCMissing::kMisInt>(1, kBase);
    l.mpProject->SaveModelInfo(&top, ModelChangeInfo::Silent);
    ASSERT_TRUE(l.mpProject->Save());

    auto pCopy = CopySource(*l.mpSource);
    const std::string strTable = CompoundDatasetFactory::StreamName(l.mpProject->GetModelInfo(kBase)->mDataContainerID);
    ASSERT_TRUE(pCopy->StreamExists(strTable));
    pCopy->SetBytes(strTable, pCopy->Snapshot().at(strTable).substr(0, 10));
    ScriptedSink sink;
    const auto pProject = NCProject::GetProject(pCopy, EmptyConvertProjectFunc, false, FullProjectServices());
    ASSERT_NE(pProject, nullptr);
    ASSERT_EQ(pProject->GetModelDataContainer(kBase), nullptr);
    sink.mQuestions.clear();
    sink.mErrors.clear();

    for (const int iParts : {1, 2, 3}) {
        EXPECT_EQ(ErrorOf([&] { pProject->SetHierarchicalBaseModel(kBase, iParts, 0); }),
                  "The data of model 1 could not be read.")
            << iParts;
        EXPECT_EQ(Export(*pProject), iExport) << iParts;
        EXPECT_NE(pProject->GetDataSetInfo(iExport), nullptr) << iParts;
        EXPECT_NE(pProject->GetModelInfo(kTop), nullptr) << iParts;
        EXPECT_TRUE(sink.mQuestions.empty()) << iParts;
    }
    EXPECT_EQ(pProject->GetHierarchicalParts(kBase), 1);

    EXPECT_EQ(pProject->SetHierarchicalBaseModel(kBase, 0, ModelChangeInfo::Silent), nullptr);
    EXPECT_EQ(sink.mQuestions.size(), 1u);
    EXPECT_EQ(Export(*pProject), -1);
    EXPECT_EQ(pProject->GetModelInfo(kTop), nullptr);
    EXPECT_EQ(pProject->GetHierarchicalParts(kBase), 0);
}

// A model without components exports its scores as a table of rows without
// a column, which the project cannot make a dataset of: the call fails with
// the dataset's name, and the project holds no such dataset.
TEST(HierarchicalBaseModel, AnExportWithoutColumnsIsRefusedWithTheDatasetsName)
{
    LinnerudProject l;
    const int nBefore = l.mpProject->GetNumDataSets();
    l.mModels.at(kBase)->SetZeroComponentModel();
    ASSERT_EQ(l.mModels.at(kBase)->GetComponents(), 0);
    EXPECT_EQ(ErrorOf([&] { l.mpProject->SetHierarchicalBaseModel(kBase, 1, ModelChangeInfo::Silent); }),
              "The dataset $M1Hierarchical could not be created.");
    EXPECT_EQ(Export(*l.mpProject), -1);
    EXPECT_EQ(l.mpProject->GetNumDataSets(), nBefore);
    // Its X residuals have columns: they are exported.
    const auto pResiduals = l.mpProject->SetHierarchicalBaseModel(kBase, 2, ModelChangeInfo::Silent);
    ASSERT_NE(pResiduals, nullptr);
    EXPECT_EQ(pResiduals->SizeVariables(), 3);
    EXPECT_EQ(Export(*l.mpProject), pResiduals->GetNumber());
}
} // namespace kr_test_HierarchicalBaseModelTest
