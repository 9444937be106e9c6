// A stream source held in memory: a map from stream names to their bytes. It
// serves projects that live only in memory and the tests of everything that
// reads or writes project streams.
//
// A stream opened for writing replaces the stored bytes only when it is
// destroyed, so a reader never sees half a write. Thread-safe: one mutex
// guards the map.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "dvstream/StreamSource.h"

class MemoryStreamSource : public DvStreamSource
{
public:
    // strFileName is what GetStreamFileName answers (a project takes its
    // name from it); empty for an unnamed source.
    explicit MemoryStreamSource(std::string strFileName = {});
    ~MemoryStreamSource() override;

    void DeleteSource(const std::string& strName) override;
    bool StreamExists(const std::string& strName) const override;
    std::unique_ptr<std::istream> GetIStream(const std::string& strName) override;
    std::unique_ptr<std::iostream> GetIOStream(const std::string& strName) override;
    bool CleanUp() override { return false; }
    std::unique_ptr<DvStreamSource> GetStreamSource(const std::string& strPath) const override;
    std::unique_ptr<std::iostream> GetTempIOStream(const std::string& strName) override;
    std::unique_ptr<std::ostream> GetTempOStream(const std::string& strName) override;
    std::unique_ptr<std::ostream> GetOStream(const std::string& strName) override;
    std::shared_ptr<std::set<std::string>> GetFileNames() const override;
    std::string GetStreamFileName() const override { return mstrFileName; }
    std::string GetFilePath() const override { return mstrFileName; }
    bool IsReadOnly() const override { return mbReadOnly; }

    void SetReadOnly(bool bReadOnly) { mbReadOnly = bReadOnly; }
    // The stored bytes of a stream (empty when absent) and a direct setter,
    // for tests and copies.
    std::string GetBytes(const std::string& strName) const;
    void SetBytes(const std::string& strName, std::string strBytes);
    std::map<std::string, std::string> Snapshot() const;

private:
    class WriteBuffer;
    void Store(const std::string& strName, std::string strBytes);

    std::string mstrFileName;
    bool mbReadOnly = false;
    mutable std::mutex mMutex;
    std::map<std::string, std::string> mStreams;
};
