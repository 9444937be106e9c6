// Helpers shared by the source files of the table layer (GetProjectData*):
// the filling of row-name formats and the escaping of data names.
#pragma once

#include <initializer_list>
#include <string>

namespace GetProjectDataDetail
{
// The format with its integer conversions ("%i", "%d") filled in order by
// the numbers and "%%" read as "%"; every other character is copied as it
// stands. A conversion without a number left is copied literally.
std::string FormatInts(const std::string& strFormat, std::initializer_list<int> numbers);
// The text with every "%" doubled, so that it reads literally once a format
// holding it is filled.
std::string EscapePercent(const std::string& strText);
} // namespace GetProjectDataDetail
