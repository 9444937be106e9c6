// The dataset name list of a project: entry n - 1 holds the name of dataset n.
#pragma once

#include <string>
#include <vector>

namespace ProjectDatasetNames
{
// Grows the list with empty entries as needed and sets the entry.
inline void Set(std::vector<std::string>& names, int iNumber, const std::string& strName)
{
    if (iNumber < 1)
        return;
    if (static_cast<int>(names.size()) < iNumber)
        names.resize(static_cast<size_t>(iNumber));
    names[static_cast<size_t>(iNumber - 1)] = strName;
}

// Empties the entry, then drops empty entries from the end while the list
// has more than one entry.
inline void Remove(std::vector<std::string>& names, int iNumber)
{
    if (iNumber >= 1 && iNumber <= static_cast<int>(names.size()))
        names[static_cast<size_t>(iNumber - 1)].clear();
    while (names.size() > 1 && names.back().empty())
        names.pop_back();
}
} // namespace ProjectDatasetNames
