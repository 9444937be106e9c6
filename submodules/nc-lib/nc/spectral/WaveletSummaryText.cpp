/*
 * Formats numbers and fills in translated sentences for the filter summaries, keeping no state
 * between calls.
 */
#include "nc/spectral/WaveletSummaryText.h"

#include <cstdio>

#include "nc/mat/wavelet/WaveletTrend.h"

namespace WaveletSummaryText
{
std::string Fixed2(double d)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", d);
    return buf;
}

std::string DetrendName(int eMode)
{
    return Wavelet::DetrendStr(eMode) ? Wavelet::DetrendStrLocal(eMode) : std::string();
}

std::string Fill(const std::string& text, const std::string& a, const std::string& b)
{
    std::string out;
    out.reserve(text.size() + a.size() + b.size());
    for (size_t i = 0; i < text.size();) {
        // A doubled percent is consumed as a pair, so "%%1%" gives the literal "%1%": the scan
        // resumes at the 1, past the sign that could have begun a placeholder.
        if (text.compare(i, 2, "%%") == 0) {
            out += '%';
            i += 2;
        } else if (text.compare(i, 3, "%1%") == 0) {
            out += a;
            i += 3;
        } else if (text.compare(i, 3, "%2%") == 0) {
            out += b;
            i += 3;
        } else {
            out += text[i++];
        }
    }
    return out;
}
} // namespace WaveletSummaryText
