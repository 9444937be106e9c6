/*
 * Checks the process-wide locale set-up, the search for message catalogues, the gettext wrappers
 * and the LanguageString table. InitLibraries changes the global locale, so the tests that call it
 * first create a LocaleRestore, whose destructor puts the saved state back for the tests that
 * follow. The other locale tests pass their locale explicitly and do not depend on the global one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>
#include <boost/locale/message.hpp>

#include "utl/DateTimeFormatter.h"
#include "utl/LanguageString.h"
#include "utl/Locales.h"

namespace
{
// Restores the C and global standard-library locales and LANG when a test
// that calls InitLibraries ends.
class LocaleRestore
{
public:
    LocaleRestore() : mGlobal(std::locale())
    {
        // With a null name setlocale only queries. The text it returns may be overwritten by a
        // later call, so it is copied into a string.
        const char* c = std::setlocale(LC_ALL, nullptr);
        mC = c ? c : "C";
        const char* lang = std::getenv("LANG");
        // An unset LANG is kept apart from an empty one, so that the destructor removes the
        // variable and does not set it to an empty text.
        mHadLang = lang != nullptr;
        mLang = lang ? lang : "";
    }
    ~LocaleRestore()
    {
        if (mHadLang)
            setenv("LANG", mLang.c_str(), 1);
        else
            unsetenv("LANG");
        std::setlocale(LC_ALL, mC.c_str());
        std::locale::global(mGlobal);
    }

private:
    std::locale mGlobal;
    std::string mC;
    std::string mLang;
    bool mHadLang = false;
};

} // namespace

TEST(Locales, InvariantLocaleIsOneObjectWithBoostFacets)
{
    const std::locale& a = Locales::GetInvariantLocale();
    EXPECT_EQ(&a, &Locales::GetInvariantLocale());
    EXPECT_TRUE(std::has_facet<boost::locale::message_format<char>>(a));
}

TEST(Locales, InitLibrariesInstallsUtf8GlobalLocale)
{
    LocaleRestore restore;
    Locales::InitLibraries("", "en_US.utf8");
    const std::locale global;
    EXPECT_TRUE(std::has_facet<boost::locale::message_format<char>>(global));
    EXPECT_EQ(std::use_facet<std::numpunct<char>>(global).grouping(), "");
    // A stream takes the global locale at its construction, so it must be created after
    // InitLibraries.
    std::ostringstream os;
    os << 1234567.5;
    EXPECT_EQ(os.str().find(','), std::string::npos) << os.str();
    EXPECT_EQ(Locales::GetDecimalSeparator(), Locales::DecSeparator::Point);

    // Date-time code under the generated global locale: asctime names and
    // month names compared by its ICU collator.
    const DvTimeUtl::DateTimeFormatter f(DvTimeUtl::ExactFormat, "dd MMM yyyy");
    const boost::posix_time::ptime t(boost::gregorian::date(2024, 1, 5), boost::posix_time::hours(8) +
                                                                             boost::posix_time::minutes(9) +
                                                                             boost::posix_time::seconds(10));
    EXPECT_EQ(f.FormatAscTime(t), "Fri Jan 05 08:09:10 2024");
    // Month names match regardless of case: JAN is read although formatting writes Jan. The
    // pattern has no time fields, so the result is midnight of that date.
    EXPECT_EQ(f.ParseExact(L"05 JAN 2024", "dd MMM yyyy"), boost::posix_time::ptime(t.date()));
}

// An environment that names a locale the machine does not have: the error
// of std::locale("") reaches the caller of InitLibraries, which leaves the
// global locale and the environment as they were.
TEST(Locales, BadLangInEnvironmentReachesTheCaller)
{
    LocaleRestore restore;
    setenv("LANG", "xx_NOT.a-locale", 1);
    // LC_ALL and LC_NUMERIC take precedence over LANG and could hide the bad name set above.
    unsetenv("LC_ALL");
    unsetenv("LC_NUMERIC");
    std::string strExpected;
    try {
        std::locale user("");
    } catch (const std::runtime_error& e) {
        strExpected = e.what();
    }
    // The message text depends on the standard library, so it is captured here and not written
    // out. If it is empty the locale exists, and the checks below would prove nothing.
    ASSERT_FALSE(strExpected.empty()) << "the machine has the locale xx_NOT.a-locale";
    EXPECT_THROW(Locales::Detail::GetUserDecimalPoint(), std::runtime_error);
    const std::locale before;
    // One requested name is usual and the other does not exist, yet both must give the error
    // caused by the environment, so a bad name passed in must not mask it.
    for (const char* szName : {"en_US.utf8", "no_SUCH.locale"}) {
        try {
            Locales::InitLibraries("", szName);
            ADD_FAILURE() << szName << ": no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), strExpected) << szName;
        }
        EXPECT_TRUE(std::locale() == before) << szName;
        EXPECT_EQ(std::getenv("LC_ALL"), nullptr) << szName;
        EXPECT_STREQ(std::getenv("LANG"), "xx_NOT.a-locale") << szName;
    }
}

TEST(Locales, MessageDomainsPutMessagesFirst)
{
    namespace fs = boost::filesystem;
    const fs::path root = fs::temp_directory_path() / fs::unique_path("kr-msg-%%%%-%%%%");
    // The folder carries no encoding: a search for "en_US.utf8" has to find the catalogues under
    // en_US.
    const fs::path folder = root / "en_US" / "LC_MESSAGES";
    fs::create_directories(folder);
    for (const char* name : {"other.mo", "messages.mo", "Other.MO", "notes.txt"})
        std::ofstream(folder / name).put('x');
    std::vector<std::string> d = Locales::Detail::CollectMessageDomains(root.string(), "en_US.utf8");
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0], "messages");
    // Directory order is unspecified, so the entries after "messages" are sorted before they are
    // compared; capital O sorts before small o. The extension matches in either case, and
    // notes.txt is left out.
    std::sort(d.begin() + 1, d.end());
    EXPECT_EQ(d[1], "Other");
    EXPECT_EQ(d[2], "other");
    EXPECT_TRUE(Locales::Detail::CollectMessageDomains("", "en_US.utf8").empty());
    EXPECT_TRUE(Locales::Detail::CollectMessageDomains(root.string(), "de_DE.utf8").empty());
    fs::remove_all(root);
}

TEST(Locales, GettextWithAndWithoutCatalogueFacet)
{
    const std::locale& inv = Locales::GetInvariantLocale();
    EXPECT_EQ(dv3::gettext<char>("", inv), "");
    EXPECT_EQ(dv3::gettext<char>(nullptr, inv), "");
    EXPECT_EQ(dv3::gettext<char>("Caf\xC3\xA9", inv), "Caf\xC3\xA9");
    EXPECT_EQ(dv3::pgettext<char>("ctx", "Model", inv), "Model");
    // The classic locale has no message facet: only 7-bit bytes survive.
    EXPECT_EQ(dv3::gettext<char>("Caf\xC3\xA9!", std::locale::classic()), "Caf!");
    // 7F is dropped as well as the bytes above it. The literal is split because the hex escape
    // would otherwise take in the letters a and b.
    EXPECT_EQ(dv3::pgettext<char>("ctx",
                                  "\x7F"
                                  "ab\xC3\xA9",
                                  std::locale::classic()),
              "ab");
}

TEST(LanguageString, TableSetsAndReplacesTexts)
{
    static const RegisterStrings::StringTable first[] = {{1, "one"}, {2, "two"}, {0, nullptr}};
    static const RegisterStrings::StringTable second[] = {{2, "zwei"}, {0, nullptr}, {3, "drei"}};
    LanguageString::SetAllStrings(first);
    EXPECT_STREQ(LanguageString::Get(2), "two");
    EXPECT_STREQ(LanguageString::Get(1), "one");
    // An id without a text gives an empty string and not null, so callers can use the result
    // directly.
    ASSERT_NE(LanguageString::Get(3), nullptr);
    EXPECT_STREQ(LanguageString::Get(3), "");
    // The second table replaces the text of id 2, and reading stops at its entry with id 0 and a
    // null text, so "drei" is not taken over.
    LanguageString::SetAllStrings(second);
    EXPECT_STREQ(LanguageString::Get(2), "zwei");
    EXPECT_STREQ(LanguageString::Get(3), ""); // after the terminating entry
}
