// Placeholder filling for the translated texts of the dataset core. Values
// that come from data are inserted as plain text; they are never used as a
// format themselves.
#pragma once

#include <string>
#include <vector>

namespace DatasetText
{
// Replaces every "%1%", "%2%", ... of the text by the matching value.
std::string Fill(const std::string& strText, const std::vector<std::string>& values);
// An integer written as the process-wide locale writes integers (with its
// digit grouping).
std::string IntegerText(long long value);
} // namespace DatasetText
