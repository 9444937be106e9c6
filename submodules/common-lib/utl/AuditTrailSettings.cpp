/*
 * Mirrors four values between public fields and an optional configuration section. Construction
 * and SetConfigurationSection both end in Load, so the fields follow the section at once; later
 * field changes reach the store only through Save.
 */
#include "utl/AuditTrailSettings.h"

AuditTrailSettings::AuditTrailSettings(std::unique_ptr<ConfigurationSection> pSection) : mpSection(std::move(pSection))
{
    Load();
}

AuditTrailSettings::AuditTrailSettings(const AuditTrailSettings& other)
{
    *this = other;
}

AuditTrailSettings& AuditTrailSettings::operator=(const AuditTrailSettings& other)
{
    if (this == &other)
        return *this;
    LogEvents = other.LogEvents;
    PromptForExtendedUserInfo = other.PromptForExtendedUserInfo;
    LockedUI = other.LockedUI;
    ExtendedUserInfo = other.ExtendedUserInfo;
    // The section has a single owner, so the copy needs its own. A null section stays null, and
    // Load and Save then do nothing.
    mpSection = other.mpSection ? other.mpSection->Copy() : nullptr;
    return *this;
}

void AuditTrailSettings::Load()
{
    if (!mpSection)
        return;
    // Values are read into copies and taken over together: a store that fails
    // part-way leaves the settings as they were.
    try {
        // Starting from the current value is what lets a missing key keep it.
        int logEvents = LogEvents;
        bool prompt = PromptForExtendedUserInfo;
        int lockedUI = 0;
        std::string info = ExtendedUserInfo;
        mpSection->ReadInt("LogEvents", logEvents);
        mpSection->ReadBool("PromptForExtendedUserInfo", prompt);
        mpSection->ReadInt("LockedUI", lockedUI);
        mpSection->ReadKey("ExtendedUserInfo", info);
        LogEvents = logEvents;
        PromptForExtendedUserInfo = prompt;
        LockedUI = lockedUI != 0;
        ExtendedUserInfo = info;
    } catch (const Exception&) {
    }
}

void AuditTrailSettings::Save()
{
    if (!mpSection)
        return;
    // Unlike Load, this lets an exception from the section reach the caller, with the earlier
    // values already written.
    mpSection->WriteInt("LogEvents", LogEvents);
    mpSection->WriteBool("PromptForExtendedUserInfo", PromptForExtendedUserInfo);
    mpSection->WriteBool("LockedUI", LockedUI);
}

void AuditTrailSettings::SetConfigurationSection(std::unique_ptr<ConfigurationSection> pSection)
{
    mpSection = std::move(pSection);
    Load();
}
