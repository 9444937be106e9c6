// The process-wide dataset signals: values, name, variables or observations
// of a dataset changed, datasets merged or split, trimming being reset. Bulk
// edits block a signal and unblock it with the dataset they changed, so that
// listeners hear one collected notification.
#pragma once

#include <boost/function.hpp>
#include <boost/signals2/connection.hpp>

#include "nc/dataset/DataSetSignalFamily.h"

class NCDataSet;

namespace NCSignals
{
boost::signals2::connection
ConnectDataSetValueChanged(const boost::function<void(NCDataSet&, const ChangedCells&)>& slot);
boost::signals2::connection ConnectDataSetNameChanged(const boost::function<void(NCDataSet&, std::string)>& slot);
boost::signals2::connection ConnectDatasetMerged(const boost::function<void(NCDataSet&, DatasetMergeInfo&)>& slot);
boost::signals2::connection ConnectVarObsAdded(const boost::function<void(NCDataSet&, int, int)>& slot);
boost::signals2::connection
ConnectVarObsDeleted(const boost::function<void(NCDataSet&, const DeletedItems&, const DeletedItems&)>& slot,
                     boost::signals2::connect_position at);
boost::signals2::connection ConnectDatasetSplitVertically(const boost::function<void(NCDataSet&, NCDataSet&)>& slot);
boost::signals2::connection ConnectDatasetTrimmingReset(const boost::function<void(bool)>& slot);

void RaiseDataSetValueChanged(NCDataSet& ds, const ChangedCells& changed);
void RaiseDataSetNameChanged(NCDataSet& ds, std::string name);
void RaiseDatasetMerged(NCDataSet& ds, DatasetMergeInfo& info);
void RaiseVarObsAdded(NCDataSet& ds, int numVariables, int numObservations);
void RaiseVarObsDeleted(NCDataSet& ds, const DeletedItems& variables, const DeletedItems& observations);
void RaiseDatasetSplitVertically(NCDataSet& source, NCDataSet& created);

void BlockDataSetValueChanged();
void UnblockDataSetValueChanged(NCDataSet* ds);
void BlockVarObsAdded();
void UnblockBlockVarObsAdded(NCDataSet* ds);
void BlockVarObsDeleted();
void UnblockBlockVarObsDeleted(NCDataSet* ds);
void BlockDatasetTrimmingReset();
void UnblockDatasetTrimmingReset();
} // namespace NCSignals
