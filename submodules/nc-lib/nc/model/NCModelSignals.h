// The process-wide model-changed signal: the project raises it after storing
// a changed model descriptor. Long operations that change a model many times
// (automatic fitting, creating worksets) block it while they run.
//
// Blocking is one plain flag for the whole process, not a counter: the first
// unblock re-enables raising, changes raised while blocked are dropped (not
// replayed), and a block on one thread or project silences all of them.
#pragma once

#include <boost/function.hpp>
#include <boost/signals2/connection.hpp>

class ModelInfo;
class ModelProject;

// One change of a model: the stored descriptor (valid during the call) and
// the change bits.
struct ModelChangeInfo
{
    enum Changed : int
    {
        Components = 1,
        HierarchicalBase = 2,
        NameOrDescription = 4,
        Options = 8,
        // Store without notification: a change with this bit is never raised.
        Silent = 0x20,
    };

    const ModelInfo* mpModelInfo = nullptr;
    int miChanged = 0;
};

namespace NCSignals
{
using ModelChangedSlot = boost::function<void(ModelProject&, const ModelChangeInfo&)>;

// Connects the slot after every slot connected so far.
boost::signals2::connection ConnectModelChanged(const ModelChangedSlot& slot);

// Unless blocked, calls every connected slot in connection order on the
// calling thread, under a process-wide recursive lock: a slot may connect,
// block or raise again on the same thread; other threads wait. A slot's
// exception reaches the caller.
void RaiseModelChanged(ModelProject& project, const ModelChangeInfo& change);

void BlockModelChanged();
void UnblockModelChanged();

// Blocks the signal while it lives and unblocks it on every way out.
class ModelChangedBlocker
{
public:
    ModelChangedBlocker() { BlockModelChanged(); }
    ~ModelChangedBlocker() { UnblockModelChanged(); }
    ModelChangedBlocker(const ModelChangedBlocker&) = delete;
    ModelChangedBlocker& operator=(const ModelChangedBlocker&) = delete;
};
} // namespace NCSignals
