#include "utl/HtmlUtil.h"

#include <cstring>

#include "utl/DvStdString.h"

namespace HtmlUtilities
{
namespace
{
// The characters URIEncode escapes.
const char kUriEncoded[] = "%!#$&'()*+,/:;=?@[]\n\t \"-.<>\\^_`{|}~";

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

struct Entity
{
    const char* character;
    const char* entity;
};
const Entity kEntities[] = {
    {"&", "&amp;"}, {"\"", "&quot;"}, {"'", "&#39;"}, {">", "&gt;"}, {"<", "&lt;"},
};
} // namespace

void EscapeToHtml(std::string& text)
{
    for (const Entity& e : kEntities)
        DvStdString::Replace(text, e.character, e.entity);
}

void Unescape(std::string& text)
{
    for (const Entity& e : kEntities)
        DvStdString::Replace(text, e.entity, e.character);
}

void URIEncode(std::string& text)
{
    // One pass gives what replacing each listed character in list order
    // gives: % comes first and the hexadecimal digits written are never listed.
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c != '\0' && std::strchr(kUriEncoded, c) != nullptr) {
            const auto u = static_cast<unsigned char>(c);
            out += '%';
            out += digits[u >> 4];
            out += digits[u & 0xF];
        } else {
            out += c;
        }
    }
    text.swap(out);
}

std::string URIDecode(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            throw URIDecodeException();
        const int hi = HexValue(text[i + 1]);
        const int lo = HexValue(text[i + 2]);
        if (hi < 0 || lo < 0)
            throw URIDecodeException();
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    if (!DvStdString::IsValidUTF8(out))
        throw URIDecodeException();
    return out;
}

void StripHeaderAndBodyTags(std::string& html)
{
    size_t end = html.find("</body>");
    if (end == std::string::npos)
        end = html.find("</BODY>");
    if (end != std::string::npos)
        html.erase(end);
    size_t start = html.find("<body>");
    if (start == std::string::npos)
        start = html.find("<BODY>");
    if (start != std::string::npos)
        html.erase(0, start + 6);
}
} // namespace HtmlUtilities
