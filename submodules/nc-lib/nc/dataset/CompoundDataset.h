// A read-only description of one table combining datasets of a project: the
// variables (columns), observations (rows), batches, phases, identifier
// series and type flags of the member datasets, but no values. The first
// member is the base; later members add the variables and observations the
// table lacks, matched by unique identifier.
//
// Only the member list, the identity, the type flags and the phase-iteration
// selection are stored; everything else is rebuilt from the project's current
// datasets after each read and on each change of the member list. The object
// holds its project weakly.
//
// Phase-iteration selection codes: -1 off (the members' own rows), -5 every
// iteration, -2 average, -3 last, -4 second last, k >= 0 iteration k + 1.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "dvstream/UStream.h"
#include "nc/dataset/BatchInfo.h"
#include "nc/dataset/DataContainerBase.h"

class FullCompoundDataset;

class CompoundDataset : public NCDataContainerBase, public virtual UStreamBase
{
public:
    DV_USTREAMABLE_DECLARE(UStreamBase)

    // Empty, ready to be read from its stream: a fresh identity and the
    // selection {-5}, which the read replaces.
    explicit CompoundDataset(const std::shared_ptr<DatasetProjectServices>& project);
    // Over the listed datasets; an empty selection becomes {-1}. Throws
    // NCError for an empty list or a dataset the project does not have.
    CompoundDataset(const std::shared_ptr<DatasetProjectServices>& project, const std::vector<int>& datasets,
                    const std::set<int>& phaseIterations);
    ~CompoundDataset() override;

    // Makes the list the member list and rebuilds the table from the
    // project's datasets. Throws NCError for an empty list or a dataset the
    // project does not have; the object is then unchanged.
    void SetupDatasets(const std::vector<int>& rDatasets);
    // Dataset iOld was split vertically and iNew holds the split-off
    // variables: iNew becomes a member right after iOld. False, with nothing
    // changed, when iOld is no member or iNew already is one.
    bool SplitDataSet(int iOld, int iNew);
    // Whether the table has one row per batch and one column per source
    // variable and selected phase iteration.
    bool IsOnRowPerBatchForPhaseIterations() const;

    int GetNumber() const override { return mDatasets.size() == 1 ? mDatasets.front() : -1; }
    int GetDataType() const override { return mDataType; }
    std::string GetName() const override;
    const ObservationInfoVector& GetObservationInfoVector() const override { return mObsInfos; }
    NCIntegralVector<unsigned int, 0u> GetVarIDs() const override { return mVarIDs; }
    int SizeObservations() const override { return mObsInfos.Size(); }
    int SizeVariables() const override { return mVarIDs.Size(); }
    const std::vector<int>& GetUsedObsAliases() const override { return mUsedObsAliases; }
    const std::vector<int>& GetUsedVarAliases() const override { return mUsedVarAliases; }
    const std::string& GetVariableID(int ix, int alias) const override;
    std::shared_ptr<const BatchInfoVector> GetBatchInfoVector() const override { return mBatchInfo; }
    std::shared_ptr<const ClassInfoVector> GetPhaseInfoVector() const { return mPhaseInfo; }

    const std::vector<int>& GetDatasets() const noexcept { return mDatasets; }
    const boost::uuids::uuid& GetID() const noexcept { return mID; }
    const std::set<int>& GetPhaseIterations() const noexcept { return mPhaseIterations; }

private:
    bool ReadItems(std::istream& is);

    NCIntegralVector<unsigned int, 0u> mVarIDs;
    ObservationInfoVector mObsInfos;
    std::shared_ptr<const BatchInfoVector> mBatchInfo;
    std::shared_ptr<const ClassInfoVector> mPhaseInfo;
    std::vector<int> mDatasets;
    boost::uuids::uuid mID{};
    std::set<int> mPhaseIterations;
    int mDataType = 0;
    std::vector<int> mUsedObsAliases;
    std::vector<int> mUsedVarAliases;
    // The members' plain table as last set up (rows, columns and names; its
    // values are never asked for here).
    std::shared_ptr<const FullCompoundDataset> mpTable;
    // Variable unique identifier -> the members holding it; dropped whenever
    // the member list changes.
    mutable std::map<unsigned int, std::set<int>> mVarToDSMap;
};
