// Pieces of the wavelet and OSC filters' summaries: numbers with two
// decimals and translated sentences with their two arguments filled in.
#pragma once

#include <string>

namespace WaveletSummaryText
{
// "%.2f" in the classic locale.
std::string Fixed2(double d);
// The text with its first %1% and %2% replaced and every %% made one %.
std::string Fill(std::string text, const std::string& a, const std::string& b);
} // namespace WaveletSummaryText
