// The data container over one compound dataset: it answers the whole read
// interface by asking its compound dataset, assembles the member datasets'
// values into one matrix on the first request and keeps it, and lets a
// workset add and remove the columns of a dataset made for one model only.
//
// Invariants:
//  1. When the kept matrix exists, its rows and columns are the compound
//     dataset's observations and variables, in their order; the column
//     operations change both together.
//  2. The kept matrix is assembled once; later changes of the member
//     datasets are not seen by an existing object.
//  3. The datasets made for one model only (type bits 0x108) among the
//     members are held strongly while the container lives.
//  4. The matrix is filled once under a lock, so that several threads may
//     read one container; the column operations are used by one thread at a
//     time. The matrices handed out are copies that share their rows
//     copy-on-write with the kept one.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "nc/dataset/BatchInfo.h"
#include "nc/dataset/DataContainerBase.h"

class CompoundDataset;

class FullCompoundDataset : public NCDataContainer
{
public:
    // Over a compound dataset (never null), which it shares with its other holders.
    explicit FullCompoundDataset(std::shared_ptr<CompoundDataset> pCompound);
    // Over a new compound dataset of the listed datasets; an empty selection
    // becomes {-1}. An empty list gives a table without rows or columns (its
    // values, none, all -99). Throws NCError when the list names a dataset
    // the project does not have.
    FullCompoundDataset(const std::shared_ptr<DatasetProjectServices>& project, const std::vector<int>& datasets,
                        const std::set<int>& phaseIterations);
    ~FullCompoundDataset() override;

    // ---- read interface, answered by the compound dataset -------------------------------------
    int GetNumber() const override;
    int GetDataType() const override;
    std::string GetName() const override;
    const ObservationInfoVector& GetObservationInfoVector() const override;
    NCIntegralVector<unsigned int, 0u> GetVarIDs() const override;
    int SizeObservations() const override;
    int SizeVariables() const override;
    const std::vector<int>& GetUsedObsAliases() const override;
    const std::vector<int>& GetUsedVarAliases() const override;
    unsigned int GetVarID(int ix) const override;
    const ObservationInfo* GetObservationInfo(int iPos) const override;
    const std::string& GetObservationID(int iPos, int alias) const override;
    const std::string& GetVariableID(int ix, int alias) const override;
    std::shared_ptr<const BatchInfoVector> GetBatchInfoVector() const override;
    std::shared_ptr<const ClassInfoVector> GetPhaseInfoVector() const override;
    std::string GetSpectralIDName() const override;
    const std::map<unsigned int, std::set<int>>& GetVarToDSMap() const;
    float CalculateMatchPercent(const bool& bCancel) const;
    bool SplitDataSet(int iOld, int iNew);

    const CompoundDataset* GetCompoundDataset() const noexcept { return mpCompoundDataset.get(); }
    std::shared_ptr<const CompoundDataset> GetSharedCompoundDataset() const noexcept { return mpCompoundDataset; }
    const std::vector<int>& GetDatasets() const noexcept;
    const std::set<int>& GetPhaseIterations() const noexcept;
    boost::uuids::uuid GetID() const noexcept;
    bool IsObservationLevelBatch() const { return (GetDataType() & eBatch) != 0; }

    // ---- values -----------------------------------------------------------------------------
    // A copy of the assembled values; with bLocalCentering the project's
    // local-centring values are subtracted (when it has any).
    NCDataMatrix<float> DoGetData(bool bLocalCentering,
                                  std::shared_ptr<const DefaultCenterValues> pDefaults) const override;
    std::string GetStrValue(int iRow, int ix) const override;

    // ---- columns of a dataset made for one model only -------------------------------------------
    // Adds dataset n (type bits 0x108, as many observations as the table) as
    // columns at the right. A dataset that does not fit breaks the caller's
    // contract (PreconditionViolation); nothing changes then.
    void AppendModelSpecificColumns(int n);
    // Takes away the columns of member n that no other member holds; nothing
    // for a number that is not a member. Columns of the other members stay.
    // A member that does not fit breaks the contract as above.
    void RemoveModelSpecificColumns(int n);
    // A container of its own over this table under a new identity, from
    // which the columns of every member made for one model only are taken
    // away as RemoveModelSpecificColumns does (its observations stay); null
    // when no member is made for one model. This container is left as it is.
    std::shared_ptr<FullCompoundDataset> WithoutModelSpecificColumns() const;
    // True, with the text set, when two batch-condition members share both
    // variables and observations.
    bool CheckBatchConditionCommonObsAndVar(std::string& rText) const;

    // Copies the values of dataset n into the table's matrix (see CompoundDataset).
    static void AddDataFromDS(int n, const ObservationInfoVector& rows, const NCIntegralVector<unsigned int, 0u>& cols,
                              const DatasetProjectServices& project, NCDataMatrix<float>& rData);

private:
    void HoldDatasetsForOneModel();
    // The members whose dataset information has a bit of eForOneModelOnly, in order.
    std::vector<int> MembersForOneModel() const;
    NCDataMatrix<float>* SetupDataMatrix() const;
    // The kept matrix, assembled on first use (under mDataMutex).
    NCDataMatrix<float> KeptData() const;

    mutable std::mutex mDataMutex;
    mutable std::shared_ptr<NCDataMatrix<float>> mpData;
    std::map<int, std::shared_ptr<const NCDataSet>> mForOneModelDatasets;
    std::shared_ptr<CompoundDataset> mpCompoundDataset;
};
