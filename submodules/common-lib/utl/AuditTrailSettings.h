// The four settings of an audit trail, kept in a configuration section.
#pragma once

#include <memory>
#include <string>

#include "utl/ConfigurationSection.h"

class AuditTrailSettings
{
public:
    explicit AuditTrailSettings(std::unique_ptr<ConfigurationSection> pSection = nullptr);
    AuditTrailSettings(const AuditTrailSettings& other);
    // Copies the values; the section becomes a new cursor on the other's store.
    AuditTrailSettings& operator=(const AuditTrailSettings& other);
    virtual ~AuditTrailSettings() = default;

    // Reads "LogEvents", "PromptForExtendedUserInfo", "LockedUI" and
    // "ExtendedUserInfo"; a missing key keeps the value (LockedUI becomes false).
    void Load();
    // Writes "LogEvents", "PromptForExtendedUserInfo" and "LockedUI".
    void Save();
    // Replaces the section, then Load().
    void SetConfigurationSection(std::unique_ptr<ConfigurationSection> pSection);
    const ConfigurationSection* GetConfigurationSection() const { return mpSection.get(); }
    ConfigurationSection* GetConfigurationSection() { return mpSection.get(); }

    // Logging is on when LogEvents > 0.
    int LogEvents = 0;
    bool PromptForExtendedUserInfo = false;
    // Kept for the host; nothing in the library reads it.
    bool LockedUI = false;
    std::string ExtendedUserInfo;

private:
    std::unique_ptr<ConfigurationSection> mpSection;
};
