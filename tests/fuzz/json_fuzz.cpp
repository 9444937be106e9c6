// libFuzzer entry point for the JSON parser: any byte string must either
// parse or be rejected with json_parse_exception; a parsed value must survive
// a write and a second parse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "utl/json_parser.h"
#include "utl/json_value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The parser reads NUL-terminated text.
    const std::string text(reinterpret_cast<const char*>(data), size);
    json_value value;
    try {
        value = json_parse(text.c_str());
    } catch (const json_parse_exception&) {
        return 0;
    }
    const std::string compact = value.to_string();
    (void)value.to_pretty_string(2);
    // The compact form always parses again (floats may come back rounded).
    try {
        json_value again = json_parse(compact.c_str());
        if (again.to_string() != json_parse(again.to_string()).to_string())
            std::abort();
    } catch (const json_parse_exception&) {
        std::abort();
    }
    return 0;
}
