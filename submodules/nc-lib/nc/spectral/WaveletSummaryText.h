// Pieces of the wavelet and OSC filters' summaries: numbers with two
// decimals, the detrend mode's name and translated sentences with their two
// arguments filled in.
#pragma once

#include <string>

namespace WaveletSummaryText
{
// "%.2f" in the classic locale.
std::string Fixed2(double d);
// The translated name of a detrend mode; empty for a stored mode without a
// name (it removes no trend).
std::string DetrendName(int eMode);
// The text with every %1% and %2% replaced and every %% made one %, in one
// pass: the values are shown as they are, never read as a format.
std::string Fill(const std::string& text, const std::string& a, const std::string& b);
} // namespace WaveletSummaryText
