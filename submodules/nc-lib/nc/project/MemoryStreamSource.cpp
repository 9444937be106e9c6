/*
 * Keeps named byte strings in one locked map and serves them through standard streams that work on
 * private copies. Readers get a copy of the stored bytes; writers get a WriteBuffer, whose
 * destructor passes its contents to Store, the one place that puts bytes in the map. The lock is
 * held just for the map access, not while a stream is open, so of two writers on one name the last
 * destroyed decides what is stored.
 */
#include "nc/project/MemoryStreamSource.h"

#include <sstream>

// A string stream that hands its bytes to the source when it is destroyed,
// unless it failed: a failed write leaves the earlier bytes.
class MemoryStreamSource::WriteBuffer : public std::stringstream
{
public:
    // pSource is kept as a plain pointer, so the source must outlive the stream. Writing starts at
    // the front of strInitial: over "abcdef", writing "XY" stores "XYcdef".
    WriteBuffer(MemoryStreamSource* pSource, std::string strName, std::string strInitial)
        : std::stringstream(std::move(strInitial), std::ios::in | std::ios::out | std::ios::binary),
          mpSource(pSource),
          mstrName(std::move(strName))
    {}
    ~WriteBuffer() override
    {
        // fail() also reports a failed read, so a stream that was read past its end needs clear()
        // before its writes count.
        if (mpSource && !fail())
            mpSource->Store(mstrName, str());
    }

private:
    MemoryStreamSource* mpSource;
    std::string mstrName;
};

MemoryStreamSource::MemoryStreamSource(std::string strFileName) : mstrFileName(std::move(strFileName)) {}

MemoryStreamSource::~MemoryStreamSource() = default;

void MemoryStreamSource::DeleteSource(const std::string& strName)
{
    std::lock_guard lock(mMutex);
    mStreams.erase(strName);
}

bool MemoryStreamSource::StreamExists(const std::string& strName) const
{
    std::lock_guard lock(mMutex);
    return mStreams.count(strName) != 0;
}

std::unique_ptr<std::istream> MemoryStreamSource::GetIStream(const std::string& strName)
{
    std::lock_guard lock(mMutex);
    const auto it = mStreams.find(strName);
    if (it == mStreams.end())
        return nullptr;
    return std::make_unique<std::istringstream>(it->second, std::ios::in | std::ios::binary);
}

std::unique_ptr<std::iostream> MemoryStreamSource::GetIOStream(const std::string& strName)
{
    if (mbReadOnly)
        return nullptr;
    std::string strInitial;
    {
        std::lock_guard lock(mMutex);
        const auto it = mStreams.find(strName);
        if (it == mStreams.end())
            return nullptr;
        strInitial = it->second;
    }
    return std::make_unique<WriteBuffer>(this, strName, std::move(strInitial));
}

std::unique_ptr<DvStreamSource> MemoryStreamSource::GetStreamSource(const std::string& strPath) const
{
    auto pSource = std::make_unique<MemoryStreamSource>(strPath);
    // The new source starts with an empty map; besides the path, just the read-only flag is handed
    // on.
    pSource->mbReadOnly = mbReadOnly;
    return pSource;
}

std::unique_ptr<std::iostream> MemoryStreamSource::GetTempIOStream(const std::string&)
{
    return std::make_unique<std::stringstream>(std::ios::in | std::ios::out | std::ios::binary);
}

std::unique_ptr<std::ostream> MemoryStreamSource::GetTempOStream(const std::string&)
{
    return std::make_unique<std::ostringstream>(std::ios::out | std::ios::binary);
}

std::unique_ptr<std::ostream> MemoryStreamSource::GetOStream(const std::string& strName)
{
    if (mbReadOnly)
        return nullptr;
    // The buffer starts empty, so a stream destroyed without a write stores zero bytes under the
    // name, which then exists.
    return std::make_unique<WriteBuffer>(this, strName, std::string());
}

std::shared_ptr<std::set<std::string>> MemoryStreamSource::GetFileNames() const
{
    auto pNames = std::make_shared<std::set<std::string>>();
    std::lock_guard lock(mMutex);
    for (const auto& [name, bytes] : mStreams)
        pNames->insert(name);
    return pNames;
}

std::string MemoryStreamSource::GetBytes(const std::string& strName) const
{
    std::lock_guard lock(mMutex);
    const auto it = mStreams.find(strName);
    // An absent name and a stored empty stream look alike here; StreamExists tells them apart.
    return it == mStreams.end() ? std::string() : it->second;
}

void MemoryStreamSource::SetBytes(const std::string& strName, std::string strBytes)
{
    Store(strName, std::move(strBytes));
}

std::map<std::string, std::string> MemoryStreamSource::Snapshot() const
{
    std::lock_guard lock(mMutex);
    return mStreams;
}

void MemoryStreamSource::Store(const std::string& strName, std::string strBytes)
{
    std::lock_guard lock(mMutex);
    mStreams[strName] = std::move(strBytes);
}
