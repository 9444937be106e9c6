#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ScopedUmask.h"
#include "utl/IniSection.h"

namespace
{
struct IniSectionTest : ::testing::Test
{
    std::filesystem::path dir;
    IniSectionTest()
    {
        char pattern[] = "/tmp/kr_inisection_XXXXXX";
        dir = mkdtemp(pattern);
    }
    ~IniSectionTest() override { std::filesystem::remove_all(dir); }

    std::string Path(const char* name) const { return (dir / name).string(); }
    static void Write(const std::string& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

std::string Printed(const IniFileSection& s)
{
    std::ostringstream os;
    s.Flush(os);
    return os.str();
}
} // namespace

TEST_F(IniSectionTest, GrammarOfLines)
{
    std::istringstream in("top=1\r\n"
                          "\n"
                          "; about Main\n"
                          "[Main]\n"
                          "k = v ; note\n"
                          "  spaced key  =x\n"
                          "novalue\n"
                          "# about dup\n"
                          "dup=1\n"
                          "DUP=2\n"
                          "[ Odd ]\n"
                          "a=b=c\n"
                          "[main]\n"
                          "more=3\n");
    IniFileSection s(in, "Main");
    std::string v;
    EXPECT_TRUE(s.ReadKey("k", v));
    EXPECT_EQ(v, " v ; note");
    EXPECT_TRUE(s.ReadKey("spaced key", v));
    EXPECT_EQ(v, "x");
    EXPECT_TRUE(s.ReadKey("novalue", v));
    EXPECT_EQ(v, "");
    EXPECT_TRUE(s.ReadKey("Dup", v));
    EXPECT_EQ(v, "2");
    EXPECT_TRUE(s.ReadKey("more", v)); // a repeated header continues the section
    EXPECT_TRUE(s.HasSection("main", 1));
    EXPECT_TRUE(s.HasSection(" odd ", 1));
    s.ChangeSection(" Odd ");
    EXPECT_TRUE(s.ReadKey("a", v));
    EXPECT_EQ(v, "b=c");
    s.ChangeSection("");
    EXPECT_TRUE(s.ReadKey("top", v));
    EXPECT_EQ(v, "1");
    EXPECT_EQ(s.GetSectionNames(), (std::vector<std::string>{"", " Odd ", "Main"}));
    s.ChangeSection("MAIN");
    EXPECT_EQ(s.GetKeyNames(), (std::vector<std::string>{"dup", "k", "more", "novalue", "spaced key"}));
    // The repeated header [main] cleared the section's comment, and the
    // repeated key took the later (empty) comment.
    EXPECT_EQ(Printed(s), "top=1\n"
                          "[Main]\n"
                          "k= v ; note\n"
                          "spaced key=x\n"
                          "novalue=\n"
                          "dup=2\n"
                          "more=3\n"
                          "[ Odd ]\n"
                          "a=b=c\n");
}

TEST_F(IniSectionTest, WrittenLayoutReadsBackTheSame)
{
    std::istringstream in("; c1\n; c2\n[S]\n; kc\nk=1\n[T]\nx=2\n");
    IniFileSection s(in, "S");
    const std::string once = Printed(s);
    std::istringstream again(once);
    IniFileSection t(again, "S");
    EXPECT_EQ(Printed(t), once);
    EXPECT_EQ(once, "\n\n; c1\n; c2\n\n[S]\n\n; kc\nk=1\n[T]\nx=2\n");
    // Writing a key drops that key's and the section's comments.
    t.WriteKey("K", "5");
    EXPECT_EQ(Printed(t), "[S]\nk=5\n[T]\nx=2\n");
}

TEST_F(IniSectionTest, CaseInsensitiveNamesAndDeletion)
{
    IniFileSection s;
    s.ChangeSection("Main");
    EXPECT_TRUE(s.IsEmpty());
    s.WriteKey("key", "1");
    s.WriteKey("KEY", "2");
    EXPECT_EQ(Printed(s), "[Main]\nkey=2\n");
    s.WriteKey("w", L"\u00e9\U0001F600");
    std::wstring w;
    EXPECT_TRUE(s.ReadKey("W", w));
    EXPECT_EQ(w, L"\u00e9\U0001F600");
    EXPECT_TRUE(s.DeleteKey("KEY"));
    EXPECT_FALSE(s.DeleteKey("key"));
    EXPECT_FALSE(s.HasKey("key"));
    EXPECT_TRUE(s.HasKey("w"));
    EXPECT_FALSE(s.SupportsSubSections());
    EXPECT_EQ(s.NumSubSections("x"), -1);
    EXPECT_EQ(s.GetAllSubSections("x"), nullptr);
    EXPECT_EQ(s.CreateSubSection("x"), nullptr);
    EXPECT_FALSE(s.ChangeSubSection("x"));
    EXPECT_FALSE(s.WriteToSection(s));
    // After DeleteSection the cursor reads from the unnamed section.
    std::istringstream in("u=1\n[A]\nu=2\n");
    IniFileSection t(in, "A");
    EXPECT_TRUE(t.DeleteSection());
    std::string v;
    EXPECT_TRUE(t.ReadKey("u", v));
    EXPECT_EQ(v, "1");
    EXPECT_FALSE(t.DeleteSection() && t.HasSection("A", 1));
}

// Null file and section names are empty ones: no file is read and the
// cursor stands on the unnamed section.
TEST_F(IniSectionTest, NullFileAndSectionNames)
{
    const std::string path = Path("a.ini");
    Write(path, "u=0\n[A]\nu=1\n");
    IniFileSection none(nullptr, nullptr);
    EXPECT_FALSE(none.HasKey("u"));
    std::istringstream in("u=0\n[A]\nu=1\n");
    IniFileSection s(in, nullptr);
    std::string v;
    EXPECT_TRUE(s.ReadKey("u", v));
    EXPECT_EQ(v, "0");
    IniFileSection f(path.c_str(), "A");
    EXPECT_TRUE(f.ReadKey("u", v));
    EXPECT_EQ(v, "1");
    f.ChangeSection(nullptr);
    EXPECT_TRUE(f.ReadKey("u", v));
    EXPECT_EQ(v, "0");
    EXPECT_EQ(Read(path), "u=0\n[A]\nu=1\n");
}

TEST_F(IniSectionTest, TypedValuesThroughAFile)
{
    const std::string path = Path("typed.ini");
    {
        IniFileSection s(path.c_str(), "Opts");
        s.WriteInt("n", 42);
        s.WriteFloat("x", 2.5);
        s.WriteIntVector("v", {1, 2});
        s.WriteBool("b", false);
    } // the destructor writes the changed content
    EXPECT_EQ(Read(path), "[Opts]\nn=42\nx=2.5\nv=1;2\nb=0\n");
    IniFileSection r(path.c_str(), "opts");
    int n = 0;
    double x = 0;
    std::vector<int> v;
    bool b = true;
    EXPECT_TRUE(r.ReadInt("n", n));
    EXPECT_TRUE(r.ReadDouble("x", x));
    EXPECT_TRUE(r.ReadIntVector("v", v));
    EXPECT_TRUE(r.ReadBool("b", b));
    EXPECT_EQ(n, 42);
    EXPECT_EQ(x, 2.5);
    EXPECT_EQ(v, (std::vector<int>{1, 2}));
    EXPECT_FALSE(b);
}

TEST_F(IniSectionTest, MalformedHeaderIsAnErrorAndTheFileIsKept)
{
    const std::string path = Path("broken.ini");
    const std::string text = "[A]\nk=1\n[Broken\nlater=2\n[C]\nm=3\n";
    Write(path, text);
    try {
        IniFileSection s(path.c_str(), "A");
        FAIL() << "no exception";
    } catch (const ConfigurationSectionException& e) {
        EXPECT_EQ(e.GetInvariantText(), "The section header in line 3 of " + path + " has no closing bracket.");
    }
    EXPECT_THROW(IniFileFactory::Instance().GetIniFile(path, "A"), ConfigurationSectionException);
    {
        // Reloading an open object keeps its content and leaves the file alone.
        const std::string other = Path("other.ini");
        Write(other, "[A]\nk=9\n");
        IniFileSection s(other.c_str(), "A");
        s.WriteKey("k", "10"); // dirty: the destructor writes the object's own file
        EXPECT_THROW(s.Load(path.c_str()), ConfigurationSectionException);
        std::string v;
        EXPECT_TRUE(s.ReadKey("k", v));
        EXPECT_EQ(v, "10");
    }
    EXPECT_EQ(Read(path), text);
    EXPECT_EQ(Read(Path("other.ini")), "[A]\nk=10\n");
    std::istringstream in("[ok]\n[bad\n");
    try {
        IniFileSection s(in, "");
        FAIL() << "no exception";
    } catch (const ConfigurationSectionException& e) {
        EXPECT_EQ(e.GetInvariantText(), "The section header in line 2 has no closing bracket.");
    }
}

TEST_F(IniSectionTest, ByteOrderMarkIsNotRecognised)
{
    std::istringstream in("\xef\xbb\xbf[S]\nk=1\n");
    IniFileSection s(in, "S");
    EXPECT_FALSE(s.HasKey("k")); // the first line became a key of the unnamed section
    s.ChangeSection("");
    EXPECT_TRUE(s.HasKey("\xef\xbb\xbf[S]"));
}

TEST_F(IniSectionTest, FlushWithoutFileAndUnwritableFile)
{
    std::istringstream in("k=1\n");
    IniFileSection s(in, "");
    s.WriteKey("k", "2");
    EXPECT_TRUE(s.Flush());
    const std::string missing_dir = Path("no/such.ini");
    IniFileSection t(missing_dir.c_str(), "S");
    t.WriteKey("k", "1");
    EXPECT_FALSE(t.Flush());
    if (std::filesystem::exists("/dev/full")) {
        // Every write fails there: no space left on the device.
        IniFileSection full("/dev/full", std::make_shared<IniFileSectionData>(), "S");
        full.WriteKey("k", std::string(100000, 'x').c_str());
        EXPECT_FALSE(full.Flush());
    }
}

// A flush creates a missing file as any program writing it would: with the
// bits 0666 less the umask, not readable by its owner alone.
TEST_F(IniSectionTest, FlushCreatesANewFileWithTheUmaskMode)
{
    const std::string path = Path("new.ini");
    {
        kr_test::ScopedUmask mask(022);
        IniFileSection s(path.c_str(), "S");
        s.WriteKey("k", "1");
        EXPECT_TRUE(s.Flush());
    }
    EXPECT_EQ(kr_test::PermissionBits(path), 0644u);
    EXPECT_EQ(Read(path), "[S]\nk=1\n");
}

TEST_F(IniSectionTest, FactorySharesContentPerFile)
{
    const std::string path = Path("shared.ini");
    Write(path, "[S]\nk=1\n");
    auto a = IniFileFactory::Instance().GetIniFile(path, "S");
    auto b = IniFileFactory::Instance().GetIniFile(path, "S");
    ASSERT_TRUE(a && b);
    a->WriteKey("n", "x");
    std::string v;
    EXPECT_TRUE(b->ReadKey("n", v));
    EXPECT_EQ(v, "x");
    // A differently spelled path to the same file reaches the same content.
    const std::string spelled = (dir / "." / "shared.ini").string();
    auto c = IniFileFactory::Instance().GetIniFile(spelled, "S");
    EXPECT_TRUE(c->HasKey("n"));
    a.reset();
    b.reset();
    c.reset(); // the last one writes the file
    EXPECT_EQ(Read(path), "[S]\nk=1\nn=x\n");
    // Once no object lives, the file is read again.
    Write(path, "[S]\nk=7\n");
    auto d = IniFileFactory::Instance().GetIniFile(path, "S");
    EXPECT_TRUE(d->ReadKey("k", v));
    EXPECT_EQ(v, "7");
    // A file created through the factory is cached under the path as given.
    const std::string fresh = (dir / "." / "fresh.ini").string();
    auto e = IniFileFactory::Instance().GetIniFile(fresh, "S");
    e->WriteKey("a", "1");
    e->Flush();
    auto f = IniFileFactory::Instance().GetIniFile(Path("fresh.ini"), "S");
    EXPECT_TRUE(f->HasKey("a")); // read from the file written by Flush
    f->WriteKey("b", "2");       // a second, separate content
    EXPECT_FALSE(e->HasKey("b"));
}
