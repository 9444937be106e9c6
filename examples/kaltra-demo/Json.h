// A small JSON value for the program's report: null, numbers, texts,
// arrays and objects that keep their members in the order they were set.
// Written for people: one member per line, a list of plain values (a row of
// numbers, a list of names) on one line.
#pragma once

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace demo
{
class Json
{
public:
    Json() = default; // null
    // A number that is not finite is written as null.
    Json(double v);
    Json(int v);
    Json(const char* text);
    Json(std::string text);

    static Json Array();
    static Json Object();

    // Object members: setting a key again replaces its value.
    Json& Set(const std::string& key, Json value);
    // Array elements.
    Json& Push(Json value);

    void Write(std::ostream& os) const;

private:
    enum class Kind
    {
        Null,
        Number,
        Integer,
        Text,
        Array,
        Object
    };
    bool IsPlain() const { return kind_ != Kind::Array && kind_ != Kind::Object; }
    bool IsFlat() const;
    void Write(std::ostream& os, const std::string& indent) const;

    Kind kind_ = Kind::Null;
    double number_ = 0;
    long long integer_ = 0;
    std::string text_;
    std::vector<Json> elements_;
    std::vector<std::pair<std::string, Json>> members_;
};

// A text in double quotes with the escapes JSON requires.
void WriteJsonString(std::ostream& os, const std::string& text);
} // namespace demo
