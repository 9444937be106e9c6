// The storage under a project: a flat namespace of named byte streams. The
// interface lives with the utilities, so that the lowest layer (the audit
// trail) can write to a source; the sources themselves are in dvstream.
#pragma once

#include <iosfwd>
#include <memory>
#include <set>
#include <string>

class DvStreamSource
{
public:
    virtual ~DvStreamSource() = default;

    // Removes the named stream.
    virtual void DeleteSource(const std::string& strName) = 0;
    virtual bool StreamExists(const std::string& strName) const = 0;
    // The stream from its start; empty when it cannot be opened.
    virtual std::unique_ptr<std::istream> GetIStream(const std::string& strName) = 0;
    // An existing stream for reading and updating in place; empty on failure.
    virtual std::unique_ptr<std::iostream> GetIOStream(const std::string& strName) = 0;
    // Discards temporary working storage; true when something was removed.
    virtual bool CleanUp() = 0;
    // A source of the same kind over another file, with this source's read-only setting.
    virtual std::unique_ptr<DvStreamSource> GetStreamSource(const std::string& strPath) const = 0;
    // Streams that are not part of the saved project.
    virtual std::unique_ptr<std::iostream> GetTempIOStream(const std::string& strName) = 0;
    virtual std::unique_ptr<std::ostream> GetTempOStream(const std::string& strName) = 0;
    // A new content for the stream, replacing any earlier one; empty on failure.
    virtual std::unique_ptr<std::ostream> GetOStream(const std::string& strName) = 0;
    // Every stream name, in byte order.
    virtual std::shared_ptr<std::set<std::string>> GetFileNames() const = 0;
    virtual std::string GetStreamFileName() const = 0;
    virtual std::string GetFilePath() const = 0;
    virtual bool IsReadOnly() const = 0;
    // Makes everything written so far part of the stored file, all at once;
    // false when that failed (the stored file then holds its previous
    // content). Sources that store each write directly have nothing to do.
    virtual bool Commit() { return true; }
};
