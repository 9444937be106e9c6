// Reading the reference cases made by tests/fixtures/json/gen_json_reference.py.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "utl/json_value.h"

namespace json_test
{
inline std::string from_hex(const std::string& hex)
{
    std::string bytes;
    for (std::size_t n = 0; n + 1 < hex.size(); n += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(n, 2), nullptr, 16)));
    return bytes;
}

// Decodes the prefix notation (N, T, F, I<dec>;, D<hexfloat>;, S<hex>;, A<n>;..., O<n>;...).
class prefix_reader
{
public:
    explicit prefix_reader(const std::string& text) : m_text(text) {}

    json_value read()
    {
        const char tag = m_text.at(m_pos++);
        switch (tag) {
        case 'N':
            return json_value();
        case 'T':
            return json_value(true);
        case 'F':
            return json_value(false);
        case 'I':
            return json_value(static_cast<std::int64_t>(std::stoll(field())));
        case 'D':
            return json_value(std::strtod(field().c_str(), nullptr));
        case 'S':
            return json_value(from_hex(field()));
        case 'A': {
            json_value v;
            v.put_array();
            const long n = std::stol(field());
            for (long i = 0; i < n; ++i)
                v.put_child(static_cast<std::size_t>(i)) = read();
            return v;
        }
        case 'O': {
            json_value v;
            v.put_object();
            const long n = std::stol(field());
            for (long i = 0; i < n; ++i) {
                const json_value key = read();
                v.put_child(key.get_string()) = read();
            }
            return v;
        }
        }
        throw std::runtime_error("bad prefix notation");
    }

private:
    std::string field()
    {
        const std::size_t end = m_text.find(';', m_pos);
        std::string f = m_text.substr(m_pos, end - m_pos);
        m_pos = end + 1;
        return f;
    }

    const std::string& m_text;
    std::size_t m_pos = 0;
};

inline json_value from_prefix(const std::string& text)
{
    return prefix_reader(text).read();
}

// The tab-separated lines of a data file under tests/data/json.
inline std::vector<std::vector<std::string>> read_table(const std::string& name)
{
    std::string path = KR_TEST_DATA_DIR;
    path.append("/json/").append(name);
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("missing test data " + name);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t'))
            fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}
} // namespace json_test
