// The options of a dataset merge: the direction, the key columns of both
// datasets, how rows are paired and which rows survive. The record also
// checks that two datasets may be merged, builds the two sorted key views
// and the pairing of their rows (the match vector), and writes the summary
// text of a merge.
//
// "Target" is the dataset that receives the data, "source" the one merged
// into it. Rows are the paired items (observations side by side, variables
// top/bottom); columns carry the key values.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class NCDataContainerBase;

class DataMergerOptions
{
public:
    enum JoinType : int
    {
        Intersection = 1,
        FullJoin = 2,
        LeftJoin = 3
    };
    enum MatchOption : int
    {
        Exact = 1,
        Nearest = 2,
        Forward = 3,
        Interpolated = 4
    };

    // Key column IDs that are not unique identifiers of items.
    static constexpr unsigned int kNoColumn = 0xC271D501u;
    static constexpr unsigned int kMoreColumns = 0xC271D502u;
    // The row's position; kPositionKey + s is the row's identifier in series s.
    static constexpr unsigned int kPositionKey = 0xC271D503u;
    // The largest unique identifier an item can have.
    static constexpr unsigned int kMaxUniqueID = 0xC271D500u;

    // One target row's partner(s) in the source: a single source row
    // (miRow2 -1, both distances 0) or, for interpolation, the neighbours
    // before (distance <= 0) and after (distance >= 0) the target key.
    struct MatchResult
    {
        int miRow1 = -1;
        double mdDistance1 = 0.0;
        int miRow2 = -1;
        double mdDistance2 = 0.0;

        bool operator==(const MatchResult&) const = default;
    };
    // (target row or -1, partner), in the order of the merged result.
    using MatchVector = std::vector<std::pair<int, MatchResult>>;

    // A sorted key view of one container (SortedDataAccess).
    class SortedData
    {
    public:
        virtual ~SortedData() = default;
        // Per key: the 1-based variable (side by side) or observation
        // (top/bottom) position of a data-column key, 0 for a position or
        // identifier-series key.
        virtual const std::vector<int>& GetAllMatchDataColumns() const = 0;
    };
    using SortedDataPair = std::pair<std::shared_ptr<SortedData>, std::shared_ptr<SortedData>>;

    // The order of a list of key columns: the position and the identifier
    // series (above the unique-ID range) before the data columns, each group
    // ascending.
    struct less_abs
    {
        bool operator()(unsigned int a, unsigned int b) const
        {
            const bool bA = a > kMaxUniqueID;
            const bool bB = b > kMaxUniqueID;
            return bA != bB ? bA : a < b;
        }
    };
    using ColumnIDSet = std::set<unsigned int, less_abs>;

    DataMergerOptions() = default;
    DataMergerOptions(const DataMergerOptions&) = default;
    DataMergerOptions& operator=(const DataMergerOptions&) = default;
    virtual ~DataMergerOptions() = default;

    // The key columns a user can choose in the dataset: the row position,
    // the row identifier series the dataset uses, then its data columns
    // (variables side by side, observations top/bottom).
    int GetNumColumns(const NCDataContainerBase& dataset) const;
    // The column ID of selectable column i (1 .. GetNumColumns).
    unsigned int GetColID(int i, const NCDataContainerBase& dataset) const;
    // The column IDs selectable in both datasets.
    std::unique_ptr<ColumnIDSet> GetCommonColIDs(const NCDataContainerBase& target,
                                                 const NCDataContainerBase& source) const;
    // The keys that must be paired with themselves (the batch series in a
    // batch project merged side by side); suggested receives the keys a host
    // should propose.
    std::vector<unsigned int> GetRequiredMatches(const NCDataContainerBase& target,
                                                 std::vector<unsigned int>& suggested) const;
    // Throws Exception when the two containers cannot be merged with these options.
    void Validate(const NCDataContainerBase& target, const NCDataContainerBase& source) const;
    // The display name of a key column of the container.
    std::string GetName(unsigned int uColID, const NCDataContainerBase& container) const;
    // The readable summary of the options for the two datasets.
    std::string GetSummary(const NCDataContainerBase& target, const NCDataContainerBase& source) const;
    // The target's sorted key view first, the source's second. The views
    // refer to the key lists of this record and to the containers, which
    // must outlive them.
    SortedDataPair GetDataAccess(const NCDataContainerBase& target, const NCDataContainerBase& source,
                                 const bool& bCancel) const;
    // The pairing of the two views' rows; with bFinish it is filtered and
    // ordered for the join type.
    MatchVector BuildMatchVector(const SortedData& target, const SortedData& source, bool bFinish,
                                 const bool& bCancel) const;

    int miJoinType = LeftJoin;
    std::vector<unsigned int> mvecTargetColIDs;
    std::vector<unsigned int> mvecSourceColIDs;
    int miMatchOption = Exact;
    bool mbSortedFullJoin = false;
    int miLastGoodValues = 1;
    bool mbCrossPhases = false;
    bool mbSideBySide = true;
    bool mbDropMatchedKeyColumns = true;
    bool mbCreateUnmatchedDatasets = true;
};
