// ImportSpec: the role of every row and column of an import grid, with the
// date-time settings of date-time columns, optional defaults for new grids,
// an optional pre-read value matrix and two change callbacks for a host.
//
// Invariants kept by every operation:
// 1. mRows and mCols hold one role per row and column (sizes miNumRows and
//    miNumCols); indices handed in and out are 1-based.
// 2. For every role R a side knows, the side's first-index map holds the
//    smallest index whose role is R, or -1 when none holds it.
// 3. The single roles (PrimaryObsID, BatchID, PhaseID, UnitID,
//    PhaseIterationID on columns; PrimaryVarID, SpectralID on rows) have at
//    most one holder: giving one to a second index first demotes the
//    previous holder to SecondaryObsID (SecondaryVarID), announcing it
//    through the callback whatever the notify argument.
//
// Error convention: a role that a side does not know, a row query with a
// column role or an order of the wrong size is a caller's programming error
// and throws NCInternalError before anything changes.
//
// Not guarded: one thread at a time; callbacks run synchronously before the
// change they announce.
#pragma once

#include <functional>
#include <ios>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dvstream/UStream.h"
#include "nc/mat/DataMatrix.h"
#include "nc/ncimport/ImportSpecEnum.h"
#include "utl/DateTimeFormatter.h"
#include "utl/DvTime.h"
#include "utl/SimpDateTime.h"

class DatasetComponents;
class GenerateDatasetComponentsErrorHandler;
class InputStreamDirectory;
class NCProgress;
class NCProject;
class NCStringVector;
class OutputStreamDirectory;
class SpreadsheetData;
class VariableInfo;
class WriteSpreadSheetData;

class ImportSpec : public UStreamBase, public ImportSpecEnum
{
public:
    // Stream "NCIMPORTSPEC", version 2 (versions 1 and 2 are read): the
    // counts, both first-index maps, both role vectors, the defaults (as a
    // nested object, when present) and the date-time settings. A read
    // refuses (false) row or column counts that differ from the role
    // vectors, roles outside their side, first indices outside the vectors,
    // date-time settings of columns that do not exist or that the writer
    // could not store again, at any level of the defaults. Defaults are read
    // and written to any depth, level by level in a loop (a deep or damaged
    // stream does not use the call stack per level). Nothing is committed
    // before the whole record, every level of its defaults included, is
    // read and checked: a refused read leaves the specification as it was.
    DV_USTREAMABLE_VERSIONED(UStreamBase)
    // How the texts of one date-time column are read and shown.
    // Streamed as a light record (magic "DATETIMEINFO", version 1) whose
    // directory holds the parse type, both formats, the offset and the
    // accuracy under the ids 1 to 5.
    struct DateTimeInfo : public UStreamLightObject
    {
        static constexpr unsigned short kVersion = 1;
        static constexpr const char* kMagic = "DATETIMEINFO";
        DateTimeInfo() : UStreamLightObject(kVersion, kMagic) {}

        // The record's directory; false when the stream is not good after.
        bool UnLoad(std::ostream& os) const;
        // False for a missing required entry, unreadable content (a format
        // in the legacy single-byte form with a byte that is no character
        // among it), a parse type or accuracy outside its range, or a
        // format that is not valid UTF-8 or holds a NUL (the writer could
        // not store it again); the record is then unchanged.
        bool ReLoad(std::istream& is);

        DvTimeUtl::EParseType meParseType = DvTimeUtl::LocaleFormat;
        std::string mstrImportFormat;
        std::string mstrDisplayFormat;
        DvTimeUtl::SimpDateTime mOffset;
        DvTimeUtl::ETimeAccuracy meAccuracy = DvTimeUtl::Second;

    private:
        bool ReadRecord(std::istream& is);
    };

    using TypeToFirst = std::map<RowColType, int>;
    using TypeVec = std::vector<RowColType>;

    // Every row a data row, every column a quantitative X variable; the
    // defaults (none yet) are not applied.
    ImportSpec(int iRows, int iCols);
    // The layout of an existing dataset's components.
    explicit ImportSpec(const DatasetComponents& components);
    ImportSpec(const ImportSpec& other);
    // Copies sizes, roles, marked indices, date-time settings, the spectral
    // name and a deep copy of the defaults; never the callbacks or the cache.
    ImportSpec& operator=(const ImportSpec& other);
    // Frees the chain of defaults level by level (any depth).
    ~ImportSpec();

    int GetNumRows() const noexcept { return miNumRows; }
    int GetNumCols() const noexcept { return miNumCols; }

    // ---- roles ----
    void SetCol(int iCol, RowColType eType, bool bAlsoDefaults, bool bNotify);
    void SetRow(int iRow, RowColType eType, bool bNotify);
    // Row k takes the role that row order[k - 1] had before the call.
    void SetRowOrder(const std::vector<int>& order);
    RowColType GetCol(int iCol) const;
    RowColType GetRow(int iRow) const;
    const TypeVec& GetCols() const noexcept { return mCols; }
    const TypeVec& GetRows() const noexcept { return mRows; }
    const TypeToFirst& GetRowFirsts() const noexcept { return mRowFirst; }
    const TypeToFirst& GetColFirsts() const noexcept { return mColFirst; }
    void Reset(int iRows, int iCols, bool bApplyDefaults);

    // ---- structure editing ----
    void AddRow(int iStart, int iCount, RowColType eType, bool bAlsoDefaults);
    void AddColumn(int iStart, int iCount, RowColType eType, bool bAlsoDefaults);
    void RemoveRow(int iStart, int iCount, bool bAlsoDefaults);
    void RemoveColumn(int iStart, int iCount, bool bAlsoDefaults);
    void Transpose();
    void UpdateDateTimeInfoColumnIx(int iStart, int iCount, bool bInserted);

    // ---- queries (1-based, -1 for none) ----
    int GetFirstRow(RowColType eType) const;
    int GetNextRow(RowColType eType, int iAfter) const;
    int GetFirstCol(RowColType eType) const;
    int GetNextCol(RowColType eType, int iAfter) const;
    int GetFirstCol(const std::set<RowColType>& types) const;
    int GetNextBCColumn(int iAfter) const;
    int GetNextPItCColumn(int iAfter) const;
    int GetNextConditionColumn(int iAfter) const;
    int SizeCols(const std::function<bool(RowColType)>& pred) const;
    int SizeRows(const std::function<bool(RowColType)>& pred) const;
    int SizeCols(RowColType eType) const;
    int SizeRows(RowColType eType) const;
    bool HasColumnType(RowColType eType) const;
    bool HasData() const;
    const DateTimeInfo* GetDateTimeInfo(int iCol) const;
    void SetDateTimeInfo(int iCol, const DateTimeInfo& info) { mDateTimeInfos[iCol] = info; }
    const std::map<int, DateTimeInfo>& GetDateTimeInfos() const noexcept { return mDateTimeInfos; }

    // ---- defaults, cache ----
    // A deep copy of pDefaults and its own defaults (copied level by level)
    // replaces the defaults; null removes them.
    void SetDefaults(const ImportSpec* pDefaults) const;
    const ImportSpec* GetDefaults() const noexcept { return mpDefaults.get(); }
    void ApplyDefaults();
    void ClaimCache(ImportSpec& other);
    void SetCache(std::unique_ptr<NCDataMatrix<float>> pCache) { mpCache = std::move(pCache); }
    // Hands the cache over to the caller; null when there is none.
    std::unique_ptr<NCDataMatrix<float>> TakeCache() { return std::move(mpCache); }
    bool HasCache() const noexcept { return mpCache != nullptr; }
    static DateTimeInfo CreateDateTimeInfo(DvTimeUtl::EParseType eParse, const std::string& strImportFormat,
                                           const std::string& strDisplayFormat, const DvTimeUtl::SimpDateTime& offset,
                                           DvTimeUtl::ETimeAccuracy eAccuracy);

    // ---- automatic proposal ----
    // Every proposal reads the grid only; roles change through SetCol(c, role,
    // false, true) and SetRow(r, role, true), so the host's callbacks hear
    // every change and single roles demote their previous holder. A pending
    // cancel of the progress reporter ends a step where it stands.

    // The whole proposal for a grid without reference data: the '/' marks,
    // the variable-identifier rows, the observation-identifier and variable
    // columns, then the empty rows and columns (handed to the handler when
    // one is given). firstCol and firstRow 1 (a new grid) resize the
    // specification to the grid first. A proposal of identifiers and
    // excluded columns only is discarded for the corner test alone.
    void AutoFormat(const WriteSpreadSheetData& data, ProjectType eType,
                    GenerateDatasetComponentsErrorHandler* pHandler, const std::vector<std::wstring>& formats,
                    int iFirstCol, int iFirstRow);
    // false is project type 0, true 1 (neither spectral).
    void AutoFormat(const WriteSpreadSheetData& data, bool bType, GenerateDatasetComponentsErrorHandler* pHandler,
                    const std::vector<std::wstring>& formats, int iFirstCol, int iFirstRow);
    // (spectral-identifier row, variable-name row), -1 for none.
    std::pair<int, int> AutoFormatRowIDs(const WriteSpreadSheetData& data, ProjectType eType,
                                         const std::shared_ptr<NCProgress>& pProgress, float& rfValue);
    // iNameRow: the row whose texts name the columns (0 or below for none).
    void AutoFormatColumnIDs(const WriteSpreadSheetData& data, int iNameRow, const std::vector<std::wstring>& formats,
                             int iStartCol, const std::shared_ptr<NCProgress>& pProgress, float& rfValue);
    void ExcludeEmptyRowsAndColumns(const WriteSpreadSheetData& data, const std::shared_ptr<NCProgress>& pProgress,
                                    float& rfValue, GenerateDatasetComponentsErrorHandler* pHandler, int iFirstCol,
                                    int iFirstRow);
    // The corner only: empty quantitative columns in the first 20 rows and
    // empty data rows in the first 10 columns.
    void ExcludeEmptyRowsAndColumns(const WriteSpreadSheetData& data);
    // (spectral name, role) of one row judged from up to 50 cells.
    std::pair<std::string, RowColType> GetProbableRowType(const WriteSpreadSheetData& data, ProjectType eType, int iRow,
                                                          int iStartCol) const;
    std::pair<bool, RowColType> GetProbableRowTypeByItsName(const std::string& strText) const;
    std::pair<bool, RowColType> GetProbableColTypeByItsName(const WriteSpreadSheetData& data, int iRow, int iCol) const;
    // The settings of a column of date-time texts from its first and last
    // data rows; false when the column does not read as date-times.
    bool CreateDefaultDateTimeInfo(const WriteSpreadSheetData& data, int iCol, DateTimeInfo& info,
                                   const std::vector<std::wstring>& formats) const;

    // ---- default specification and generated identifiers ----
    // The roles of the first dataset of the project whose variable names
    // stand in a row of the grid, completed by AutoFormat; the result
    // becomes the defaults. Without a matching dataset only the defaults
    // are removed. NCError for a project without datasets.
    void CreateDefaultSpec(const NCProject& project, const WriteSpreadSheetData& data, ProjectType eType,
                           const std::vector<std::wstring>& formats);
    void CreateDefaultSpec(const NCProject& project, const WriteSpreadSheetData& data, bool bType,
                           const std::vector<std::wstring>& formats);
    // Names for the variable columns ("%d" numbers, else "Var_{}" or the
    // spectral row's text), "Time_{}" and "Maturity_{}" into iRow.
    // NCError unless the grid has as many columns as the specification.
    void GeneratePrimaryVarIDs(SpreadsheetData& data, int iRow, bool bNumeric) const;
    // The scale start, start + step ... ("%g") into the variable columns.
    void GenerateNumericalVarID(SpreadsheetData& data, int iRow, float fStart, float fStep) const;
    // Numbers counter + 1, ... for the data rows, passing over the primary
    // observation identifiers of the project; counter ends at the last used.
    void GeneratePrimaryObsIDs(SpreadsheetData& data, int iCol, const std::shared_ptr<const NCProject>& pProject,
                               int& rCounter) const;

    // ---- stream and text ----
    // Moves the roles of a specification written with the older numbering
    // (rows 9 to 19 up by 10, columns 9 to 27 up by 2) into the current one.
    void FixRowAndColumnTypesIncorrectlySaved();
    // The counts, the runs of column and row roles and the date-time
    // settings of the date-time columns, as text for diagnostics.
    static std::string ToString(const ImportSpec& spec);

    // ---- questions on a grid ----
    // Sorted distinct settings of a qualitative column (number-aware, letter
    // case ignored; of texts equal so, the first in byte order is kept).
    // Exception "All data excluded from dataset" without data rows.
    std::shared_ptr<NCStringVector> GetQualSettings(const WriteSpreadSheetData& data, int iCol,
                                                    const char* szMissingText) const;
    // Whether the grid holds one data row per batch.
    bool IsBatchConditionDS(const WriteSpreadSheetData& data) const;

    int miMarkedRow = -1;
    int miMarkedCol = -1;
    std::function<void(int)> mfnColumnChanged;
    std::function<void(int)> mfnRowChanged;
    std::string mstrSpectralIDName;

private:
    // One side (rows or columns) of the specification, for the edits that
    // work alike on both.
    struct Side
    {
        TypeToFirst& rFirst;
        TypeVec& rVec;
        int& rMarked;
        int& rNum;
        const std::function<void(int)>& rChanged;
    };
    Side RowSide() { return {mRowFirst, mRows, miMarkedRow, miNumRows, mfnRowChanged}; }
    Side ColumnSide() { return {mColFirst, mCols, miMarkedCol, miNumCols, mfnColumnChanged}; }
    // Inserts count Excluded entries before start and moves the first
    // indices and the marked index; the caller then sets the roles.
    static void InsertEntries(Side side, int iStart, int iCount);
    // Announces, erases and moves the first indices and the marked index.
    static void EraseEntries(Side side, int iStart, int iCount);

    ImportSpec() = default;
    // Everything operator= copies but the defaults.
    void CopyLevel(const ImportSpec& other);
    // One level of the stream: the directory's items but the defaults.
    void WriteLevel(OutputStreamDirectory& dir) const;
    // Reads and checks one level's items but the defaults into this object;
    // rDefaultsAt receives where the record of the defaults starts (-1 when
    // the level has none).
    bool ReadLevel(InputStreamDirectory& dir, std::streamoff& rDefaultsAt);
    // Reads the record of a level of defaults at the stream's position (its
    // header, its bases, then as ReadLevel).
    bool ReadDefaultsLevel(std::istream& is, std::streamoff& rDefaultsAt);
    // Calls the callbacks for every column and row that is not Quantitative.
    void AnnounceNonDefaultRoles() const;
    // Reset without defaults; the marked row and column stay.
    void ResetKeepingMarks(int iRows, int iCols);
    // The role that reproduces the variable, with its date-time settings.
    void SetColumnOfVariable(int iCol, const VariableInfo& info);
    void Set(TypeToFirst& first, TypeVec& vec, int iIndex, RowColType eType, bool bColumn);
    static int NextHolder(const TypeVec& vec, RowColType eType, int iAfter);
    static int FirstHolder(const TypeVec& vec, RowColType eType) { return NextHolder(vec, eType, 0); }
    void CheckRow(int iRow) const;
    void CheckCol(int iCol) const;

    int miNumRows = 0;
    int miNumCols = 0;
    TypeToFirst mRowFirst;
    TypeToFirst mColFirst;
    TypeVec mRows;
    TypeVec mCols;
    mutable std::unique_ptr<ImportSpec> mpDefaults;
    std::map<int, DateTimeInfo> mDateTimeInfos;
    std::unique_ptr<NCDataMatrix<float>> mpCache;
};
