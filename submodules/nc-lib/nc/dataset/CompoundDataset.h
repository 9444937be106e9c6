// A read-only description of one table combining datasets of a project: the
// variables (columns), observations (rows), batches, phases, identifier
// series and type flags of the member datasets, but no values. The first
// member is the base; later members add the variables and observations the
// table lacks, matched by unique identifier, never by name or position.
//
// Invariants:
//  1. Only the member list, the identity, the type flags and the
//     phase-iteration selection are stored ("NCCOMPDS" 1); everything else is
//     rebuilt from the project's current datasets after each read and on each
//     change of the member list.
//  2. A failed set-up (empty list, a member the project does not have)
//     throws NCError and leaves the object as it was.
//  3. The type flags only gain bits.
//  4. The variable-to-dataset map always describes the current member list.
//  5. The object holds its project weakly; one object is used by one thread
//     at a time (the lazily filled map takes no lock).
//
// Phase-iteration selection codes: -1 off (the members' own rows), -5 every
// iteration, -2 average, -3 last, -4 second last, k >= 0 iteration k + 1.
// With a batch-level first member, a phase-iteration series in the project's
// observations and -1 not selected, the table has one row per batch and one
// column per source variable and selected iteration.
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

class CompoundDataset : public NCDataContainerBase, public virtual UStreamBase
{
public:
    DV_USTREAMABLE_DECLARE(UStreamBase)

    // Empty, ready to be read from its stream: a fresh identity and the
    // selection {-5}, which the read replaces.
    explicit CompoundDataset(const std::shared_ptr<DatasetProjectServices>& project);
    // Over the listed datasets (none: an empty table); an empty selection
    // becomes {-1}. Throws NCError for a dataset the project does not have.
    CompoundDataset(const std::shared_ptr<DatasetProjectServices>& project, const std::vector<int>& datasets,
                    const std::set<int>& phaseIterations);
    ~CompoundDataset() override;

    // Makes the list the member list and rebuilds the table from the
    // project's datasets. Throws NCError for an empty list or a dataset the
    // project does not have; the object is then unchanged. May add a
    // phase-iteration identifier series and batch-level variables to the
    // project's variables (one-row-per-batch mode).
    void SetupDatasets(const std::vector<int>& rDatasets);
    // Dataset iOld was split vertically and iNew holds the split-off
    // variables: iNew becomes a member right after iOld. False, with nothing
    // changed, when iOld is no member or iNew already is one.
    bool SplitDataSet(int iOld, int iNew);
    // The same table under a new identity; changes of the copy's member list
    // and columns leave this one as it is.
    std::shared_ptr<CompoundDataset> CopyUnderNewID() const;
    // Whether the table has one row per batch and one column per source
    // variable and selected phase iteration.
    bool IsOnRowPerBatchForPhaseIterations() const;

    // ---- data-container interface -----------------------------------------------------------
    int GetNumber() const override { return mDatasets.size() == 1 ? mDatasets.front() : -1; }
    int GetDataType() const override { return mDataType; }
    // The members' names joined by "+".
    std::string GetName() const override;
    const ObservationInfoVector& GetObservationInfoVector() const override { return mObsInfos; }
    NCIntegralVector<unsigned int, 0u> GetVarIDs() const override { return mVarIDs; }
    int SizeObservations() const override { return mObsInfos.Size(); }
    int SizeVariables() const override { return mVarIDs.Size(); }
    // Columns whose variable is a response (block 1 or 3).
    int SizeYVariables() const;
    const std::vector<int>& GetUsedObsAliases() const override { return mUsedObsAliases; }
    const std::vector<int>& GetUsedVarAliases() const override { return mUsedVarAliases; }
    unsigned int GetVarID(int ix) const override;
    const ObservationInfo* GetObservationInfo(int iPos) const override;
    // NCError "Observation index {1} is out of range." for a bad row; empty
    // for an alias outside the used series.
    const std::string& GetObservationID(int iPos, int alias) const override;
    const std::string& GetVariableID(int ix, int alias) const override;
    std::shared_ptr<const BatchInfoVector> GetBatchInfoVector() const override { return mBatchInfo; }
    std::shared_ptr<const ClassInfoVector> GetPhaseInfoVector() const { return mPhaseInfo; }
    // The first member's spectral identifier name; empty without members or project.
    std::string GetSpectralIDName() const override;

    const std::vector<int>& GetDatasets() const noexcept { return mDatasets; }
    const boost::uuids::uuid& GetID() const noexcept { return mID; }
    const std::set<int>& GetPhaseIterations() const noexcept { return mPhaseIterations; }

    // Variable unique identifier -> the members that hold it; filled on first
    // request, dropped whenever the member list changes.
    const std::map<unsigned int, std::set<int>>& GetVarToDSMap() const;
    // How far the members' rows and columns overlap: 100 when every cell is
    // supplied by some member (and with fewer than two members, or nothing
    // to compare), 0 when they share nothing or the flag is set.
    float CalculateMatchPercent(const bool& bCancel) const;

    // Copies the values of dataset n into the table's matrix, by observation
    // and variable unique identifiers; cells the dataset does not have keep
    // their value. NCError "Dataset {1} does not exist." for an unknown n.
    static void AddDataFromDS(int n, const ObservationInfoVector& rObservationInfoVector,
                              const NCIntegralVector<unsigned int, 0u>& rVarIDs, const DatasetProjectServices& project,
                              NCDataMatrix<float>& rData, const std::set<int>& phaseIterations);
    // The batch-condition rows kept per batch (primary identifier "$" and
    // the batch) of a batch-condition dataset, by batch identifier, when the
    // project's observations have a phase-iteration series and the dataset's
    // first row is such a row; empty otherwise. The other rows of a batch
    // take their values from these rows.
    static std::map<std::string, int> BatchSummaryRows(const NCObservations& obs, const NCDataContainerBase& dataset);
    // A batch summary row's value of the variable as seen from a row of its
    // batch: a phase variable holds only for the rows of its phase (-99 for
    // the others).
    static float BatchSummaryValue(const DatasetProjectServices& project, const VariableInfo& var,
                                   const ObservationInfo& row, float value);

    // ---- phase-iteration batch-level data ------------------------------------------------------
    // The columns of a one-row-per-batch view: for each group of source
    // variables, one batch-level variable per selected iteration; with
    // bCreate the missing ones are added to the project's variables.
    static void GetPhaseIterationBLVarIDs(NCIntegralVector<unsigned int, 0u>& rOut, DatasetProjectServices& project,
                                          const NCIntegralVector<unsigned int, 0u>& sourceIDs,
                                          const ObservationInfoVector& sourceObs, std::set<int> codes, bool bCreate);
    // Appends, in batch order, the batch-level observation ("$" + batch) of
    // each batch of the container's rows. NCError for a batch without one.
    static void GetPhaseIterationBLObservationInfos(ObservationInfoVector& rOut, const NCDataContainerBase& container);
    // Fills the target cells that trace to a source variable, batch by batch.
    static void AddDataFromDSByPhaseIteration(const DatasetProjectServices& project,
                                              const NCDataMatrix<float>& sourceValues,
                                              const NCIntegralVector<unsigned int, 0u>& sourceIDs,
                                              const ObservationInfoVector& sourceObs,
                                              const ObservationInfoVector& targetObs,
                                              const NCIntegralVector<unsigned int, 0u>& targetIDs,
                                              NCDataMatrix<float>& rTargetData);
    // The label of a selection code ("1", "Avg.", "Last", "Second last").
    static std::string PhaseIterationLabel(int iCode);

private:
    bool ReadItems(std::istream& is);
    // A member's rows and columns as the table sees them.
    void MemberLayout(DatasetProjectServices& project, const NCDataContainerBase& info, bool bRowPerBatch,
                      ObservationInfoVector& rRows, NCIntegralVector<unsigned int, 0u>& rCols) const;

    NCIntegralVector<unsigned int, 0u> mVarIDs;
    ObservationInfoVector mObsInfos;
    std::shared_ptr<BatchInfoVector> mBatchInfo;
    std::shared_ptr<ClassInfoVector> mPhaseInfo;
    std::vector<int> mDatasets;
    boost::uuids::uuid mID{};
    std::set<int> mPhaseIterations;
    int mDataType = 0;
    std::vector<int> mUsedObsAliases;
    std::vector<int> mUsedVarAliases;
    mutable std::map<unsigned int, std::set<int>> mVarToDSMap;

    friend class FullCompoundDataset;
};
