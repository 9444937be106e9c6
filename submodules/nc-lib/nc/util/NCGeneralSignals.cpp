#include "nc/util/NCGeneralSignals.h"

#include <mutex>

#include <boost/signals2/signal.hpp>

#include "nc/util/NCProjectBase.h"

namespace
{
using GeneralMessageSignal = boost::signals2::signal<void(NCProjectBase&, const std::string&, const std::string&)>;

struct GeneralSignals
{
    GeneralMessageSignal sGeneralMessageSignal;
    std::recursive_mutex sMutex;
};

// Made on first use, so that initialisers of other files may already connect.
GeneralSignals& Signals()
{
    // Never destroyed: calls made while the process exits use it.
    static GeneralSignals& s = *new GeneralSignals();
    return s;
}

// Makes the signal when the library is loaded.
[[maybe_unused]] GeneralSignals& sLoadTimeSignals = Signals();
} // namespace

namespace NCSignals
{
boost::signals2::connection ConnectGeneralAudittrailMessage(const GeneralMessageSlot& slot)
{
    GeneralSignals& s = Signals();
    std::lock_guard<std::recursive_mutex> lock(s.sMutex);
    return s.sGeneralMessageSignal.connect(slot, boost::signals2::at_back);
}

void RaiseGeneralMessage(NCProjectBase& project, const std::string& message, const std::string& details)
{
    GeneralSignals& s = Signals();
    std::lock_guard<std::recursive_mutex> lock(s.sMutex);
    s.sGeneralMessageSignal(project, message, details);
}
} // namespace NCSignals
