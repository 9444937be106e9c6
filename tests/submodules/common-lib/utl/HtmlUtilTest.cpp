/*
 * Checks HTML escaping, URI percent-coding and the removal of the frame around an HTML body. The
 * escaping, encoding and stripping functions change their argument in place, whereas URIDecode
 * returns a new string and throws on input it cannot decode.
 */
#include <gtest/gtest.h>

#include "utl/HtmlUtil.h"

using namespace HtmlUtilities;

TEST(HtmlUtil, EscapeAndUnescape)
{
    std::string s = "a<b & \"c\" 'd' >";
    EscapeToHtml(s);
    EXPECT_EQ(s, "a&lt;b &amp; &quot;c&quot; &#39;d&#39; &gt;");
    // Escaping is not idempotent: the ampersand written by the first call is escaped again by the
    // second, so a text must be escaped just once.
    std::string twice = "&";
    EscapeToHtml(twice);
    EscapeToHtml(twice);
    EXPECT_EQ(twice, "&amp;amp;");
    Unescape(s);
    EXPECT_EQ(s, "a<b & \"c\" 'd' >");

    struct Case
    {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"&amp;lt;", "<"}, {"&AMP;", "&AMP;"}, {"&#x27;", "&#x27;"}, {"&#39;&quot;", "'\""}, {"", ""},
    };
    for (const Case& c : cases) {
        std::string t = c.in;
        Unescape(t);
        EXPECT_EQ(t, c.out) << c.in;
    }
}

TEST(HtmlUtil, UriEncode)
{
    struct Case
    {
        std::string in;
        std::string out;
    };
    // Hyphen, underscore, dot and tilde are encoded too, while a carriage return and bytes above
    // 7F pass unchanged. A percent sign becomes %25, without which decoding could not restore the
    // input.
    const Case cases[] = {
        {"a b/c", "a%20b%2Fc"},
        {"100%", "100%25"},
        {"a-b_c.d~e", "a%2Db%5Fc%2Ed%7Ee"},
        {"\r\xC3\xA9", "\r\xC3\xA9"},
        {"\n\t\"\\`{|}^", "%0A%09%22%5C%60%7B%7C%7D%5E"},
        {"!#$&'()*+,:;=?@[]<>", "%21%23%24%26%27%28%29%2A%2B%2C%3A%3B%3D%3F%40%5B%5D%3C%3E"},
        {"AZaz09", "AZaz09"},
    };
    for (const Case& c : cases) {
        std::string t = c.in;
        URIEncode(t);
        EXPECT_EQ(t, c.out) << c.in;
        EXPECT_EQ(URIDecode(t), c.in) << c.in;
    }
}

TEST(HtmlUtil, UriDecode)
{
    EXPECT_EQ(URIDecode("a%2fb"), "a/b");
    EXPECT_EQ(URIDecode("a%2Fb"), "a/b");
    EXPECT_EQ(URIDecode("a+b"), "a+b");
    EXPECT_EQ(URIDecode("%C3%A9"), "\xC3\xA9");
    EXPECT_EQ(URIDecode(""), "");
    // "%C3" is a well-formed escape but only the first half of a two-byte UTF-8 character, so it
    // is refused, while "%C3%A9" above decodes.
    for (const char* bad : {"%4", "%ZZ", "abc%", "%C3", "%G1", "%%"})
        EXPECT_THROW(URIDecode(bad), URIDecodeException) << bad;
}

TEST(HtmlUtil, StripBody)
{
    std::string doc = "<html><head><title>t</title></head><body>Hi</body></html>";
    StripHeaderAndBodyTags(doc);
    EXPECT_EQ(doc, "Hi");
    // Tags are matched in upper case as well.
    std::string upper = "<HTML><BODY>Up</BODY></HTML>";
    StripHeaderAndBodyTags(upper);
    EXPECT_EQ(upper, "Up");
    std::string none = "<p>no body</p>";
    StripHeaderAndBodyTags(none);
    EXPECT_EQ(none, "<p>no body</p>");
    std::string attrs = "<body class=\"x\">text</body>";
    StripHeaderAndBodyTags(attrs);
    EXPECT_EQ(attrs, "<body class=\"x\">text");
}
