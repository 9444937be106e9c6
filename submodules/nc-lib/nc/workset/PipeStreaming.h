// Stream helpers shared by the pipe classes.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <vector>

#include "dvstream/GenericStreamFuncs.h"
#include "utl/Precondition.h"

namespace PipeStreaming
{
// A u32 count, then per element a presence byte (0 for an empty element)
// followed by the object.
template <class T>
bool WriteOwnedList(const std::vector<std::unique_ptr<T>>& list, std::ostream& os)
{
    WriteToStream(static_cast<std::uint32_t>(list.size()), os);
    for (const auto& p : list)
        WriteToStream(p, os);
    return GenericStreamFuncs::StreamGood(os);
}

// Appends the elements of a list written by WriteOwnedList. The count is
// checked against the bytes left before anything grows; false at the first
// element that cannot be read.
template <class T>
bool ReadOwnedList(std::vector<std::unique_ptr<T>>& rList, std::istream& is)
{
    std::uint32_t n = 0;
    if (!GenericStreamFuncs::detail::ReadCount(n, is, 1))
        return false;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::unique_ptr<T> p;
        if (!ReadFromStream(p, is, false))
            return false;
        rList.push_back(std::move(p));
    }
    return true;
}

// The stored version of a class whose version 1 exists only in projects
// that are converted before their pipes are read: meeting it is an internal
// error; any version but the current one is refused (false).
inline bool IsCurrentVersion(std::uint16_t nStored, std::uint16_t nCurrent)
{
    DV_PRECONDITION_MSG(nStored != 1, "The dkp should have been converted");
    return nStored == nCurrent;
}
} // namespace PipeStreaming
