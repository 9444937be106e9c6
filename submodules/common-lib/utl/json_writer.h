// Compact and pretty JSON text writers for json_value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

class json_value;

// Scalar writers shared by both forms. Numbers are always written in the "C"
// locale, whatever locale the process or the calling thread has set.
void json_write_integer(std::ostream& os, long value);
void json_write_float(std::ostream& os, double value);
void json_write_quoted_string(std::ostream& os, const std::string& text);

// The scalar half shared by both writers; a completed value sets state 0.
class json_scalar_writer
{
public:
    void write_null() { value_done("null"); }
    void write_bool(bool b) { value_done(b ? "true" : "false"); }
    void write_integer(std::int64_t i);
    void write_float(double f);
    void write_string(const std::string& s);

protected:
    json_scalar_writer(std::ostream& os, int state) : m_os(os), m_state(state) {}
    void value_done(const char* text);

    std::ostream& m_os;
    int m_state;
};

// Compact form: no white space anywhere. State 1: a container was just
// opened; 0: a value was completed.
class json_writer : public json_scalar_writer
{
public:
    explicit json_writer(std::ostream& os) : json_scalar_writer(os, 1) {}

    void begin_array(bool empty);
    void begin_element(bool first);
    void end_array(bool empty);
    void begin_object(bool empty);
    void begin_member(const std::string& key, bool first);
    void end_object(bool empty);
};

// Indented form for people: one element or member per line, the indent unit
// repeated once per open container. State 2: initial and after "{", 1: after
// "[", 0: after a value.
class json_pretty_printer : public json_scalar_writer
{
public:
    json_pretty_printer(std::ostream& os, std::size_t indent) : json_scalar_writer(os, 2), m_indent(indent, ' ') {}

    void begin_array(bool empty);
    void begin_element(bool first);
    void end_array(bool empty);
    void begin_object(bool empty);
    void begin_member(const std::string& key, bool first);
    void end_object(bool empty);

private:
    void new_line();

    std::int32_t m_depth = 0;
    std::string m_indent;
};
