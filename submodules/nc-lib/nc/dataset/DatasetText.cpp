/*
 * Fills numbered placeholders in one left-to-right pass and formats integers through the
 * process-wide locale.
 */
#include "nc/dataset/DatasetText.h"

#include <locale>
#include <sstream>

namespace DatasetText
{
std::string Fill(const std::string& strText, const std::vector<std::string>& values)
{
    std::string out;
    out.reserve(strText.size());
    size_t i = 0;
    while (i < strText.size()) {
        if (strText[i] == '%') {
            size_t j = i + 1;
            while (j < strText.size() && strText[j] >= '0' && strText[j] <= '9')
                ++j;
            // One to three digits must stand between the percent signs; any other run is copied as
            // plain text.
            if (j > i + 1 && j < strText.size() && strText[j] == '%' && j - i <= 4) {
                const size_t n = std::stoul(strText.substr(i + 1, j - i - 1));
                if (n >= 1 && n <= values.size()) {
                    out += values[n - 1];
                    // Scanning resumes behind the placeholder, so a value containing "%2%" is not
                    // expanded in turn.
                    i = j + 1;
                    continue;
                }
            }
        }
        out += strText[i++];
    }
    return out;
}

std::string IntegerText(long long value)
{
    std::ostringstream os;
    os.imbue(std::locale());
    os << value;
    return os.str();
}
} // namespace DatasetText
