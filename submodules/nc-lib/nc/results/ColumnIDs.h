// ColumnIDs: what the columns (items) of a result table stand for.
//
// 1. Every column of one object is of one kind (Source); only the payload
//    member of that kind holds entries, and miNumIDs always equals their
//    number.
// 2. The identifier, term, text and value payloads share their storage with
//    copies (copy-on-write); classes, block numbers and the date-time
//    description are copied deeply.
// 3. The project is held weakly: an object never keeps its project alive;
//    once the project is gone the per-column names are empty texts and the
//    bulk name lists are null.
// 4. A selection object keeps its payload in the selection order of its kind
//    (ascending; texts in byte order) so that it can be searched by
//    bisection; it never returns to the unsorted layout.
//
// Errors: NCError "Not an aligned vector." for the aligned-only queries on
// other kinds, NCInternalError on assignment across live projects; broken
// caller contracts (bad kinds, positions out of range) are
// PreconditionViolation; a damaged stream makes the read answer false.
// Not thread-safe: one thread at a time per object; objects that share
// storage may be used on different threads.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dvstream/UStream.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"
#include "nc/mat/STRVEC.h"
#include "nc/mat/matutilities.h"
#include "nc/workset/ColumnTerm.h"

class DateTimeVariableInfo;
class TableProjectServices;

using NCFloatVector = NCDataVector<float>;
using IntegerList = std::list<int>;

class ColumnIDs : public UStreamBase
{
    // Stream record "ColumnIDs" version 2 (versions 1 and 2 read): header,
    // the UStreamBase record, then a directory of up to 18 items.
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    enum Source : std::uint32_t
    {
        Undefined = 0,
        VarDS = 1,
        ColumnTerm = 2,
        ObsDS = 4,
        Lag = 8,
        Component = 16,
        String = 32,
        Aligned = 64,
        PhaseStr = 128,
        BatchStr = 256,
        Float = 512,
        ModelStr = 1024,
    };
    // Whether a stored kind code names a kind.
    static bool IsValidSource(std::uint32_t uCode);

    // One batch-aligned column: a maturity point of a phase iteration and the
    // batches present there (ascending byte order, no duplicates).
    class AlignmentObject : public UStreamBase
    {
        // Stream record "AO" version 2: header, the UStreamBase record, then a
        // directory of maturity, batches, phase iteration and phase.
        DV_USTREAMABLE_VERSIONED(UStreamBase)

    public:
        AlignmentObject() = default;
        AlignmentObject(int iPhase, float fMaturity, std::vector<std::string> vecBatches, int iPhaseIteration);
        AlignmentObject(const AlignmentObject& other);
        AlignmentObject& operator=(const AlignmentObject& other);
        ~AlignmentObject() override = default;

        // Phase, phase iteration, maturity (a NaN is never less), batches.
        bool operator<(const AlignmentObject& other) const;
        bool operator==(const AlignmentObject& other) const;
        // Inserts the name at its sorted place; false when already there.
        bool AddBatch(const std::string& strBatch);

        std::int32_t miPhase = 0;
        float mfMaturity = 0.0f;
        std::int32_t miPhaseIteration = 0;
        std::vector<std::string> mvecBatches;
    };
    using AlignmentVector = std::vector<AlignmentObject>;

    // ---- construction ---------------------------------------------------------------------
    // Undefined selection objects, without or with a project.
    ColumnIDs();
    explicit ColumnIDs(const TableProjectServices& project);
    // Lags of a model.
    ColumnIDs(const std::vector<TermLagInfo>& lagInfos, const TableProjectServices& project, int iModel);
    // Texts (String, PhaseStr, BatchStr or ModelStr) under a header.
    ColumnIDs(const NCStringVector& texts, const char* szHeader, const TableProjectServices& project, Source eSource,
              int iModel);
    // Numeric axis values under a header; the date-time description is cloned.
    ColumnIDs(const NCFloatVector& values, const char* szHeader, const TableProjectServices& project, Source eSource,
              int iModel, const DateTimeVariableInfo* pDateTimeInfo);
    // Variables or observations shown under the given aliases (not empty).
    ColumnIDs(Source eSource, const NCIntegralVector<unsigned int, 0u>& ids, bool bIsBatchData,
              const TableProjectServices& project, const std::vector<int>& rUsedAliases);
    ColumnIDs(Source eSource, const NCIntegralVector<unsigned int, 0u>& ids, const TableProjectServices& project,
              const std::vector<int>& rUsedAliases);
    // Variables, observations or components of a model.
    ColumnIDs(Source eSource, const NCIntegralVector<unsigned int, 0u>& ids, const TableProjectServices& project,
              int iModel);
    ColumnIDs(Source eSource, const NCIntegralVector<unsigned int, 0u>& ids, const TableProjectServices& project,
              int iModel, const std::vector<int>& rUsedAliases);
    // Batch-aligned points of a model or a dataset.
    ColumnIDs(const AlignmentVector& objects, const TableProjectServices& project, bool bAscending, int iModel,
              int iDataSet, const DateTimeVariableInfo* pDateTimeInfo);
    // Model terms.
    ColumnIDs(const ColumnTerms& terms, const TableProjectServices& project, int iModel);

    ColumnIDs(const ColumnIDs& other);
    // Throws NCInternalError when both objects are bound to different live
    // projects; this object is then unchanged.
    ColumnIDs& operator=(const ColumnIDs& other);
    ~ColumnIDs() override;

    // An empty Undefined selection object; header, lags, alignment objects,
    // ascending flag, date-time description and project stay.
    void Clear();

    // ---- members ----------------------------------------------------------------------------
    Source GetSource() const noexcept { return meSource; }
    int Size() const noexcept { return miNumIDs; }
    int GetModel() const noexcept { return miModel; }
    void SetModel(int iModel) noexcept { miModel = iModel; }
    const NCIntegralVector<unsigned int, 0u>& GetIDs() const noexcept { return mIDs; }
    const ColumnTerms& GetTerms() const noexcept { return mColumnTerms; }
    const std::vector<TermLagInfo>& GetLagInfos() const noexcept { return mvecLagInfos; }
    const NCStringVector& GetStringIDs() const noexcept { return mStringIDs; }
    const NCFloatVector& GetFloatIDs() const noexcept { return mFloatIDs; }
    const AlignmentVector& GetAlignmentObjects() const noexcept { return mvecAlignmentObjects; }
    const std::string& GetHeader() const noexcept { return mstrIDName; }
    void SetHeader(const std::string& strHeader) { mstrIDName = strHeader; }
    bool IsAscending() const noexcept { return mbAscending; }
    bool IsSelectionObject() const noexcept { return mbIsSelectionObject; }
    bool IsBatchData() const noexcept { return mbIsBatchData; }
    int GetNumPredictiveComponents() const noexcept { return miNumPredictiveComponents; }
    const std::vector<int>& GetUsedAliases() const noexcept { return mUsedAliases; }
    const DateTimeVariableInfo* GetDateTimeInfo() const noexcept { return mpDateTimeInfo.get(); }
    const NCIntVector* GetClasses() const noexcept { return mpClasses.get(); }
    const NCIntVector* GetBlockMembership() const noexcept { return mpBlockMembership.get(); }

    // Copies of the vectors, or removal with null. Not for selection objects.
    void SetClasses(const NCIntVector* pClasses);
    void SetBlockMembership(const NCIntVector* pBlocks);
    // Block of column ix; 2 without block numbers.
    int GetBlock(int ix) const;

    std::shared_ptr<const TableProjectServices> GetProject() const { return mpProject.lock(); }
    void SetProject(const std::shared_ptr<const TableProjectServices>& pProject) { mpProject = pProject; }

    // Term ix of a ColumnTerm kind, else null.
    const ::ColumnTerm* GetColumnTerm(int ix) const;
    // New copies owned by the caller; null for other kinds.
    std::unique_ptr<ColumnTerms> GetColumnTerms() const;
    std::unique_ptr<NCIntegralVector<unsigned int, 0u>> GetColumnIDs() const;
    // Aligned kinds only; NCError "Not an aligned vector." otherwise.
    const AlignmentObject& GetAlignmentObject(int ix) const;
    const std::vector<std::string>& GetBatches(int ix) const;

    // Whether the kinds can be matched (not symmetric).
    bool IsEqualColumnIDs(const ColumnIDs& rOther) const;
    static int FromInterSectionResult(NCMatUtilities::InterSectionResult eResult) { return static_cast<int>(eResult); }

    // ---- names and values ---------------------------------------------------------------------
    std::string GetIDName(int iAlias, bool bWithDescription) const;
    std::string GetName(int ix, int iAlias) const;
    std::shared_ptr<std::vector<std::string>> GetNames(int iAlias) const;
    bool IsIDNumeric(int iAlias) const;
    float GetFloatValue(int ix, int iAlias) const;

    // ---- selection objects, reduction, removal --------------------------------------------------
    // Sorts the payload into its selection order (once); with a vector, the
    // former positions of the sorted payload. Block numbers follow the payload.
    void TransformToSelectionObject(std::vector<int>* pFormerPositions);
    // Keeps the listed columns in list order / removes them.
    void Reduce(const NCIntVector& rPositions);
    void Remove(const NCIntVector& rPositions);
    // The identifier tolerance of float identifiers and maturities.
    static bool IsEqualFloatID(float a, float b);

    // ---- unions, concatenation, batch lists ----------------------------------------------------
    void UpdateSelected(const ColumnIDs& rOther, const IntegerList* pColumns);
    void Concat(const ColumnIDs& rOther);
    void MergeStringIDs(const ColumnIDs& rOther);
    void MergeBatches(const ColumnIDs& rOther);
    void ReduceBatches(const ColumnIDs& rOther);
    bool HasBatch(int ix, const std::string& strBatch) const;

    // ---- intersections, differences, index maps ------------------------------------------------
    // 0 nothing in common, 1 positions written, 2 identical.
    int InterSection(const ColumnIDs& rOther, NCIntVector& rThis, NCIntVector& rOtherPos, bool bForce) const;
    bool Difference(const ColumnIDs& rOther, NCIntVector& rThis, NCIntVector& rOtherPos) const;
    // Map from the other's positions to this object's; makes this object a
    // selection object.
    std::unique_ptr<std::map<int, int>> FindIndexMap(const ColumnIDs& rOther, bool bFormerPositions);
    std::unique_ptr<IntegerList> Find(const ColumnIDs& rOther, IntegerList* pThisPositions);

private:
    void InitDefaults();
    void BindProject(const TableProjectServices& project);
    void SetBatchFlagFromModel();
    void Init(Source eSource, const NCIntegralVector<unsigned int, 0u>& ids);
    void ResetForUnion();
    // Leaves an empty object after a failed read; always false.
    bool Fail();

    // Union steps.
    void StringUnion(const NCStringVector& other, const IntegerList* pColumns);
    void ColumnTermUnion(const ColumnTerms& other, const IntegerList* pColumns);
    void ColumnTermVarDSUnion(const NCIntegralVector<unsigned int, 0u>& other, const IntegerList* pColumns);
    void FloatUnion(const NCFloatVector& other, const IntegerList* pColumns);
    void AlignedUnion(const ColumnIDs& rOther, const IntegerList* pColumns);

    // Intersection steps.
    int FloatFloatInterSection(const ColumnIDs& rOther, NCIntVector& rThis, NCIntVector& rOtherPos, bool bForce) const;
    int AlignedAlignedInterSection(const ColumnIDs& rOther, NCIntVector& rThis, NCIntVector& rOtherPos,
                                   bool bForce) const;
    int StringStringInterSection(const ColumnIDs& rOther, NCIntVector& rThis, NCIntVector& rOtherPos,
                                 bool bForce) const;
    int ColumnTermColumnTermInterSection(const ColumnIDs& rOther, NCIntVector& rThis, NCIntVector& rOtherPos,
                                         bool bForce) const;
    int LagLagInterSection(const std::vector<TermLagInfo>& other, NCIntVector& rThis, NCIntVector& rOtherPos,
                           bool bForce) const;
    int ObsDSBatchStrInterSection(const ColumnIDs& rOther, NCIntVector& rThis, NCIntVector& rOtherPos) const;
    int ColumnTermVarDSInterSection(const ColumnIDs& rOther, NCIntVector& rThis, NCIntVector& rOtherPos,
                                    bool bForce) const;

    // Position of a match of the other's column k in this selection object, 0 when none.
    int FindPosition(const ColumnIDs& rOther, int k) const;
    // Position of the first float value not less than f that matches it, 0 when none.
    int FindFloat(float f) const;
    // Position of the first alignment object not before o in the key order, size + 1 when none.
    int LowerBoundAligned(const AlignmentObject& o) const;

    Source meSource = Undefined;
    std::int32_t miNumIDs = 0;
    std::unique_ptr<NCIntVector> mpClasses;
    std::int32_t miModel = 0;
    std::weak_ptr<const TableProjectServices> mpProject;
    NCIntegralVector<unsigned int, 0u> mIDs;
    ColumnTerms mColumnTerms;
    std::vector<TermLagInfo> mvecLagInfos;
    std::unique_ptr<NCIntVector> mpBlockMembership;
    bool mbIsSelectionObject = false;
    NCStringVector mStringIDs;
    NCFloatVector mFloatIDs;
    AlignmentVector mvecAlignmentObjects;
    std::string mstrIDName;
    bool mbAscending = false;
    std::int32_t miNumPredictiveComponents = -1;
    bool mbIsBatchData = false;
    std::unique_ptr<DateTimeVariableInfo> mpDateTimeInfo;
    std::vector<int> mUsedAliases;
};

// Reads a whole record (operator>>); a record that cannot be read leaves an
// empty object and throws NCError "The column identifiers could not be read.".
void ReadColumnIDs(std::istream& is, ColumnIDs& rIDs);

// Descending order of alignment objects: phase, phase iteration, maturity.
bool CompareGreaterAlignmentObjects(const ColumnIDs::AlignmentObject& a, const ColumnIDs::AlignmentObject& b);
