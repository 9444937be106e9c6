/*
 * Tests the audit trail from its XML text outwards: session layout, checksums and their
 * verification, settings, signals, nested sub-trails, and storage in files or in a stream source.
 * Most tests fill a trail through BeginSession, AddEvent and EndSession, then turn it into text
 * with Save and parse that text again with tinyxml2 to inspect it. Messages to the user are caught
 * by a recording UserComm, and failing storage is simulated by ForEachFileFault for files and by
 * MemorySource for streams. The signals, the callback and the UserComm are shared by the whole
 * process, so a test that changes them puts them back before it ends.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

#include <tinyxml2.h>

#include "FileFaultDriver.h"
#include "ScopedUmask.h"
#include "dvstream/StreamSource.h"
#include "utl/AuditTrail.h"
#include "utl/AuditTrailTiny.h"
#include "utl/Precondition.h"
#include "utl/UserComm.h"
#include "utl/XmlSection.h"

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

namespace
{
// The complete document as the stream overload of Save writes it. Several tests compare these
// strings to decide whether two trails, or a trail and its stored form, are identical.
std::string Xml(const AuditTrailBase& trail)
{
    std::ostringstream os;
    trail.Save(os);
    return os.str();
}

// Parses a trail's text for inspection.
struct Parsed
{
    // Owns the nodes that Root and Session return, so those pointers are valid only while the
    // Parsed lives. It is a snapshot: later changes to the trail do not show in it.
    XMLDocument doc;
    explicit Parsed(const AuditTrailBase& trail) { EXPECT_EQ(doc.Parse(Xml(trail).c_str()), tinyxml2::XML_SUCCESS); }
    XMLElement* Root() { return doc.FirstChildElement("AuditTrail"); }
    // Counts from zero and gives null past the last session. Tests use that to pin the number of
    // sessions: a null Session(1) means there is at most one.
    XMLElement* Session(int n)
    {
        XMLElement* s = Root()->FirstChildElement("Session");
        for (int i = 0; s && i < n; ++i)
            s = s->NextSiblingElement("Session");
        return s;
    }
};

// Names come back in document order, so comparing the vector checks the order of the attributes as
// well as their presence.
std::vector<std::string> AttributeNames(const XMLElement* e)
{
    std::vector<std::string> names;
    for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next())
        names.push_back(a->Name());
    return names;
}

// Takes null and then returns an empty list. It looks at direct children only, so events nested
// inside an event are not mixed in, and an event without text gives "" because GetText returns
// null for it.
std::vector<std::string> EventTexts(const XMLElement* events)
{
    std::vector<std::string> texts;
    for (const XMLElement* e = events ? events->FirstChildElement("Event") : nullptr; e;
         e = e->NextSiblingElement("Event"))
        texts.push_back(e->GetText() ? e->GetText() : "");
    return texts;
}

// A section holding the given settings text, on the element "AuditTrail".
std::unique_ptr<ConfigurationSection> Settings(const char* attributes)
{
    // The attributes are put on an element named S and the section is then moved onto it, so that
    // reading the key LogEvents finds the attribute of that name.
    std::string text = std::string("<S ") + attributes + "/>";
    auto doc = TinyXML2Section::CreateXMLSectionFromString(text.c_str());
    EXPECT_TRUE(doc->ChangeSubSection("S"));
    return doc;
}

// Records what the trail shows to the user.
struct RecordingUserComm : MuteUserComm
{
    // One entry per call, in call order, as message and caption joined by a bar. The classic
    // locale keeps the text independent of the machine's language settings.
    std::vector<std::string> fatal, inform;
    void FatalError(const UserCommMessage& m, const UserCommMessage& c) override
    {
        fatal.push_back(m.ToString(std::locale::classic()) + "|" + c.ToString(std::locale::classic()));
    }
    void InformUser(const UserCommMessage& m, const UserCommMessage& c, unsigned) override
    {
        inform.push_back(m.ToString(std::locale::classic()) + "|" + c.ToString(std::locale::classic()));
    }
};

// Installs the recorder for the lifetime of the scope. SetUserComm returns the handler it
// replaces, and the destructor puts that one back before the sink member is destroyed, so the
// process is not left pointing at a dead object.
struct UserCommScope
{
    RecordingUserComm sink;
    UserComm* previous;
    UserCommScope() : previous(UserComm::SetUserComm(&sink)) {}
    ~UserCommScope() { UserComm::SetUserComm(previous); }
};

// The tests declare it ahead of the trails that use it, so the folder is removed after those
// trails are destroyed.
struct TempDir
{
    std::filesystem::path path;
    TempDir()
    {
        char pattern[] = "/tmp/kr_audittrail_XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string File(const char* name) const { return (path / name).string(); }
};

// A trail with logging on, in a file of its own (not written until saved).
std::unique_ptr<AuditTrailTiny> LoggingTrail(const std::string& file = "", const char* project = "Proj")
{
    // With the default empty file name the trail has no file; the settings turn event logging on
    // explicitly.
    return std::make_unique<AuditTrailTiny>(file.c_str(), project, Settings("LogEvents=\"1\""));
}
} // namespace

TEST(AuditTrail, NewDocumentText)
{
    AuditTrailTiny trail(std::unique_ptr<ConfigurationSection>{});
    EXPECT_EQ(Xml(trail), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                          "<?xml-stylesheet type = 'text/xsl' href = 'audit_trail.xsl'?>"
                          "<AuditTrail Version=\"1.0\"/>");
    // This form leaves out the stylesheet instruction that Save writes.
    EXPECT_EQ(AuditTrailBase::GetAsXMLString(trail),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><AuditTrail Version=\"1.0\"/>");
    EXPECT_TRUE(trail.IsEmpty());
}

TEST(AuditTrail, SessionLayoutAndTimeStamps)
{
    auto trail = LoggingTrail();
    // Taken on both sides of the session so that the UTC attribute can be checked as a range; its
    // exact second is not predictable.
    const long long before = std::time(nullptr);
    trail->BeginSession();
    trail->BeginSession(); // a second call opens nothing more
    trail->AddEvent("Imported <data> & more", "rows 1-20", nullptr);
    trail->AddEvent("Excluded", "", nullptr);
    trail->EndSession();
    const long long after = std::time(nullptr);

    Parsed p(*trail);
    ASSERT_NE(p.Session(0), nullptr);
    EXPECT_EQ(p.Session(1), nullptr);
    XMLElement* session = p.Session(0);
    EXPECT_EQ(AttributeNames(session), (std::vector<std::string>{"Version", "Application", "Project", "Date", "UTC"}));
    EXPECT_STREQ(session->Attribute("Version"), "1.0");
    EXPECT_STREQ(session->Attribute("Project"), "Proj");
    // rfind with position 0 tests for a prefix, which leaves whatever follows it in the attribute
    // open.
    EXPECT_EQ(std::string(session->Attribute("Application")).rfind("KALTRA-R ", 0), 0u);
    // The offset may be whole or fractional: both UTC+1 and UTC+5.5 match.
    const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \(UTC[+-]\d+(\.\d+)?\))");
    EXPECT_TRUE(std::regex_match(session->Attribute("Date"), stamp)) << session->Attribute("Date");
    const long long utc = std::stoll(session->Attribute("UTC"));
    EXPECT_GE(utc, before);
    EXPECT_LE(utc, after);

    // Stepping by sibling, without asking for a name, is what proves the order User, Events,
    // CheckSum.
    XMLElement* user = session->FirstChildElement();
    ASSERT_STREQ(user->Name(), "User");
    EXPECT_EQ(AttributeNames(user), (std::vector<std::string>{"User", "Computer"}));
    XMLElement* events = user->NextSiblingElement();
    ASSERT_STREQ(events->Name(), "Events");
    EXPECT_EQ(EventTexts(events), (std::vector<std::string>{"Imported <data> & more", "Excluded"}));
    XMLElement* first = events->FirstChildElement("Event");
    EXPECT_EQ(AttributeNames(first), (std::vector<std::string>{"Date", "UTC"}));
    EXPECT_STREQ(first->FirstChildElement("Details")->GetText(), "rows 1-20");
    // Empty details still produce a Details element, just one without content.
    EXPECT_TRUE(first->NextSiblingElement("Event")->FirstChildElement("Details")->NoChildren());
    XMLElement* checksum = events->NextSiblingElement();
    ASSERT_STREQ(checksum->Name(), "CheckSum");
    EXPECT_EQ(checksum, session->LastChildElement());
    EXPECT_EQ(AttributeNames(checksum), (std::vector<std::string>{"Date", "UTC", "Version"}));
    EXPECT_TRUE(std::regex_match(checksum->GetText(), std::regex("[0-9a-f]+")));
    EXPECT_EQ(trail->GetSessionCheckSum(0), checksum->GetText());
    // An index past the last session gives an empty string and no error.
    EXPECT_EQ(trail->GetSessionCheckSum(1), "");
    // The session now contains its own checksum element, yet computing again gives the same value.
    // Verification depends on that element being left out of the sum.
    EXPECT_EQ(detail::SessionChecksumText(session), checksum->GetText());
}

TEST(AuditTrail, ChecksumMatchesReference)
{
    // Each line holds the XML as hexadecimal digits, a tab, and the expected checksum text.
    std::ifstream in(std::string(KR_TEST_DATA_DIR) + "/audit_trail/checksum_cases.txt");
    ASSERT_TRUE(in);
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        const std::size_t tab = line.find('\t');
        std::string xml;
        // Two digits make one byte, so "3c53" before a tab at position 4 gives the bytes 0x3c and
        // 0x53. The bound stops the loop before it reads the tab.
        for (std::size_t n = 0; n + 1 < tab; n += 2)
            xml.push_back(static_cast<char>(std::stoi(line.substr(n, 2), nullptr, 16)));
        // Texts enter the checksum, so collapsing their whitespace while parsing would change the
        // result.
        XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
        ASSERT_EQ(doc.Parse(xml.c_str()), tinyxml2::XML_SUCCESS) << xml;
        EXPECT_EQ(detail::SessionChecksumText(doc.RootElement()), line.substr(tab + 1)) << xml;
        ++cases;
    }
    // The exact count makes the test fail if the reference file is cut short or empty, when the
    // loop alone would pass.
    EXPECT_EQ(cases, 5);
}

TEST(AuditTrail, ChecksumSeesValuesNotNames)
{
    const auto sum = [](const char* xml) {
        XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
        EXPECT_EQ(doc.Parse(xml), tinyxml2::XML_SUCCESS);
        return detail::SessionChecksumText(doc.RootElement());
    };
    const std::string base = sum("<S a=\"x\"><E>t</E><CheckSum>1</CheckSum></S>");
    EXPECT_EQ(sum("<Q b=\"x\"><F>t</F><CheckSum>1</CheckSum></Q>"), base);  // names do not count
    // The checksum element is recognised whatever its letter case, and its content, 99 here and 1
    // in the base, has no influence.
    EXPECT_EQ(sum("<S a=\"x\"><E>t</E><CHECKSUM>99</CHECKSUM></S>"), base); // nor the checksum
    EXPECT_NE(sum("<S a=\"y\"><E>t</E><CheckSum>1</CheckSum></S>"), base);  // values do
    EXPECT_NE(sum("<S a=\"x\"><E>u</E><CheckSum>1</CheckSum></S>"), base);  // texts do
    // Only the low byte of a character appears to count here: 0x0141 keeps 0x41, which is "A".
    // Changing this would invalidate checksums already stored in trails.
    EXPECT_EQ(sum("<S a=\"\xc5\x81\"/>"), sum("<S a=\"A\"/>"));             // U+0141 counts as U+0041
}

TEST(AuditTrail, EndSessionReplacesTrailingChecksum)
{
    auto trail = LoggingTrail();
    trail->BeginSession();
    trail->AddEvent("one", "", nullptr);
    trail->EndSession();
    // No settings are given, yet this trail records events, as the final list with "two" shows.
    AuditTrailTiny copy(std::unique_ptr<ConfigurationSection>{});
    copy.CopyContent(*trail); // the last session becomes the open one again
    copy.AddEvent("two", "", nullptr);
    Parsed reopened(copy);
    // A checksum covers the session as it was when closed, so after a further event it must not
    // remain at the end.
    EXPECT_STRNE(reopened.Session(0)->LastChildElement()->Name(), "CheckSum");
    copy.EndSession();
    Parsed p(copy);
    XMLElement* session = p.Session(0);
    int checksums = 0;
    for (XMLElement* e = session->FirstChildElement("CheckSum"); e; e = e->NextSiblingElement("CheckSum"))
        ++checksums;
    // Closing the reopened session must put one new checksum in place and not add a second beside
    // the old one.
    EXPECT_EQ(checksums, 1);
    EXPECT_EQ(detail::SessionChecksumText(session), session->LastChildElement()->GetText());
    EXPECT_EQ(EventTexts(session->FirstChildElement("Events")), (std::vector<std::string>{"one", "two"}));
}

TEST(AuditTrail, SavedAndReloadedTrailComparesEqual)
{
    TempDir dir;
    const std::string file = dir.File("trail.xml");
    // The empty project name is deliberate: the session then carries the text "Not Initialized",
    // checked after reloading.
    auto trail = LoggingTrail(file, "");
    trail->BeginSession();
    trail->AddEvent("", "", nullptr); // empty texts survive the round trip too
    // Covers characters that XML must escape, together with leading, trailing and repeated spaces
    // and a line break, which a collapsing parser would lose.
    trail->AddEvent("a & b < c \"q\"", "  spaced  \n lines ", nullptr);
    AuditTrailTiny sub(std::unique_ptr<ConfigurationSection>{});
    sub.BeginSession();
    sub.AddEvent("nested", "n", nullptr);
    // The third argument nests the events of another trail inside this event.
    trail->AddEvent("with sub-trail", "", &sub);
    trail->EndSession();
    // This second session is still open when the trail is saved, so the round trip covers a closed
    // and an open session together.
    trail->BeginSession();
    // A two-byte and a three-byte UTF-8 sequence.
    trail->AddEvent("\xc3\xa9\xe4\xb8\xad", "", nullptr);
    trail->Save();
    EXPECT_FALSE(trail->IsModified());

    AuditTrailTiny reloaded(file.c_str(), "", Settings("LogEvents=\"1\""));
    reloaded.Load();
    EXPECT_TRUE(reloaded.Compare(*trail));
    EXPECT_TRUE(trail->Compare(reloaded));
    EXPECT_EQ(Xml(reloaded), Xml(*trail));
    Parsed p(reloaded);
    EXPECT_STREQ(p.Session(0)->Attribute("Project"), "Not Initialized");

    reloaded.BeginSession();
    reloaded.AddEvent("later", "", nullptr);
    // Shows that Compare notices a difference, so the equal results above mean something.
    EXPECT_FALSE(reloaded.Compare(*trail));
    ExceptionMessage message;
    EXPECT_TRUE(trail->VerifySignature(&message));
}

TEST(AuditTrail, VerificationFindsChangedSessions)
{
    UserCommScope users;
    auto trail = LoggingTrail();
    for (int n = 0; n < 3; ++n) {
        trail->BeginSession();
        trail->AddEvent("work", "", nullptr);
        trail->EndSession();
    }
    // With three intact sessions this succeeds and opens a fourth, which is closed next. The trail
    // altered below therefore starts with sessions 0 to 3.
    EXPECT_TRUE(trail->BeginSessionAndVerifySignature());
    trail->EndSession();

    // Change one attribute value of one closed session and drop another's checksum.
    Parsed p(*trail);
    // Has to be a value, since the checksum ignores names. Session 0 and session 3 are left
    // intact, so the expected count is 2: this one and the one that loses its checksum.
    p.Session(1)->SetAttribute("Project", "Other");
    p.Session(2)->DeleteChild(p.Session(2)->LastChildElement("CheckSum"));
    // Compact output into memory. The printer owns the buffer that CStr returns and is read again
    // further down, so it has to stay alive until then.
    tinyxml2::XMLPrinter printer(nullptr, true);
    p.doc.Print(&printer);
    std::istringstream changed(printer.CStr());
    auto tampered = LoggingTrail();
    tampered->Load(changed);
    // A failed verification returns false but still opens the new session, which becomes number 4
    // after the four loaded ones.
    EXPECT_FALSE(tampered->BeginSessionAndVerifySignature());
    // One message carries the total; the user is not told once per bad session.
    ASSERT_EQ(users.sink.inform.size(), 1u);
    EXPECT_EQ(users.sink.inform[0], "The digital signature for 2 of the previous sessions in the Audit Trail could "
                                    "not be verified. See the Audit Trail for details.|Audit Trail");
    Parsed after(*tampered);
    XMLElement* open = after.Session(4);
    ASSERT_NE(open, nullptr);
    // The logged event is the message without its closing sentence, which would point the reader
    // of the trail to the trail itself.
    EXPECT_EQ(EventTexts(open->FirstChildElement("Events")),
              (std::vector<std::string>{"The digital signature for 2 of the previous sessions in the Audit Trail "
                                        "could not be verified."}));

    ExceptionMessage message;
    AuditTrailTiny quiet("", "", Settings("LogEvents=\"0\""));
    std::istringstream again(printer.CStr());
    quiet.Load(again);
    EXPECT_TRUE(quiet.VerifySignature(&message)); // logging off: nothing is checked
}

TEST(AuditTrail, LoggingOff)
{
    // With logging off a session is still opened, but events and the change of project name are
    // dropped: no signal is sent, and the trail does not count as modified.
    AuditTrailTiny trail("", "P", Settings("LogEvents=\"0\""));
    int projectSignals = 0;
    auto connection =
        AuditTrailBase::msAuditTrailProjectNameChanged.connect([&](AuditTrailBase*) { ++projectSignals; });
    trail.BeginSession();
    trail.AddEvent("x", "", nullptr);
    trail.SetProject("Q");
    EXPECT_EQ(projectSignals, 0);
    EXPECT_FALSE(trail.IsModified());
    Parsed p(trail);
    EXPECT_TRUE(EventTexts(p.Session(0)->FirstChildElement("Events")).empty());
    EXPECT_STREQ(p.Session(0)->Attribute("Project"), "P");
    // The signal is static and the slot refers to a local counter. Left connected, it would be
    // called by trails in later tests after that counter is gone.
    connection.disconnect();
}

TEST(AuditTrail, SignalsAndCurrentTrail)
{
    std::vector<std::string> seen;
    // A marker that is neither null nor a real trail and is not dereferenced. If the slot did not
    // run, it would remain here and the check for nullptr would fail.
    AuditTrailBase* currentDuringSignal = reinterpret_cast<AuditTrailBase*>(1);
    auto c1 = AuditTrailBase::msAuditTrailEventAdded.connect([&](AuditTrailBase*) { seen.push_back("event"); });
    auto c2 = AuditTrailBase::msAuditTrailBeginSession.connect([&](AuditTrailBase*) { seen.push_back("begin"); });
    auto c3 = AuditTrailBase::msAuditTrailEndSession.connect([&](AuditTrailBase*) { seen.push_back("end"); });
    auto c4 = AuditTrailBase::msAuditTrailActiveAuditTrailChanged.connect([&](AuditTrailBase*) {
        seen.push_back("active");
        currentDuringSignal = AuditTrailBase::GetInstance();
    });
    auto c5 = AuditTrailBase::msAuditTrailDeleting.connect([&](AuditTrailBase*) { seen.push_back("deleting"); });
    auto c6 =
        AuditTrailBase::msAuditTrailProjectNameChanged.connect([&](AuditTrailBase*) { seen.push_back("project"); });
    {
        AuditTrailTiny temporary(std::unique_ptr<ConfigurationSection>{});
        temporary.BeginSession();
        temporary.AddEvent("silent", "", nullptr); // no storage: no event signal
        temporary.EndSession();
    }
    // The "deleting" entry comes from the destructor at the end of the block.
    EXPECT_EQ(seen, (std::vector<std::string>{"begin", "end", "deleting"}));
    seen.clear();
    {
        // The folder does not have to exist, because nothing is saved. Having a file name is
        // enough for the trail to send its event signal, unlike the temporary one above.
        auto stored = LoggingTrail("/nonexistent/trail.xml");
        // No change of the current trail is expected here, and without a change no signal is sent.
        AuditTrailBase::SetInstance(nullptr);
        EXPECT_TRUE(seen.empty());
        AuditTrailBase::SetInstance(stored.get());
        EXPECT_EQ(currentDuringSignal, nullptr); // slots still see the previous trail
        EXPECT_EQ(AuditTrailBase::GetInstance(), stored.get());
        stored->BeginSession();
        stored->AddEvent("loud", "", nullptr);
        stored->SetProject("New");
        Parsed p(*stored);
        // The project name was set after BeginSession, so setting it also updates the session that
        // is already open.
        EXPECT_STREQ(p.Session(0)->Attribute("Project"), "New");
    }
    // There is no "end" in the list: destroying a trail whose session is open does not close that
    // session first.
    EXPECT_EQ(seen, (std::vector<std::string>{"active", "begin", "event", "project", "deleting"}));
    EXPECT_EQ(AuditTrailBase::GetInstance(), nullptr); // a destroyed trail is no longer current
    // These slots capture the locals of this test, so they must be gone before it returns.
    for (auto* c : {&c1, &c2, &c3, &c4, &c5, &c6})
        c->disconnect();
}

TEST(AuditTrail, WrapperNestsSubTrails)
{
    // Without a trail, adding an event or popping is silently ignored, while pushing is a violated
    // precondition.
    AuditTrailWrapper none;
    none.AddEvent("dropped", "", nullptr);
    none.PopSubTrail("dropped", "");
    EXPECT_EQ(none.GetAuditTrail(), nullptr);
    EXPECT_THROW(none.PushSubTrail(), PreconditionViolation);

    AuditTrailWrapper wrapper;
    wrapper.CreateNewTrail(nullptr);
    wrapper.AddEvent("first", "", nullptr);
    // From here events go to a new sub-trail until the matching pop, which adds that sub-trail to
    // the level below as one event with the given text and details. Here "b1" and "b2" end up
    // inside "inner", which follows "a" inside "outer", which follows "first" in the main trail.
    wrapper.PushSubTrail();
    wrapper.AddEvent("a", "", nullptr);
    wrapper.PushSubTrail();
    wrapper.AddEvent("b1", "", nullptr);
    wrapper.AddEvent("b2", "", nullptr);
    wrapper.PopSubTrail("inner", "2 events");
    wrapper.PopSubTrail("outer", "");
    wrapper.PopSubTrail("plain", ""); // empty stack: a plain event

    Parsed p(*wrapper.GetAuditTrail());
    XMLElement* events = p.Session(0)->FirstChildElement("Events");
    EXPECT_EQ(EventTexts(events), (std::vector<std::string>{"first", "outer", "plain"}));
    // The second event of the main trail, "outer". A nested trail appears as an Events element
    // inside the Event.
    XMLElement* outer = events->FirstChildElement("Event")->NextSiblingElement("Event");
    XMLElement* outerNested = outer->FirstChildElement("Events");
    ASSERT_NE(outerNested, nullptr);
    EXPECT_EQ(EventTexts(outerNested), (std::vector<std::string>{"a", "inner"}));
    XMLElement* inner = outerNested->LastChildElement("Event");
    EXPECT_STREQ(inner->FirstChildElement("Details")->GetText(), "2 events");
    EXPECT_EQ(EventTexts(inner->FirstChildElement("Events")), (std::vector<std::string>{"b1", "b2"}));
}

namespace
{
// Plays the part of a dialog: it receives the trail and fills in the information through the
// trail's own settings.
void AskForUserInfo(AuditTrailBase* trail, AuditTrailCallbackType)
{
    trail->GetSettings().ExtendedUserInfo = "asked";
}
} // namespace

TEST(AuditTrail, SettingsFromSection)
{
    TinyXML2Section doc;
    auto section = doc.CreateSubSection("AuditTrail");
    section->WriteKey("LogEvents", "1");
    section->WriteKey("LockedUI", "7");
    section->WriteKey("ExtendedUserInfo", "Lab 3");
    // The copied section still refers to the same data, because what settings.Save() writes below
    // is read back through the original section.
    AuditTrailSettings settings(section->Copy());
    EXPECT_EQ(settings.LogEvents, 1);
    // A value other than 0 reads as true and is written back as "1", so saving normalises the 7.
    EXPECT_TRUE(settings.LockedUI);
    EXPECT_FALSE(settings.PromptForExtendedUserInfo);
    EXPECT_EQ(settings.ExtendedUserInfo, "Lab 3");
    settings.Save();
    std::string v;
    EXPECT_TRUE(section->ReadKey("LockedUI", v));
    EXPECT_EQ(v, "1");
    EXPECT_TRUE(section->ReadKey("PromptForExtendedUserInfo", v));
    // The key was absent on reading, counted as false, and is now written out explicitly.
    EXPECT_EQ(v, "0");
    AuditTrailSettings copy;
    copy = settings;
    EXPECT_EQ(copy.ExtendedUserInfo, "Lab 3");
    // Assignment carries the configuration section along with the values, so the copy can also
    // reach the stored keys.
    ASSERT_NE(copy.GetConfigurationSection(), nullptr);
    EXPECT_TRUE(copy.GetConfigurationSection()->HasKey("LogEvents"));

    // The extended user information goes into the "User" element, asked for when missing.
    AuditTrailTiny::smCallbackFun = &AskForUserInfo;
    AuditTrailTiny prompted("", "", Settings("LogEvents=\"1\" PromptForExtendedUserInfo=\"1\""));
    // The callback runs inside this call, because prompting is on and no information is stored. It
    // is static, hence the clearing right afterwards, before other trails can start a session.
    prompted.BeginSession();
    AuditTrailTiny::smCallbackFun.clear();
    Parsed p(prompted);
    EXPECT_STREQ(p.Session(0)->FirstChildElement("User")->GetText(), "asked");
}

TEST(AuditTrail, LoadingAFileThatIsNotXmlClearsTheTrail)
{
    UserCommScope users;
    TempDir dir;
    const std::string file = dir.File("trail.xml");
    std::ofstream(file) << "this is not XML";
    auto trail = LoggingTrail(file);
    // Loading from the trail's own file does not throw on bad content: it reports one fatal
    // message, moves the document aside and starts a new session that records the clearing.
    trail->Load();
    ASSERT_EQ(users.sink.fatal.size(), 1u);
    EXPECT_EQ(users.sink.fatal[0], "An error occurred while loading the Audit Trail. To prevent further problems, "
                                   "the Audit Trail will be cleared.\n\nDetails: AuditTrail2::Read failed|Audit Trail");
    EXPECT_FALSE(std::filesystem::exists(file));
    // The unreadable document is kept beside it.
    std::ifstream kept(file + ".unreadable");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), "this is not XML");
    Parsed p(*trail);
    EXPECT_EQ(p.Session(1), nullptr);
    EXPECT_EQ(EventTexts(p.Session(0)->FirstChildElement("Events")),
              (std::vector<std::string>{"Audit Trail cleared."}));

    std::istringstream bad("<AuditTrail>");
    try {
        // The stream overload behaves differently: it throws and leaves the trail with no document
        // at all, so later calls do nothing and even the XML declaration is absent from the text.
        trail->Load(bad);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.GetInvariantText(), "AuditTrail2::Read failed");
    }
    EXPECT_TRUE(trail->IsEmpty());
    trail->BeginSession(); // no document: nothing happens
    trail->AddEvent("x", "", nullptr);
    EXPECT_EQ(Xml(*trail), "");
}

// Every write, file sync and rename of the copy of an unreadable trail file
// fails once: the unreadable bytes are kept, in the copy when it was made
// and in the file itself otherwise, and nothing else is left in the folder.
TEST(AuditTrail, AnUnreadableFileIsKeptWhenItsCopyCannotBeMade)
{
    // Outlives the individual runs on purpose, since the messages are counted over the whole test
    // at its end.
    UserCommScope users;
    TempDir dir;
    const std::string file = dir.File("trail.xml");
    const std::string copy = file + ".unreadable";
    const std::string bytes = "not XML " + std::string(9000, 'n');
    // Distinguishes a file that does not exist (no value) from one that is empty, which the checks
    // on the original file rely on.
    const auto contentOf = [](const std::string& path) -> std::optional<std::string> {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    std::unique_ptr<AuditTrailTiny> trail;
    const int runs = ForEachFileFault(
        [&] {
            // The previous run's save has left a copy behind. It has to go, or its presence would
            // be taken for success in the next run; removing a file that is not there is no error.
            std::filesystem::remove(copy);
            std::ofstream(file, std::ios::binary) << bytes;
            trail = LoggingTrail(file);
        },
        [&] {
            trail->Load();
            return std::filesystem::exists(copy);
        },
        [&](bool copied, const FileFaultCase&) {
            if (copied) {
                EXPECT_TRUE(contentOf(copy) == bytes) << "the copy is not the unreadable file";
                EXPECT_FALSE(contentOf(file).has_value());
            } else {
                EXPECT_TRUE(contentOf(file) == bytes) << "the unreadable file is lost";
            }
            // Exactly one of the two files exists after loading: the copy if it could be made,
            // otherwise the original.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
            Parsed p(*trail);
            EXPECT_EQ(EventTexts(p.Session(0)->FirstChildElement("Events")),
                      (std::vector<std::string>{"Audit Trail cleared."}));
            // The next save keeps the unreadable bytes before it writes the trail.
            trail->Save();
            EXPECT_TRUE(contentOf(copy) == bytes) << "the save wrote over the unreadable file";
            EXPECT_NE(contentOf(file).value_or("").find("Audit Trail cleared."), std::string::npos);
        });
    EXPECT_GE(runs, 3);
    // One message per Load. The driver performs the operation once more than the number it
    // returns, so 3 runs give 4 messages.
    EXPECT_EQ(users.sink.fatal.size(), static_cast<std::size_t>(runs) + 1);
}

// While the unreadable bytes cannot be kept under the other name (a folder
// stands there), a save leaves the stored file as it is and the trail
// modified; once the name is free the save keeps them and writes the trail.
TEST(AuditTrail, ASaveWritesOverAnUnreadableFileOnlyOnceItsBytesAreKept)
{
    UserCommScope users;
    TempDir dir;
    const std::string file = dir.File("trail.xml");
    const std::string copy = file + ".unreadable";
    const auto contentOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    std::ofstream(file, std::ios::binary) << "not XML";
    std::filesystem::create_directory(copy);
    auto trail = LoggingTrail(file);
    // The trail in memory starts over although its file could not be moved aside, so from here on
    // memory and disk differ.
    trail->Load();
    ASSERT_EQ(users.sink.fatal.size(), 1u);
    trail->AddEvent("after the load", "", nullptr);
    trail->Save();
    EXPECT_EQ(contentOf(file), "not XML");
    // Staying modified is how the caller can learn that the save did not take place, and it lets a
    // later Save try again.
    EXPECT_TRUE(trail->IsModified());

    std::filesystem::remove(copy);
    trail->Save();
    EXPECT_EQ(contentOf(copy), "not XML");
    EXPECT_NE(contentOf(file).find("after the load"), std::string::npos);
    EXPECT_FALSE(trail->IsModified());

    // The kept copy is not written again by later saves.
    std::filesystem::remove(copy);
    trail->AddEvent("later", "", nullptr);
    trail->Save();
    // Once the bytes have been kept the trail forgets about them; copying again at this point
    // would store a valid trail under the name for unreadable ones.
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_NE(contentOf(file).find("later"), std::string::npos);
}

TEST(AuditTrail, LogEventsFromTheLastClosedSession)
{
    // Leaves a trail file with a single closed session whose last event is the given text. The
    // source trail loads nothing, so a second call replaces the file and does not append to it.
    const auto trailEndingWith = [](const char* lastEvent, const std::string& file) {
        auto source = LoggingTrail(file);
        source->BeginSession();
        source->AddEvent("start", "", nullptr);
        source->AddEvent(lastEvent, "", nullptr);
        source->EndSession();
        source->Save();
    };
    TempDir dir;
    const std::string file = dir.File("t.xml");
    trailEndingWith("Audit Trail turned off.", file);
    AuditTrailTiny off(file.c_str(), "", Settings("LogEvents=\"0\""));
    // The loaded data decides, not the settings passed in: a last event saying that the trail was
    // turned off gives 0, another text gives 1.
    off.LoadAndUpdateLogEventsFromData();
    EXPECT_EQ(off.GetSettings().LogEvents, 0);
    trailEndingWith("Something else", file);
    // Starts with logging off as well, so the 1 found below can come only from the file.
    AuditTrailTiny on(file.c_str(), "", Settings("LogEvents=\"0\""));
    on.LoadAndUpdateLogEventsFromData();
    EXPECT_EQ(on.GetSettings().LogEvents, 1);
}

TEST(AuditTrail, CloneClearAndSaveAs)
{
    TempDir dir;
    const std::string file = dir.File("trail.xml");
    // Put beside the trail so that SaveAs has a stylesheet to take along into the other folder.
    std::ofstream(dir.File("audit_trail.xsl")) << "<xsl/>";
    auto trail = LoggingTrail(file);
    for (int n = 0; n < 3; ++n) {
        trail->BeginSession();
        trail->EndSession();
    }
    auto clone = trail->Clone();
    // A clone takes over the file name but none of the sessions.
    EXPECT_EQ(clone->GetFileName(), file);
    EXPECT_TRUE(clone->IsEmpty());
    EXPECT_FALSE(trail->IsEmpty());

    std::filesystem::create_directory(dir.path / "out");
    const std::string target = (dir.path / "out" / "copy.xml").string();
    trail->SaveAs(target.c_str());
    EXPECT_TRUE(std::filesystem::exists(dir.path / "out" / "audit_trail.xsl"));
    AuditTrailTiny copy(target.c_str(), "", Settings("LogEvents=\"1\""));
    copy.Load();
    EXPECT_TRUE(copy.Compare(*trail));
    // SaveAs writes a copy; the trail itself stays bound to its first file.
    EXPECT_EQ(trail->GetFileName(), file);

    trail->Save();
    ASSERT_TRUE(std::filesystem::exists(file));
    // Clearing also deletes the stored file and leaves no more than one session in memory.
    trail->Clear();
    EXPECT_FALSE(std::filesystem::exists(file));
    Parsed p(*trail);
    EXPECT_EQ(p.Session(1), nullptr);
}

// A trail in a file of its own is an ordinary output file: a new one gets
// the bits 0666 less the umask, as any program writing it would give it.
TEST(AuditTrail, NewTrailFilesGetTheUmaskMode)
{
    TempDir dir;
    const std::string file = dir.File("trail.xml");
    const std::string copy = dir.File("copy.xml");
    {
        // Fixes the umask so the result does not depend on the environment: 0666 without 022 is
        // 0644. Both ways of writing a file happen inside this scope.
        kr_test::ScopedUmask mask(022);
        auto trail = LoggingTrail(file);
        trail->BeginSession();
        trail->EndSession();
        trail->Save();
        trail->SaveAs(copy.c_str());
    }
    EXPECT_EQ(kr_test::PermissionBits(file), 0644u);
    EXPECT_EQ(kr_test::PermissionBits(copy), 0644u);
}

namespace
{
// A stand-in for a project's stream source: named in-memory streams.
class MemorySource : public DvStreamSource
{
public:
    // Public so that a test can plant content and look at what was stored.
    std::map<std::string, std::string> streams;

    void DeleteSource(const std::string& name) override { streams.erase(name); }
    bool StreamExists(const std::string& name) const override { return streams.count(name) > 0; }
    // The stream reads a copy of the text, so later changes to the map do not reach a reader that
    // is already open. An unknown name gives null.
    std::unique_ptr<std::istream> GetIStream(const std::string& name) override
    {
        auto it = streams.find(name);
        return it == streams.end() ? nullptr : std::make_unique<std::istringstream>(it->second);
    }
    // Names whose output stream the source refuses, and names whose output
    // stream opens good but takes no byte (a full disk).
    std::set<std::string> refused, full;

    // Refused and full names return before the map is touched, so what was stored stays. Otherwise
    // the entry exists as soon as the stream is opened, while its text changes only when the
    // stream is destroyed.
    std::unique_ptr<std::ostream> GetOStream(const std::string& name) override
    {
        if (refused.count(name))
            return nullptr;
        if (full.count(name))
            return std::make_unique<Full>();
        return std::make_unique<Capture>(streams[name]);
    }
    std::unique_ptr<std::iostream> GetIOStream(const std::string&) override { return nullptr; }
    bool CleanUp() override { return false; }
    std::unique_ptr<DvStreamSource> GetStreamSource(const std::string&) const override { return nullptr; }
    std::unique_ptr<std::iostream> GetTempIOStream(const std::string&) override { return nullptr; }
    std::unique_ptr<std::ostream> GetTempOStream(const std::string&) override { return nullptr; }
    std::shared_ptr<std::set<std::string>> GetFileNames() const override { return nullptr; }
    std::string GetStreamFileName() const override { return ""; }
    std::string GetFilePath() const override { return "/projects/p.dkp"; }
    bool IsReadOnly() const override { return false; }

private:
    // Hands its text to the named stream when closed.
    struct Capture : std::ostringstream
    {
        // Refers to a value inside the map. Adding other names leaves it valid, but erasing this
        // name while the stream is open would not.
        std::string& target;
        explicit Capture(std::string& t) : target(t) {}
        // Replaces the whole stored text at once, so a test sees the new content only after the
        // writer has let go of the stream.
        ~Capture() override { target = str(); }
    };
    struct TakesNothing : std::streambuf
    {
        // There is no buffer area, so the first byte arrives here and fails. The stream goes bad
        // on writing, and sync makes a flush fail too.
        int_type overflow(int_type) override { return traits_type::eof(); }
        int sync() override { return -1; }
    };
    struct Full : std::ostream
    {
        TakesNothing buffer;
        // The base class is constructed before the buffer member, so it starts with null. Setting
        // the buffer afterwards also clears the error state that null caused, which is why the
        // stream opens good.
        Full() : std::ostream(nullptr) { rdbuf(&buffer); }
    };
};
} // namespace

TEST(AuditTrail, StoredInAStreamSource)
{
    MemorySource source;
    AuditTrailTiny trail(&source, "/projects/p.dkp", "AuditTrail", "P", Settings("LogEvents=\"1\""));
    // The joined path is what the trail shows as its file name; in the source the stream is stored
    // under the name "AuditTrail" alone, as the checks after saving show.
    EXPECT_EQ(trail.GetFileName(), "/projects/p.dkp/AuditTrail");
    // The location and the name are joined with one slash where neither
    // brings its own; an empty location gives the name alone.
    for (const auto& [location, name, joined] :
         {std::tuple{"/projects/", "AuditTrail", "/projects/AuditTrail"}, std::tuple{"", "AuditTrail", "AuditTrail"},
          std::tuple{"/projects", "/AuditTrail", "/projects/AuditTrail"}, std::tuple{"/projects", "", "/projects/"}}) {
        const AuditTrailTiny other(&source, location, name, "P", Settings("LogEvents=\"1\""));
        EXPECT_EQ(other.GetFileName(), joined) << location << " + " << name;
    }
    trail.BeginSession();
    trail.AddEvent("stored", "", nullptr);
    trail.EndSessionAndSave();
    ASSERT_TRUE(source.StreamExists("AuditTrail"));
    EXPECT_EQ(source.streams["AuditTrail"], Xml(trail));
    AuditTrailTiny reloaded(&source, "/projects/p.dkp", "AuditTrail", "P", Settings("LogEvents=\"1\""));
    reloaded.Load();
    EXPECT_TRUE(reloaded.Compare(trail));
    // A stream that opens good but takes no byte saves nothing: the trail
    // stays modified and the source keeps the trail saved before.
    const std::string saved = source.streams["AuditTrail"];
    trail.BeginSession();
    trail.AddEvent("not saved yet", "", nullptr);
    source.full.insert("AuditTrail");
    trail.Save();
    EXPECT_TRUE(trail.IsModified());
    EXPECT_EQ(source.streams["AuditTrail"], saved);
    source.full.clear();
    trail.Save();
    EXPECT_FALSE(trail.IsModified());
    EXPECT_EQ(source.streams["AuditTrail"], Xml(trail));
    // For a trail kept in a source, clearing deletes its stream, as it deletes the file of a trail
    // kept in one.
    reloaded.Clear();
    EXPECT_FALSE(source.StreamExists("AuditTrail"));
    EXPECT_THROW(reloaded.Init(&source, "x", "y", "z", nullptr), PreconditionViolation);
    // An unreadable stream is kept under another name, then the trail starts over.
    source.streams["AuditTrail"] = "<broken";
    UserCommScope users;
    reloaded.Load();
    EXPECT_EQ(users.sink.fatal.size(), 1u);
    EXPECT_EQ(source.streams["AuditTrail.unreadable"], "<broken");
    EXPECT_FALSE(source.StreamExists("AuditTrail"));
    EXPECT_FALSE(reloaded.IsEmpty());
    // When that copy cannot be written (no stream, or one that takes no
    // byte), the unreadable stream stays where it is; the trail starts over
    // all the same.
    for (std::set<std::string>* failing : {&source.refused, &source.full}) {
        // Removes the copy left by the step before, which would otherwise hide a failure to write
        // a new one.
        source.streams.erase("AuditTrail.unreadable");
        source.streams["AuditTrail"] = "<broken again";
        // Only the copy's name fails; the unreadable stream itself can still be opened and read.
        failing->insert("AuditTrail.unreadable");
        // The recorder keeps messages from earlier steps, so the new one is counted relative to
        // this.
        const std::size_t shown = users.sink.fatal.size();
        AuditTrailTiny kept(&source, "/projects/p.dkp", "AuditTrail", "P", Settings("LogEvents=\"1\""));
        kept.Load();
        EXPECT_EQ(users.sink.fatal.size(), shown + 1);
        // Has to stop the test: the lookup on the next line would create an empty entry if the
        // stream were gone.
        ASSERT_TRUE(source.StreamExists("AuditTrail"));
        EXPECT_EQ(source.streams["AuditTrail"], "<broken again");
        EXPECT_FALSE(source.StreamExists("AuditTrail.unreadable"));
        Parsed p(kept);
        EXPECT_EQ(p.Session(1), nullptr);
        EXPECT_EQ(EventTexts(p.Session(0)->FirstChildElement("Events")),
                  (std::vector<std::string>{"Audit Trail cleared."}));
        failing->clear();
    }
    // A source without the stream leaves the document as it was.
    AuditTrailTiny missing(&source, "/projects/p.dkp", "Other", "P", Settings("LogEvents=\"1\""));
    missing.Load();
    // A stream that does not exist is not treated as unreadable: the trail gets no session about
    // clearing.
    EXPECT_TRUE(missing.IsEmpty());
}

// Every write, file sync and rename of saving a trail to its file fails
// once: the trail stays modified (the save is not taken as done), the file
// holds the previous trail and nothing is left beside it.
TEST(AuditTrail, EveryFailureOfASaveKeepsThePreviousTrail)
{
    TempDir dir;
    const std::string file = dir.File("trail.xml");
    std::string previous;
    std::unique_ptr<AuditTrailTiny> trail;
    const int runs = ForEachFileFault(
        [&] {
            trail = LoggingTrail(file, "P");
            trail->BeginSession();
            trail->AddEvent("first", "", nullptr);
            trail->Save();
            // Confirms that preparing the run succeeded, so that the flag read after the next save
            // reflects that save. The ASSERT leaves this callback, not the whole test.
            ASSERT_FALSE(trail->IsModified());
            // What the file holds now, with the session still open; the event added next exists
            // only in memory until the save under test.
            previous = Xml(*trail);
            trail->AddEvent("second", std::string(5000, 'd').c_str(), nullptr);
        },
        [&] {
            trail->Save();
            // Success is read from the modified flag, which Save clears when the trail has been
            // stored.
            return !trail->IsModified();
        },
        [&](bool ok, const FileFaultCase&) {
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
            // Reading through a new trail shows that the file still loads as a whole document, not
            // merely that it exists.
            AuditTrailTiny stored(file.c_str(), "", Settings("LogEvents=\"1\""));
            stored.Load();
            EXPECT_EQ(Xml(stored), ok ? Xml(*trail) : previous);
        });
    EXPECT_GE(runs, 3);

    // SaveAs onto an older trail (it reports nothing): the target holds the
    // older or the new trail whole, and nothing is left beside it.
    const std::string target = dir.File("copy.xml");
    const auto textOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    std::string older;
    const int saveAsRuns = ForEachFileFault(
        [&] {
            auto old = LoggingTrail(target, "Old");
            old->BeginSession();
            old->AddEvent("older", "", nullptr);
            old->Save();
            older = textOf(target);
            ASSERT_FALSE(older.empty());
        },
        [&] {
            trail->SaveAs(target.c_str());
            // There is no result to pass on, so the check ignores this value and accepts either of
            // the two complete texts.
            return true;
        },
        [&](bool, const FileFaultCase&) {
            const std::string now = textOf(target);
            // Compared inside EXPECT_TRUE so that a failure prints a size and not thousands of
            // characters.
            EXPECT_TRUE(now == older || now == Xml(*trail)) << now.size() << " bytes";
            // The two entries are trail.xml from the first half of the test and the target.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2);
        });
    EXPECT_GE(saveAsRuns, 3);
    // The runs above would also pass if the target kept its older text each time, so a last save
    // without a fault has to deliver the new one.
    trail->SaveAs(target.c_str());
    EXPECT_EQ(textOf(target), Xml(*trail));
}
