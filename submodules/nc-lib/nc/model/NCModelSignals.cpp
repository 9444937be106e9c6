#include "nc/model/NCModelSignals.h"

#include <mutex>

#include <boost/signals2/signal.hpp>

#include "nc/model/ModelProject.h"

namespace
{
using ModelChangedSignal = boost::signals2::signal<void(ModelProject&, const ModelChangeInfo&)>;

struct ModelSignals
{
    ModelChangedSignal sModelChanged;
    std::recursive_mutex sMutex;
    bool sbBlocked = false;
};

// Made on first use, so that initialisers of other files may already connect.
ModelSignals& Signals()
{
    // Never destroyed: calls made while the process exits use it.
    static ModelSignals& s = *new ModelSignals();
    return s;
}

// Makes the signal when the library is loaded.
[[maybe_unused]] ModelSignals& sLoadTimeSignals = Signals();
} // namespace

namespace NCSignals
{
boost::signals2::connection ConnectModelChanged(const ModelChangedSlot& slot)
{
    ModelSignals& s = Signals();
    std::lock_guard<std::recursive_mutex> lock(s.sMutex);
    return s.sModelChanged.connect(slot, boost::signals2::at_back);
}

void RaiseModelChanged(ModelProject& project, const ModelChangeInfo& change)
{
    ModelSignals& s = Signals();
    std::lock_guard<std::recursive_mutex> lock(s.sMutex);
    if (s.sbBlocked || (change.miChanged & ModelChangeInfo::Silent) != 0)
        return;
    s.sModelChanged(project, change);
}

void BlockModelChanged()
{
    ModelSignals& s = Signals();
    std::lock_guard<std::recursive_mutex> lock(s.sMutex);
    s.sbBlocked = true;
}

void UnblockModelChanged()
{
    ModelSignals& s = Signals();
    std::lock_guard<std::recursive_mutex> lock(s.sMutex);
    s.sbBlocked = false;
}
} // namespace NCSignals
