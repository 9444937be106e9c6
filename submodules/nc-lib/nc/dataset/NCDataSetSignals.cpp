/*
 * Offers one process-wide set of dataset signals through free functions, so callers never handle
 * the object that holds them. Every function forwards to the single object behind Family(): slots
 * are attached to its signals, notifications are raised on it, and a bulk edit brackets its
 * changes with a block and an unblock call. A listener therefore hears about datasets in general
 * and tells them apart by the reference it receives; the trimming signal passes only a bool.
 */
#include "nc/dataset/NCDataSetSignals.h"

namespace NCSignals
{
namespace
{
// Built by whichever call comes first, so a connection made during static initialization elsewhere
// already finds the object. C++ runs the initializer once even when threads race here.
DataSetSignalFamily<NCDataSet>& Family()
{
    // Never destroyed: calls made while the process exits use it.
    static DataSetSignalFamily<NCDataSet>& family = *new DataSetSignalFamily<NCDataSet>();
    return family;
}
} // namespace

// A boost connection does not disconnect when it is destroyed: the caller must disconnect a slot
// that refers to a shorter-lived object before that object goes.
boost::signals2::connection
ConnectDataSetValueChanged(const boost::function<void(NCDataSet&, const ChangedCells&)>& slot)
{
    return Family().Connect(Family().sDataSetValueChangedSignal, slot);
}
boost::signals2::connection ConnectDataSetNameChanged(const boost::function<void(NCDataSet&, std::string)>& slot)
{
    return Family().Connect(Family().sDatasetNameChangedSignal, slot);
}
boost::signals2::connection ConnectDatasetMerged(const boost::function<void(NCDataSet&, DatasetMergeInfo&)>& slot)
{
    return Family().Connect(Family().sDatasetMergedSignal, slot);
}
boost::signals2::connection ConnectVarObsAdded(const boost::function<void(NCDataSet&, int, int)>& slot)
{
    return Family().Connect(Family().sVarObsAddedSignal, slot);
}
// The caller chooses the slot's place, at the front or the back, because listeners to deletions
// can depend on running before or after others.
boost::signals2::connection
ConnectVarObsDeleted(const boost::function<void(NCDataSet&, const DeletedItems&, const DeletedItems&)>& slot,
                     boost::signals2::connect_position at)
{
    return Family().Connect(Family().sVarObsDeletedSignal, slot, at);
}
boost::signals2::connection ConnectDatasetSplitVertically(const boost::function<void(NCDataSet&, NCDataSet&)>& slot)
{
    return Family().Connect(Family().sDatasetSplitVerticallySignal, slot);
}
boost::signals2::connection ConnectDatasetTrimmingReset(const boost::function<void(bool)>& slot)
{
    return Family().Connect(Family().sDatasetTrimmingReset, slot);
}

void RaiseDataSetValueChanged(NCDataSet& ds, const ChangedCells& changed)
{
    Family().RaiseDataSetValueChanged(ds, changed);
}
void RaiseDataSetNameChanged(NCDataSet& ds, std::string name)
{
    Family().RaiseDataSetNameChanged(ds, name);
}
void RaiseDatasetMerged(NCDataSet& ds, DatasetMergeInfo& info)
{
    Family().RaiseDatasetMerged(ds, info);
}
void RaiseVarObsAdded(NCDataSet& ds, int numVariables, int numObservations)
{
    Family().RaiseVarObsAdded(ds, numVariables, numObservations);
}
void RaiseVarObsDeleted(NCDataSet& ds, const DeletedItems& variables, const DeletedItems& observations)
{
    Family().RaiseVarObsDeleted(ds, variables, observations);
}
// Both parameters have the same type, so swapped arguments would compile: the split dataset comes
// first, the new one second.
void RaiseDatasetSplitVertically(NCDataSet& source, NCDataSet& created)
{
    Family().RaiseDatasetSplitVertically(source, created);
}
void BlockDataSetValueChanged()
{
    Family().BlockDataSetValueChanged();
}
void UnblockDataSetValueChanged(NCDataSet* ds)
{
    Family().UnblockDataSetValueChanged(ds);
}
void BlockVarObsAdded()
{
    Family().BlockVarObsAdded();
}
void UnblockBlockVarObsAdded(NCDataSet* ds)
{
    Family().UnblockVarObsAdded(ds);
}
void BlockVarObsDeleted()
{
    Family().BlockVarObsDeleted();
}
void UnblockBlockVarObsDeleted(NCDataSet* ds)
{
    Family().UnblockVarObsDeleted(ds);
}
void BlockDatasetTrimmingReset()
{
    Family().BlockDatasetTrimmingReset();
}
void UnblockDatasetTrimmingReset()
{
    Family().UnblockDatasetTrimmingReset();
}
} // namespace NCSignals
