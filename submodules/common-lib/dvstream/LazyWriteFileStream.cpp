#include "dvstream/LazyWriteFileStream.h"

#include <filesystem>

LazyWriteFileBuffer::~LazyWriteFileBuffer()
{
    mLazyItems.clear();
    close();
}

void LazyWriteFileBuffer::AddLazyWriteItem(std::uint64_t nPosition, std::unique_ptr<char[]> pBytes,
                                           std::int64_t nLength)
{
    mLazyItems.push_back(LazyWriteItem{nPosition, std::move(pBytes), nLength});
}

bool LazyWriteFileBuffer::DoLazyWrite(std::ostream* pStream) const
{
    if (!pStream)
        return false;
    for (const auto& item : mLazyItems) {
        pStream->seekp(static_cast<std::streamoff>(item.nPosition), std::ios_base::beg);
        pStream->write(item.pBytes.get(), static_cast<std::streamsize>(item.nLength));
    }
    return pStream->good();
}

LazyWriteFileStream::LazyWriteFileStream() : std::ostream(nullptr)
{
    std::ostream::rdbuf(&mBuffer);
}

LazyWriteFileStream::~LazyWriteFileStream()
{
    try {
        close();
    } catch (...) {
    }
}

void LazyWriteFileStream::open(const char* szName, std::ios_base::openmode eMode)
{
    mFileName = szName ? szName : "";
    mOpenMode = eMode;
    mbPatchesApplied = false;
    if (!szName || !mBuffer.open(szName, eMode | std::ios_base::out))
        setstate(std::ios_base::failbit);
    else
        clear();
}

void LazyWriteFileStream::open(const std::string& strName, std::ios_base::openmode eMode)
{
    open(strName.c_str(), eMode);
}

void LazyWriteFileStream::close()
{
    if (!mBuffer.close())
        setstate(std::ios_base::failbit);
    const auto& items = mBuffer.GetItems();
    if (items.empty() || mbPatchesApplied)
        return;
    mbPatchesApplied = true;

    // Patching never lengthens the file: every patch must lie within it.
    std::error_code ec;
    const std::uint64_t size = std::filesystem::file_size(mFileName, ec);
    bool ok = !ec;
    for (const auto& item : items)
        ok = ok && item.nLength >= 0 && item.nPosition <= size &&
             static_cast<std::uint64_t>(item.nLength) <= size - item.nPosition;
    if (!ok) {
        setstate(std::ios_base::failbit);
        return;
    }
    std::fstream file(mFileName, std::ios_base::in | std::ios_base::out | std::ios_base::binary);
    if (!file.is_open() || !mBuffer.DoLazyWrite(&file)) {
        setstate(std::ios_base::failbit);
        return;
    }
    file.close();
    if (file.fail())
        setstate(std::ios_base::failbit);
}
