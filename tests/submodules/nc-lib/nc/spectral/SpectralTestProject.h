// An in-memory project for the filter tests: numbered variables and
// observations, dataset descriptions by number, and prediction data over a
// matrix.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/PredictionData.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/dataset/VariableInfo.h"

// A dataset description owning its identifiers.
class TestDatasetInfo : public NCDataContainerBase
{
public:
    // The name and the identifiers are taken by value and moved in, so a caller can pass
    // temporaries. Rows, aliases and the spectral name are not parameters; a test sets those
    // public fields afterwards.
    TestDatasetInfo(DatasetProjectServices& project, int iNumber, std::string strName,
                    NCIntegralVector<unsigned int, 0u> varIDs)
        : NCDataContainerBase(project), miNumber(iNumber), mstrName(std::move(strName)), mVarIDs(std::move(varIDs))
    {}
    int GetNumber() const override { return miNumber; }
    int GetDataType() const override { return miDataType; }
    std::string GetName() const override { return mstrName; }
    // Empty until a test fills mRows, since the constructor adds no observations.
    const ObservationInfoVector& GetObservationInfoVector() const override { return mRows; }
    NCIntegralVector<unsigned int, 0u> GetVarIDs() const override { return mVarIDs; }
    const std::vector<int>& GetUsedObsAliases() const override { return mObsAliases; }
    const std::vector<int>& GetUsedVarAliases() const override { return mVarAliases; }
    // Both arguments are ignored: the dataset's own name comes back, by reference to the member,
    // so the reference is good only as long as this object lives.
    const std::string& GetVariableID(int, int) const override { return mstrName; }
    std::shared_ptr<const BatchInfoVector> GetBatchInfoVector() const override { return nullptr; }
    std::string GetSpectralIDName() const override { return mstrSpectralIDName; }

    int miNumber;
    std::string mstrName;
    NCIntegralVector<unsigned int, 0u> mVarIDs;
    ObservationInfoVector mRows;
    // One alias series, number 1, is reported as used for observations, and likewise for variables
    // below.
    std::vector<int> mObsAliases{1};
    std::vector<int> mVarAliases{1};
    std::string mstrSpectralIDName;
    // Starts as a spectral dataset. The field is public, so a test can change the type that
    // GetDataType reports.
    int miDataType = eSpectral;
};

// Holds the variables, observations and dataset descriptions a filter looks up through
// DatasetProjectServices. Tests fill it with the Add methods; the services that would delete, save
// or open something do nothing or return null.
class SpectralTestProject : public DatasetProjectServices
{
public:
    static std::shared_ptr<SpectralTestProject> Make() { return std::make_shared<SpectralTestProject>(); }

    NCVariables& GetVariables() override { return mVariables; }
    const NCVariables& GetVariables() const override { return mVariables; }
    NCObservations& GetObservations() override { return mObservations; }
    const NCObservations& GetObservations() const override { return mObservations; }
    // Shares its counter with AddObservations. The increment comes first, so the first number
    // handed out is 1001.
    unsigned int GenerateUniqueID() override { return ++muNextID; }
    bool DeleteAllModels(int, const NCIntegralVector<unsigned int, 0u>*) override { return true; }
    void TryToRemoveUnusedModelDataset(int, int) override {}
    std::unique_ptr<PurgeVarObsBlocker> GetPurgeVarObsBlocker() override
    {
        return std::make_unique<PurgeVarObsBlocker>(mbPurgeBlocked);
    }
    void SetIsDirty(bool) override {}
    // A number that was not added gives null rather than an error.
    std::shared_ptr<const NCDataContainerBase> GetDataSetInfo(int iNumber) const override
    {
        const auto it = mInfos.find(iNumber);
        return it == mInfos.end() ? nullptr : it->second;
    }
    std::shared_ptr<const NCDataSet> GetDataSet(int) const override { return nullptr; }
    DvStreamSource* GetDataSource() const override { return nullptr; }
    void SaveDataSet(const std::shared_ptr<const NCDataSet>&) override {}
    void SaveDataSetInfo() override {}
    int GetNumDataSets() const override { return static_cast<int>(mInfos.size()); }
    // Indexes count from 1 in ascending order of dataset number, not in order of adding, because
    // the map sorts by key. After adding 7 and then 3, index 1 gives 3, index 2 gives 7 and index
    // 3 gives -1.
    int GetDataSetNumber(int iIndex) const override
    {
        if (iIndex < 1 || iIndex > static_cast<int>(mInfos.size()))
            return -1;
        auto it = mInfos.begin();
        std::advance(it, iIndex - 1);
        return it->first;
    }

    // Variables with the given names (unique identifiers 101, 102, ...), a
    // second identifier series holding the given axis labels when given.
    NCIntegralVector<unsigned int, 0u> AddVariables(const std::vector<std::string>& names,
                                                    const std::vector<std::string>& axis = {})
    {
        NCIntegralVector<unsigned int, 0u> ids(static_cast<int>(names.size()));
        for (size_t c = 0; c < names.size(); ++c) {
            // The counter belongs to the project, so a second call continues where the first
            // stopped: two names and then one give 101, 102 and 103.
            const unsigned int id = muNextVarID++;
            ids(static_cast<int>(c) + 1) = id;
            auto pInfo =
                std::make_unique<QuantitativeVariableInfo>(names[c], id, "", -1, -1, VariableInfo::REGULAR_VARIABLE);
            // When axis is not empty it is read at every name's position, so it must hold at least
            // as many labels as there are names.
            if (!axis.empty())
                pInfo->SetUserID(axis[c], 2, nullptr);
            // Ownership passes to the project's variables here; pInfo is empty afterwards, so the
            // label has to be set before.
            mVariables.Add(std::move(pInfo), nullptr);
        }
        return ids;
    }
    // Names restart at v1 on each call while the identifiers go on. On a new project, three
    // variables are v1 to v3 with identifiers 101 to 103; a second call for two names them v1 and
    // v2 again, with 104 and 105.
    NCIntegralVector<unsigned int, 0u> AddNumberedVariables(int n)
    {
        std::vector<std::string> names;
        for (int c = 1; c <= n; ++c)
            names.push_back('v' + std::to_string(c));
        return AddVariables(names);
    }
    // Observations with the given names.
    ObservationInfoVector AddObservations(const std::vector<std::string>& names)
    {
        // Collects what Add returns for each observation, in the order of the names. The
        // observations themselves are handed over to mObservations.
        ObservationInfoVector rows;
        for (const std::string& name : names)
            rows.push_back(mObservations.Add(
                std::make_unique<ObservationInfo>(std::vector<std::string>{name}, ++muNextID), nullptr));
        return rows;
    }
    // The names are consecutive numbers from iFirst: n = 2 and iFirst = 900 give "900" and "901".
    // With n = 0 the result is empty.
    ObservationInfoVector AddNumberedObservations(int n, int iFirst = 1)
    {
        std::vector<std::string> names;
        for (int r = iFirst; r < iFirst + n; ++r)
            names.push_back(std::to_string(r));
        return AddObservations(names);
    }
    // The returned pointer and the map share one object, so rows or aliases set through it later
    // are what GetDataSetInfo hands out.
    std::shared_ptr<TestDatasetInfo> AddDataset(int iNumber, const std::string& strName,
                                                const NCIntegralVector<unsigned int, 0u>& varIDs)
    {
        auto pInfo = std::make_shared<TestDatasetInfo>(*this, iNumber, strName, varIDs);
        // A number already in use is replaced in the map. The earlier description then lives on
        // only while someone else holds it.
        mInfos[iNumber] = pInfo;
        return pInfo;
    }

    NCVariables mVariables;
    NCObservations mObservations;
    // Incremented before use, whereas muNextVarID is used before it is incremented. The first 900
    // variables take 101 to 1000, so they do not meet the observation identifiers, which start at
    // 1001.
    unsigned int muNextID = 1000;
    unsigned int muNextVarID = 101;
    bool mbPurgeBlocked = false;
    // Ordered by dataset number; GetDataSetNumber depends on that order.
    std::map<int, std::shared_ptr<TestDatasetInfo>> mInfos;
};

// Prediction data over a matrix with variable identifiers.
class TestPrediction : public PredictionData
{
public:
    // The matrix columns and the identifiers are expected to correspond one to one. The
    // constructor does not check this.
    TestPrediction(DatasetProjectServices& project, NCDataMatrix<float> values, NCIntegralVector<unsigned int, 0u> ids)
        : PredictionData(project), mValues(std::move(values)), mIDs(std::move(ids))
    {}
    int GetNumber() const override { return -1; }
    int GetDataType() const override { return eRegular; }
    std::string GetName() const override { return "prediction"; }
    const ObservationInfoVector& GetObservationInfoVector() const override { return mRows; }
    NCIntegralVector<unsigned int, 0u> GetVarIDs() const override { return mIDs; }
    const std::vector<int>& GetUsedObsAliases() const override { return mAliases; }
    const std::vector<int>& GetUsedVarAliases() const override { return mAliases; }
    const std::string& GetVariableID(int, int) const override { return mName; }
    std::shared_ptr<const BatchInfoVector> GetBatchInfoVector() const override { return nullptr; }
    // Both arguments are ignored; the values are returned as they are held, with no centering.
    NCDataMatrix<float> DoGetData(bool, std::shared_ptr<const DefaultCenterValues>) const override { return mValues; }
    std::set<int> GetPhaseIterations() const override { return {}; }
    // Answers with -99, the value the filter tests use for a missing one, whatever is asked.
    float GetLaggedValue(int, const TermLagInfo&, int, int*) const override { return -99.0f; }
    // Overwrites as many rows as the vector has, counted from 1. The matrix must have at least
    // that many rows; rows past the vector's end keep their values.
    void SetColumn(int iPosition, const NCDataVector<float>& values) override
    {
        for (int r = 1; r <= values.Size(); ++r)
            mValues(r, iPosition, values[r]);
    }
    // Values and identifiers grow together so that column k keeps belonging to identifier k. The
    // caller must pass one identifier per new column, as nothing compares the two counts.
    void AppendColumns(const NCDataMatrix<float>& columns, const NCIntegralVector<unsigned int, 0u>& ids) override
    {
        mValues.ConcatColumns(columns);
        // Resizing by one with a fill value appends that value, so the identifiers land behind the
        // present ones in their given order.
        for (const unsigned int id : ids)
            mIDs.resize(mIDs.Size() + 1, id);
    }

    NCDataMatrix<float> mValues;
    NCIntegralVector<unsigned int, 0u> mIDs;
    ObservationInfoVector mRows;
    std::vector<int> mAliases{1};
    std::string mName = "prediction";
};
