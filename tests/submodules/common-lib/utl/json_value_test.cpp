#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "utl/Precondition.h"
#include "utl/json_parser.h"
#include "utl/json_value.h"

namespace
{
json_value J(const char* text)
{
    return json_parse(text);
}
} // namespace

TEST(JsonValue, ConstLookupsOnNullAndMissingGiveSharedNull)
{
    const json_value v;
    EXPECT_EQ(&v.get_child("x"), &json_value::null);
    EXPECT_EQ(&v.get_child(5), &json_value::null);
    EXPECT_TRUE(v.is_null());
    const json_value a = J("[7]");
    EXPECT_EQ(&a.get_child(1), &json_value::null);
    const json_value o = J(R"({"a":1})");
    EXPECT_EQ(&o.get_child("b"), &json_value::null);
    EXPECT_EQ(o.get_child("a"), json_value(1));
    EXPECT_FALSE(a.has_child("a"));
}

TEST(JsonValue, TypedAccessOfWrongKindGivesEmpties)
{
    const json_value n(3);
    EXPECT_TRUE(n.get_string().empty());
    EXPECT_TRUE(n.get_array().empty());
    EXPECT_TRUE(n.get_object().empty());
    EXPECT_EQ(&n.get_array(), &json_value::empty_array.get_array());
}

TEST(JsonValue, PutChildByIndexGrowsAndConverts)
{
    json_value v;
    json_value& last = v.put_child(3);
    EXPECT_TRUE(last.is_null());
    EXPECT_EQ(v, J("[null,null,null,null]"));

    json_value a = J("[7]");
    EXPECT_EQ(a.put_child(0), json_value(7));
    EXPECT_EQ(a, J("[7]"));
    EXPECT_TRUE(a.put_child(1).is_null());
    EXPECT_EQ(a, J("[7,null]"));
}

TEST(JsonValue, SetLengthEraseChildAndPutObject)
{
    json_value v;
    v.set_length(0);
    EXPECT_TRUE(v.is_array());
    EXPECT_TRUE(v.get_array().empty());
    json_value a = J("[1,2,3]");
    a.set_length(1);
    EXPECT_EQ(a, J("[1]"));

    json_value n;
    EXPECT_FALSE(n.erase_child("a"));
    EXPECT_TRUE(n.is_null());
    json_value o = J(R"({"a":1})");
    EXPECT_TRUE(o.erase_child("a"));
    EXPECT_FALSE(o.erase_child("a"));
    EXPECT_EQ(o, J("{}"));

    json_value p;
    p.put_child("k") = json_value("v");
    EXPECT_EQ(p, J(R"({"k":"v"})"));
}

TEST(JsonValue, BrokenKindPreconditionThrowsAndLeavesValueUnchanged)
{
    json_value s("text");
    EXPECT_THROW(s.put_child(0), PreconditionViolation);
    EXPECT_THROW(s.put_child("k"), PreconditionViolation);
    EXPECT_THROW(s.set_length(2), PreconditionViolation);
    EXPECT_EQ(s, json_value("text"));
    json_value o = J(R"({"a":1})");
    try {
        o.put_child(1);
        FAIL() << "no exception";
    } catch (const PreconditionViolation& e) {
        EXPECT_EQ(e.Condition(), "is_null() || is_array()");
    }
    json_value a = J("[1]");
    try {
        (void)static_cast<const json_value&>(a).get_child("x");
        FAIL() << "no exception";
    } catch (const PreconditionViolation& e) {
        EXPECT_EQ(e.Condition(), "is_null() || is_object()");
    }
    EXPECT_THROW(a.erase_child("x"), PreconditionViolation);
    EXPECT_EQ(o, J(R"({"a":1})"));
    EXPECT_EQ(a, J("[1]"));
}

TEST(JsonValue, CopyIsDeepAndMoveLeavesNull)
{
    json_value a = J(R"({"x":[1,{"y":"z"}]})");
    json_value b = a;
    b.put_child("x").put_child(1).put_child("y") = json_value(2);
    EXPECT_EQ(a, J(R"({"x":[1,{"y":"z"}]})"));
    json_value c = std::move(b);
    EXPECT_TRUE(b.is_null());
    EXPECT_EQ(c, J(R"({"x":[1,{"y":2}]})"));
    const json_value& same = a;
    a = same; // self-assignment keeps the value
    EXPECT_EQ(a, J(R"({"x":[1,{"y":"z"}]})"));
}

TEST(JsonValue, InitializerListKeepsFirstOfRepeatedKey)
{
    const json_value v{{"k", 1}, {"k", 2}};
    EXPECT_EQ(v, J(R"({"k":1})"));
    const json_value nested{{"a", json_value{{"b", true}}}, {"c", "t"}};
    EXPECT_EQ(nested, J(R"({"a":{"b":true},"c":"t"})"));
    const json_value empty(json_value::init_list{});
    EXPECT_TRUE(empty.is_object());
}

TEST(JsonValue, KeysInByteOrder)
{
    json_value v;
    for (const char* k : {"aa", "a", "B", "\xc3\xa9", "b"})
        v.put_child(k) = json_value(1);
    std::string order;
    for (const auto& [key, value] : v.get_object())
        order += key + "|";
    EXPECT_EQ(order, "B|a|aa|b|\xc3\xa9|");
}

TEST(JsonValue, EqualityFollowsKind)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(json_value(1), json_value(1.0));
    EXPECT_LT(json_value(1.0), json_value(1));
    EXPECT_LT(json_value(1e300), json_value(-5));
    EXPECT_EQ(json_value(nan), json_value(nan));
    EXPECT_LT(json_value(nan), json_value(-1e308));
    EXPECT_FALSE(json_value(nan) < json_value(nan));
    EXPECT_EQ(json_value(0.0), json_value(-0.0));
    EXPECT_FALSE(json_value() < json_value());
    EXPECT_NE(json_value(true), json_value(1));
    EXPECT_EQ(json_value(std::string("a\0b", 3)), json_value(std::string("a\0b", 3)));
    EXPECT_NE(json_value(std::string("a\0b", 3)), json_value(std::string("a\0c", 3)));
}

TEST(JsonValue, OrderingTable)
{
    // Each row: a < b, and not b < a.
    const char* rows[][2] = {
        {"null", "\"\""},
        {"\"B\"", "\"a\""},
        {"\"a\"", "\"aa\""},
        {"2.5", "1"},
        {"-3", "2"},
        {"false", "true"},
        {"true", "[]"},
        {"[\"a\"]", "[1]"},
        {"[1]", "[1,0]"},
        {"[1,2]", "[1,3]"},
        {"[]", "{}"},
        {R"({"a":1})", R"({"a":1,"b":0})"},
        {R"({"a":1})", R"({"b":0})"},
        {R"({"a":1})", R"({"a":2})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row[0]) + " < " + row[1]);
        EXPECT_TRUE(J(row[0]) < J(row[1]));
        EXPECT_FALSE(J(row[1]) < J(row[0]));
    }
}

TEST(JsonValue, Merges)
{
    const json_value a = J(R"({"a":{"x":1},"b":2})");
    const json_value b = J(R"({"a":{"y":2}})");
    EXPECT_EQ(json_shallow_merge(a, b), J(R"({"a":{"y":2},"b":2})"));
    EXPECT_EQ(json_deep_merge(a, b), J(R"({"a":{"x":1,"y":2},"b":2})"));
    EXPECT_EQ(a, J(R"({"a":{"x":1},"b":2})")); // arguments taken by value
    EXPECT_EQ(json_deep_merge(J(R"({"a":[1,2]})"), J(R"({"a":[3]})")), J(R"({"a":[3]})"));
    EXPECT_EQ(json_deep_merge(J(R"({"a":1})"), J(R"({"a":null})")), J(R"({"a":null})"));
    EXPECT_EQ(json_deep_merge(J(R"({"a":{"x":1}})"), J(R"({"a":5})")), J(R"({"a":5})"));
    EXPECT_EQ(json_deep_merge(J(R"({"a":{"b":{"c":1,"d":2}}})"), J(R"({"a":{"b":{"d":3,"e":4}}})")),
              J(R"({"a":{"b":{"c":1,"d":3,"e":4}}})"));
    EXPECT_EQ(json_shallow_merge(json_value(), json_value()), J("{}"));
    EXPECT_EQ(json_deep_merge(json_value(), json_value()), J("{}"));
    EXPECT_THROW(json_deep_merge(J("[1]"), J("{}")), PreconditionViolation);
}
