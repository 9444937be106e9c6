// The read-only key view of one container that the merge walks: it reads
// each row's key values as numbers or texts, holds the rows in ascending key
// order, measures the signed last-key distance to a row of another view and
// derives the largest step between its own rows that still counts as near.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "nc/dataset/DataMergerOptions.h"
#include "nc/mat/DataMatrix.h"

class NCDataContainerBase;
class VariableInfo;

// The typed value of one key of one row. Numbers order before texts;
// numbers compare numerically (-99 is an ordinary number), texts bytewise.
struct MatchKeyValue
{
    enum Kind : int
    {
        Number = 0,
        Text = 1
    };

    int miKind = Number;
    double mdNumber = 0.0;
    std::string mstrText;

    // -1, 0 or 1.
    static int Compare(const MatchKeyValue& a, const MatchKeyValue& b);
    bool operator<(const MatchKeyValue& other) const { return Compare(*this, other) < 0; }
    bool operator==(const MatchKeyValue& other) const { return Compare(*this, other) == 0; }
};

class SortedDataAccess : public DataMergerOptions::SortedData
{
public:
    // Throws Exception "Incorrect match ID." for a key naming no column of
    // the container, CancelException when the flag is set. The container,
    // the key list and the flag must outlive the view.
    SortedDataAccess(const NCDataContainerBase& container, bool bSideBySide, const std::vector<unsigned int>& keyColIDs,
                     const bool& bCancel);
    SortedDataAccess(const SortedDataAccess&) = delete;
    SortedDataAccess& operator=(const SortedDataAccess&) = delete;

    // Key k (1-based) of container row r (1-based).
    MatchKeyValue GetVal(int iRow, int k) const;
    // Signed last-key distance from this view's sorted position b to the
    // other view's sorted position d (other minus this), or the largest
    // double when the rows cannot be compared.
    double distance(int b, int d, const SortedDataAccess& other) const;
    // The largest step between consecutive rows that still counts as near;
    // computed once.
    double GetMaxStep() const;
    // Three-way comparison of key k of this view's sorted position a and the
    // other view's sorted position b.
    int keycompare(int a, int b, const SortedDataAccess& other, int k) const;
    // The first non-zero key comparison: all keys for exact matching, all
    // but the last for nearest and forward matching.
    int rowcompare(int a, int b, const SortedDataAccess& other, int iMatchOption) const;

    const std::vector<int>& GetAllMatchDataColumns() const override { return mvecDataColumns; }

    int SizeRows() const noexcept { return static_cast<int>(mvecSortedRows.size()); }
    int NumKeys() const noexcept { return static_cast<int>(mrKeyColIDs.size()); }
    // The container row at a 1-based sorted position.
    int GetRow(int iPos) const { return mvecSortedRows[static_cast<size_t>(iPos - 1)]; }
    const std::vector<int>& GetSortedRows() const noexcept { return mvecSortedRows; }
    const std::vector<unsigned int>& GetKeyColIDs() const noexcept { return mrKeyColIDs; }
    bool IsSideBySide() const noexcept { return mbSideBySide; }
    const NCDataContainerBase& GetContainer() const noexcept { return *mpContainer; }

private:
    void CheckCancel() const;
    // The values of the last key at two sorted positions of the given views.
    double LastKeyDistance(int b, int d, const SortedDataAccess& other) const;

    std::vector<int> mvecSortedRows;
    const NCDataContainerBase* mpContainer;
    NCDataMatrix<float> mKeyData;
    const bool* mpCancel;
    bool mbSideBySide;
    mutable std::mutex mMaxStepMutex;
    mutable double mdMaxStep;
    const std::vector<unsigned int>& mrKeyColIDs;
    std::vector<int> mvecDataColumns;
    // Side by side: the variable info of each data-column key (null otherwise).
    std::vector<const VariableInfo*> mvecKeyInfos;
};

namespace DataMerger
{
// The merge walk for exact, nearest and forward matching, in key order.
DataMergerOptions::MatchVector BuildMatchVector(const SortedDataAccess& target, const SortedDataAccess& source,
                                                const DataMergerOptions& options, const bool& bCancel);
// The interpolation walk, one entry per target row in key order.
DataMergerOptions::MatchVector BuildInterpolateVector(const SortedDataAccess& target, const SortedDataAccess& source,
                                                      const DataMergerOptions& options, const bool& bCancel);
// Filters and orders the vector for the options' join type.
void SortMergeVector(const DataMergerOptions& options, DataMergerOptions::MatchVector& rVector, bool bSorted,
                     const SortedDataAccess& target, const SortedDataAccess& source);
// The full-join order: source-only entries after all target entries, or
// beside the target rows of the same identifier keys when bSorted.
void SortForFullOuterJoin2(DataMergerOptions::MatchVector& rVector, bool bSorted, const SortedDataAccess& target,
                           const SortedDataAccess& source);
} // namespace DataMerger
