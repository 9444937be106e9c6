// The audit trail interface: who worked with a project, when, with which
// application, and what they did, announced through process-wide signals.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include <boost/signals2/signal.hpp>

#include "utl/AuditTrailSettings.h"
#include "utl/ConfigurationSection.h"
#include "utl/Exception.h"

class DvStreamSource;

class AuditTrailBase
{
public:
    using Signal = boost::signals2::signal<void(AuditTrailBase*)>;

    // Fired with the trail concerned.
    static Signal msAuditTrailBeginSession;
    static Signal msAuditTrailEventAdded;
    static Signal msAuditTrailEndSession;
    static Signal msAuditTrailProjectNameChanged;
    static Signal msAuditTrailActiveAuditTrailChanged;
    static Signal msAuditTrailDeleting;

    virtual ~AuditTrailBase() = default;

    virtual std::unique_ptr<AuditTrailBase> Clone() const = 0;
    virtual void CopyContent(const AuditTrailBase& other) = 0;
    virtual void BeginSession() = 0;
    virtual void EndSession() = 0;
    virtual void AddEvent(const char* text, const char* details, AuditTrailBase* subTrail) = 0;
    // Stores the document where the trail keeps it.
    virtual void Save() = 0;
    // Writes the document text into the stream.
    virtual void Save(std::ostream& stream) const = 0;
    virtual void Init(DvStreamSource* source, const char* fileName, const char* project, const char* location,
                      std::unique_ptr<ConfigurationSection> section) = 0;
    virtual void UpdateConfiguration(DvStreamSource* source, const char* fileName, const char* project,
                                     const char* location, std::unique_ptr<ConfigurationSection> section) = 0;
    virtual void SetProject(const char* name) = 0;
    virtual void Clear() = 0;
    virtual std::string GetFileName() const = 0;
    virtual bool IsEmpty() const = 0;
    virtual void LoadAndUpdateLogEventsFromData() = 0;
    virtual void Load() = 0;
    virtual void Load(std::istream& stream) = 0;
    virtual void SaveAs(const char* path) = 0;
    // True when every earlier session's checksum holds; otherwise false, the
    // reason in *message (when given) and as an event of the open session.
    virtual bool VerifySignature(ExceptionMessage* message) = 0;
    virtual std::string GetSessionCheckSum(int session) const = 0;
    virtual bool Compare(const AuditTrailBase& other) const = 0;

    // The process's current trail (not owned), or null.
    static AuditTrailBase* GetInstance();
    // Announces the new current trail (not for null), then stores it.
    static void SetInstance(AuditTrailBase* trail);
    // Fires msAuditTrailActiveAuditTrailChanged with this trail.
    void BroadCastChange();
    // BeginSession, then VerifySignature; a failure is shown to the user.
    bool BeginSessionAndVerifySignature();
    void EndSessionAndSave();
    // The document text without its stylesheet instruction.
    static std::string GetAsXMLString(const AuditTrailBase& trail);

    AuditTrailSettings& GetSettings() { return mSettings; }
    const AuditTrailSettings& GetSettings() const { return mSettings; }
    bool IsLogging() const { return mSettings.LogEvents > 0; }
    bool IsModified() const { return mbModified; }

protected:
    explicit AuditTrailBase(std::unique_ptr<ConfigurationSection> section) : mSettings(std::move(section)) {}
    AuditTrailBase(const AuditTrailBase&) = delete;
    AuditTrailBase& operator=(const AuditTrailBase&) = delete;

    AuditTrailSettings mSettings;
    bool mbModified = false;
};
