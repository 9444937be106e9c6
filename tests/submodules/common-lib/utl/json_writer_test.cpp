/*
 * Checks the text that json_value writes, compact and indented, against a table of stored cases,
 * hand-written literals and a trip back through json_parse. The remaining tests write numbers
 * while the thread runs under a locale of its own, once with a decimal comma, to show that the
 * output does not change and that the thread's locale is still in place afterwards. Such a test
 * installs its locale with uselocale, and has to put the previous one back before it frees the
 * handle.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

#include "json_test_util.h"
#include "utl/json_parser.h"
#include "utl/json_value.h"
#include "utl/json_writer.h"

TEST(JsonWriter, MatchesPythonJsonDumps)
{
    // Compact and pretty texts (2 and 0 spaces per level) as Python's
    // json.dumps writes them, floats in "%.16g".
    const auto rows = json_test::read_table("write_cases.txt");
    // A table that came back empty or cut short would let the loop below pass without checking
    // anything.
    ASSERT_GT(rows.size(), 50u);
    for (const auto& row : rows) {
        // Fatal, because row[1] to row[4] are indexed next. The columns are case name, value in
        // prefix form, then the compact, two-space and zero-space texts in hex, which keeps line
        // breaks out of the table.
        ASSERT_EQ(row.size(), 5u);
        SCOPED_TRACE("case " + row[0]);
        const json_value v = json_test::from_prefix(row[1]);
        EXPECT_EQ(v.to_string(), json_test::from_hex(row[2]));
        EXPECT_EQ(v.to_pretty_string(2), json_test::from_hex(row[3]));
        EXPECT_EQ(v.to_pretty_string(0), json_test::from_hex(row[4]));
    }
}

TEST(JsonWriter, ExampleDocument)
{
    // The keys are given as type, triggerLogic, limits but are written in sorted order. The null
    // under "limits" becomes an array once children are put into it by index.
    json_value v{{"type", "DModX"},
                 {"triggerLogic", json_value{{"missing", true}, {"numObservations", 3}}},
                 {"limits", json_value()}};
    auto& limits = v.put_child("limits");
    limits.put_child(0) = json_value(-1);
    limits.put_child(1) = json_value(2.5);
    limits.put_child(2).put_array();
    limits.put_child(3).put_object();
    EXPECT_EQ(v.to_string(),
              R"({"limits":[-1,2.5,[],{}],"triggerLogic":{"missing":true,"numObservations":3},"type":"DModX"})");
    // Empty containers stay on one line as [] and {} even in the indented form.
    EXPECT_EQ(v.to_pretty_string(2), "{\n"
                                     "  \"limits\": [\n"
                                     "    -1,\n"
                                     "    2.5,\n"
                                     "    [],\n"
                                     "    {}\n"
                                     "  ],\n"
                                     "  \"triggerLogic\": {\n"
                                     "    \"missing\": true,\n"
                                     "    \"numObservations\": 3\n"
                                     "  },\n"
                                     "  \"type\": \"DModX\"\n"
                                     "}");
    std::ostringstream os;
    os << v;
    EXPECT_EQ(os.str(), v.to_string());
}

TEST(JsonWriter, Scalars)
{
    const double inf = std::numeric_limits<double>::infinity();
    // NaN of either sign becomes null, and both infinities give the same quoted text, so the sign
    // is lost. 1e-310 lies below the smallest normal double and is written as 0. 0.1 + 0.2 is
    // 0.30000000000000004, which sixteen digits round to 0.3. The strings carry explicit lengths
    // because a plain literal would end at its first zero byte.
    const struct
    {
        json_value value;
        const char* text;
    } rows[] = {
        {json_value(), "null"},
        {json_value(std::numeric_limits<double>::quiet_NaN()), "null"},
        {json_value(-std::numeric_limits<double>::quiet_NaN()), "null"},
        {json_value(inf), "\"inf\""},
        {json_value(-inf), "\"inf\""},
        {json_value(-0.0), "0"},
        {json_value(1e-310), "0"},
        {json_value(3.0), "3"},
        {json_value(0.1 + 0.2), "0.3"},
        {json_value(1.0 / 3.0), "0.3333333333333333"},
        {json_value(1e16), "1e+16"},
        {json_value(-2.5e-7), "-2.5e-07"},
        {json_value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {json_value(std::string("\x01\x7f\xc3\xa9/", 5)), "\"\\u0001\\u007f\xc3\xa9/\""},
        {json_value(std::string("\0", 1)), "\"\\u0000\""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.value.to_string(), row.text);
        // A scalar has no children to indent, so the indent width must make no difference.
        EXPECT_EQ(row.value.to_pretty_string(4), row.text);
    }
    json_value key;
    key.put_child("q\"k") = json_value(1);
    EXPECT_EQ(key.to_string(), R"({"q\"k":1})");
}

TEST(JsonWriter, CompactFormParsesBack)
{
    const json_value v = json_parse(R"({"a":[1,-2,0.5,"x\ny",true,null,{}],"b":{"c":[[]]}})");
    EXPECT_EQ(json_parse(v.to_string()), v);
    EXPECT_EQ(json_parse(v.to_pretty_string(3)), v);
    EXPECT_EQ(json_parse(json_value(3.0).to_string()), json_value(3)); // integral floats come back as integers
}

TEST(JsonWriter, ThreadLocaleIsRestoredAfterWriting)
{
    // newlocale hands over a handle that this test must free. The check that follows runs before
    // the handle is installed, so a failure leaves the thread as it was.
    const locale_t own = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    ASSERT_NE(own, static_cast<locale_t>(nullptr));
    const locale_t before = uselocale(own);
    EXPECT_EQ(json_value(2.5).to_string(), "2.5");
    EXPECT_EQ(json_value(-7).to_string(), "-7");
    // With a null argument uselocale only reports the current locale and changes nothing.
    EXPECT_EQ(uselocale(static_cast<locale_t>(nullptr)), own);
    // The previous locale goes back first, since freeing a locale that a thread still uses is
    // undefined.
    uselocale(before);
    freelocale(own);
}

#if defined(__SANITIZE_ADDRESS__)
#define KR_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KR_LSAN 1
#endif
#endif
#ifdef KR_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace
{
// A C locale object with a decimal comma: an installed German or French
// locale, else one compiled with localedef into a temporary folder.
locale_t CommaLocale()
{
    // The caller owns the returned handle and frees it with freelocale. Null means that no name
    // was installed and that compiling one failed too.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if (locale_t loc = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr)))
            return loc;
    char pattern[] = "/tmp/kr_json_locale_XXXXXX";
    // mkdtemp replaces the X characters in place, which is why the pattern is a writable array and
    // not a pointer to a literal.
    if (!mkdtemp(pattern))
        return nullptr;
    const std::string dir = pattern;
    const std::string command = "localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
    locale_t loc = nullptr;
    if (std::system(command.c_str()) == 0) {
        // LOCPATH is consulted while the locale is loaded only.
        const char* old = std::getenv("LOCPATH");
        // Copied before setenv runs, because changing the variable may invalidate the pointer that
        // getenv returned.
        const std::string saved = old ? old : "";
        setenv("LOCPATH", dir.c_str(), 1);
#ifdef KR_LSAN
        __lsan_disable(); // the C library keeps a small block of the LOCPATH search for good
#endif
        loc = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
#ifdef KR_LSAN
        __lsan_enable();
#endif
        // A variable that was unset is removed again and not left behind as an empty string.
        if (old)
            setenv("LOCPATH", saved.c_str(), 1);
        else
            unsetenv("LOCPATH");
    }
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing, so cleaning up cannot
    // fail the test.
    std::filesystem::remove_all(dir, ec);
    return loc;
}
} // namespace

TEST(JsonWriter, DecimalCommaLocaleOfTheThreadIsIgnoredAndRestored)
{
    const locale_t comma = CommaLocale();
    if (!comma)
        GTEST_SKIP() << "no locale with a decimal comma available";
    const locale_t before = uselocale(comma);
    char probe[16];
    // Proves that the comma locale is really in force: without this, the checks below could pass
    // under a locale that writes a point anyway.
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    EXPECT_STREQ(probe, "2,5");
    EXPECT_EQ(json_value(2.5).to_string(), "2.5");
    EXPECT_EQ(json_value(-1.25e-7).to_pretty_string(2), "-1.25e-07");
    EXPECT_EQ(uselocale(static_cast<locale_t>(nullptr)), comma);
    uselocale(before);
    freelocale(comma);
}

#undef KR_LSAN
