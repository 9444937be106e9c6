// NCDataSet: the values of a project dataset (observations by variables)
// with what identifies its rows and columns, the identifier series it shows,
// its trimming records and its type. Variables are referred to by unique
// identifier, observations by the project's infos.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dvstream/UStream.h"
#include "nc/dataset/BatchInfo.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/DataMergerOptions.h"
#include "nc/dataset/LocalCenteringInfo.h"
#include "nc/dataset/TrimdVarStruct.h"
#include "nc/util/MissingValue.h"

class NCDataSet : public NCDataContainer, public virtual UStreamBase, public std::enable_shared_from_this<NCDataSet>
{
    DV_USTREAMABLE_DECLARE(UStreamBase)

public:
    static std::shared_ptr<NCDataSet> Create(const std::shared_ptr<DatasetProjectServices>& project, int iNumber);
    static std::shared_ptr<NCDataSet>
    Create(const std::shared_ptr<DatasetProjectServices>& project, const std::string& strName, int iNumber,
           const NCDataMatrix<float>* pValues, ObservationInfoVector&& observations,
           const NCIntegralVector<unsigned int, 0u>* pVarIDs, const std::vector<int>& usedObsSeries,
           const std::vector<int>& usedVarSeries, const char* szImportLog, const BatchInfoVector* pBatchInfo = nullptr,
           const ClassInfoVector* pPhaseInfo = nullptr);

    NCDataSet(const std::shared_ptr<DatasetProjectServices>& project, int iNumber);
    NCDataSet(const std::shared_ptr<DatasetProjectServices>& project, const std::string& strName, int iNumber,
              const NCDataMatrix<float>* pValues, ObservationInfoVector&& observations,
              const NCIntegralVector<unsigned int, 0u>* pVarIDs, const std::vector<int>& usedObsSeries,
              const std::vector<int>& usedVarSeries, const char* szImportLog,
              const BatchInfoVector* pBatchInfo = nullptr, const ClassInfoVector* pPhaseInfo = nullptr);
    NCDataSet(const NCDataSet& other);
    NCDataSet& operator=(const NCDataSet&) = delete;
    ~NCDataSet() override;

    // ---- data-container interface -----------------------------------------------------------
    int GetNumber() const override { return miNumber; }
    int GetDataType() const override { return miDataType; }
    std::string GetName() const override { return mstrName; }
    std::string GetSpectralIDName() const override { return mstrSpectralIDName; }
    const ObservationInfoVector& GetObservationInfoVector() const override { return *mpObservationInfoVector; }
    NCIntegralVector<unsigned int, 0u> GetVarIDs() const override { return *mpVarIDs; }
    int SizeObservations() const override { return mpObservationInfoVector->Size(); }
    int SizeVariables() const override { return mpVarIDs->Size(); }
    const std::vector<int>& GetUsedObsAliases() const override { return mvecUsedObsAliases; }
    const std::vector<int>& GetUsedVarAliases() const override { return mvecUsedVarAliases; }
    const ObservationInfo* GetObservationInfo(int row) const override { return (*mpObservationInfoVector)[row]; }
    const VariableInfo* GetVariableInfo(int column) const override;
    const std::string& GetObservationID(int row, int series) const override;
    const std::string& GetVariableID(int column, int series) const override;
    std::shared_ptr<const BatchInfoVector> GetBatchInfoVector() const override;
    std::shared_ptr<const ClassInfoVector> GetPhaseInfoVector() const override { return mpPhaseInfoVector; }
    std::string GetStrValue(int row, int column) const override;
    NCDataMatrix<float> DoGetData(bool bLocalCentering,
                                  std::shared_ptr<const DefaultCenterValues> pDefaults) const override;

    // ---- own accessors ----------------------------------------------------------------------
    const std::string& GetImportLog() const noexcept { return mstrImportLog; }
    unsigned int GetSourceID() const noexcept { return muSourceID; }
    int GetDatasetVersion() const noexcept { return miDatasetVersion; }
    bool IsDirty() const noexcept { return mbIsDirty; }
    bool IsBatchInfoStale() const noexcept { return mbBatchInfoStale; }
    bool IsSortStateKnown() const noexcept { return mbSortStateKnown; }
    const std::vector<std::map<unsigned int, float>>& GetOriginalValues() const noexcept { return mvecOriginalValues; }
    const std::map<unsigned int, std::int32_t>& GetTrimIndex() const noexcept { return mmapTrimIndex; }
    const std::vector<std::shared_ptr<TrimdVarStruct>>& GetTrimmedVars() const noexcept { return mvecTrimdVars; }
    NCDataVector<float> GetDateTimeVector() const;

    // The variable identifiers of the project's dataset of that number, from
    // the dataset or, when the project cannot give it, from its small
    // identifier stream; empty when neither can be read.
    static NCIntegralVector<unsigned int, 0u> GetVariableIDs(const DatasetProjectServices& project, int iNumber);
    static bool HasGeneratedVariables(const DatasetProjectServices& project,
                                      const NCIntegralVector<unsigned int, 0u>& varIDs);
    static std::shared_ptr<std::vector<std::pair<std::string, unsigned int>>>
    GetGenVarList(const DatasetProjectServices& project, const NCIntegralVector<unsigned int, 0u>& varIDs);

    // A dirty copy without the listed rows (bRows) or columns; null when
    // every row or every column is listed.
    std::shared_ptr<NCDataSet> NewReducedDataset(bool bRows, const std::set<int>& indexes) const;

    // The project core overrides both.
    virtual void Save() const;
    virtual void SaveDataSetInfo() const;

    // ---- merging (dataset_merge.cpp) -----------------------------------------------------------
    // Replaces the content by the union of this dataset and the other, as a
    // compound dataset of the two combines them; the other dataset stays.
    // Throws NCError when the user declines losing the trimming records.
    void Merge(std::shared_ptr<const NCDataSet> other);
    // Merges the other dataset into this one by the options' keys, saves the
    // unmatched rest as new datasets and asks the project to delete the other
    // dataset. Returns with nothing changed, in the dataset or the project,
    // when the user declines deleting the dependent models.
    void MergeEx(const NCDataSet& other, const DataMergerOptions& options);
    friend class DatasetMerger;

    // ---- edits (each raises its dataset signal after the change) -----------------------------
    bool SetValue(int row, int column, float fValue, bool bKeepOriginal, bool bConfirmModels,
                  bool bConfirmModelsSilently);
    bool SetValue(int row, int column, const char* szText, bool bKeepOriginal, bool bConfirmModels,
                  bool bConfirmModelsSilently);
    void SetValues(const NCDataMatrix<float>* pValues);
    // values[1] .. values[SizeObservations()] of an array of nValues
    // elements (element 0 unused; nValues must exceed the row count).
    bool SetColValues(const float* pValues, std::size_t nValues, int column);
    bool SetColValues(NCIntegralVector<int, NCMissing::kMisInt> values, int column);
    // Inserts columns at a 1-based position; -1 or beyond the end appends.
    void AddVariables(const NCIntegralVector<unsigned int, 0u>& varIDs, int position, bool bRaise);
    // Appends one column per identifier in one step, column k holding
    // columns[k - 1][1 .. SizeObservations()] (element 0 unused), then
    // raises the variables-added and the values-changed notifications once
    // each, however many columns there are (none for no columns).
    void AppendColumns(const NCIntegralVector<unsigned int, 0u>& varIDs, const std::vector<const float*>& columns);
    void AddObservationInfos(const ObservationInfoVector& infos, int position, bool bRaise);
    // Creates count variables (or reuses a project variable of that name the
    // dataset lacks) and appends them; qualitative when settings are given.
    void AddVariables(const NCStringVector& names, const NCStringVector& settings, bool bRaise, bool bNumbered,
                      int iCount);
    void AddVariables(int iCount, const char* szName, bool bRaise, bool bNumbered);
    // Creates count new observations named "New_Obs" and a free number.
    void AddObservationInfos(int iCount, bool bRaise);
    void SetSpectralIDName(const std::string& strName);
    void SetSpectralID(int iSeries);
    void RemoveSpectralID();
    // Removes the listed positions (ascending) after the project has deleted
    // the dependent models; false, with the list emptied, when it refused.
    bool RemoveVariable(NCIntegralVector<int, NCMissing::kMisInt>* pColumns, bool bConfirmModels, bool bSkipModelCheck);
    bool RemoveObservation(NCIntegralVector<int, NCMissing::kMisInt>* pRows, bool bConfirmModels, bool bSkipModelCheck);
    void ChangeVarID(unsigned int uUniqueID, int column);
    // Removes the shown observation series after position entry (nothing for
    // the last entry) and reports observation number entry as deleted.
    void RemoveObservationID(int entry);
    void SetName(const std::string& strName);
    void SetImportLog(const char* szText);
    void SetSource(int iFlags, unsigned int uSourceID);
    // Takes the identifier series shown for observations and for variables
    // (1-based series indexes, in order); the dataset is marked changed when
    // either list differs from its own.
    void SetUsedAliases(const std::vector<int>& obsSeries, const std::vector<int>& varSeries)
    {
        if (obsSeries == mvecUsedObsAliases && varSeries == mvecUsedVarAliases)
            return;
        mvecUsedObsAliases = obsSeries;
        mvecUsedVarAliases = varSeries;
        mbIsDirty = true;
    }
    void clear();

    // ---- sorting, batch structure and local centring (dataset_sort.cpp) -----------------------
    // The 1-based order (element k: former position of the item that goes to
    // k) of the observations or variables sorted by the values of one column
    // (row), or by one shown identifier series (byID); missing values last.
    NCIntegralVector<int, NCMissing::kMisInt> GetSortOrder(int number, bool bByID, bool bObservations,
                                                           bool bDescending) const;
    // Reorders observations or variables by the given order (a permutation),
    // else by GetSortOrder; false when refused. Nothing changes before the
    // order is known to be valid.
    bool SortDataset(int number, bool bByID, bool bObservations, bool bDescending,
                     const NCIntegralVector<int, NCMissing::kMisInt>* pOrder);
    // Reorders so that the unique identifiers follow the list; false when it does not fit.
    bool SortDataset(const NCIntegralVector<unsigned int, 0u>& uniqueIDs, bool bObservations);
    void SetBatchInfoVector(const BatchInfoVector* pBatches);
    void SetPhaseInfoVector(const ClassInfoVector* pPhases);
    // Rebuilds the batch information from the identifier series, keeping the
    // settings of batches and phases of the same names.
    void UpdateBatchInfoVec() const;
    NCIntegralVector<int, NCMissing::kMisInt> GetXVariables(const char* szPhase) const;
    NCIntegralVector<int, NCMissing::kMisInt> GetYVariables(const char* szPhase) const;
    std::shared_ptr<const LocalCenteringInfo> GetLocalCenteringInfo() const { return mpLocalCenteringInfo; }
    void SetLocalCenteringInfo(const LocalCenteringInfo* pInfo);
    // Room for count columns in every row and in the identifier vector;
    // nothing visible changes.
    void ReserveVars(int count);

private:
    bool ReadStreamDirectory(std::istream& is);
    // Asks the project to delete the models depending on the listed
    // variables (all models for a null list), silently unless bConfirm.
    bool DeleteDependentModels(const NCIntegralVector<unsigned int, 0u>* pVarIDs, bool bConfirm) const;
    // Removes listed rows or columns from the back; the deleted items' positions and names.
    std::vector<std::pair<int, std::string>> RemoveFromBack(const NCIntegralVector<int, NCMissing::kMisInt>& positions,
                                                            bool bRows);
    static int InsertPosition(int position, int size);

    // ---- trimming (dataset_trim.cpp) and the reduced-project batch store (RDKPData.cpp) --------
public:
    // Adds a limit to the trimming record of the variable in that column;
    // nothing when the variable has not been trimmed with keepOriginal.
    void SetTrimValues(int column, float fLimit);
    // The 1-based (column, row) pairs of recorded cells that still hold one
    // of their variable's limits, by variable then observation identifier.
    void GetTrimmedIndex(NCIntegralVector<int, NCMissing::kMisInt>* pColumns,
                         NCIntegralVector<int, NCMissing::kMisInt>* pRows);
    // Restores the recorded values of every trimmed variable (bAll) or of the
    // variable in that column and drops their records; false when the user
    // declines the model deletion, the project is gone, or the column holds
    // no trimmed variable.
    bool ResetDatasetFromTrimming(bool bAll, int column);
    // The batch information of the project's dataset of that number: the
    // dataset's own object when the project has the dataset, otherwise the
    // copy kept in the project's reduced-project store; null when neither has one.
    static std::shared_ptr<BatchInfoVector> GetMutableBatchInfoVector(DatasetProjectServices& project, int iNumber);

private:
    void UpdateSortState();
    int FindTrimmedColumn(unsigned int uVarID) const;
    int FindTrimmedRow(unsigned int uObsID) const;
    // Writes the recorded values of one trimmed variable back where the cell
    // still holds a limit, through SetValue (bSignal) or straight into the matrix.
    void RestoreTrimmedVariable(unsigned int uVarID, std::int32_t index, bool bSignal);

    std::unique_ptr<NCDataMatrix<float>> mpDataMatrix;
    std::vector<std::map<unsigned int, float>> mvecOriginalValues;
    std::map<unsigned int, std::int32_t> mmapTrimIndex;
    std::vector<std::shared_ptr<TrimdVarStruct>> mvecTrimdVars;
    bool mbVarIDsSorted = false;
    bool mbObsSorted = false;
    bool mbSortStateKnown = false;
    std::unique_ptr<NCIntegralVector<unsigned int, 0u>> mpVarIDs;
    std::unique_ptr<ObservationInfoVector> mpObservationInfoVector;
    std::string mstrName;
    std::string mstrSpectralIDName;
    std::string mstrImportLog;
    std::int32_t miNumber = 0;
    bool mbIsDirty = false;
    std::int32_t miDataType = eRegular;
    unsigned int muSourceID = UNIQUEID_UNKNOWN;
    std::int32_t miDatasetVersion = 13;
    mutable bool mbBatchInfoStale = false;
    mutable std::shared_ptr<BatchInfoVector> mpBatchInfoVector;
    std::shared_ptr<ClassInfoVector> mpPhaseInfoVector;
    std::shared_ptr<LocalCenteringInfo> mpLocalCenteringInfo;
    std::vector<int> mvecUsedObsAliases{1};
    std::vector<int> mvecUsedVarAliases{1};
};

// ---- batch order of observations (dataset_sort.cpp) ---------------------------------------------

// Orders by the rank a map gives identifier texts. The row form compares
// 1-based rows of an info list by their text in one series and keeps its own
// copy of the ranks (shared by the copies a sort makes of it); the
// observation form compares observations by their batch name and reads the
// caller's map, which must outlive it.
class BatchSorter
{
public:
    BatchSorter(std::map<std::string, int> ranks, const ObservationInfoVector& infos, int iSeries)
        : mpRanks(std::make_shared<const std::map<std::string, int>>(std::move(ranks))),
          mpInfos(&infos),
          miSeries(iSeries)
    {}
    BatchSorter(const std::map<std::string, int>& batchOrder, const NCObservations& observations)
        : mpRanks(std::shared_ptr<const std::map<std::string, int>>(), &batchOrder), mpObservations(&observations)
    {}
    bool operator()(int a, int b) const;
    bool operator()(const ObservationInfo* pFirst, const ObservationInfo* pSecond) const;

private:
    std::shared_ptr<const std::map<std::string, int>> mpRanks;
    const ObservationInfoVector* mpInfos = nullptr;
    const NCObservations* mpObservations = nullptr;
    std::int32_t miSeries = -1;
};

// The order that makes the rows of each batch (and, within it, of each phase
// and phase iteration) consecutive, groups in order of first appearance;
// the identity for a project that is not a batch project.
std::vector<int> GetBatchSortOrder(const DatasetProjectServices& project, const ObservationInfoVector& infos);
// Groups the 1-based positions of [first, last) by their text in series
// seriesList[level], groups in order of first appearance, stable within a
// group, then each group by the next series.
void SortConsecutive(const ObservationInfoVector& infos, const NCObservations& observations,
                     std::vector<int>::iterator first, std::vector<int>::iterator last, std::vector<int> seriesList,
                     int level);
