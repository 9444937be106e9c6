// A project handle over a project in memory, with models of a stub class that
// answer their number and rows from plain state: enough for the handle
// classes, which never fit or predict on their own.
#pragma once

#include <istream>
#include <locale>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "dvstream/BinaryIO.h"
#include "handles/KRModelClass.h"
#include "handles/KRProject.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelOptions.h"
#include "nc/project/MemoryStreamSource.h"
#include "nc/project/ModelClassRegistry.h"
#include "nc/util/NotSupportedYet.h"
#include "nc/workset/ColumnTerm.h"

namespace HandleTest
{
// The message of the library exception that f throws; empty when it throws none.
template <class F>
std::string ThrownText(F&& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.GetMessageList().ToString(std::locale::classic());
    }
    return {};
}

// A model that keeps its terms in the test and stores one number.
class StubModel : public ModelBase, public UStreamBase
{
public:
    explicit StubModel(int iModel, std::weak_ptr<ModelProject> pProject)
        : miModel(iModel), mpProject(std::move(pProject))
    {}

    const ObservationInfoVector& GetObservationInfoVector() const override { return mRows; }
    std::shared_ptr<ModelProject> GetProject() const override { return mpProject.lock(); }
    int SizeObservations() const override { return mRows.Size(); }
    int GetComponents() const override { return miComponents; }
    int SizeXTerms() const override { return mXTerms.Size(); }
    const ColumnTerms* GetXTerms() const override { return &mXTerms; }
    int SizeYTerms() const override { return mYTerms.Size(); }
    const ColumnTerms* GetYTerms() const override { return mYTerms.Size() > 0 ? &mYTerms : nullptr; }
    int GetModelNumber() const override { return miModel; }
    NCDataMatrix<float> GetT() const override { return {}; }
    DatasetComponents* SetHierarchicalBaseModel(std::shared_ptr<CompoundDataset>, int) override { Unused(); }
    void SetObservationCVGroups(const NCIntegralVector<int, -99>*, int) override { Unused(); }
    void SetZeroComponentModel() override { Unused(); }
    std::shared_ptr<const NCDataContainerBase> GetModelDataContainer() const override { return nullptr; }
    const NCModelOptions& GetModelOptions() const override { return mOptions; }
    void SetModelOptions(const NCModelOptions* pOptions) override { mOptions = *pOptions; }
    void AutoFit(NCProgress*) override { Unused(); }
    int GetCVRounds() const override { return 0; }
    NCIntegralVector<int, -99> GetObservationCVGroupsVector() const override { return {}; }
    void LoadWSData() override {}
    void ClearCache() const override {}
    const UStreamBase& GetUstream() const override { return *this; }
    UStreamBase& GetUstream() override { return *this; }
    const NCIntegralVector<int, -99>* GetClasses() const override { return nullptr; }
    NCDataMatrix<float> GetXVariables(bool, bool, TriState::State, TriState::State) const override { Unused(); }

    bool UStreamableStartWrite(std::ostream& os) override { return WriteFourBytes(&miComponents, 1, os); }
    bool UStreamableStartRead(std::istream& is) override { return ReadFourBytes(&miComponents, 1, is); }

    int miModel;
    int miComponents = 0;
    std::weak_ptr<ModelProject> mpProject;
    ObservationInfoVector mRows;
    ColumnTerms mXTerms;
    ColumnTerms mYTerms;
    NCModelOptions mOptions;

private:
    [[noreturn]] static void Unused() { ThrowNotSupportedYet("This operation of the stub model"); }
};

// Registers the stub under a type code while a test runs, and puts back what
// was registered before.
struct StubRegistration
{
    explicit StubRegistration(std::uint16_t uType = 2) : muType(uType), mPrevious(ModelClassRegistry::Find(uType))
    {
        ModelClassRegistry::Register(muType, [](int iModel, const std::shared_ptr<ModelProject>& pProject) {
            return std::make_shared<StubModel>(iModel, pProject);
        });
    }
    ~StubRegistration() { ModelClassRegistry::Register(muType, mPrevious); }

    std::uint16_t muType;
    ModelClassRegistry::Factory mPrevious;
};

// A project handle over a new project in memory named "Handles".
struct TestProject
{
    TestProject()
    {
        mpSource = std::make_shared<MemoryStreamSource>("/work/Handles.kdp");
        mpProject = KRXProject::Create();
        if (!mpProject->Init(mpSource, true, {}))
            throw std::runtime_error("the test project could not be initialised");
        mpHandle = std::make_unique<KRProject>(mpProject);
    }

    // A stub model of that number and type code, stored as fitted.
    void AddModel(int iModel, std::uint16_t uType = 2, bool bBatchMember = false)
    {
        ModelInfo info;
        info.miModelNumber = iModel;
        info.meModelType = uType;
        info.mbIsBatchModel = bBatchMember;
        mpProject->SaveModelInfo(&info, 0x20);
        mpSource->SetBytes(mpProject->GetStreamName(9, static_cast<unsigned>(iModel)), std::string(4, '\0'));
        mpProject->InitModels();
    }

    // The handle of a new stub model of that number.
    KRModel* ModelHandle(int iModel)
    {
        AddModel(iModel);
        KRModel* pModel = nullptr;
        if (mpHandle->GetModel(iModel, &pModel) != 0)
            throw std::runtime_error("the test model has no handle");
        return pModel;
    }

    // Quantitative variables "v1".."vn" of the project, their identifiers in order.
    std::vector<unsigned int> AddVariables(int n)
    {
        std::vector<unsigned int> ids;
        for (int i = 1; i <= n; ++i) {
            ids.push_back(mpProject->GenerateUniqueID());
            mpProject->GetVariables().AddVariable(
                std::make_unique<QuantitativeVariableInfo>(std::string("v").append(std::to_string(i)), ids.back(), "",
                                                           -1, -1, VariableInfo::REGULAR_VARIABLE),
                nullptr);
        }
        return ids;
    }

    // The stub model behind a model handle.
    static StubModel& Stub(KRModel* pModel) { return static_cast<StubModel&>(*pModel->GetModel()); }

    std::size_t TemporaryCount() const { return mpProject->GetXObservations().SizeTemporaryInfos(); }

    StubRegistration mRegistration;
    std::shared_ptr<MemoryStreamSource> mpSource;
    std::shared_ptr<KRXProject> mpProject;
    std::unique_ptr<KRProject> mpHandle;
};

// The value a caller holds for a handle object, taken while it lives.
inline const void* HandleOf(const KRHandleBase* p)
{
    return ToOpaque<const void*>(p);
}

// The handle of p as it sits in a slot typed as a pointer to its class.
template <class T>
T* SlotValue(const KRHandleBase* p)
{
    return reinterpret_cast<T*>(ToOpaque<void*>(p));
}
} // namespace HandleTest
