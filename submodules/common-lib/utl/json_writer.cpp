/*
 * Turns a json_value tree into compact or indented JSON text. json_value::accept() walks the tree
 * and calls the writer's methods in document order. The first and empty flags it passes decide
 * commas and line breaks, so the writers need no stack of open containers. Both forms share the
 * free functions for numbers and quoted strings, and differ only in how they lay out containers.
 */
#include "utl/json_writer.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <sstream>

#include "utl/json_detail.h"
#include "utl/json_value.h"

namespace json_detail
{
namespace
{
struct cached_locale
{
    locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    ~cached_locale()
    {
        if (loc)
            freelocale(loc);
    }
};
} // namespace

locale_t c_locale()
{
    // Never destroyed: calls made while the process exits use it.
    static const cached_locale& cached = *new cached_locale(); // thread-safe one-time initialisation
    // newlocale() gives a null handle on failure; the global locale's handle then stands in, so
    // callers never receive a null one.
    return cached.loc ? cached.loc : LC_GLOBAL_LOCALE;
}
} // namespace json_detail

void json_write_integer(std::ostream& os, long value)
{
    char buffer[100];
    int n;
    {
        // The inner block ends this object's life before the stream is written to. Formatting with
        // snprintf also keeps the stream's own digit grouping, flags and width out of the number.
        json_detail::scoped_c_locale c_locale;
        n = std::snprintf(buffer, sizeof buffer, "%ld", value);
    }
    os.write(buffer, n);
}

void json_write_float(std::ostream& os, double value)
{
    const double magnitude = std::fabs(value);
    if (std::isnan(value)) {
        os.write("null", 4);
        return;
    }
    // JSON has no literal for infinity, so either sign becomes this quoted string.
    if (magnitude > std::numeric_limits<double>::max()) {
        os.write("\"inf\"", 5);
        return;
    }
    // Zero, minus zero and subnormals, all below about 2.2e-308 in magnitude, are written as a
    // plain 0.
    if (magnitude < std::numeric_limits<double>::min()) {
        os.put('0');
        return;
    }
    char buffer[100];
    int n;
    {
        json_detail::scoped_c_locale c_locale;
        // Sixteen digits write 0.1 as 0.1, where seventeen would give 0.10000000000000001. A whole
        // value loses its point: 2.0 becomes 2.
        n = std::snprintf(buffer, sizeof buffer, "%.16g", value);
    }
    os.write(buffer, n);
}

void json_write_quoted_string(std::ostream& os, const std::string& text)
{
    static const char hex[] = "0123456789abcdef";
    os.put('"');
    // Marks the first byte not yet written. Bytes that need no escape gather into a run and go out
    // in one write.
    const char* run = text.data();
    const char* const end = text.data() + text.size();
    for (const char* p = run; p != end; ++p) {
        // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and fall under the
        // control-character test; they pass through unchanged.
        const auto byte = static_cast<unsigned char>(*p);
        const char* escape = nullptr;
        char unicode[7];
        switch (byte) {
        case 0x08:
            escape = "\\b";
            break;
        case 0x09:
            escape = "\\t";
            break;
        case 0x0A:
            escape = "\\n";
            break;
        case 0x0C:
            escape = "\\f";
            break;
        case 0x0D:
            escape = "\\r";
            break;
        case 0x22:
            escape = "\\\"";
            break;
        case 0x5C:
            escape = "\\\\";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                unicode[0] = '\\';
                unicode[1] = 'u';
                unicode[2] = '0';
                unicode[3] = '0';
                unicode[4] = hex[byte >> 4];
                unicode[5] = hex[byte & 0x0F];
                unicode[6] = '\0';
                escape = unicode;
            }
            break;
        }
        if (escape) {
            // For ab"c this writes ab, then the escaped quote, and restarts the run at c.
            os.write(run, p - run);
            os << escape;
            run = p + 1;
        }
    }
    // The tail after the last escape, or the whole text if nothing was escaped.
    os.write(run, end - run);
    os.put('"');
}

// Scalars of both forms.

void json_scalar_writer::value_done(const char* text)
{
    m_os << text;
    m_state = 0;
}

void json_scalar_writer::write_integer(std::int64_t i)
{
    json_write_integer(m_os, static_cast<long>(i));
    m_state = 0;
}

void json_scalar_writer::write_float(double f)
{
    json_write_float(m_os, f);
    m_state = 0;
}

void json_scalar_writer::write_string(const std::string& s)
{
    json_write_quoted_string(m_os, s);
    m_state = 0;
}

// Compact form.

void json_writer::begin_array(bool)
{
    m_os.put('[');
    m_state = 1;
}

void json_writer::begin_element(bool first)
{
    if (!first)
        m_os.put(',');
}

void json_writer::end_array(bool)
{
    m_os.put(']');
    m_state = 0;
}

void json_writer::begin_object(bool)
{
    m_os.put('{');
    m_state = 1;
}

void json_writer::begin_member(const std::string& key, bool first)
{
    if (!first)
        m_os.put(',');
    json_write_quoted_string(m_os, key);
    m_os.put(':');
}

void json_writer::end_object(bool)
{
    m_os.put('}');
    m_state = 0;
}

// Pretty form.

void json_pretty_printer::new_line()
{
    m_os.put('\n');
    for (std::int32_t n = 0; n < m_depth; ++n)
        m_os << m_indent;
}

void json_pretty_printer::begin_array(bool empty)
{
    m_os.put('[');
    m_state = 1;
    // An empty array stays [] on one line. end_array() must get the same flag, or the depth no
    // longer balances.
    if (!empty)
        ++m_depth;
}

void json_pretty_printer::begin_element(bool first)
{
    if (!first)
        m_os.put(',');
    new_line();
}

void json_pretty_printer::end_array(bool empty)
{
    if (!empty) {
        // The depth drops before the line break, so the bracket lines up with the line that opened
        // the array.
        --m_depth;
        new_line();
    }
    m_os.put(']');
    m_state = 0;
}

void json_pretty_printer::begin_object(bool empty)
{
    m_os.put('{');
    m_state = 2;
    if (!empty)
        ++m_depth;
}

// The value follows on the key's line; a nested container therefore opens right after the colon
// and space.
void json_pretty_printer::begin_member(const std::string& key, bool first)
{
    if (!first)
        m_os.put(',');
    new_line();
    json_write_quoted_string(m_os, key);
    m_os.write(": ", 2);
}

void json_pretty_printer::end_object(bool empty)
{
    if (!empty) {
        --m_depth;
        new_line();
    }
    m_os.put('}');
    m_state = 0;
}

// json_value's text operations.

std::ostream& operator<<(std::ostream& os, const json_value& value)
{
    json_writer writer(os);
    value.accept(writer);
    return os;
}

std::string json_value::to_string() const
{
    std::ostringstream os;
    os << *this;
    return os.str();
}

// Adds no line break after the value. An indent of 0 still puts each element or member on its own
// line.
std::ostream& json_value::pretty_print(std::ostream& os, std::size_t indent) const
{
    json_pretty_printer printer(os, indent);
    accept(printer);
    return os;
}

std::string json_value::to_pretty_string(std::size_t indent) const
{
    std::ostringstream os;
    pretty_print(os, indent);
    return os.str();
}
