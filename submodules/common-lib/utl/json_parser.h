// JSON text reader: a recursive-descent parser over NUL-terminated text that
// builds a json_value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>

#include "utl/Precondition.h"
#include "utl/json_value.h"

// The failure of json_parse; what() is the reason, no position is given.
class json_parse_exception : public std::runtime_error
{
public:
    explicit json_parse_exception(const char* message) : std::runtime_error(message) {}
};

// Containers nested deeper than this are rejected ("maximum nesting depth
// exceeded") before they can exhaust the stack.
inline constexpr int json_max_depth = 512;

// Parses a whole document: optional white space, one value, optional white
// space and the terminating NUL. Throws json_parse_exception.
json_value json_parse(const char* text);
inline json_value json_parse(const std::string& text)
{
    return json_parse(text.c_str());
}

// Builds the value while the parser reads it.
class json_builder
{
public:
    explicit json_builder(json_value& result) { m_stack.push_back(&result); }

    void set_null() { top() = json_value(); }
    void set_bool(bool b) { top() = json_value(b); }
    void set_integer(std::int64_t i) { top() = json_value(i); }
    void set_float(double f) { top() = json_value(f); }
    void set_string(std::string&& s) { top() = json_value(std::move(s)); }
    void set_array() { top() = json_value::empty_array; }
    void set_object() { top() = json_value::empty_object; }

    void open_child()
    {
        json_value& container = top();
        json_value& child =
            container.is_object() ? container.put_child(m_key) : container.put_child(container.get_array().size());
        m_stack.push_back(&child);
    }
    void close_child() { m_stack.pop_back(); }

    // Key reading: the string parser writes into m_key_value.
    void begin_key() { m_stack.push_back(&m_key_value); }
    void end_key()
    {
        m_key = m_key_value.get_string();
        m_stack.pop_back();
    }

    // Nesting of containers.
    void enter_container()
    {
        if (++m_depth > json_max_depth)
            throw json_parse_exception("maximum nesting depth exceeded");
    }
    void leave_container() { --m_depth; }

private:
    json_value& top() { return *m_stack.back(); }

    std::deque<json_value*> m_stack;
    json_value m_key_value;
    std::string m_key;
    int m_depth = 0;
};

struct json_parser
{
    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    template <typename TIterator>
    static void skip_space(TIterator& iter)
    {
        while (is_space(*iter))
            ++iter;
    }

    template <typename TIterator, typename TVisitor>
    static void parse_value(TIterator& iter, TVisitor& visitor)
    {
        switch (*iter) {
        case '"':
            parse_string(iter, visitor);
            break;
        case '[':
            parse_array(iter, visitor);
            break;
        case '{':
            parse_object(iter, visitor);
            break;
        case 'n':
            expect_literal(iter, "null");
            visitor.set_null();
            break;
        case 't':
            expect_literal(iter, "true");
            visitor.set_bool(true);
            break;
        case 'f':
            expect_literal(iter, "false");
            visitor.set_bool(false);
            break;
        default:
            parse_number(iter, visitor);
            break;
        }
    }

    template <typename TIterator, typename TVisitor>
    static void parse_array(TIterator& iter, TVisitor& visitor)
    {
        DV_PRECONDITION(*iter == '[');
        ++iter;
        visitor.enter_container();
        visitor.set_array();
        skip_space(iter);
        if (*iter == ']') {
            ++iter;
            visitor.leave_container();
            return;
        }
        for (;;) {
            parse_child(iter, visitor);
            if (*iter == ',') {
                ++iter;
                skip_space(iter);
                continue;
            }
            if (*iter == ']') {
                ++iter;
                break;
            }
            throw json_parse_exception("expected value-separator or end-array");
        }
        visitor.leave_container();
    }

    template <typename TIterator, typename TVisitor>
    static void parse_object(TIterator& iter, TVisitor& visitor)
    {
        DV_PRECONDITION(*iter == '{');
        ++iter;
        visitor.enter_container();
        visitor.set_object();
        skip_space(iter);
        if (*iter == '}') {
            ++iter;
            visitor.leave_container();
            return;
        }
        if (*iter != '"')
            throw json_parse_exception("expected string");
        for (;;) {
            visitor.begin_key();
            parse_string(iter, visitor);
            visitor.end_key();
            skip_space(iter);
            if (*iter != ':')
                throw json_parse_exception("expected name-separator");
            ++iter;
            skip_space(iter);
            parse_child(iter, visitor);
            if (*iter == ',') {
                ++iter;
                skip_space(iter);
                if (*iter != '"')
                    throw json_parse_exception("expected string");
                continue;
            }
            if (*iter == '}') {
                ++iter;
                break;
            }
            throw json_parse_exception("expected value-separator or end-object");
        }
        visitor.leave_container();
    }

    template <typename TIterator, typename TVisitor>
    static void parse_string(TIterator& iter, TVisitor& visitor)
    {
        DV_PRECONDITION(*iter == '"');
        ++iter;
        std::string text;
        for (;;) {
            const auto c = static_cast<unsigned char>(*iter);
            if (c == 0)
                throw json_parse_exception("expected char or quotation-mark");
            if (c < 0x20 || c == 0x7F)
                throw json_parse_exception("expected char");
            ++iter;
            if (c == '"')
                break;
            if (c != '\\') {
                text.push_back(static_cast<char>(c));
                continue;
            }
            const char escape = *iter;
            switch (escape) {
            case '"':
            case '/':
            case '\\':
                text.push_back(escape);
                break;
            case 'b':
                text.push_back('\b');
                break;
            case 'f':
                text.push_back('\f');
                break;
            case 'n':
                text.push_back('\n');
                break;
            case 'r':
                text.push_back('\r');
                break;
            case 't':
                text.push_back('\t');
                break;
            case 'u':
                ++iter;
                parse_unicode_escape(iter, text);
                continue;
            default:
                throw json_parse_exception("expected escape");
            }
            ++iter;
        }
        visitor.set_string(std::move(text));
    }

    template <typename TIterator, typename TVisitor>
    static void parse_number(TIterator& iter, TVisitor& visitor)
    {
        const TIterator start = iter;
        if (*iter == '-')
            ++iter;
        if (!is_digit(*iter))
            throw json_parse_exception("expected integer");
        if (*iter == '0')
            ++iter;
        else
            while (is_digit(*iter))
                ++iter;
        if (*iter == '.') {
            ++iter;
            if (!is_digit(*iter))
                throw json_parse_exception("expected fraction");
            while (is_digit(*iter))
                ++iter;
        }
        if (*iter == 'e' || *iter == 'E') {
            ++iter;
            if (*iter == '+' || *iter == '-')
                ++iter;
            if (!is_digit(*iter))
                throw json_parse_exception("expected exponent");
            while (is_digit(*iter))
                ++iter;
        }
        const std::string number(start, iter);
        std::int64_t integer;
        double value;
        if (convert_number(number, integer, value))
            visitor.set_integer(integer);
        else
            visitor.set_float(value);
    }

    // Converts a number that matched the grammar. Answers true with the integer
    // when its digit-by-digit reading in extended precision is integral and
    // fits a signed 64-bit integer (1e2, 1.0; not 1.5e1, whose fraction reads
    // as 0.5 plus a trace of 0.1's rounding); otherwise false with the double
    // nearest the text.
    static bool convert_number(const std::string& number, std::int64_t& integer, double& value);

private:
    // One element or member value, and the white space after it.
    template <typename TIterator, typename TVisitor>
    static void parse_child(TIterator& iter, TVisitor& visitor)
    {
        visitor.open_child();
        parse_value(iter, visitor);
        visitor.close_child();
        skip_space(iter);
    }

    template <typename TIterator>
    static void expect_literal(TIterator& iter, const char* literal)
    {
        for (const char* p = literal; *p; ++p, ++iter)
            if (*iter != *p)
                throw json_parse_exception("expected value");
    }

    template <typename TIterator>
    static unsigned read_4hexdig(TIterator& iter)
    {
        unsigned unit = 0;
        for (int n = 0; n < 4; ++n, ++iter) {
            const char c = *iter;
            unsigned digit;
            if (c >= '0' && c <= '9')
                digit = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<unsigned>(c - 'A' + 10);
            else
                throw json_parse_exception("expected 4hexdig");
            unit = unit * 16 + digit;
        }
        return unit;
    }

    template <typename TIterator>
    static void parse_unicode_escape(TIterator& iter, std::string& text)
    {
        unsigned unit = read_4hexdig(iter);
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            throw json_parse_exception("unexpected trailing surrogate.");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (*iter != '\\')
                throw json_parse_exception("expected trailing surrogate");
            ++iter;
            if (*iter != 'u')
                throw json_parse_exception("expected trailing surrogate");
            ++iter;
            const unsigned low = read_4hexdig(iter);
            if (low < 0xDC00 || low > 0xDFFF)
                throw json_parse_exception("expected trailing surrogate");
            unit = 0x10000 + (((unit - 0xD800) << 10) | (low - 0xDC00));
        }
        append_utf8(text, unit);
    }

    static void append_utf8(std::string& text, unsigned code_point);
};
