#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ScopedUmask.h"
#include "utl/XmlSection.h"

namespace kr_test_XmlSectionTest
{

namespace
{
std::string Text(const TinyXML2Section& s)
{
    std::string text;
    s.Flush(text, false);
    return text;
}

std::string ExceptionText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ConfigurationSectionException& e) {
        return e.GetInvariantText();
    }
    return "no exception";
}

struct TempDir
{
    std::filesystem::path path;
    TempDir()
    {
        char pattern[] = "/tmp/kr_xmlsection_XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};
} // namespace

TEST(XmlSection, KeysAreAttributesOfTheCurrentElement)
{
    TinyXML2Section doc;
    EXPECT_FALSE(doc.WriteKey("k", "v")); // the document node has no keys
    EXPECT_FALSE(doc.HasKey("k"));
    auto settings = doc.CreateSubSection("Settings");
    EXPECT_TRUE(settings->WriteKey("b", "2 & <3>"));
    EXPECT_TRUE(settings->WriteKey("a", L"\u00e9"));
    EXPECT_TRUE(settings->WriteKey("b", "1"));
    std::string text;
    settings->WriteKey("n", static_cast<const char*>(nullptr));
    EXPECT_TRUE(static_cast<TinyXML2Section&>(*settings).Flush(text, true));
    EXPECT_EQ(text, "<Settings b=\"1\" a=\"\xc3\xa9\" n=\"\"/>\n");
    EXPECT_EQ(Text(doc), text);
    std::wstring wide;
    EXPECT_TRUE(settings->ReadKey("a", wide));
    EXPECT_EQ(wide, L"\u00e9");
    EXPECT_TRUE(settings->DeleteKey("a"));
    EXPECT_FALSE(settings->DeleteKey("a"));
    EXPECT_FALSE(settings->IsEmpty());
    settings->DeleteKey("b");
    settings->DeleteKey("n");
    EXPECT_TRUE(settings->IsEmpty());
}

TEST(XmlSection, SubSectionsByNameAndIndex)
{
    TinyXML2Section doc;
    auto root = doc.CreateSubSection("Root");
    root->CreateSubSection("Item")->WriteInt("n", 1);
    auto second = root->CreateSubSection("Item", 3); // beyond count + 1: one new element
    second->WriteInt("n", 2);
    root->CreateSubSection("Other");
    EXPECT_EQ(root->NumSubSections("Item"), 2);
    EXPECT_EQ(root->NumSubSections("Missing"), 0);
    EXPECT_EQ(root->NumSubSections(nullptr), 3);
    EXPECT_TRUE(root->HasSection("Item", 2));
    EXPECT_FALSE(root->HasSection("Item", 3));
    EXPECT_FALSE(root->HasSection("Item", 0));
    EXPECT_FALSE(root->Copy()->ChangeSubSection("Item", 0));
    auto all = root->GetAllSubSections("Item");
    ASSERT_EQ(all->size(), 2u);
    int n = 0;
    (*all)[1]->ReadInt("n", n);
    EXPECT_EQ(n, 2);
    auto cursor = root->Copy();
    ASSERT_TRUE(cursor->ChangeSubSection("Item", 2));
    cursor->ChangeSection("Other"); // a sibling at the same level
    cursor->WriteKey("x", "1");
    cursor->ChangeSection("New"); // created when missing
    cursor->WriteKey("y", "1");
    EXPECT_EQ(Text(doc),
              "<Root>\n    <Item n=\"1\"/>\n    <Item n=\"2\"/>\n    <Other x=\"1\"/>\n    <New y=\"1\"/>\n</Root>\n");
}

TEST(XmlSection, DeleteSectionMovesToParent)
{
    TinyXML2Section doc;
    auto top = doc.CreateSubSection("Top");
    top->WriteKey("k", "v");
    EXPECT_TRUE(top->DeleteSection());
    EXPECT_FALSE(top->WriteKey("k", "v"));
    EXPECT_FALSE(top->HasKey("k"));
    EXPECT_EQ(Text(doc), "");
    EXPECT_FALSE(doc.DeleteSection()); // nothing above the document node
}

// An element without a name prints as text no parser reads back, so a saved
// document would be lost: an empty name makes no section.
TEST(XmlSection, EmptyNamesMakeNoSection)
{
    TinyXML2Section doc;
    auto top = doc.CreateSubSection("Top");
    top->WriteKey("k", "v");
    EXPECT_EQ(top->CreateSubSection(""), nullptr);
    top->ChangeSection("");
    EXPECT_TRUE(top->HasKey("k")); // still on "Top"
    const std::string text = Text(doc);
    EXPECT_EQ(text, "<Top k=\"v\"/>\n");
    std::istringstream in(text);
    TinyXML2Section reread(in);
    EXPECT_EQ(Text(reread), text);
}

// An attribute without a name prints as text no parser reads back: an empty
// key is refused and the saved document stays readable.
TEST(XmlSection, EmptyKeyIsRefusedAndTheDocumentStaysReadable)
{
    TinyXML2Section doc;
    auto s = doc.CreateSubSection("S");
    EXPECT_TRUE(s->WriteKey("k", "v"));
    EXPECT_FALSE(s->WriteKey("", "v"));
    EXPECT_FALSE(s->WriteKey("", L"w"));
    EXPECT_FALSE(s->HasKey(""));
    const std::string text = Text(doc);
    EXPECT_EQ(text, "<S k=\"v\"/>\n");
    auto reread = TinyXML2Section::CreateXMLSectionFromString(text.c_str());
    ASSERT_NE(reread, nullptr);
    ASSERT_TRUE(reread->ChangeSubSection("S"));
    std::string v;
    EXPECT_TRUE(reread->ReadKey("k", v));
    EXPECT_EQ(v, "v");
}

TEST(XmlSection, WriteToSectionAppendsCopies)
{
    auto source = TinyXML2Section::CreateXMLSectionFromString(
        "<ImportInfo a=\"1\"><Item b=\"2\"><Sub/></Item><Item b=\"3\"/></ImportInfo>");
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(source->ChangeSubSection("ImportInfo"));
    TinyXML2Section target;
    auto into = target.CreateSubSection("ProjectSettings");
    into->CreateSubSection("Item")->WriteKey("old", "x");
    EXPECT_TRUE(source->WriteToSection(*into));
    EXPECT_EQ(Text(target), "<ProjectSettings a=\"1\">\n    <Item old=\"x\"/>\n    <Item b=\"2\">\n        <Sub/>\n"
                            "    </Item>\n    <Item b=\"3\"/>\n</ProjectSettings>\n");
    // Into a document node: no keys, the children become top-level elements.
    TinyXML2Section fresh;
    source->WriteToSection(fresh);
    EXPECT_EQ(fresh.NumSubSections("Item"), 2);
    EXPECT_FALSE(fresh.HasKey("a"));
}

TEST(XmlSection, ParsingStreamsStringsAndFiles)
{
    std::istringstream empty;
    EXPECT_NO_THROW(TinyXML2Section{empty});
    std::istringstream blanks("   ");
    EXPECT_EQ(ExceptionText([&] { TinyXML2Section s(blanks); }), "An error occurred during parsing.");
    std::istringstream broken("<a><b></a>");
    EXPECT_EQ(ExceptionText([&] { TinyXML2Section s(broken); }), "An error occurred during parsing.");
    std::istringstream good("<a k=\"&lt;\"/>");
    TinyXML2Section parsed(good);
    ASSERT_TRUE(parsed.ChangeSubSection("a"));
    std::string v;
    EXPECT_TRUE(parsed.ReadKey("k", v));
    EXPECT_EQ(v, "<");
    EXPECT_EQ(TinyXML2Section::CreateXMLSectionFromString("<a>"), nullptr);
    EXPECT_EQ(TinyXML2Section::CreateXMLSectionFromString(nullptr), nullptr);
    EXPECT_STREQ(TinyXML2Section::DorvaneXMLExtension(), "vxl");

    TempDir dir;
    const std::string path = (dir.path / "settings.vxl").string();
    {
        TinyXML2Section missing(path);
        EXPECT_TRUE(missing.Flush()); // creates an empty file
    }
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(ExceptionText([&] { TinyXML2Section s(path); }), "An error occurred during parsing " + path + ".");
    {
        std::ofstream(path) << "<Project><Opt v=\"1\"/></Project>";
        TinyXML2Section file(path);
        auto opt = ConfigurationSectionUtilities::CreateSubSection(file, "Project/Opt");
        opt->WriteInt("v", 2);
        EXPECT_TRUE(file.Flush());
        std::ostringstream os;
        EXPECT_TRUE(file.Flush(os));
        EXPECT_EQ(os.str(), "<Project>\n    <Opt v=\"2\"/>\n</Project>\n");
    }
    TinyXML2Section reread(path);
    int v2 = 0;
    EXPECT_TRUE(ConfigurationSectionUtilities::CreateSubSection(reread, "Project/Opt")->ReadInt("v", v2));
    EXPECT_EQ(v2, 2);
    TinyXML2Section unwritable((dir.path / "no" / "such.vxl").string());
    EXPECT_FALSE(unwritable.Flush());
}
// A flush creates a missing file as any program writing it would: with the
// bits 0666 less the umask, not readable by its owner alone.
TEST(XmlSection, FlushCreatesANewFileWithTheUmaskMode)
{
    TempDir dir;
    const std::string path = (dir.path / "new.vxl").string();
    {
        kr_test::ScopedUmask mask(022);
        TinyXML2Section doc(path);
        doc.CreateSubSection("Settings")->WriteKey("k", "1");
        EXPECT_TRUE(doc.Flush());
    }
    EXPECT_EQ(kr_test::PermissionBits(path), 0644u);
    TinyXML2Section reread(path);
    std::string v;
    ASSERT_TRUE(reread.ChangeSubSection("Settings"));
    EXPECT_TRUE(reread.ReadKey("k", v));
    EXPECT_EQ(v, "1");
}
} // namespace kr_test_XmlSectionTest
