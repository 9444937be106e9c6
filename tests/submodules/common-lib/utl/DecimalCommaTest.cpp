// The comma decimal separator paths, under a German locale compiled for the
// test with localedef into a temporary folder (skipped where localedef or the
// German locale source is missing).
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <sstream>

#include <boost/filesystem.hpp>

#include "utl/DVVALID.h"
#include "utl/DateTimeFormatter.h"
#include "utl/DvString.h"
#include "utl/Locales.h"

namespace
{
// Puts environment variables back as they were when the object goes out of scope. It keeps the
// name pointers themselves, so the names must outlive the object, as string literals do.
class EnvSaver
{
public:
    explicit EnvSaver(std::initializer_list<const char*> names)
    {
        for (const char* n : names) {
            const char* v = std::getenv(n);
            // The flag had is kept beside the text because a variable set to an empty value and
            // one not set at all would otherwise both read as "", and they are restored
            // differently.
            mSaved.push_back({n, v != nullptr, v ? v : ""});
        }
    }
    ~EnvSaver()
    {
        for (const auto& s : mSaved) {
            if (s.had)
                setenv(s.name, s.value.c_str(), 1);
            else
                unsetenv(s.name);
        }
    }

private:
    struct Saved
    {
        const char* name;
        bool had;
        std::string value;
    };
    std::vector<Saved> mSaved;
};

// localedef is slow, so the folder and the outcome of the build are static and made once for the
// suite, while the saved locales and environment belong to each test.
class DecimalComma : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        namespace fs = boost::filesystem;
        sFolder = (fs::temp_directory_path() / fs::unique_path("kr-locale-%%%%-%%%%")).string();
        fs::create_directories(sFolder);
        const std::string cmd = "localedef -i de_DE -f UTF-8 '" + sFolder + "/de_DE.utf8' >/dev/null 2>&1";
        sAvailable = std::system(cmd.c_str()) == 0 && fs::exists(fs::path(sFolder) / "de_DE.utf8");
    }
    static void TearDownTestSuite()
    {
        // With the error code the removal reports a failure there instead of throwing out of the
        // teardown.
        boost::system::error_code ec;
        boost::filesystem::remove_all(sFolder, ec);
    }

    void SetUp() override
    {
        if (!sAvailable)
            GTEST_SKIP() << "localedef could not build de_DE.utf8";
        // The environment locale of the date-time code is taken once per
        // process: take it before the environment changes here.
        (void)DvTimeUtl::DateTimeFormatter::GetDateTimeLocale();
        const char* c = std::setlocale(LC_ALL, nullptr);
        // A later setlocale call may overwrite the text behind the returned pointer, so the name
        // is copied at once.
        mC = c ? c : "C";
        mGlobal = std::locale();
        mEnv =
            std::make_unique<EnvSaver>(std::initializer_list<const char*>{"LOCPATH", "LANG", "LC_ALL", "LC_NUMERIC"});
        setenv("LOCPATH", sFolder.c_str(), 1);
        setenv("LANG", "de_DE.utf8", 1);
        // LC_ALL and LC_NUMERIC outrank LANG; left set, either could hide the German locale.
        unsetenv("LC_ALL");
        unsetenv("LC_NUMERIC");
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp. mC would then be empty, and setlocale with ""
        // would switch to the environment's locale.
        if (!sAvailable)
            return;
        mEnv.reset();
        std::setlocale(LC_ALL, mC.c_str());
        std::locale::global(mGlobal);
    }

    static std::string sFolder;
    static bool sAvailable;
    std::string mC;
    std::locale mGlobal;
    std::unique_ptr<EnvSaver> mEnv;
};

std::string DecimalComma::sFolder;
bool DecimalComma::sAvailable = false;
} // namespace

TEST_F(DecimalComma, UserSeparatorGoesToTheGlobalLocaleOnly)
{
    EXPECT_EQ(Locales::Detail::GetUserDecimalPoint(), ',');
    Locales::InitLibraries("", "en_US.utf8");
    // A stream takes the global locale when it is constructed, so both streams must be made after
    // InitLibraries.
    std::ostringstream os;
    os << 1.5 << ' ' << 1234.5;
    EXPECT_EQ(os.str(), "1,5 1234,5"); // no digit grouping
    std::wostringstream wos;
    wos << 2.5;
    EXPECT_EQ(wos.str(), L"2,5");
    // The C library keeps formatting with a point.
    EXPECT_EQ(Locales::GetDecimalSeparator(), Locales::DecSeparator::Point);
}

TEST_F(DecimalComma, CLocaleWithComma)
{
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.utf8"), nullptr);
    EXPECT_EQ(Locales::GetDecimalSeparator(), Locales::DecSeparator::Comma);

    char* end = nullptr;
    // Under a comma locale both separators are read: "3.14" is consumed to its end, and "3,14"
    // gives the same number.
    EXPECT_DOUBLE_EQ(DvString::dvstrtod("3.14", &end), 3.14);
    EXPECT_STREQ(end, "");
    EXPECT_DOUBLE_EQ(DvString::dvstrtod("3,14", nullptr), 3.14);
    DvString::EParseResult r = DvString::ParseOK;
    // Point and comma together are no grouped number here: the result is -99.0 and r tells the
    // failure.
    EXPECT_EQ(DvString::ToDouble("1.000,5", r), -99.0);
    EXPECT_EQ(r, DvString::ParseError);
    EXPECT_EQ(DvString::ToDouble(L" 2.5 ", r), 2.5);

    FloatValidator v;
    // IsValidInput takes only the locale's comma in these checks, while IsValid still takes the
    // point.
    EXPECT_TRUE(v.IsValidInput("1,5", true));
    EXPECT_FALSE(v.IsValidInput("1.5", true));
    EXPECT_TRUE(v.IsValid("1.5"));
}
