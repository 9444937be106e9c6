// Output file stream that accepts patches: final bytes for places already
// written, applied in one pass when the stream is closed, so the file itself is
// written strictly from front to back.
#pragma once

#include "dvstream/LazyWritePatchSink.h"

#include <cstdint>
#include <fstream>
#include <list>
#include <memory>
#include <ostream>
#include <string>

struct LazyWriteItem
{
    std::uint64_t nPosition = 0;
    std::unique_ptr<char[]> pBytes;
    std::int64_t nLength = 0;
};

class LazyWriteFileBuffer : public std::filebuf, public LazyWritePatchSink
{
public:
    LazyWriteFileBuffer() = default;
    ~LazyWriteFileBuffer() override;

    void AddLazyWriteItem(std::uint64_t nPosition, std::unique_ptr<char[]> pBytes, std::int64_t nLength) override;
    // Writes every patch, in order, at its position of the given stream;
    // whether the stream is still good afterwards (false for null).
    bool DoLazyWrite(std::ostream* pStream) const;

    const std::list<LazyWriteItem>& GetItems() const { return mLazyItems; }

private:
    std::list<LazyWriteItem> mLazyItems;
};

class LazyWriteFileStream : public std::ostream
{
public:
    LazyWriteFileStream();
    ~LazyWriteFileStream() override;

    void open(const char* szName, std::ios_base::openmode eMode = std::ios_base::out);
    void open(const std::string& strName, std::ios_base::openmode eMode = std::ios_base::out);
    bool is_open() const { return mBuffer.is_open(); }
    LazyWriteFileBuffer* rdbuf() const { return const_cast<LazyWriteFileBuffer*>(&mBuffer); }

    // Closes the file and applies the patches. A patch that does not lie
    // within the written file, or that cannot be written, sets failbit.
    // Patches are applied once: closing again changes nothing in the file.
    void close();

private:
    LazyWriteFileBuffer mBuffer;
    std::string mFileName;
    std::ios_base::openmode mOpenMode = std::ios_base::out;
    bool mbPatchesApplied = false;
};
