// ProjectData: the table in which every result leaves a project.
//
// 1. Rows are named result vectors (RowIDs), columns the items they run over
//    (ColumnIDs), values a float matrix (-99 missing). The row count of
//    mRowIDs equals that of mData and the column count of mColumnIDs that of
//    mData; every operation changes identifiers and matrix together.
// 2. mScaling and mOffset are per row; a row past their end counts as scale
//    1 and offset 0 (unadjusted).
// 3. The table has a record of original columns exactly when
//    mOriginalColumnIDs has a column; mpOriginalColumns then holds one set
//    of original positions per column.
// 4. A copy shares what its members share: matrix rows and vectors
//    copy-on-write, row entries as RowIDs copies share them (a float format
//    set through one copy shows in the other); the original-column sets are
//    copied deeply.
//
// Errors: NCError "Could not create data." when identifiers and matrix do
// not agree, NCError when InterSection cannot align the other table's rows;
// NCInternalError for AdjustRows with vectors of the wrong size;
// caller contracts are PreconditionViolation. Not thread-safe: one thread
// at a time for a table and every table sharing its row entries.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/RowIDs.h"

using NCFloatMatrix = NCDataMatrix<float>;

class ProjectData;

// A caller's order of two columns of a table.
class ProjectDataCompare
{
public:
    virtual ~ProjectDataCompare() = default;
    // Whether column a (1-based) goes before column b.
    virtual bool IsBefore(const ProjectData& rData, int a, int b) const = 0;
};

class ProjectData
{
public:
    // Throws NCError "Could not create data." when the sizes disagree.
    ProjectData(const RowIDs& rows, const ColumnIDs& columns, const NCFloatMatrix& values);
    ProjectData(const ProjectData& other);
    ProjectData& operator=(const ProjectData&) = delete;
    ~ProjectData();

    float GetScaling(int iRow) const;
    float GetOffset(int iRow) const;
    bool HasScaling(int iRow) const;
    // Every row prints with the format: one bounded float conversion, else
    // NCError and nothing changes.
    void SetFloatFormat(const char* szFormat);
    void RemoveSubstringFromRowNames(std::string strText);
    void Reserve(int n);
    // The display text of one value (1-based row and column).
    std::string GetDataAsString(int iRow, int iColumn) const;

    // ---- count row, adjustment, sorting ----------------------------------------------------------
    // Appends a row "Num" numbering the columns (or holding the given values).
    void AppendNumRow(const NCFloatVector* pCustomNumRow, const char* szFormat);
    // offset + scale * value per row; NCInternalError for wrong sizes.
    void AdjustRows(const NCFloatVector& scale, const NCFloatVector& offset, bool bCombine);
    // The column reorderings move the original-column sets with their columns.
    void FreeSort(const ProjectDataCompare& compare);
    // Stable sorts by the listed rows, the first listed the primary key; the
    // permutation of the last pass (all -99 when no row was taken).
    NCIntVector SortByRows(const IntegerList& rows, bool bDescending);

    // ---- column selection, original columns -------------------------------------------------------
    void AddOriginalColumnIDs(const ColumnIDs& original, const std::vector<std::set<int>>& sets);
    void ReduceOriginalColumnIDs(const NCIntVector& kept);
    void GetOriginalSelectedIndexes(const IntegerList& selected, IntegerList& out) const;
    void GetTransformedSelectedIndexes(const IntegerList& selected, IntegerList& out) const;
    void GetTransformedSelectedIndexes(const std::map<int, int>& selected, std::map<int, int>& out) const;
    // A new table over the columns shared with the wanted list, in its
    // order; null when there are none.
    std::unique_ptr<ProjectData> UseOnly(const ColumnIDs& wanted) const;
    // Appends the other table's rows over the common columns; false (and
    // nothing changed) without common columns. Rows over batch names spread
    // over the observations of their batches; rows over observations into a
    // table over batches are NCError, nothing changed.
    bool InterSection(const ProjectData& other);

    bool HasOriginalColumns() const { return mOriginalColumnIDs.Size() > 0; }

    RowIDs mRowIDs;
    ColumnIDs mColumnIDs;
    NCFloatMatrix mData;
    NCFloatVector mScaling;
    NCFloatVector mOffset;
    bool mbAdjusted = false;
    ColumnIDs mOriginalColumnIDs;
    std::unique_ptr<std::vector<std::set<int>>> mpOriginalColumns;
    unsigned int muHierarchicalState = 0;

private:
    void ReorderColumns(const NCIntVector& order);
    std::string PrintValue(int iRow, float v) const;
};
