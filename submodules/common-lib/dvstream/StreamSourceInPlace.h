// Stream sources working in place on a compound file: every stream is one
// entry of the file. The in-memory variant keeps the file in a byte buffer.
#pragma once

#include "dvstream/StreamSource.h"

#include <boost/iostreams/categories.hpp>
#include <boost/iostreams/positioning.hpp>

#include <vector>

class PureCompoundFileStreamSource : public CompundFileBase
{
public:
    PureCompoundFileStreamSource() = default;
    ~PureCompoundFileStreamSource() override;

    // Opens the file read-write, or read-only when bReadOnly; true on success.
    bool Open(const std::string& strPath, bool bReadOnly);
    // A new compound file on the caller's stream.
    bool Open(const std::shared_ptr<std::iostream>& pStream);
    // The compound file the caller's stream holds.
    bool Open(const std::shared_ptr<std::iostream>& pStream, bool bObserveOnly);
    // Closes this source's share of the file; false when writing it back failed.
    bool Close();
    void CloseFile() override { Close(); }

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
    std::string GetStreamFileName() const override;
    bool IsReadOnly() const override { return mbReadOnly; }
    bool Commit() override;

protected:
    bool mbReadOnly = false;
};

// A seekable device over a byte vector: writes overwrite at the position and
// append beyond the end; seeking outside 0..size fails.
class VectorDevice
{
public:
    typedef char char_type;
    typedef boost::iostreams::seekable_device_tag category;

    explicit VectorDevice(std::vector<char>& buffer) : mpBuffer(&buffer) {}
    std::streamsize read(char* p, std::streamsize n);
    std::streamsize write(const char* p, std::streamsize n);
    std::streampos seek(boost::iostreams::stream_offset nOffset, std::ios_base::seekdir eDir);

private:
    std::vector<char>* mpBuffer;
    std::size_t mnPosition = 0;
};

class MemCompoundFileStreamSource : public PureCompoundFileStreamSource
{
public:
    MemCompoundFileStreamSource();
    ~MemCompoundFileStreamSource() override;

    // Starts a new, empty compound file in the buffer.
    void Open();
    // Writes the compound file's bytes to the path, replacing the file there
    // only once every byte is written; false on any failure.
    bool Save(const std::string& strPath);

    std::string GetStreamFileName() const override { return mName; }
    std::string GetCompoundFileName() const override { return mName; }
    std::string GetFilePath() const override { return std::string(); }

    const std::vector<char>& GetBuffer() const { return mBuffer; }

private:
    std::vector<char> mBuffer;
    std::shared_ptr<std::iostream> mpStream;
    std::string mName;
};

// Writes a project file's bytes to a new file next to the path and renames it
// over the path once everything is on disk; the file at the path is
// untouched on failure. A project file that did not exist is readable and
// writable by its owner only, as every project file the library creates.
bool WriteFileAtomically(const std::string& strPath, const char* pBytes, std::size_t nSize);
