#include "nc/spectral/WaveletSummaryText.h"

#include <cstdio>

namespace WaveletSummaryText
{
std::string Fixed2(double d)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", d);
    return buf;
}

std::string Fill(std::string text, const std::string& a, const std::string& b)
{
    auto put = [&text](const std::string& tag, const std::string& value) {
        const size_t at = text.find(tag);
        if (at != std::string::npos)
            text.replace(at, tag.size(), value);
    };
    put("%1%", a);
    put("%2%", b);
    for (size_t at = text.find("%%"); at != std::string::npos; at = text.find("%%", at + 1))
        text.erase(at, 1);
    return text;
}
} // namespace WaveletSummaryText
