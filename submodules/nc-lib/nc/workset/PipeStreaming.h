// Stream helpers shared by the pipe classes.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <vector>

#include "dvstream/GenericStreamFuncs.h"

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
} // namespace PipeStreaming
