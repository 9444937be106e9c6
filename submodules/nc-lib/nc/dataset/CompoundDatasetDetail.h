// Helpers shared by the compound dataset's files: member summaries, sorted
// position lookups by unique identifier and batch regrouping of rows.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "nc/dataset/DataContainerBase.h"

class NCError;

namespace CompoundDetail
{
NCError NoSuchDataset(int n);
// The project's summary of dataset n, or the dataset itself when the
// project keeps no summary of it; NoSuchDataset when it has neither.
std::shared_ptr<const NCDataContainerBase> Summary(const DatasetProjectServices& project, int n);
// The phase list of any kind of data container, or null.
std::shared_ptr<const ClassInfoVector> PhaseInfo(const NCDataContainerBase& container);
// The container's project; NCError when it no longer exists.
std::shared_ptr<DatasetProjectServices> LiveProject(const NCDataContainerBase& container);

inline unsigned int UniqueID(const ObservationInfo* p)
{
    return p ? p->GetUniqueID() : UNIQUEID_UNKNOWN;
}

// (unique identifier, 1-based position) pairs sorted for binary search.
class SortedPositions
{
public:
    explicit SortedPositions(const ObservationInfoVector& rows);
    explicit SortedPositions(const NCIntegralVector<unsigned int, 0u>& ids);
    // The position of the identifier, -1 when absent.
    int Find(unsigned int id) const;
    // Every position at or after at moves n further.
    void ShiftFrom(int at, int n);

private:
    std::vector<std::pair<unsigned int, int>> mEntries;
};

// Whether the row is a batch summary row: its primary identifier is "$"
// followed by its batch identifier.
bool IsBatchSummaryRow(const NCObservations& obs, const ObservationInfo* p);
// Rows regrouped stably by the position of their batch in the list.
ObservationInfoVector SortedByBatch(const ObservationInfoVector& rows, const BatchInfoVector& batches,
                                    const NCObservations& obs);
} // namespace CompoundDetail
