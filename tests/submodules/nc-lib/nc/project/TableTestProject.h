// A project for the table tests: the dataset test project with the services
// that result tables ask of a project, model containers and descriptors held
// in maps the tests fill.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/project/TableProjectServices.h"
#include "submodules/nc-lib/nc/dataset/TestProject.h"

// A model's data container: only its type and alias lists are read.
class TableTestContainer : public NCDataContainerBase
{
public:
    // Both alias lists are taken by value and moved into the members, so the container keeps its
    // own copies and a test may pass temporaries.
    TableTestContainer(DatasetProjectServices& project, int iDataType, std::vector<int> varAliases,
                       std::vector<int> obsAliases)
        : NCDataContainerBase(project),
          miDataType(iDataType),
          mVarAliases(std::move(varAliases)),
          mObsAliases(std::move(obsAliases))
    {}
    // Fixed at 1 whatever key the container is filed under: after AddModel(3, ...),
    // GetModelDataContainer(3) returns a container that still reports number 1.
    int GetNumber() const override { return 1; }
    int GetDataType() const override { return miDataType; }
    std::string GetName() const override { return "DS1"; }
    const ObservationInfoVector& GetObservationInfoVector() const override { return mInfos; }
    NCIntegralVector<unsigned int, 0u> GetVarIDs() const override { return {}; }
    const std::vector<int>& GetUsedObsAliases() const override { return mObsAliases; }
    const std::vector<int>& GetUsedVarAliases() const override { return mVarAliases; }
    // Returns a reference, so the empty string has to be a member that lives as long as the
    // container; a local would dangle.
    const std::string& GetVariableID(int, int) const override { return mEmpty; }
    std::shared_ptr<const BatchInfoVector> GetBatchInfoVector() const override { return nullptr; }

private:
    int miDataType;
    std::vector<int> mVarAliases;
    std::vector<int> mObsAliases;
    ObservationInfoVector mInfos;
    std::string mEmpty;
};

class TableTestProject : public TestProject, public TableProjectServices
{
public:
    // Creates the project under a shared_ptr, which GetSharedTableProject depends on.
    static std::shared_ptr<TableTestProject> Make() { return std::make_shared<TableTestProject>(); }

    const NCVariables& GetVariables() const override { return mVariables; }
    NCVariables& GetVariables() override { return mVariables; }
    const NCObservations& GetObservations() const override { return mObservations; }
    NCObservations& GetObservations() override { return mObservations; }
    std::shared_ptr<const NCDataSet> GetDataSet(int iNumber) const override { return TestProject::GetDataSet(iNumber); }
    std::shared_ptr<const NCDataContainerBase> GetModelDataContainer(int iModel) const override
    {
        // Looks up with find because the method is const and operator[] would insert an entry; an
        // unknown model number gives a null pointer.
        const auto it = mContainers.find(iModel);
        return it == mContainers.end() ? nullptr : it->second;
    }
    std::shared_ptr<const ModelInfo> GetModelInfo(int iModel) const override
    {
        const auto it = mModelInfos.find(iModel);
        return it == mModelInfos.end() ? nullptr : it->second;
    }
    std::shared_ptr<const TableProjectServices> GetSharedTableProject() const override
    {
        // shared_from_this works only while a shared_ptr owns the project, so an instance on the
        // stack would fail here. The cast goes down to this class first, and the result then
        // converts to the services base, sharing ownership with the existing pointers.
        return std::static_pointer_cast<const TableTestProject>(shared_from_this());
    }

    // A model container of that type and alias lists.
    void AddModel(int iModel, int iDataType, std::vector<int> varAliases, std::vector<int> obsAliases)
    {
        // A second call with the same iModel replaces the earlier container. Only mContainers is
        // filled, so GetModelInfo still returns null for this model until a test sets mModelInfos
        // itself.
        mContainers[iModel] =
            std::make_shared<TableTestContainer>(*this, iDataType, std::move(varAliases), std::move(obsAliases));
    }

    // A quantitative variable with the given identifiers and unique id.
    const VariableInfo* AddVariable(unsigned int uID, std::vector<std::string> ids)
    {
        auto p = std::make_unique<QuantitativeVariableInfo>(std::move(ids), uID, VariableInfo::REGULAR_VARIABLE, "", -1,
                                                            -1, -99.0f);
        // Ownership passes to mVariables; the returned raw pointer is for reading and must not be
        // deleted by the caller.
        return mVariables.AddVariable(std::move(p), nullptr);
    }
    const ObservationInfo* AddObservationWithID(unsigned int uID, std::vector<std::string> ids)
    {
        return mObservations.Add(std::make_unique<ObservationInfo>(std::move(ids), uID), nullptr);
    }

    // Observations o<id> of the given batches (series 2, "Batch"), with the
    // unique ids uFirst, uFirst + 1, ...; the observation columns over them,
    // named under both series.
    NCIntegralVector<unsigned int, 0u> AddBatchObservations(unsigned int uFirst,
                                                            const std::vector<std::string>& batches)
    {
        mObservations.AddSecondaryID("Batch");
        mObservations.SetRawBatchID(2);
        // Sized up front to one element per batch entry, as the loop assigns by position; an empty
        // list gives an empty result.
        NCIntegralVector<unsigned int, 0u> ids(static_cast<int>(batches.size()));
        for (size_t k = 0; k < batches.size(); ++k) {
            const unsigned int uID = uFirst + static_cast<unsigned int>(k);
            // The batch name goes second in the identifiers, matching series 2. With uFirst 10 and
            // batches {"A", "B"}, this adds o10 in A and o11 in B.
            AddObservationWithID(uID, {'o' + std::to_string(uID), batches[k]});
            // The vector counts from 1 while k counts from 0, so in that example ids(1) is 10 and
            // ids(2) is 11.
            ids(static_cast<int>(k) + 1) = uID;
        }
        return ids;
    }

    // Public so that tests can insert entries directly, keyed by the model number that the getters
    // look up.
    std::map<int, std::shared_ptr<const NCDataContainerBase>> mContainers;
    std::map<int, std::shared_ptr<const ModelInfo>> mModelInfos;
};

// Takes a braced list, as in UIDs({3, 5}); inline lets several test sources include this header
// without duplicate definitions.
inline NCIntegralVector<unsigned int, 0u> UIDs(std::initializer_list<unsigned int> v)
{
    return NCIntegralVector<unsigned int, 0u>(v);
}
