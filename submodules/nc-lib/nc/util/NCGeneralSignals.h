// The general audit-trail message signal: library code that changes a project
// in a way an audit trail should record announces it here as an event text
// with details; a host connects a slot to receive every announcement.
#pragma once

#include <string>

#include <boost/function.hpp>
#include <boost/signals2/connection.hpp>

class NCProjectBase;

namespace NCSignals
{
using GeneralMessageSlot =
    boost::function<void(NCProjectBase& project, const std::string& message, const std::string& details)>;

// Connects the slot after every slot connected so far.
boost::signals2::connection ConnectGeneralAudittrailMessage(const GeneralMessageSlot& slot);

// Calls every connected slot in the order of connection, on the calling
// thread. A slot may raise or connect again on the same thread; other threads
// wait until the raise has finished. A slot's exception reaches the caller.
void RaiseGeneralMessage(NCProjectBase& project, const std::string& message, const std::string& details);
} // namespace NCSignals
