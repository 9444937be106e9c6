// Adds events to a trail on behalf of long operations, nesting the events of
// a sub-operation under one summarising event.
#pragma once

#include <deque>
#include <memory>

#include "utl/AuditTrailTiny.h"

class AuditTrailWrapper
{
public:
    // Without a trail every event is dropped.
    AuditTrailWrapper() = default;
    explicit AuditTrailWrapper(std::shared_ptr<AuditTrailTiny> pAuditTrail) : mpAuditTrail(std::move(pAuditTrail)) {}

    // To the innermost temporary trail, or to the main trail.
    void AddEvent(const char* text, const char* details, AuditTrailTiny* subTrail);
    // Opens a temporary trail that gathers the following events.
    void PushSubTrail();
    // Closes the innermost temporary trail: one event (text, details) with its
    // events nested goes to the next level.
    void PopSubTrail(const char* text, const char* details);
    // Replaces the main trail by a new temporary one with an open session.
    void CreateNewTrail(std::unique_ptr<ConfigurationSection> section);

    const std::shared_ptr<AuditTrailTiny>& GetAuditTrail() const { return mpAuditTrail; }

private:
    std::shared_ptr<AuditTrailTiny> mpAuditTrail;
    std::deque<std::shared_ptr<AuditTrailTiny>> mSubTrails;
};
