// KRMImport: the object behind an import handle. A host hands it values and
// names piece by piece; finishing shows everything as one grid
// (KRMSpreadSheetData), derives the import specification and runs the
// dataset generation, whose components become datasets of the project.
//
// 1. Variables are numbered 1, 2, ... in the order they are added,
//    quantitative and qualitative together; Y columns refer to these numbers.
// 2. The first call that supplies observation rows fixes their number, the
//    first call that supplies identifier series fixes the number of series;
//    a call that disagrees is refused with code 45 and changes nothing.
//    Every row of a names or values matrix is measured, not only the first.
// 3. Finishing never leaves a half-made result: datasets made before a
//    failed save are withdrawn again, so that finishing once more adds
//    nothing twice.
//
// An import with a project shares the project's lock (SetProject): calls on
// it run one at a time with every other call on the project. Only the counter of unique identifiers of imports without a
// project is process-wide, under its own mutex.
#pragma once

#include <cfloat>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CInterface/KRImportTypes.h"
#include "handles/KRHandleBase.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/IntegralVector.h"
#include "nc/ncimport/GenerateDatasetComponents.h"
#include "nc/ncimport/ImportData.h"
#include "nc/util/MissingValue.h"

class DatasetComponents;
class DvStreamSource;
class ImportSpec;
class KRMImport;
class KRXProject;
class LocalCenteringData;

// The import's contents as a read-only grid: the observation identifier
// series, then one column per variable; the variable identifier series,
// then one row per observation. Must not outlive its import.
class KRMSpreadSheetData : public WriteSpreadSheetData
{
public:
    explicit KRMSpreadSheetData(const KRMImport& import) : mrImport(import) {}

    int GetNumberOfColumns() const override;
    int GetNumberOfRows() const override;
    float GetFloatData(int iColumn, int iRow) const override;
    std::string GetStringValue(int iColumn, int iRow) const override;
    bool GetFirstDataCell(int* piColumn, int* piRow) const override;
    bool IsFloat(int iColumn, int iRow) const override;
    bool IsMisVal(int iColumn, int iRow) const override;
    bool IsString(int iColumn, int iRow) const override;
    bool IsInt64(int, int) const override { return false; }
    std::int64_t GetInt64(int, int) const override { return 0; }

private:
    const KRMImport& mrImport;
};

class KRMImport : public KRHandleBase, private UniqueIDFactory
{
public:
    using Names = std::vector<std::vector<std::string>>;

    KRMImport();
    ~KRMImport() override;

    // Releases a different live import held by the slot by the slot rule
    // (KRSlot.h; a live handle of another kind is refused with 57); the
    // caller stores the answer in the slot. A null slot leaves everything
    // untouched.
    static KRMImport* ToHandle(KRMImport* pImport, KR_Import* pSlot);

    // ---- what the start functions set ----
    // The project the import fills; its calls take the project's lock from
    // then on.
    void SetProject(std::shared_ptr<KRXProject> pProject);
    // The project handle (the caller's value) an import into an open
    // project came from: while it lives, its dataset handles follow the
    // datasets a finish creates or merges into.
    void SetProjectHandle(KR_Project hProject) { mhProject = hProject; }
    const std::shared_ptr<KRXProject>& GetProject() const { return mpProject; }
    void SetProjectPath(const std::string& strPath) { mstrProjectPath = strPath; }
    const std::string& GetProjectPath() const { return mstrProjectPath; }
    void SetStreamSource(std::shared_ptr<DvStreamSource> pSource) { mpStreamSource = std::move(pSource); }
    const std::shared_ptr<DvStreamSource>& GetStreamSource() const { return mpStreamSource; }
    void DropStreamSource() { mpStreamSource.reset(); }

    // ---- data and naming (0, or KRErrorException with code 45) ----
    int SetMissingValueRepresentation(float fValue);
    int SetMissingValueRepresentation(const char* szText);
    int SetDataSetName(const char* szName);
    int Reserve(int iObservations, int iVariables, int iUnused);
    int AddQuantitativeVariables(const NCDataMatrix<float>* pValues, const Names* pNames, int iPrimary);
    int AddQualitativeVariables(const Names* pValues, const Names* pNames, int iPrimary);
    int SetVarIDSeriesNames(const std::vector<std::string>* pNames);
    int SetObsIDSeriesNames(const std::vector<std::string>* pNames);
    // 45 without an exception when the rows disagree with the import.
    int SetObservationNames(const Names* pNames, int iPrimary);
    int SetYColumns(const NCIntegralVector<int, NCMissing::kMisInt>* pColumns);
    // Kept unchecked; the finish checks the columns.
    int SetDateTimeColumns(const NCIntegralVector<int, NCMissing::kMisInt>* pColumns);
    // Names that match no variable of the project are skipped.
    int AddLocalCenteringData(int iBatch, const std::vector<std::string>* pNames, float fValue);

    unsigned int GenerateUniqueID() const override;

    // ---- finishing ----
    // Completes the import (generated identifiers, default date-time
    // settings) and gives every row and column of the view its role.
    std::unique_ptr<ImportSpec> CreateImportSpec(const KRMSpreadSheetData& view);
    std::string CreateImportLog(const DatasetComponents* pComponents) const;
    // The numbers of the datasets made and saved; empty when the generation
    // gave nothing. A failed save withdraws the datasets made and throws
    // KRErrorException 1, "The data set could not be created." and the
    // reason.
    std::vector<int> CreateDataSet(bool bExistingProject);
    // 0, 58 (not saved) or 59 (no temporary dataset). Refuses a number that
    // names no dataset with 22 before anything changes. A merge whose save
    // failed stays in the dataset: the next call saves it again without
    // merging a second time (any other dataset number is refused, code 1).
    int MergeToDataSet(int iDataset);

    // Tests only: asked before a finish saves its project; false makes that
    // save fail as a failed write would.
    static std::function<bool()>& SaveHook();

    // ---- read by the view ----
    int SizeObservations() const { return miNumObservations; }
    int SizeVariables() const { return static_cast<int>(mVariableNames.size()); }
    int SizeObsSeries() const { return miNumObsSeries; }
    int SizeVarSeries() const { return miNumVarSeries; }
    float GetMissingValue() const { return mfMissingValue; }
    const std::string& GetMissingText() const { return mstrMissingText; }
    const std::string& GetDataSetName() const { return mstrDataSetName; }
    // The view's cells, (column, row) of the grid.
    std::string CellText(int iColumn, int iRow) const;
    float CellFloat(int iColumn, int iRow) const;

private:
    // The name of the series at a 1-based position, "" when unnamed.
    static const std::string& SeriesName(const std::vector<std::string>& names, int iSeries);
    // Refuses a date-time column whose variable would have no name.
    void RequireDateTimeName(int iColumn) const;
    // "variable 3" or "date-time series 2", for a column of the view.
    std::string DescribeColumn(int iColumn) const;
    // After the generation refused repeated primary identifiers (iCode 4
    // for variables, 7 for observations): throws its refusal again with the
    // first pair of equal names and their positions; returns when it finds
    // none or the code is another.
    void NameDuplicate(const ImportSpec& spec, const KRMSpreadSheetData& view, int iCode) const;
    // Withdraws datasets made by a finish whose save failed.
    void Withdraw(const std::vector<int>& numbers);
    // Saves the project and writes its storage through to the file.
    bool SaveProject();
    std::vector<std::shared_ptr<DatasetComponents>> Generate(bool bWithProject);
    // Whether the value matrix can be handed to the generation whole
    // (only quantitative variables, no numeric missing text).
    bool CanReadValuesAtOnce(const ImportSpec& spec) const;
    // The values as the view reads them, cell by cell.
    NCDataMatrix<float> ReadValues() const;

    // The project handle's dataset handles take the summaries a finish
    // changed (a handle closed since the start is left alone).
    void RefreshDatasetHandles() const;
    // The name of the dataset a finish creates ("PrimaryDS" for none).
    std::string FinishedName() const;

    KR_Project mhProject = nullptr;
    std::shared_ptr<KRXProject> mpProject;
    NCDataMatrix<float> mValues;
    std::map<int, std::shared_ptr<std::vector<std::string>>> mQualitative;
    std::map<int, int> mQuantitative;
    std::string mstrDataSetName = "Primary";
    Names mVariableNames;
    Names mObservationNames;
    std::vector<std::string> mObsSeriesNames;
    std::vector<std::string> mVarSeriesNames;
    NCIntegralVector<int, NCMissing::kMisInt> mDateTimeColumns;
    NCIntegralVector<int, NCMissing::kMisInt> mYColumns;
    std::shared_ptr<LocalCenteringData> mpLocalCentering;
    int miPrimaryObsSeries = 0;
    int miPrimaryVarSeries = 0;
    float mfMissingValue = FLT_MAX;
    std::string mstrMissingText;
    std::string mstrProjectPath;
    std::shared_ptr<DvStreamSource> mpStreamSource;
    int miNumObservations = 0;
    int miNumObsSeries = 0;
    int miNumVarSeries = 0;
    // The dataset that holds this import's merge while its save is left to
    // do; 0 when there is none.
    int miUnsavedMerge = 0;
};
