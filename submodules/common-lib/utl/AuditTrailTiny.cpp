/*
 * Keeps an audit trail as an XML tree in memory and stores it in a file or through a stream
 * source. AuditTrailTiny holds the settings, names and signals and passes the document work to
 * AuditTrailImp, which owns the tree and points to the open session. BeginSession appends a
 * Session element, AddEvent fills its Events, and EndSession seals it with a CheckSum over its
 * values, which VerifySignature later computes again. Events outside an open session are dropped,
 * so BeginSession must come first. A successful Load replaces the tree and leaves no session open.
 */
#include "utl/AuditTrailTiny.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <tinyxml2.h>

#include "utl/AtomicFileWrite.h"
#include "utl/DIVFILE.h"
#include "utl/DvStreamSource.h"
#include "utl/DvSystemInfo.h"
#include "utl/DvTime.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"
#include "utl/UserComm.h"
#include "utl/Utf8Decode.h"

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

namespace
{
// Folds only A to Z, so the result does not depend on the locale: "checksum" equals "CheckSum". A
// null on either side gives false, even when both are null.
bool EqualNoCaseAscii(const char* a, const char* b)
{
    if (!a || !b)
        return false;
    for (; *a && *b; ++a, ++b) {
        const auto x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        const auto lx = (x >= 'A' && x <= 'Z') ? x + 32 : x;
        const auto ly = (y >= 'A' && y <= 'Z') ? y + 32 : y;
        if (lx != ly)
            return false;
    }
    // Equal only if both texts ended together: "Check" against "CheckSum" stops at the terminator
    // and 'S', which differ.
    return *a == *b;
}

bool IsCheckSum(const XMLElement* element)
{
    return element && EqualNoCaseAscii(element->Name(), "CheckSum");
}

// The element's last child element when it is a "CheckSum", else null.
XMLElement* TrailingCheckSum(XMLElement* session)
{
    XMLElement* last = session ? session->LastChildElement() : nullptr;
    return IsCheckSum(last) ? last : nullptr;
}

// The code points of UTF-8 text; malformed sequences are skipped.
std::wstring DecodeUtf8(const char* text)
{
    std::wstring result;
    if (!text)
        return result;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* end = p + std::strlen(text);
    while (p < end) {
        std::uint32_t cp;
        // The loop relies on the helper moving p past a sequence it accepts; after a rejected one,
        // p moves by a single byte so that decoding can resume at the next valid lead byte.
        if (DvStdString::detail::DecodeUtf8(p, end, cp))
            result.push_back(static_cast<wchar_t>(cp));
        else
            ++p;
    }
    return result;
}

// Appends a text node unless the text is empty: an empty text node is not
// printed, so it would not come back when the document is read again.
void AppendText(XMLDocument& doc, XMLElement* element, const char* text)
{
    if (text && *text)
        element->InsertEndChild(doc.NewText(text));
}

// The element belongs to doc but has no place in the tree yet; the caller inserts it.
XMLElement* NewStampedElement(XMLDocument& doc, const char* name, const DvTimeUtl::DateTimeFormatter& formatter)
{
    XMLElement* element = doc.NewElement(name);
    element->SetAttribute("Date", detail::GetTimeStamp(formatter).c_str());
    element->SetAttribute("UTC", detail::GetUTCTimeStamp().c_str());
    return element;
}

std::string ReadAll(std::istream& stream)
{
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// Returns a string by value, so a c_str() taken from the call stays valid until the end of the
// full expression that uses it.
std::string Translate(const char* text)
{
    return dv3::gettext(text);
}
} // namespace

namespace detail
{
// ---- Checksum ----------------------------------------------------------------

void Checksum::add(unsigned char b)
{
    // The byte is mixed with the key's high byte, and the result feeds both the sum and the next
    // key, so the order of the bytes matters. With a key of 0x1234 and the byte 0x41, c is 0x41 ^
    // 0x12 = 0x53 and the sum grows by 83. The cast keeps the key within 16 bits.
    const unsigned c = b ^ (mKey >> 8);
    mSum += c;
    mKey = static_cast<std::uint16_t>((c + mKey) * msMultiplier + msAddend);
}

void Checksum::add(const wchar_t* text)
{
    // Only the low 8 bits of a character count: U+20AC adds the byte 0xAC. Null or empty text adds
    // nothing.
    for (; text && *text; ++text)
        add(static_cast<unsigned char>(static_cast<std::uint32_t>(*text) & 0xFF));
}

// Walks the tree in document order, an element's attribute values before its children. Element and
// attribute names do not enter the sum, only values and text do. Changing this order or selection
// would make the checksums in stored documents fail.
void ComputeSignatureOnNode(Checksum& checksum, const XMLNode* node)
{
    if (!node)
        return;
    const XMLElement* element = node->ToElement();
    // CheckSum elements are left out at every depth, so a session gives the same sum before and
    // after its checksum is inserted.
    if (IsCheckSum(element))
        return;
    if (const tinyxml2::XMLText* text = node->ToText()) {
        checksum.add(DecodeUtf8(text->Value()).c_str());
        return;
    }
    if (element)
        for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next())
            checksum.add(DecodeUtf8(a->Value()).c_str());
    for (const XMLNode* child = node->FirstChild(); child; child = child->NextSibling())
        ComputeSignatureOnNode(checksum, child);
}

// Lower-case hexadecimal without prefix or padding: a sum of 255 gives "ff". VerifySignature
// compares this text exactly, so the format is part of the stored document.
std::string SessionChecksumText(const XMLNode* session)
{
    Checksum checksum;
    ComputeSignatureOnNode(checksum, session);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(checksum.sum()));
    return buffer;
}

// Compares two trees recursively, with children in order. Settings, file names and open sessions
// play no part.
bool CompareXMLNodes(const XMLNode& a, const XMLNode& b)
{
    // ShallowEqual is false for documents even when they match, so for them only the kind is
    // checked here and the children decide.
    if (a.ToDocument()) {
        if (!b.ToDocument())
            return false;
    } else if (!a.ShallowEqual(&b))
        return false;
    const XMLElement* ea = a.ToElement();
    const XMLElement* eb = b.ToElement();
    if (!ea != !eb || (ea && std::strcmp(ea->Name(), eb->Name()) != 0))
        return false;
    const tinyxml2::XMLText* ta = a.ToText();
    const tinyxml2::XMLText* tb = b.ToText();
    // ShallowEqual looks at the text's value only; a CDATA section and plain text with the same
    // characters count as different here.
    if (!ta != !tb || (ta && ta->CData() != tb->CData()))
        return false;
    const XMLNode* ca = a.FirstChild();
    const XMLNode* cb = b.FirstChild();
    for (; ca && cb; ca = ca->NextSibling(), cb = cb->NextSibling())
        if (!CompareXMLNodes(*ca, *cb))
            return false;
    // Both lists must end together: two children against three leaves cb set and gives false.
    return !ca && !cb;
}

// A tinyxml2 node belongs to one document and cannot be inserted into another, so every level is
// cloned into the target document. The caller must insert the returned node; node must not be
// null.
XMLNode* DeepClone(XMLDocument* document, const XMLNode* node)
{
    XMLNode* copy = node->ShallowClone(document);
    for (const XMLNode* child = node->FirstChild(); child; child = child->NextSibling())
        copy->InsertEndChild(DeepClone(document, child));
    return copy;
}

std::string GetTimeStamp(const DvTimeUtl::DateTimeFormatter& formatter)
{
    const boost::posix_time::ptime now = boost::posix_time::second_clock::local_time();
    std::ostringstream offset;
    // The classic locale keeps a point as the decimal sign. An offset of 19800 seconds is 5.5
    // hours and gives "(UTC+5.5)"; zero gives "(UTC+0)".
    offset.imbue(std::locale::classic());
    offset << std::showpos << DvTimeUtl::GetUtcOffset() / 3600.0;
    return formatter.Format(now) + " (UTC" + offset.str() + ")";
}

std::string GetUTCTimeStamp()
{
    std::ostringstream os;
    os << static_cast<long long>(std::time(nullptr));
    return os.str();
}

// ---- AuditTrailImp -----------------------------------------------------------

AuditTrailImp::AuditTrailImp() = default;
AuditTrailImp::~AuditTrailImp() = default;

void AuditTrailImp::CreateEmptyAuditTrail()
{
    auto doc = std::make_unique<XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
    doc->InsertEndChild(doc->NewDeclaration());
    // Printed as an xml-stylesheet instruction. AuditTrailBase::GetAsXMLString finds it by its
    // start and by the quoted file name at its end, so the two texts must change together.
    doc->InsertEndChild(doc->NewDeclaration("xml-stylesheet type = 'text/xsl' href = 'audit_trail.xsl'"));
    XMLElement* root = doc->NewElement("AuditTrail");
    root->SetAttribute("Version", "1.0");
    doc->InsertEndChild(root);
    mpDocument = std::move(doc);
    // The session pointer referred to a node of the old document, which is now destroyed.
    mpTinySession = nullptr;
}

// Replaces the document and leaves no session open. When parsing fails, as it does for an empty
// stream, the document is null afterwards, which is why the other methods test mpDocument; the
// caller has to create a new one before events can be added.
void AuditTrailImp::Read(std::istream& stream)
{
    const std::string text = ReadAll(stream);
    mpTinySession = nullptr;
    mpDocument = std::make_unique<XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
    if (mpDocument->Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        mpDocument.reset();
        throw Exception(ExceptionMessage("AuditTrail2::Read failed"));
    }
}

void AuditTrailImp::Save(std::ostream& stream) const
{
    if (!mpDocument)
        return;
    tinyxml2::XMLPrinter printer(nullptr, true);
    mpDocument->Print(&printer);
    // CStrSize counts the terminating null, which must not get into the output.
    stream.write(printer.CStr(), printer.CStrSize() - 1);
}

XMLElement* AuditTrailImp::GetAuditTrailNode() const
{
    if (!mpDocument)
        return nullptr;
    for (XMLElement* e = mpDocument->FirstChildElement(); e; e = e->NextSiblingElement())
        if (EqualNoCaseAscii(e->Name(), "AuditTrail"))
            return e;
    return nullptr;
}

// Appends a Session with a User and an Events child, in that order. Does nothing while a session
// is open, so a second call cannot nest or split sessions.
void AuditTrailImp::BeginSession(const std::string& project, const DvTimeUtl::DateTimeFormatter& formatter,
                                 const std::string& extendedUserInfo)
{
    if (mpTinySession || !mpDocument)
        return;
    XMLElement* root = mpDocument->FirstChildElement("AuditTrail");
    if (!root)
        return;
    XMLDocument& doc = *mpDocument;
    XMLElement* session = doc.NewElement("Session");
    session->SetAttribute("Version", "1.0");
    session->SetAttribute("Application", (DvSystemInfo::GetApplicationName() + " " +
                                          DvSystemInfo::GetApplicationVersion(DvSystemInfo::Compact))
                                             .c_str());
    // The translated temporary lives until SetAttribute has copied its text.
    session->SetAttribute("Project", project.empty() ? Translate("Not Initialized").c_str() : project.c_str());
    session->SetAttribute("Date", GetTimeStamp(formatter).c_str());
    session->SetAttribute("UTC", GetUTCTimeStamp().c_str());
    root->InsertEndChild(session);
    mpTinySession = session;

    XMLElement* user = doc.NewElement("User");
    user->SetAttribute("User", DvSystemInfo::DvGetUserName().c_str());
    const std::string computer = DvSystemInfo::DvGetComputerName();
    // The escaped literal is two backslashes, so a computer named HOST is passed as \\HOST. Domain
    // is written only when one is found.
    const std::string domain = DvSystemInfo::GetDomainName(("\\\\" + computer).c_str());
    if (!domain.empty())
        user->SetAttribute("Domain", domain.c_str());
    user->SetAttribute("Computer", computer.c_str());
    session->InsertEndChild(user);
    AppendText(doc, user, extendedUserInfo.c_str());
    session->InsertEndChild(doc.NewElement("Events"));
}

// Builds an Event holding its text, then a Details element, then the copied Events of the
// sub-trail if there is one. The text has to come first: GetText, used when reading the last
// event, looks at the start of the element only.
void AuditTrailImp::AddEvent(const char* text, const char* details, AuditTrailImp* subTrail,
                             const DvTimeUtl::DateTimeFormatter& formatter)
{
    // Events are added to an open session only.
    if (!mpTinySession || !mpDocument)
        return;
    XMLDocument& doc = *mpDocument;
    XMLElement* events = mpTinySession->FirstChildElement("Events");
    if (!events)
        events = mpTinySession->InsertEndChild(doc.NewElement("Events"))->ToElement();
    XMLElement* event = NewStampedElement(doc, "Event", formatter);
    events->InsertEndChild(event);
    AppendText(doc, event, text);
    XMLElement* detailsElement = doc.NewElement("Details");
    event->InsertEndChild(detailsElement);
    AppendText(doc, detailsElement, details);

    if (!subTrail || !subTrail->mpDocument)
        return;
    // The sub-trail's open session is preferred; if it has been ended, its last session is used.
    // The events are copied, so the sub-trail may be destroyed afterwards.
    const XMLElement* subEvents = nullptr;
    if (subTrail->mpTinySession)
        subEvents = subTrail->mpTinySession->FirstChildElement("Events");
    else if (const XMLElement* subRoot = subTrail->GetAuditTrailNode())
        if (const XMLElement* last = subRoot->LastChildElement("Session"))
            subEvents = last->FirstChildElement("Events");
    if (subEvents)
        event->InsertEndChild(DeepClone(&doc, subEvents));
}

// Seals the open session and closes it; later events are dropped until a session is opened again.
void AuditTrailImp::EndSession(const DvTimeUtl::DateTimeFormatter& formatter)
{
    if (!mpTinySession || !mpDocument)
        return;
    XMLDocument& doc = *mpDocument;
    XMLElement* checksum = NewStampedElement(doc, "CheckSum", formatter);
    checksum->SetAttribute("Version", "1.0");
    const std::string text = SessionChecksumText(mpTinySession);
    // A session reopened by SetOpenSession may still carry its former checksum. It is replaced, so
    // that the new one is the last child, where TrailingCheckSum looks.
    if (XMLElement* old = TrailingCheckSum(mpTinySession))
        mpTinySession->DeleteChild(old);
    mpTinySession->InsertEndChild(checksum);
    checksum->InsertEndChild(doc.NewText(text.c_str()));
    mpTinySession = nullptr;
}
} // namespace detail

// ---- AuditTrailTiny ----------------------------------------------------------

boost::function<void(AuditTrailBase*, AuditTrailCallbackType)> AuditTrailTiny::smCallbackFun;

// Makes a trail without a file or stream source, as used for temporary sub-trails: Save has
// nowhere to write and AddEvent fires no signal.
AuditTrailTiny::AuditTrailTiny(std::unique_ptr<ConfigurationSection> section)
    : AuditTrailBase(std::move(section)),
      mpImp(std::make_unique<detail::AuditTrailImp>()),
      mpFormatter(std::make_unique<DvTimeUtl::DateTimeFormatter>(DvTimeUtl::LocaleFormat, ""))
{
    mpImp->CreateEmptyAuditTrail();
    // Set after the section was read, so logging is on whatever the section says; otherwise
    // AddEvent would drop everything.
    mSettings.LogEvents = 1;
}

AuditTrailTiny::AuditTrailTiny(const char* fileName, const char* project, std::unique_ptr<ConfigurationSection> section)
    : AuditTrailBase(std::move(section)),
      mpImp(std::make_unique<detail::AuditTrailImp>()),
      mpFormatter(std::make_unique<DvTimeUtl::DateTimeFormatter>(DvTimeUtl::LocaleFormat, ""))
{
    mpImp->CreateEmptyAuditTrail();
    // The section has already gone to the base class. The null passed here makes Init keep it.
    Init(nullptr, fileName, project, "", nullptr);
}

AuditTrailTiny::AuditTrailTiny(DvStreamSource* source, const char* location, const char* fileName, const char* project,
                               std::unique_ptr<ConfigurationSection> section)
    : AuditTrailBase(std::move(section)),
      mpImp(std::make_unique<detail::AuditTrailImp>()),
      mpFormatter(std::make_unique<DvTimeUtl::DateTimeFormatter>(DvTimeUtl::LocaleFormat, ""))
{
    mpImp->CreateEmptyAuditTrail();
    msLocation = location ? location : "";
    Init(source, fileName, project, location, nullptr);
}

AuditTrailTiny::~AuditTrailTiny()
{
    // Fired while the members still exist, so listeners can use the trail. Resetting the current
    // trail afterwards announces nothing, as SetInstance skips the signal for null.
    msAuditTrailDeleting(this);
    // The current trail must not outlive its object.
    if (GetInstance() == this)
        SetInstance(nullptr);
}

void AuditTrailTiny::Init(DvStreamSource* source, const char* fileName, const char* project, const char* location,
                          std::unique_ptr<ConfigurationSection> section)
{
    // Init is for a trail that has no stream source yet; UpdateConfiguration replaces one later.
    DV_PRECONDITION(mpStreamSource == nullptr);
    mpStreamSource = source;
    msFileName = fileName ? fileName : "";
    msProject = project ? project : "";
    msLocation = location ? location : "";
    if (section)
        mSettings.SetConfigurationSection(std::move(section));
}

// A null argument keeps the present value, unlike Init, where null text becomes empty. To clear a
// name, pass "".
void AuditTrailTiny::UpdateConfiguration(DvStreamSource* source, const char* fileName, const char* project,
                                         const char* location, std::unique_ptr<ConfigurationSection> section)
{
    if (source)
        mpStreamSource = source;
    if (fileName)
        msFileName = fileName;
    if (project)
        msProject = project;
    if (location)
        msLocation = location;
    if (section)
        mSettings.SetConfigurationSection(std::move(section));
}

std::string AuditTrailTiny::GetFileName() const
{
    // The full path is only for callers; the stream source itself is always given the bare
    // msFileName.
    return mpStreamSource ? DvPathAppend(msLocation, msFileName) : msFileName;
}

// A new document has a root without children and counts as empty. Once a session has begun it does
// not, even without events.
bool AuditTrailTiny::IsEmpty() const
{
    const XMLDocument* doc = mpImp->GetDocument();
    if (!doc || doc->NoChildren())
        return true;
    const XMLElement* first = doc->FirstChildElement();
    return !first || first->NoChildren();
}

// Copies the names, the stream source and the section, but not the document or the current
// settings values. CopyContent brings those over.
std::unique_ptr<AuditTrailBase> AuditTrailTiny::Clone() const
{
    const ConfigurationSection* section = mSettings.GetConfigurationSection();
    auto copy = section ? section->Copy() : nullptr;
    if (mpStreamSource)
        return std::make_unique<AuditTrailTiny>(mpStreamSource, msLocation.c_str(), msFileName.c_str(),
                                                msProject.c_str(), std::move(copy));
    return std::make_unique<AuditTrailTiny>(msFileName.c_str(), msProject.c_str(), std::move(copy));
}

// mbModified is cleared only after a complete write, so a failed save leaves the trail marked as
// modified. Without a stream source or a file name nothing is written.
void AuditTrailTiny::Save()
{
    // A stored document that could not be read is written over only once its
    // bytes are kept under the other name.
    if (mUnkept) {
        if (!KeepUnreadable(*mUnkept))
            return;
        mUnkept.reset();
    }
    if (mpStreamSource) {
        std::unique_ptr<std::ostream> out = mpStreamSource->GetOStream(msFileName);
        if (!out || !out->good())
            return;
        mpImp->Save(*out);
        out->flush();
        if (out->good())
            mbModified = false;
    } else if (!msFileName.empty() && DvAtomicFile::WriteFile(msFileName, DocumentText()))
        mbModified = false;
}

std::string AuditTrailTiny::DocumentText() const
{
    std::ostringstream text;
    mpImp->Save(text);
    return text.str();
}

void AuditTrailTiny::Save(std::ostream& stream) const
{
    mpImp->Save(stream);
}

void AuditTrailTiny::SaveAs(const char* path)
{
    if (!path)
        return;
    DvAtomicFile::WriteFile(path, DocumentText());
    namespace fs = std::filesystem;
    // The document refers to its stylesheet by bare name, so the stylesheet has to lie in the same
    // folder. For "/a/trail.xml" the source is "/a/audit_trail.xsl".
    const fs::path from = fs::path(mpStreamSource ? msLocation : msFileName).parent_path() / "audit_trail.xsl";
    const fs::path to = fs::path(path).parent_path() / "audit_trail.xsl";
    std::error_code ec;
    // The test for equivalence avoids copying the stylesheet onto itself when saving into the same
    // folder.
    if (fs::exists(from, ec) && !fs::equivalent(from, to, ec))
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
}

// A missing file or stream leaves the present document as it is. The content is read completely
// before parsing, so that the same bytes can still be put aside if parsing fails.
void AuditTrailTiny::Load()
{
    std::unique_ptr<std::istream> in;
    if (mpStreamSource)
        in = mpStreamSource->GetIStream(msFileName);
    else {
        std::error_code ec;
        if (msFileName.empty() || !std::filesystem::exists(msFileName, ec))
            return;
        in = std::make_unique<std::ifstream>(msFileName, std::ios::binary);
    }
    if (!in)
        return;
    const std::string bytes = ReadAll(*in);
    in.reset(); // closed before the stored document may be removed
    std::istringstream text(bytes);
    try {
        Load(text);
        mUnkept.reset(); // the stored document reads again
    } catch (const Exception& e) {
        UserComm::GetUserComm()->FatalError(
            UserCommMessage(ExceptionMessage("An error occurred while loading the Audit Trail. To prevent further "
                                             "problems, the Audit Trail will be cleared.\n\nDetails: {1}") %
                            e.GetInvariantText()),
            UserCommMessage(ExceptionMessage("Dialog caption", "Audit Trail")));
        // The unreadable document is kept under another name before the trail
        // starts over; when no copy can be written, it stays where it is and
        // the next save tries the copy again before writing over it.
        if (KeepUnreadable(bytes))
            Clear();
        else {
            StartOver();
            mUnkept = bytes;
        }
    }
}

// Writes the bytes beside the original: "trail.xml" becomes "trail.xml.unreadable", replacing an
// earlier file of that name. False when the trail has no file name or the write fails; the caller
// must then not overwrite the original.
bool AuditTrailTiny::KeepUnreadable(const std::string& bytes)
{
    const std::string name = msFileName + ".unreadable";
    if (!mpStreamSource)
        return !msFileName.empty() && DvAtomicFile::WriteFile(name, bytes);
    std::unique_ptr<std::ostream> out = mpStreamSource->GetOStream(name);
    if (!out || !out->good())
        return false;
    out->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out->flush();
    return out->good();
}

void AuditTrailTiny::Load(std::istream& stream)
{
    mpImp->Read(stream);
}

// Turns logging on when the last finished session did not end with logging switched off. It never
// turns logging off.
void AuditTrailTiny::LoadAndUpdateLogEventsFromData()
{
    Load();
    const XMLElement* root = mpImp->GetAuditTrailNode();
    if (!root)
        return;
    const XMLElement* session = root->LastChildElement("Session");
    // Load leaves a session open when it found nothing to read or had to start over; that session
    // says nothing about the stored state.
    if (session && session == mpImp->GetOpenSession())
        session = session->PreviousSiblingElement("Session");
    if (!session || session->NoChildren())
        return;
    const XMLElement* last = session->LastChildElement();
    // In a sealed session the children are User, Events, CheckSum: last is CheckSum, before is
    // Events, and its last child is the final event. Without a CheckSum, last is Events and before
    // is User, which has no child elements, so the setting stays unchanged.
    const XMLNode* before = last ? last->PreviousSibling() : nullptr;
    const XMLElement* event = before ? before->LastChildElement() : nullptr;
    if (!event)
        return;
    const char* text = event->GetText();
    const std::string eventText = text ? text : "";
    if (eventText != "The Audit Trail is currently OFF." && eventText != "Audit Trail turned off.")
        mSettings.LogEvents = 1;
}

// Removes the stored document and starts a new one in memory. The error code lets a file that does
// not exist pass silently.
void AuditTrailTiny::Clear()
{
    mUnkept.reset();
    if (mpStreamSource)
        mpStreamSource->DeleteSource(msFileName);
    else if (!msFileName.empty()) {
        std::error_code ec;
        std::filesystem::remove(msFileName, ec);
    }
    StartOver();
}

// Leaves storage alone, which Load needs when no copy could be kept. The session must be opened
// before the event is added, or the event would be dropped.
void AuditTrailTiny::StartOver()
{
    mpImp->CreateEmptyAuditTrail();
    BeginSession();
    AddEvent(Translate("Audit Trail cleared.").c_str(), "", nullptr);
}

// Copies through the XML text, so the source can be any AuditTrailBase.
void AuditTrailTiny::CopyContent(const AuditTrailBase& other)
{
    std::stringstream text;
    other.Save(text);
    if (!text)
        throw Exception(ExceptionMessage("AuditTrail2::CopyContent failed."));
    Load(static_cast<std::istream&>(text));
    XMLElement* root = mpImp->GetAuditTrailNode();
    // Reading leaves no session open, so the last one is opened here and further events continue
    // it.
    mpImp->SetOpenSession(root ? root->LastChildElement("Session") : nullptr);
    mSettings = other.GetSettings();
}

bool AuditTrailTiny::Compare(const AuditTrailBase& other) const
{
    const auto* tiny = dynamic_cast<const AuditTrailTiny*>(&other);
    if (!tiny)
        return false;
    const XMLDocument* a = mpImp->GetDocument();
    const XMLDocument* b = tiny->mpImp->GetDocument();
    if (!a || !b)
        return !a && !b;
    return detail::CompareXMLNodes(*a, *b);
}

// The name is kept even when logging is off, for the next session; the open session's attribute
// and the signal are for a logging trail only.
void AuditTrailTiny::SetProject(const char* name)
{
    if (!name)
        return;
    msProject = name;
    if (!IsLogging())
        return;
    if (XMLElement* session = mpImp->GetOpenSession())
        session->SetAttribute("Project", name);
    mbModified = true;
    msAuditTrailProjectNameChanged(this);
}

void AuditTrailTiny::BeginSession()
{
    std::string info = mSettings.ExtendedUserInfo;
    if (info.empty() && mSettings.PromptForExtendedUserInfo && smCallbackFun) {
        // The callback may fill in ExtendedUserInfo in the settings, so the value is read again
        // afterwards.
        smCallbackFun(this, AuditTrailAskForExtendedUserInfo);
        info = mSettings.ExtendedUserInfo;
    }
    mpImp->BeginSession(msProject, *mpFormatter, info);
    // Fires even if a session was already open and nothing was added.
    msAuditTrailBeginSession(this);
}

void AuditTrailTiny::EndSession()
{
    mpImp->EndSession(*mpFormatter);
    msAuditTrailEndSession(this);
}

// A sub-trail that is not an AuditTrailTiny is ignored, while the event itself is still added.
void AuditTrailTiny::AddEvent(const char* text, const char* details, AuditTrailBase* subTrail)
{
    if (!IsLogging())
        return;
    auto* tiny = dynamic_cast<AuditTrailTiny*>(subTrail);
    mpImp->AddEvent(text, details, tiny ? tiny->mpImp.get() : nullptr, *mpFormatter);
    // A reopened session may still have a checksum, which the new event has made stale. EndSession
    // writes a new one.
    DeleteCheckSum();
    mbModified = true;
    // Temporary trails have no storage and stay silent; listeners hear of their events when the
    // summarising event reaches a stored trail.
    if (mpStreamSource || !msFileName.empty())
        msAuditTrailEventAdded(this);
}

void AuditTrailTiny::DeleteCheckSum()
{
    XMLElement* session = mpImp->GetOpenSession();
    if (XMLElement* checksum = TrailingCheckSum(session))
        session->DeleteChild(checksum);
}

// The index starts at 0 and counts the root's child elements of any name. A negative index, one
// past the end or a session without a checksum gives an empty string.
std::string AuditTrailTiny::GetSessionCheckSum(int session) const
{
    XMLElement* root = mpImp->GetAuditTrailNode();
    if (!root || session < 0)
        return std::string();
    XMLElement* selected = root->FirstChildElement();
    for (int n = 0; selected && n < session; ++n)
        selected = selected->NextSiblingElement();
    const XMLElement* checksum = TrailingCheckSum(selected);
    const char* text = checksum ? checksum->GetText() : nullptr;
    return text ? text : std::string();
}

// Recomputes each session's checksum and counts those that differ. With logging off or no document
// there is nothing to check, and the result is true.
bool AuditTrailTiny::VerifySignature(ExceptionMessage* message)
{
    if (!IsLogging() || !mpImp->GetDocument())
        return true;
    XMLElement* root = mpImp->GetAuditTrailNode();
    if (!root)
        return true;
    int failures = 0;
    for (XMLElement* session = root->FirstChildElement(); session; session = session->NextSiblingElement()) {
        // The open session gets its checksum only in EndSession, so it is passed over.
        if (session == mpImp->GetOpenSession())
            continue;
        const XMLElement* stored = TrailingCheckSum(session);
        const char* storedText = stored ? stored->GetText() : nullptr;
        // A session without a checksum, such as one that was never ended, counts as a failure too.
        if (!storedText || detail::SessionChecksumText(session) != storedText)
            ++failures;
    }
    if (failures == 0)
        return true;
    ExceptionMessage failure("The digital signature for {1} of the previous sessions in the Audit Trail could "
                             "not be verified.");
    failure % failures;
    if (message)
        *message = failure;
    // AddEvent needs an open session, so the last one is made the open session to take the report.
    mpImp->SetOpenSession(root->LastChildElement("Session"));
    // The invariant locale keeps the stored text independent of the user's language, while the
    // caller's message can still be translated.
    AddEvent(failure.ToString(Locales::GetInvariantLocale()).c_str(), "", nullptr);
    return false;
}
