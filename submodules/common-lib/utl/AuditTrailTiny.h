// The audit trail on an XML document: one "Session" element per working
// session, each closed by a "CheckSum" over its content.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include <boost/function.hpp>

#include "utl/AuditTrailBase.h"
#include "utl/DateTimeFormatter.h"

namespace tinyxml2
{
class XMLDocument;
class XMLElement;
class XMLNode;
} // namespace tinyxml2

namespace detail
{
// Running session checksum: a 16-bit key, multiplier and addend, a 64-bit sum.
class Checksum
{
public:
    void add(unsigned char b);
    // Feeds the low 8 bits of each code point up to a zero one.
    void add(const wchar_t* text);
    std::uint64_t sum() const { return mSum; }

private:
    std::uint16_t mKey = 55665;
    static constexpr std::uint16_t msMultiplier = 52845;
    static constexpr std::uint16_t msAddend = 22719;
    std::uint64_t mSum = 0;
};

// Feeds the attribute values and texts below node, depth first, skipping
// "CheckSum" elements.
void ComputeSignatureOnNode(Checksum& checksum, const tinyxml2::XMLNode* node);
// The checksum of a session as lowercase hexadecimal.
std::string SessionChecksumText(const tinyxml2::XMLNode* session);
bool CompareXMLNodes(const tinyxml2::XMLNode& a, const tinyxml2::XMLNode& b);
// A deep copy of node owned by document (not yet linked into it).
tinyxml2::XMLNode* DeepClone(tinyxml2::XMLDocument* document, const tinyxml2::XMLNode* node);
// The local time stamp "yyyy-MM-dd HH:mm:ss (UTC+1)".
std::string GetTimeStamp(const DvTimeUtl::DateTimeFormatter& formatter);
// Seconds since 1970-01-01 UTC, in the default locale.
std::string GetUTCTimeStamp();

// The document of one trail and the session it has open.
class AuditTrailImp
{
public:
    AuditTrailImp();
    ~AuditTrailImp();

    void CreateEmptyAuditTrail();
    // Parses the rest of the stream as the new document; Exception
    // "AuditTrail2::Read failed" when it does not parse (no document remains).
    void Read(std::istream& stream);
    void Save(std::ostream& stream) const;
    // The first top-level element named "AuditTrail" ignoring ASCII case.
    tinyxml2::XMLElement* GetAuditTrailNode() const;
    void BeginSession(const std::string& project, const DvTimeUtl::DateTimeFormatter& formatter,
                      const std::string& extendedUserInfo);
    void AddEvent(const char* text, const char* details, AuditTrailImp* subTrail,
                  const DvTimeUtl::DateTimeFormatter& formatter);
    void EndSession(const DvTimeUtl::DateTimeFormatter& formatter);

    tinyxml2::XMLDocument* GetDocument() const { return mpDocument.get(); }
    tinyxml2::XMLElement* GetOpenSession() const { return mpTinySession; }
    void SetOpenSession(tinyxml2::XMLElement* session) { mpTinySession = session; }

private:
    std::unique_ptr<tinyxml2::XMLDocument> mpDocument;
    tinyxml2::XMLElement* mpTinySession = nullptr;
};
} // namespace detail

enum AuditTrailCallbackType
{
    AuditTrailAskForExtendedUserInfo = 0
};

class AuditTrailTiny : public AuditTrailBase
{
public:
    // A temporary trail without storage; it always records events.
    explicit AuditTrailTiny(std::unique_ptr<ConfigurationSection> section);
    // A trail in a file of its own.
    AuditTrailTiny(const char* fileName, const char* project, std::unique_ptr<ConfigurationSection> section);
    // A trail in a stream of a project's stream source.
    AuditTrailTiny(DvStreamSource* source, const char* location, const char* fileName, const char* project,
                   std::unique_ptr<ConfigurationSection> section);
    ~AuditTrailTiny() override;

    std::unique_ptr<AuditTrailBase> Clone() const override;
    void CopyContent(const AuditTrailBase& other) override;
    void BeginSession() override;
    void EndSession() override;
    void AddEvent(const char* text, const char* details, AuditTrailBase* subTrail) override;
    void Save() override;
    void Save(std::ostream& stream) const override;
    void Init(DvStreamSource* source, const char* fileName, const char* project, const char* location,
              std::unique_ptr<ConfigurationSection> section) override;
    void UpdateConfiguration(DvStreamSource* source, const char* fileName, const char* project, const char* location,
                             std::unique_ptr<ConfigurationSection> section) override;
    void SetProject(const char* name) override;
    void Clear() override;
    std::string GetFileName() const override;
    bool IsEmpty() const override;
    void LoadAndUpdateLogEventsFromData() override;
    void Load() override;
    void Load(std::istream& stream) override;
    void SaveAs(const char* path) override;
    bool VerifySignature(ExceptionMessage* message) override;
    std::string GetSessionCheckSum(int session) const override;
    bool Compare(const AuditTrailBase& other) const override;

    // Removes the "CheckSum" that ends the open session, if any.
    void DeleteCheckSum();
    const detail::AuditTrailImp& GetImplementation() const { return *mpImp; }

    // Asks the user for extended user information; set by the host.
    static boost::function<void(AuditTrailBase*, AuditTrailCallbackType)> smCallbackFun;

private:
    // Writes the bytes of a document that could not be read under the stored
    // name with ".unreadable" appended; true when they were written.
    bool KeepUnreadable(const std::string& bytes);
    // The document printed compactly.
    std::string DocumentText() const;
    // A new document with an open session holding the event "Audit Trail cleared.".
    void StartOver();

    std::unique_ptr<detail::AuditTrailImp> mpImp;
    // The bytes of a stored document that could not be read and could not
    // be kept under the other name yet; a save keeps them first.
    std::optional<std::string> mUnkept;
    std::string msFileName;
    std::string msProject;
    DvStreamSource* mpStreamSource = nullptr;
    std::string msLocation;
    std::unique_ptr<DvTimeUtl::DateTimeFormatter> mpFormatter;
};
