/*
 * Events go to the innermost open temporary trail, or to the main trail when none is open.
 * PushSubTrail stacks a trail, and PopSubTrail takes it off and nests its events under one event a
 * level up.
 */
#include "utl/AuditTrail.h"

#include "utl/Precondition.h"

void AuditTrailWrapper::AddEvent(const char* text, const char* details, AuditTrailTiny* subTrail)
{
    if (!mpAuditTrail)
        return;
    AuditTrailTiny& target = mSubTrails.empty() ? *mpAuditTrail : *mSubTrails.back();
    target.AddEvent(text, details, subTrail);
}

void AuditTrailWrapper::PushSubTrail()
{
    DV_PRECONDITION(mpAuditTrail.get() != nullptr);
    auto trail = std::make_shared<AuditTrailTiny>(std::unique_ptr<ConfigurationSection>());
    trail->BeginSession();
    mSubTrails.push_back(std::move(trail));
}

void AuditTrailWrapper::PopSubTrail(const char* text, const char* details)
{
    if (mSubTrails.empty()) {
        AddEvent(text, details, nullptr);
        return;
    }
    // This copy keeps the trail alive past pop_back. Popping before AddEvent makes the next level
    // the target, not the trail being closed.
    const std::shared_ptr<AuditTrailTiny> inner = mSubTrails.back();
    mSubTrails.pop_back();
    AddEvent(text, details, inner.get());
}

void AuditTrailWrapper::CreateNewTrail(std::unique_ptr<ConfigurationSection> section)
{
    mpAuditTrail = std::make_shared<AuditTrailTiny>(std::move(section));
    mpAuditTrail->BeginSession();
}
