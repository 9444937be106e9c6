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
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/TrimdVarStruct.h"

class NCDataSet : public NCDataContainer, public virtual UStreamBase, public std::enable_shared_from_this<NCDataSet>
{
    DV_USTREAMABLE_DECLARE(UStreamBase)

public:
    static std::shared_ptr<NCDataSet> Create(const std::shared_ptr<DatasetProjectServices>& project, int iNumber);
    static std::shared_ptr<NCDataSet> Create(const std::shared_ptr<DatasetProjectServices>& project,
                                             const std::string& strName, int iNumber,
                                             const NCDataMatrix<float>* pValues, ObservationInfoVector&& observations,
                                             const NCIntegralVector<unsigned int, 0u>* pVarIDs,
                                             const std::vector<int>& usedObsSeries,
                                             const std::vector<int>& usedVarSeries, const char* szImportLog);

    NCDataSet(const std::shared_ptr<DatasetProjectServices>& project, int iNumber);
    NCDataSet(const std::shared_ptr<DatasetProjectServices>& project, const std::string& strName, int iNumber,
              const NCDataMatrix<float>* pValues, ObservationInfoVector&& observations,
              const NCIntegralVector<unsigned int, 0u>* pVarIDs, const std::vector<int>& usedObsSeries,
              const std::vector<int>& usedVarSeries, const char* szImportLog);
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
    std::shared_ptr<const ClassInfoVector> GetPhaseInfoVector() const override { return nullptr; }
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
    static std::shared_ptr<std::vector<std::pair<std::string, unsigned int>>> GetGenVarList(
        const DatasetProjectServices& project, const NCIntegralVector<unsigned int, 0u>& varIDs);

    // A dirty copy without the listed rows (bRows) or columns; null when
    // every row or every column is listed.
    std::shared_ptr<NCDataSet> NewReducedDataset(bool bRows, const std::set<int>& indexes) const;

    void Save() const;
    void SaveDataSetInfo() const;

    // ---- edits (each raises its dataset signal after the change) -----------------------------
    bool SetValue(int row, int column, float fValue, bool bKeepOriginal, bool bConfirmModels,
                  bool bConfirmModelsSilently);
    bool SetValue(int row, int column, const char* szText, bool bKeepOriginal, bool bConfirmModels,
                  bool bConfirmModelsSilently);
    void SetValues(const NCDataMatrix<float>* pValues);
    // values[1] .. values[SizeObservations()] (element 0 unused).
    bool SetColValues(const float* pValues, int column);
    bool SetColValues(NCIntegralVector<int, -99> values, int column);
    // Inserts columns at a 1-based position; -1 or beyond the end appends.
    void AddVariables(const NCIntegralVector<unsigned int, 0u>& varIDs, int position, bool bRaise);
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
    bool RemoveVariable(NCIntegralVector<int, -99>* pColumns, bool bConfirmModels, bool bSkipModelCheck);
    bool RemoveObservation(NCIntegralVector<int, -99>* pRows, bool bConfirmModels, bool bSkipModelCheck);
    void ChangeVarID(unsigned int uUniqueID, int column);
    // Removes the shown observation series after position entry (nothing for
    // the last entry) and reports observation number entry as deleted.
    void RemoveObservationID(int entry);
    void SetName(const std::string& strName);
    void SetImportLog(const char* szText);
    void SetSource(int iFlags, unsigned int uSourceID);
    void clear();

private:
    bool ReadStreamDirectory(std::istream& is);
    // Asks the project to delete the models depending on the listed
    // variables (all models for a null list), silently unless bConfirm.
    bool DeleteDependentModels(const NCIntegralVector<unsigned int, 0u>* pVarIDs, bool bConfirm) const;
    // Removes listed rows or columns from the back; the deleted items' positions and names.
    std::vector<std::pair<int, std::string>> RemoveFromBack(const NCIntegralVector<int, -99>& positions, bool bRows);
    static int InsertPosition(int position, int size);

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
    std::vector<int> mvecUsedObsAliases{1};
    std::vector<int> mvecUsedVarAliases{1};
};
