/*
 * Checks how ExceptionMessage, its list, the dv3::any holders of its arguments and the Exception
 * classes render, copy and move. A message is built from an untranslated text, takes its arguments
 * through operator %, and becomes text when ToString, Why or operator << supplies a locale, so one
 * object can be rendered in several languages. The tests share one English and one German locale
 * read from the test catalogues; the classic locale stands for output without a catalogue facet.
 * Later tests follow a chain of causes and check that copies, clones and threads keep it intact.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <thread>

#include <boost/filesystem/path.hpp>
#include <boost/locale/generator.hpp>

#include "CInterface/KRErrorCodes.h"
#include "utl/DvStdString.h"
#include "utl/Exception.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"

namespace
{
// A locale whose catalogue domain "krtest" is read from the test data folder.
std::locale TestLocale(const char* szName)
{
    boost::locale::generator gen;
    gen.add_messages_path(KR_TEST_DATA_DIR "/errors/locale");
    gen.add_messages_domain("krtest");
    return gen(szName);
}

// Generating a locale loads its catalogues, so it is done once, at the first call, and callers get
// a reference that stays valid until the program ends.
const std::locale& English()
{
    static const std::locale loc = TestLocale("en_US.UTF-8");
    return loc;
}

const std::locale& German()
{
    static const std::locale loc = TestLocale("de_DE.UTF-8");
    return loc;
}

std::string En(const ExceptionMessage& m)
{
    return m.ToString(English());
}
} // namespace

TEST(ExceptionMessage, DefaultAndEmptyListRenderNothing)
{
    EXPECT_EQ(ExceptionMessage().ToString(English()), "");
    EXPECT_EQ(ExceptionMessageList().ToString(English()), "");
    EXPECT_EQ(ExceptionMessage().ToString(std::locale::classic()), "");
}

TEST(ExceptionMessage, PlaceholdersAndArgumentCounts)
{
    struct Case
    {
        ExceptionMessage msg;
        const char* expected;
    };
    const std::string func = "KR_Open";
    // Numbers in braces count from 1. A placeholder with no argument, and the forms {0} and {},
    // render as nothing; surplus arguments are dropped; doubled braces give a literal one. With
    // two strings the first is context and is not printed. An integer after two strings picks the
    // form: 1 takes the first string, 0 and 2 take the second. Doubles keep six digits, so
    // 1234567.0 gives 1.23457e+06, and boost paths are quoted with & as the escape character, so
    // a&b becomes a&&b.
    const Case cases[] = {
        {ExceptionMessage("Dataset {1} does not exist.") % 7, "Dataset 7 does not exist."},
        {ExceptionMessage("Dataset {1} does not exist."), "Dataset  does not exist."},
        {ExceptionMessage("Dataset {1} does not exist.") % 7 % 8, "Dataset 7 does not exist."},
        {ExceptionMessage("{1}=function name, {2}=error code, {3}=error details",
                          "Returning from {1} with error code: {2} Message: {3} ({4})") %
             func % 12 % "bad" % 3.5,
         "Returning from KR_Open with error code: 12 Message: bad (3.5)"},
        {ExceptionMessage("Set {{1}} is {1}.") % 4, "Set {1} is 4."},
        {ExceptionMessage("Value %1% stays.") % 4, "Value %1% stays."},
        {ExceptionMessage("{2} before {1}, {2} again") % "a" % "b", "b before a, b again"},
        {ExceptionMessage("zero {0} none {} end") % "a", "zero  none  end"},
        {ExceptionMessage("The term '{1}' contains {2,num=fixed,precision=2}% missing values.") % "x" % 12.5f,
         "The term 'x' contains 12.50% missing values."},
        {ExceptionMessage("{1} {2} {3}") % 1234567.0 % 0.1f % -3L, "1.23457e+06 0.1 -3"},
        {ExceptionMessage("{1} {2} {3}") % 'c' % 42UL % 2.5L, "c 42 2.5"},
        {ExceptionMessage("{1}") % boost::filesystem::path("/tmp/a&b"), "\"/tmp/a&&b\""},
        {ExceptionMessage("{1}") % boost::filesystem::path("/tmp/say \"hi\""), "\"/tmp/say &\"hi&\"\""},
        {ExceptionMessage("[{1}]") % DvStdString::StringVectorFormatter({"x", "y", "z"}), "[x, y and z]"},
        {ExceptionMessage("[{1}]") % DvStdString::StringVectorFormatter({"x", "y"}), "[x and y]"},
        {ExceptionMessage("[{1}]") % DvStdString::StringVectorFormatter({"x"}), "[x]"},
        {ExceptionMessage("[{1}]") % DvStdString::StringVectorFormatter(), "[]"},
        {ExceptionMessage("code {1}") % static_cast<KR_ErrorCodeEnum>(76), "code 76"},
        {ExceptionMessage("{1}", "{1}s", 1) % 1, "1"},
        {ExceptionMessage("{1}", "{1}s", 0) % 0, "0s"},
        {ExceptionMessage("{1}", "{1}s", 2) % 2, "2s"},
        {ExceptionMessage("{1,ordinal} place") % 2, "2nd place"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(En(c.msg), c.expected) << c.msg.GetSingle();
}

TEST(ExceptionMessage, ContextComesFirst)
{
    // The context takes part in the catalogue lookup: "Workset" alone is Arbeitsmenge, but under
    // "Dialog caption" it is Arbeitssatz-Titel. In English the text itself comes back, without the
    // context.
    const ExceptionMessage m("Dialog caption", "Workset");
    EXPECT_EQ(m.GetContext(), "Dialog caption");
    EXPECT_EQ(m.GetSingle(), "Workset");
    EXPECT_EQ(m.ToString(German()), "Arbeitssatz-Titel");
    EXPECT_EQ(ExceptionMessage("Workset").ToString(German()), "Arbeitsmenge");
    EXPECT_EQ(m.ToString(English()), "Workset");
}

TEST(ExceptionMessage, TranslatedThroughTheStreamLocale)
{
    const ExceptionMessage m = ExceptionMessage("Dataset {1} does not exist.") % 7;
    EXPECT_EQ(m.ToString(German()), "Datensatz 7 existiert nicht.");
    std::ostringstream os;
    os.imbue(German());
    os << m << '|' << m;
    EXPECT_EQ(os.str(), "Datensatz 7 existiert nicht.|Datensatz 7 existiert nicht.");

    // Translations may reorder the placeholders.
    EXPECT_EQ((ExceptionMessage("Copy {1} to {2}.") % "a" % "b").ToString(German()), "Nach b kopieren: a.");
    // Options of the translated text apply in the stream's locale.
    EXPECT_EQ((ExceptionMessage("The term '{1}' contains {2,num=fixed,precision=2}% missing values.") % "x" % 12.5f)
                  .ToString(German()),
              "Der Term \xc2\xbbx\xc2\xab enth\xc3\xa4lt 12,50% fehlende Werte.");
}

TEST(ExceptionMessage, PluralFormsFromCatalogue)
{
    struct Case
    {
        int n;
        const char* de;
        const char* en;
    };
    const Case cases[] = {
        {0, "0 Dateien wurden gefunden.", "0 files were found."},
        {1, "1 Datei wurde gefunden.", "1 file was found."},
        {2, "2 Dateien wurden gefunden.", "2 files were found."},
    };
    for (const Case& c : cases) {
        // c.n is needed twice: the constructor uses it to choose the plural form, and operator %
        // supplies it as the value of {1}. For 0 both languages take the plural, as in "0 files
        // were found."
        const ExceptionMessage m = ExceptionMessage("{1} file was found.", "{1} files were found.", c.n) % c.n;
        EXPECT_EQ(m.ToString(German()), c.de);
        EXPECT_EQ(m.ToString(English()), c.en);
    }
}

TEST(ExceptionMessage, NonAsciiDroppedOnlyWithoutCatalogues)
{
    // The literal is split because a hex escape takes in all hex digits that follow, and the e
    // would be read as part of \x9f.
    const ExceptionMessage m("Gr\xc3\xb6\xc3\x9f"
                             "e {1}");
    // operator % adds to the message it is applied to, so a copy of the const m is used. The
    // classic locale drops the bytes C3 B6 C3 9F, which leaves "Gre".
    EXPECT_EQ((ExceptionMessage(m) % 3).ToString(std::locale::classic()), "Gre 3");
    EXPECT_EQ((ExceptionMessage(m) % 3).ToString(English()), "Gr\xc3\xb6\xc3\x9f"
                                                             "e 3");
}

TEST(ExceptionMessage, ListArgumentRendersEachMessageTranslated)
{
    ExceptionMessageList inner;
    inner.Add(ExceptionMessage("Workset"));
    inner.Add(ExceptionMessage("Dataset {1} does not exist.") % 3);
    // The inner list stays untranslated as an argument until m is rendered, and then follows the
    // locale of m; hence one m yields both languages. Its messages follow each other with no
    // separator.
    const ExceptionMessage m = ExceptionMessage("<{1}>") % inner;
    EXPECT_EQ(m.ToString(German()), "<ArbeitsmengeDatensatz 3 existiert nicht.>");
    EXPECT_EQ(m.ToString(English()), "<WorksetDataset 3 does not exist.>");
}

TEST(ExceptionMessage, CharPointerArgumentsAreCopied)
{
    ExceptionMessage m("{1}|{2}|{3}");
    {
        // The buffer is overwritten and then goes out of scope before m is rendered, so the
        // expected text appears only if operator % copied the characters and did not keep the
        // pointer.
        char buf[16] = "temporary";
        char* p = buf;
        m % p % buf;
        std::strcpy(buf, "overwritten");
    }
    // Unlike a const char*, a null char* is accepted and becomes an argument that renders as
    // nothing, so the text ends with the second bar.
    char* pNull = nullptr;
    m % pNull;
    EXPECT_EQ(En(m), "temporary|temporary|");
    // What follows a null char* is still written.
    ExceptionMessage after("{1}|{2}");
    after % pNull % std::string("rest");
    EXPECT_EQ(En(after), "|rest");

    // A null const char* is refused and leaves the message as it was.
    const char* szNull = nullptr;
    ExceptionMessage m2("{1}");
    EXPECT_THROW(m2 % szNull, std::logic_error);
    EXPECT_TRUE(m2.GetArguments().empty());
    // Braces are needed: with parentheses the statement would declare a new variable named szNull
    // and call the default constructor.
    EXPECT_THROW(ExceptionMessage{szNull}, std::logic_error);
}

TEST(ExceptionMessage, ConstructorPreconditions)
{
    // Each failed check names the condition, the source and the
    // constructor by its signature.
    struct Case
    {
        std::function<void()> make;
        const char* condition;
        const char* constructor;
    };
    constexpr const char* kText = "ExceptionMessage::ExceptionMessage(const char*)";
    constexpr const char* kContext = "ExceptionMessage::ExceptionMessage(const char*, const char*)";
    constexpr const char* kPlural = "ExceptionMessage::ExceptionMessage(const char*, const char*, int)";
    // The rows with two empty strings fix the order of the checks, since the first failure is the
    // one reported: the context goes before the text, and the text before the plural.
    const Case cases[] = {
        {[] { ExceptionMessage m(""); }, "!mstrSingle.empty()", kText},
        {[] { ExceptionMessage m("", "x"); }, "!mstrContext.empty()", kContext},
        {[] { ExceptionMessage m("", ""); }, "!mstrContext.empty()", kContext},
        {[] { ExceptionMessage m("ctx", ""); }, "!mstrSingle.empty()", kContext},
        {[] { ExceptionMessage m("", "", 1); }, "!mstrSingle.empty()", kPlural},
        {[] { ExceptionMessage m("a", "", 1); }, "!mstrPlural.empty()", kPlural},
    };
    for (const Case& c : cases) {
        try {
            c.make();
            ADD_FAILURE() << "no throw for " << c.condition;
        } catch (const PreconditionViolation& e) {
            EXPECT_EQ(e.Condition(), c.condition);
            EXPECT_EQ(e.Source(), "submodules/common-lib/utl/Exception");
            // The compiler writes the signature; some put a space before '*'.
            std::string function = e.Function();
            for (std::size_t at; (at = function.find(" *")) != std::string::npos;)
                function.erase(at, 1);
            EXPECT_EQ(function, c.constructor);
        }
    }
}

TEST(ExceptionMessage, CopyClonesArgumentsAndMoveEmptiesSource)
{
    ExceptionMessage a = ExceptionMessage("ctx", "{1}-{2}") % std::string("x") % 5;
    ExceptionMessage b(a);
    EXPECT_EQ(En(b), "x-5");
    ASSERT_EQ(b.GetArguments().size(), 2u);
    EXPECT_NE(a.GetArguments()[0].holder(), b.GetArguments()[0].holder());

    ExceptionMessage c("other");
    c = a;
    EXPECT_EQ(c.GetContext(), "ctx");
    EXPECT_EQ(En(c), "x-5");

    ExceptionMessage d("old {1}");
    // d has an argument of its own before the move. If the assignment kept it in front, "{1}-{2}"
    // would render as 1-x and not as x-5.
    d % 1;
    d = std::move(a);
    EXPECT_EQ(En(d), "x-5");
    EXPECT_TRUE(a.GetSingle().empty());
    EXPECT_TRUE(a.GetContext().empty());
    EXPECT_TRUE(a.GetArguments().empty());
    EXPECT_EQ(En(a), "");
}

TEST(DvAny, HoldersCompareAndCopy)
{
    const dv3::any a(std::string("abc")), b(std::string("abd")), c(std::string("abc"));
    EXPECT_EQ(a.type(), typeid(std::string));
    EXPECT_TRUE(a.holder()->equals(*c.holder()));
    EXPECT_FALSE(a.holder()->equals(*b.holder()));
    EXPECT_TRUE(a.holder()->before(*b.holder()));
    EXPECT_FALSE(b.holder()->before(*a.holder()));

    const dv3::any f1(1.5f), f2(2.5f);
    EXPECT_TRUE(f1.holder()->before(*f2.holder()));
    // ~0UL is the largest unsigned value. Compared as signed it would be -1 and come before 1, so
    // this pair fixes unsigned comparison.
    const dv3::any u1(1UL), u2(~0UL);
    EXPECT_TRUE(u1.holder()->before(*u2.holder()));

    // Lists and string-vector formatters have no equality or order.
    const dv3::any l1{ExceptionMessageList()}, l2{ExceptionMessageList()};
    EXPECT_FALSE(l1.holder()->equals(*l2.holder()));
    EXPECT_TRUE(l1.holder()->before(*l2.holder()));
    const dv3::any s1{DvStdString::StringVectorFormatter()};
    EXPECT_FALSE(s1.holder()->equals(*s1.holder()));
    // The holder comes before itself, which no strict order allows; such values must not be sorted
    // or used as keys by this comparison.
    EXPECT_TRUE(s1.holder()->before(*s1.holder()));

    dv3::any empty, copy(a);
    std::ostringstream os;
    os << empty << copy;
    EXPECT_EQ(os.str(), "abc");
    copy = empty;
    EXPECT_TRUE(copy.empty());
}

TEST(ExceptionMessageList, AppendAndRender)
{
    ExceptionMessageList a{ExceptionMessage("A"), ExceptionMessage("B")};
    ExceptionMessageList b(ExceptionMessage("C"));
    a << b;
    // Appending a list to itself must add just the three elements it held before the call: ABC
    // becomes ABCABC, six entries.
    a << a;
    EXPECT_EQ(a.size(), 6u);
    EXPECT_EQ(a.ToString(English()), "ABCABC");
    std::ostringstream os;
    os << b;
    EXPECT_EQ(os.str(), "C");
    const UserCommMessage u(ExceptionMessage("Dataset {1} does not exist.") % 2);
    EXPECT_EQ(u.GetMessages().ToString(German()), "Datensatz 2 existiert nicht.");
}

// ---------------------------------------------------------------------------
// Exceptions

TEST(Exception, EmptyException)
{
    const Exception e;
    EXPECT_EQ(e.Why(English()), "");
    EXPECT_EQ(e.RecursiveWhy(English()), "");
    EXPECT_TRUE(GetRecursiveMessageList(e).empty());
    EXPECT_EQ(e.GetInnerException(), nullptr);
}

TEST(Exception, InvariantTextAndWhyInAnotherLocale)
{
    const Exception e(ExceptionMessage("Dataset {1} does not exist.") % 9);
    EXPECT_EQ(e.GetInvariantText(), "Dataset 9 does not exist.");
    EXPECT_EQ(e.Why(German()), "Datensatz 9 existiert nicht.");
    EXPECT_EQ(e.Why(Locales::GetInvariantLocale()), e.GetInvariantText());
}

TEST(Exception, CauseChain)
{
    const Exception c(ExceptionMessage("C"));
    const Exception b(ExceptionMessage("B"), c);
    ExceptionMessageList la{ExceptionMessage("A1"), ExceptionMessage("A2")};
    const Exception a(la, b);

    EXPECT_EQ(a.Why(English()), "A1A2");
    // The two messages of a run together, while a line feed separates an exception from its cause.
    // The flattened list is A1, A2, line feed, B, line feed, C: six entries, with the first line
    // feed at index 2.
    EXPECT_EQ(a.RecursiveWhy(English()), "A1A2\nB\nC");
    const ExceptionMessageList l = GetRecursiveMessageList(a);
    ASSERT_EQ(l.size(), 6u);
    EXPECT_EQ(l[2].GetSingle(), "\n");
    EXPECT_EQ(l.ToString(English()), a.RecursiveWhy(English()));
    EXPECT_EQ(b.RecursiveWhy(English()), "B\nC");
    EXPECT_EQ(c.RecursiveWhy(English()), c.Why(English()));

    // Copies share the cause, which outlives the first copy.
    auto* pFirst = new Exception(a);
    const Exception second(*pFirst);
    EXPECT_EQ(pFirst->GetInnerException(), second.GetInnerException());
    delete pFirst;
    EXPECT_EQ(second.RecursiveWhy(English()), "A1A2\nB\nC");

    Exception assigned;
    assigned = second;
    EXPECT_EQ(assigned.GetInnerException(), second.GetInnerException());
}

TEST(Exception, CausesAreClonesOfTheirOwnClass)
{
    const InvalidArgument inner("InterPolate");
    const Exception outer(ExceptionMessage("outer"), inner);
    EXPECT_NE(dynamic_cast<const InvalidArgument*>(outer.GetInnerException()), nullptr);
    // The address differs from that of inner, so outer does not depend on the lifetime of the
    // object it was given; the cast above shows that the clone was not sliced to Exception.
    EXPECT_NE(outer.GetInnerException(), &inner);
}

TEST(Exception, CloneKeepsClass)
{
    const InvalidArgument ia("InterPolate");
    EXPECT_EQ(ia.Why(English()), "An invalid argument was specified in InterPolate.");
    // Clone is called through the base class and must still yield the derived one. The caller owns
    // the returned pointer, hence the unique_ptr.
    std::unique_ptr<Exception> p1(static_cast<const Exception&>(ia).Clone());
    EXPECT_NE(dynamic_cast<InvalidArgument*>(p1.get()), nullptr);
    EXPECT_EQ(p1->Why(English()), ia.Why(English()));

    const CancelException ce(ExceptionMessage("Cluster analysis aborted."));
    std::unique_ptr<Exception> p2(static_cast<const Exception&>(ce).Clone());
    EXPECT_NE(dynamic_cast<CancelException*>(p2.get()), nullptr);
    EXPECT_EQ(p2->GetInvariantText(), "Cluster analysis aborted.");
    EXPECT_EQ(CancelException().Why(English()), "");
}

TEST(Exception, SharedCauseAcrossThreads)
{
    // The four threads together make 8000 copies of outer. Copies share the cause, so its
    // ownership is taken and released by several threads at once; an unsynchronised count could
    // free it while outer still refers to it.
    const Exception outer(ExceptionMessage("outer"), Exception(ExceptionMessage("inner")));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&outer] {
            for (int i = 0; i < 2000; ++i) {
                Exception copy(outer);
                std::unique_ptr<Exception> clone(copy.Clone());
                (void)clone;
            }
        });
    // outer is captured by reference, so the threads must end before it leaves scope; destroying a
    // std::thread that was not joined would also terminate the program.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(outer.GetInnerException()->GetInvariantText(), "inner");
}
