#include <gtest/gtest.h>

#include <tinyxml2.h>

#include "utl/XmlBuilder.h"

TEST(XmlBuilder, EmptyBuilderGivesEmptyText)
{
    XmlBuilder b(true);
    EXPECT_EQ(b.str(), "");
    EXPECT_EQ(b.wstr(), L"");
}

TEST(XmlBuilder, CompactDocumentWithAttributesTextAndCdata)
{
    XmlBuilder b(true);
    {
        XmlBuilder::Element root(b, "root");
        root.attr("a", "1 & <2>").attr("b", std::string("x\"y"));
        {
            XmlBuilder::Element child(b, "child");
            child.text("a < b & c");
        }
        {
            XmlBuilder::Element empty(b, "empty");
        }
        {
            XmlBuilder::Element raw(b, "raw");
            raw.cdata("a < b & c");
        }
        EXPECT_EQ(b.str().find("</root>"), std::string::npos); // still open
    }
    const std::string text = b.str();
    EXPECT_EQ(text, "<root a=\"1 &amp; &lt;2&gt;\" b=\"x&quot;y\"><child>a &lt; b &amp; c</child><empty/>"
                    "<raw><![CDATA[a < b & c]]></raw></root>");
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // The text is well-formed XML that reads back to the same values.
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(text.c_str()), tinyxml2::XML_SUCCESS);
    EXPECT_STREQ(doc.RootElement()->Attribute("a"), "1 & <2>");
    EXPECT_STREQ(doc.RootElement()->FirstChildElement("raw")->GetText(), "a < b & c");
}

TEST(XmlBuilder, IndentedFormBreaksLines)
{
    XmlBuilder b(false);
    {
        XmlBuilder::Element root(b, "root");
        XmlBuilder::Element child(b, "child");
    }
    EXPECT_EQ(b.str(), "<root>\n    <child/>\n</root>\n");
}

TEST(XmlBuilder, WideTextDropsMalformedUtf8)
{
    XmlBuilder b(true);
    {
        XmlBuilder::Element e(b, "e");
        e.text("\xc3\xa9|\xe9"
               "A|\xf0\x9f\x98\x80");
    }
    EXPECT_EQ(b.str(), "<e>\xc3\xa9|\xe9"
                       "A|\xf0\x9f\x98\x80</e>");
    EXPECT_EQ(b.wstr(), std::wstring(L"<e>\u00e9||\U0001F600</e>"));
}

// A null name, value or text is written as an empty one, never handed on as
// a null pointer.
TEST(XmlBuilder, NullTextsAreWrittenAsEmptyOnes)
{
    const char* const none = nullptr;
    XmlBuilder b(true);
    {
        XmlBuilder::Element root(b, "root");
        root.attr("a", none);
        {
            XmlBuilder::Element child(b, "child");
            child.text(none);
        }
        {
            XmlBuilder::Element raw(b, "raw");
            raw.cdata(none);
        }
    }
    EXPECT_EQ(b.str(), "<root a=\"\"><child></child><raw><![CDATA[]]></raw></root>");
    XmlBuilder nullName(true), emptyName(true);
    {
        XmlBuilder::Element e(nullName, none);
        e.attr(none, "v");
    }
    {
        XmlBuilder::Element e(emptyName, "");
        e.attr("", "v");
    }
    EXPECT_EQ(nullName.str(), emptyName.str());
}
