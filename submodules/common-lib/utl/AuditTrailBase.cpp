/*
 * Holds the process-wide signals and current-trail pointer, and builds the steps common to trails
 * from their virtual methods: begin and verify, end and save, document as text. The pointer is not
 * owned, so a trail that is destroyed while current has to reset it through SetInstance(nullptr).
 */
#include "utl/AuditTrailBase.h"

#include <sstream>

#include "utl/Locales.h"
#include "utl/UserComm.h"

// Made at load in this order, destroyed at unload in the reverse order.
AuditTrailBase::Signal AuditTrailBase::msAuditTrailBeginSession;
AuditTrailBase::Signal AuditTrailBase::msAuditTrailEventAdded;
AuditTrailBase::Signal AuditTrailBase::msAuditTrailEndSession;
AuditTrailBase::Signal AuditTrailBase::msAuditTrailProjectNameChanged;
AuditTrailBase::Signal AuditTrailBase::msAuditTrailActiveAuditTrailChanged;
AuditTrailBase::Signal AuditTrailBase::msAuditTrailDeleting;

namespace
{
AuditTrailBase* spAuditTrail = nullptr;
}

AuditTrailBase* AuditTrailBase::GetInstance()
{
    return spAuditTrail;
}

void AuditTrailBase::SetInstance(AuditTrailBase* trail)
{
    // The signal fires before the pointer changes, so a listener that calls GetInstance still gets
    // the previous trail.
    if (trail)
        msAuditTrailActiveAuditTrailChanged(trail);
    spAuditTrail = trail;
}

void AuditTrailBase::BroadCastChange()
{
    msAuditTrailActiveAuditTrailChanged(this);
}

bool AuditTrailBase::BeginSessionAndVerifySignature()
{
    // The session is opened first because VerifySignature reports a failure as an event, and
    // events need an open session.
    BeginSession();
    ExceptionMessage message;
    const bool verified = VerifySignature(&message);
    if (!verified) {
        ExceptionMessageList text(message);
        text.Add(ExceptionMessage(" See the Audit Trail for details."));
        UserComm::GetUserComm()->InformUser(UserCommMessage(text),
                                            UserCommMessage(ExceptionMessage("Dialog caption", "Audit Trail")), 0);
    }
    return verified;
}

void AuditTrailBase::EndSessionAndSave()
{
    EndSession();
    Save();
}

std::string AuditTrailBase::GetAsXMLString(const AuditTrailBase& trail)
{
    std::ostringstream os;
    trail.Save(os);
    std::string text = os.str();
    // Cuts from "<?xml-stylesheet" through the closing "?>"; if either end is not found, the text
    // stays whole.
    const std::size_t first = text.find("<?xml-stylesheet");
    if (first != std::string::npos) {
        // Never destroyed: calls made while the process exits use it.
        static const std::string& end = *new std::string("'audit_trail.xsl'?>");
        const std::size_t last = text.find(end, first);
        if (last != std::string::npos)
            text.erase(first, last + end.size() - first);
    }
    return text;
}
