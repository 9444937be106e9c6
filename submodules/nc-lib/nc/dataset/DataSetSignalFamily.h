// The state and rules of the dataset signal family: seven signals, block
// counters and the changes collected while a signal is blocked. One
// recursive mutex serialises every operation, slot calls included.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/signals2/signal.hpp>

class NCProjectBase;

namespace NCSignals
{
// Handed to the merge slots by non-const reference, so a slot can change what later slots and the
// caller see. The project pointer does not own the project.
struct DatasetMergeInfo
{
    int miDatasetNumber = -1;
    std::string mstrDatasetName;
    std::string mstrMergedDatasetName;
    NCProjectBase* mpProject = nullptr;
    std::string mstrDescription;
};

using ChangedCells = std::map<std::pair<int, int>, float>;
using DeletedItems = std::vector<std::pair<int, std::string>>;

// Value, added and deleted changes follow one scheme: a Raise call first adds its changes to the
// pending ones, then announces the lot if the kind is not blocked. The pending changes do not
// record their dataset; they go out with the dataset given to the call that releases them.
template <class DS>
class DataSetSignalFamily
{
public:
    using Lock = std::lock_guard<std::recursive_mutex>;

    boost::signals2::signal<void(DS&, const ChangedCells&)> sDataSetValueChangedSignal;
    boost::signals2::signal<void(DS&, std::string)> sDatasetNameChangedSignal;
    boost::signals2::signal<void(DS&, DatasetMergeInfo&)> sDatasetMergedSignal;
    // The two numbers are the added variables, then the added observations.
    boost::signals2::signal<void(DS&, int, int)> sVarObsAddedSignal;
    boost::signals2::signal<void(DS&, const DeletedItems&, const DeletedItems&)> sVarObsDeletedSignal;
    boost::signals2::signal<void(DS&, DS&)> sDatasetSplitVerticallySignal;
    boost::signals2::signal<void(bool)> sDatasetTrimmingReset;

    template <class Signal, class Slot>
    boost::signals2::connection Connect(Signal& signal, const Slot& slot,
                                        boost::signals2::connect_position at = boost::signals2::at_back)
    {
        // Connecting waits while another thread is announcing a change, as slots run under the
        // same mutex. A slot may itself connect, since the mutex is recursive.
        Lock lock(sMutex);
        return signal.connect(slot, at);
    }

    void RaiseDataSetValueChanged(DS& ds, const ChangedCells& changed)
    {
        Lock lock(sMutex);
        // A cell collected earlier keeps the value it had before the first change.
        mChangedValues.insert(changed.begin(), changed.end());
        if (siBlockDataSetValueChanged <= 0) {
            // The pending cells are taken out before the slots run. A slot that raises another
            // change on this thread then starts from an empty map and does not announce these
            // cells again.
            const ChangedCells cells = std::move(mChangedValues);
            mChangedValues.clear();
            sDataSetValueChangedSignal(ds, cells);
        }
    }
    // While value changes are blocked a name change is neither collected nor
    // announced later.
    void RaiseDataSetNameChanged(DS& ds, const std::string& name)
    {
        Lock lock(sMutex);
        if (siBlockDataSetValueChanged <= 0)
            sDatasetNameChangedSignal(ds, name);
    }
    void RaiseDatasetMerged(DS& ds, DatasetMergeInfo& info)
    {
        // Merges, like vertical splits, have no block counter and are announced at once.
        Lock lock(sMutex);
        sDatasetMergedSignal(ds, info);
    }
    void RaiseVarObsAdded(DS& ds, int nVariables, int nObservations)
    {
        Lock lock(sMutex);
        // Counts add up while blocked: raising (2, 0) and then (0, 5) leads to one signal with 2
        // variables and 5 observations after the block ends.
        mNumVarAdded += nVariables;
        mNumObsAdded += nObservations;
        if (siBlockVarObsAdded <= 0) {
            const int v = mNumVarAdded;
            const int o = mNumObsAdded;
            // Reset before the signal, so that a slot adding more items does not report these
            // again.
            mNumVarAdded = 0;
            mNumObsAdded = 0;
            sVarObsAddedSignal(ds, v, o);
        }
    }
    void RaiseVarObsDeleted(DS& ds, const DeletedItems& vars, const DeletedItems& obs)
    {
        Lock lock(sMutex);
        // Deleted items are appended in the order they were raised, and duplicates are kept.
        mDeleteVar.insert(mDeleteVar.end(), vars.begin(), vars.end());
        mDeleteObs.insert(mDeleteObs.end(), obs.begin(), obs.end());
        if (siBlockVarObsDeleted <= 0) {
            const DeletedItems v = std::move(mDeleteVar);
            const DeletedItems o = std::move(mDeleteObs);
            mDeleteVar.clear();
            mDeleteObs.clear();
            sVarObsDeletedSignal(ds, v, o);
        }
    }
    void RaiseDatasetSplitVertically(DS& source, DS& created)
    {
        Lock lock(sMutex);
        sDatasetSplitVerticallySignal(source, created);
    }

    // Blocks nest: after two Block calls, it takes two Unblock calls before changes are announced
    // again.
    void BlockDataSetValueChanged() { Block(siBlockDataSetValueChanged); }
    void BlockVarObsAdded() { Block(siBlockVarObsAdded); }
    void BlockVarObsDeleted() { Block(siBlockVarObsDeleted); }

    void UnblockDataSetValueChanged(DS* pDs)
    {
        Lock lock(sMutex);
        // Raising with no cells of its own releases the collected ones. The slots run even if
        // nothing was collected, then with an empty map. With a null dataset the count still goes
        // down, and the pending cells wait for the next raise.
        if (Unblock(siBlockDataSetValueChanged) && pDs)
            RaiseDataSetValueChanged(*pDs, {});
    }
    void UnblockVarObsAdded(DS* pDs)
    {
        Lock lock(sMutex);
        // Raising (0, 0) adds nothing and sends the collected totals; if nothing was added in the
        // meantime, no signal is sent.
        if (Unblock(siBlockVarObsAdded) && pDs && mNumVarAdded + mNumObsAdded > 0)
            RaiseVarObsAdded(*pDs, 0, 0);
    }
    void UnblockVarObsDeleted(DS* pDs)
    {
        Lock lock(sMutex);
        if (Unblock(siBlockVarObsDeleted) && pDs && (!mDeleteVar.empty() || !mDeleteObs.empty()))
            RaiseVarObsDeleted(*pDs, {}, {});
    }

    void BlockDatasetTrimmingReset()
    {
        Lock lock(sMutex);
        // Only the outermost block sends true, and only the unblock that brings the count to 0
        // sends false, so nested blocks between them stay silent.
        if (siBlockDatasetTrimmingReset == 0)
            sDatasetTrimmingReset(true);
        ++siBlockDatasetTrimmingReset;
    }
    void UnblockDatasetTrimmingReset()
    {
        Lock lock(sMutex);
        if (Unblock(siBlockDatasetTrimmingReset))
            sDatasetTrimmingReset(false);
    }

private:
    void Block(int& rCounter)
    {
        Lock lock(sMutex);
        ++rCounter;
    }
    // Counts down (never below 0); true when the counter is then 0.
    static bool Unblock(int& rCounter)
    {
        // Takes no lock itself, so the caller must hold sMutex. A count of 2 becomes 1 and gives
        // false, 1 becomes 0 and gives true, and 0 stays 0 and gives true.
        if (rCounter > 0)
            --rCounter;
        return rCounter == 0;
    }

    // Has to be recursive: the Unblock methods call Raise methods with the lock held, and slots
    // may call back into the family. A slot must not wait for another thread that needs this
    // mutex, or both stand still.
    std::recursive_mutex sMutex;
    int siBlockDataSetValueChanged = 0;
    int siBlockVarObsAdded = 0;
    int siBlockVarObsDeleted = 0;
    int siBlockDatasetTrimmingReset = 0;
    // Maps a cell to its value before the first change. If a cell is raised with 1.5 and then with
    // 4.0 during a block, 1.5 is kept, because insert leaves existing keys alone.
    ChangedCells mChangedValues;
    int mNumVarAdded = 0;
    int mNumObsAdded = 0;
    DeletedItems mDeleteVar;
    DeletedItems mDeleteObs;
};
} // namespace NCSignals
