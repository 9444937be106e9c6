// What the stream directory needs of a lazy-write output buffer: a stream
// buffer that also derives from LazyWritePatchSink accepts final bytes for a
// position already written, and applies them when its file is closed. The
// directory recognises such a buffer by a dynamic_cast of the stream's rdbuf()
// and then never seeks back on the stream.
#pragma once

#include <cstdint>
#include <memory>

class LazyWritePatchSink
{
public:
    virtual ~LazyWritePatchSink() = default;

    // Takes ownership of nLength bytes that are to replace the bytes at
    // nPosition (counted from the start of the file) when the file is closed.
    // Patches are applied in the order they were added.
    virtual void AddLazyWriteItem(std::uint64_t nPosition, std::unique_ptr<char[]> pBytes, std::int64_t nLength) = 0;
};
