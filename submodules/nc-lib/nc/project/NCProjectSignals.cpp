/*
 * Holds one process-wide set of signals about projects, their datasets and models, and lets
 * callers connect slots to them and raise them. The Connect functions and most Raise functions are
 * one-line wrappers that pass a pointer to the signal's member to the Connect or Raise template,
 * which takes the shared mutex and then works on that signal. Slots run on the raising thread,
 * before the raise returns and with the mutex held. RaisePredsetChanged stands apart, because it
 * first tests a flag that DisablePredsetChanged and EnablePredsetChanged switch.
 */
#include "nc/project/NCProjectSignals.h"

#include <mutex>

#include <boost/signals2/signal.hpp>

namespace NCSignals
{
namespace
{
using Lock = std::lock_guard<std::recursive_mutex>;

// Built on first use, so that a raise during another module's static
// initialisation finds them; they live until the program ends.
struct ProjectSignals
{
    // Recursive because slots run while it is held: a slot may itself raise or connect on the same
    // thread without deadlock. Other threads wait until the outermost raise has finished, so a
    // slot must not wait for a thread that is about to raise or connect.
    std::recursive_mutex sMutex;
    // One flag for all projects, read and written under sMutex.
    bool sbBlockPredsetChanged = false;
    // Slots of this signal get a const project, unlike those of the other signals.
    boost::signals2::signal<void(const NCProject&)> sProjectSavedSignal;
    boost::signals2::signal<void(NCProject&)> sActiveProjectChangedSignal;
    boost::signals2::signal<void(NCProject&)> sProjectDestroyingSignal;
    boost::signals2::signal<void(NCProject&)> sProjectInitialisedSignal;
    boost::signals2::signal<void(NCProject&)> sProjectOptionsChangedSignal;
    boost::signals2::signal<void(NCProject&)> sProjectCreatedSignal;
    // The destroying and deleted signals carry a number rather than an object. Nothing here pairs
    // them or checks their order; that is left to the raiser.
    boost::signals2::signal<void(NCProject&, int)> sDatasetDestroyingSignal;
    boost::signals2::signal<void(NCProject&, int)> sDatasetDeletedSignal;
    boost::signals2::signal<void(NCProject&, const NCDataSet&)> sDatasetCreatedSignal;
    boost::signals2::signal<void(NCProject&, const NCDataSet&)> sDatasetTransposedSignal;
    boost::signals2::signal<void(NCProject&, int)> sModelDestroyingSignal;
    boost::signals2::signal<void(NCProject&, int)> sModelDeletedSignal;
    boost::signals2::signal<void(NCProject&, int, bool)> sActiveModelChangedSignal;
    boost::signals2::signal<void(NCProject&, const ModelInfo&)> sWorksetChangedSignal;
    boost::signals2::signal<void(NCProject&, bool, int)> sPredsetChangedSignal;
    boost::signals2::signal<void(NCProject&, const NCIntegralVector<unsigned int, 0u>&)> sVariablePurgedSignal;
    boost::signals2::signal<void(NCProject&, const NCIntegralVector<unsigned int, 0u>&)> sObservationPurgedSignal;
    boost::signals2::signal<void(NCProject&, const NCDataSet&, const SpectralModel&)> sPreprocessingCreatedSignal;
};

ProjectSignals& S()
{
    // C++ runs this initialiser once even when several threads arrive together, so S() needs no
    // lock of its own.
    static ProjectSignals* pSignals = new ProjectSignals;
    return *pSignals;
}

// The member pointer picks the signal, so one template serves signals of different signatures; a
// slot that does not fit the signal fails to compile.
template <class Signal, class Slot>
boost::signals2::connection Connect(Signal ProjectSignals::*pSignal, const Slot& slot)
{
    ProjectSignals& s = S();
    Lock lock(s.sMutex);
    // at_back makes slots run in the order they were connected. Connecting the same slot twice
    // makes it run twice. Dropping the returned connection does not disconnect the slot; the
    // caller has to keep it to disconnect later.
    return (s.*pSignal).connect(slot, boost::signals2::at_back);
}

// The arguments are forwarded as references, so slots see the raiser's own project and not a copy.
// An exception from a slot leaves through here to the raiser: the lock is released and the slots
// after it are not called.
template <class Signal, class... Args>
void Raise(Signal ProjectSignals::*pSignal, Args&&... args)
{
    ProjectSignals& s = S();
    Lock lock(s.sMutex);
    (s.*pSignal)(std::forward<Args>(args)...);
}
} // namespace

// clang-format off
boost::signals2::connection ConnectProjectSaved(const ProjectSavedSlot& f) { return Connect(&ProjectSignals::sProjectSavedSignal, f); }
boost::signals2::connection ConnectActiveProjectChanged(const ProjectSlot& f) { return Connect(&ProjectSignals::sActiveProjectChangedSignal, f); }
boost::signals2::connection ConnectProjectDestroying(const ProjectSlot& f) { return Connect(&ProjectSignals::sProjectDestroyingSignal, f); }
boost::signals2::connection ConnectProjectInitialised(const ProjectSlot& f) { return Connect(&ProjectSignals::sProjectInitialisedSignal, f); }
boost::signals2::connection ConnectProjectOptionsChanged(const ProjectSlot& f) { return Connect(&ProjectSignals::sProjectOptionsChangedSignal, f); }
boost::signals2::connection ConnectProjectCreated(const ProjectSlot& f) { return Connect(&ProjectSignals::sProjectCreatedSignal, f); }
boost::signals2::connection ConnectDatasetDestroying(const ProjectNumberSlot& f) { return Connect(&ProjectSignals::sDatasetDestroyingSignal, f); }
boost::signals2::connection ConnectDatasetDeleted(const ProjectNumberSlot& f) { return Connect(&ProjectSignals::sDatasetDeletedSignal, f); }
boost::signals2::connection ConnectDatasetCreated(const ProjectDatasetSlot& f) { return Connect(&ProjectSignals::sDatasetCreatedSignal, f); }
boost::signals2::connection ConnectDatasetTransposed(const ProjectDatasetSlot& f) { return Connect(&ProjectSignals::sDatasetTransposedSignal, f); }
boost::signals2::connection ConnectModelDestroying(const ProjectNumberSlot& f) { return Connect(&ProjectSignals::sModelDestroyingSignal, f); }
boost::signals2::connection ConnectModelDeleted(const ProjectNumberSlot& f) { return Connect(&ProjectSignals::sModelDeletedSignal, f); }
boost::signals2::connection ConnectActiveModelChanged(const ActiveModelSlot& f) { return Connect(&ProjectSignals::sActiveModelChangedSignal, f); }
boost::signals2::connection ConnectWorksetChanged(const WorksetChangedSlot& f) { return Connect(&ProjectSignals::sWorksetChangedSignal, f); }
boost::signals2::connection ConnectPredsetChanged(const PredsetChangedSlot& f) { return Connect(&ProjectSignals::sPredsetChangedSignal, f); }
boost::signals2::connection ConnectVariablesPurged(const PurgedSlot& f) { return Connect(&ProjectSignals::sVariablePurgedSignal, f); }
boost::signals2::connection ConnectObservationsPurged(const PurgedSlot& f) { return Connect(&ProjectSignals::sObservationPurgedSignal, f); }
boost::signals2::connection ConnectPreprocessingCreated(const PreprocessingCreatedSlot& f) { return Connect(&ProjectSignals::sPreprocessingCreatedSignal, f); }

// The objects passed to these functions need to stay alive just until the call returns, unless a
// slot keeps a reference to them.
void RaiseProjectSaved(const NCProject& p) { Raise(&ProjectSignals::sProjectSavedSignal, p); }
void RaiseActiveProjectChanged(NCProject& p) { Raise(&ProjectSignals::sActiveProjectChangedSignal, p); }
void RaiseProjectDestroying(NCProject& p) { Raise(&ProjectSignals::sProjectDestroyingSignal, p); }
void RaiseProjectInitialised(NCProject& p) { Raise(&ProjectSignals::sProjectInitialisedSignal, p); }
void RaiseProjectOptionsChanged(NCProject& p) { Raise(&ProjectSignals::sProjectOptionsChangedSignal, p); }
void RaiseProjectCreated(NCProject& p) { Raise(&ProjectSignals::sProjectCreatedSignal, p); }
void RaiseDatasetDestroying(NCProject& p, int i) { Raise(&ProjectSignals::sDatasetDestroyingSignal, p, i); }
void RaiseDatasetDeleted(NCProject& p, int i) { Raise(&ProjectSignals::sDatasetDeletedSignal, p, i); }
void RaiseDatasetCreated(NCProject& p, const NCDataSet& d) { Raise(&ProjectSignals::sDatasetCreatedSignal, p, d); }
void RaiseDatasetTransposed(NCProject& p, const NCDataSet& d) { Raise(&ProjectSignals::sDatasetTransposedSignal, p, d); }
void RaiseModelDestroying(NCProject& p, int i) { Raise(&ProjectSignals::sModelDestroyingSignal, p, i); }
void RaiseModelDeleted(NCProject& p, int i) { Raise(&ProjectSignals::sModelDeletedSignal, p, i); }
void RaiseActiveModelChanged(NCProject& p, int i, bool b) { Raise(&ProjectSignals::sActiveModelChangedSignal, p, i, b); }
void RaiseWorksetChanged(NCProject& p, const ModelInfo& m) { Raise(&ProjectSignals::sWorksetChangedSignal, p, m); }
void RaiseVariablesPurged(NCProject& p, const NCIntegralVector<unsigned int, 0u>& v) { Raise(&ProjectSignals::sVariablePurgedSignal, p, v); }
void RaiseObservationsPurged(NCProject& p, const NCIntegralVector<unsigned int, 0u>& v) { Raise(&ProjectSignals::sObservationPurgedSignal, p, v); }
void RaisePreprocessingCreated(NCProject& p, const NCDataSet& d, const SpectralModel& m) { Raise(&ProjectSignals::sPreprocessingCreatedSignal, p, d, m); }
// clang-format on

void RaisePredsetChanged(NCProject& project, bool bFlag, int iPredset)
{
    ProjectSignals& s = S();
    Lock lock(s.sMutex);
    // The flag is tested once, before the first slot runs. A slot that calls DisablePredsetChanged
    // therefore stops later raises, while the remaining slots of the current one still run. A
    // blocked raise is dropped, not queued.
    if (s.sbBlockPredsetChanged)
        return;
    s.sPredsetChangedSignal(project, bFlag, iPredset);
}

// Waits for a raise running on another thread to finish, so once this returns no predset slot is
// still running there.
void DisablePredsetChanged()
{
    ProjectSignals& s = S();
    Lock lock(s.sMutex);
    s.sbBlockPredsetChanged = true;
}

// Calls do not nest: after two calls to DisablePredsetChanged, a single call here lets the signal
// through again. Raises dropped in between are not made up for, so a caller whose listeners must
// hear of the changes raises the signal once more afterwards.
void EnablePredsetChanged()
{
    ProjectSignals& s = S();
    Lock lock(s.sMutex);
    s.sbBlockPredsetChanged = false;
}
} // namespace NCSignals
