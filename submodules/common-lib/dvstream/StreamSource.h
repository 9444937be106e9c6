// The common base of the stream sources kept in a compound file.
#pragma once

#include "dvstream/CompoundFile.h"
#include "utl/DvStreamSource.h"

#include <iosfwd>
#include <memory>
#include <mutex>
#include <set>
#include <string>

// Owns the open compound file of a source. Every operation of every source
// runs under one process-wide recursive lock (GetMutex).
class CompundFileBase : public DvStreamSource
{
public:
    static std::recursive_mutex& GetMutex();

    bool IsEncrypted() const;
    // False when the password does not open the enciphered file.
    bool SetPassword(const std::string& strPassword);

    virtual std::string GetCompoundFileName() const;
    // Closes the source in its normal way.
    virtual void CloseFile() = 0;

    std::string GetFilePath() const override;

    CompoundFile& GetCompoundFile() { return mCompoundFile; }
    const CompoundFile& GetCompoundFile() const { return mCompoundFile; }

    // A write that a source opened read-only refused on the calling thread
    // (a stream to write, changes to bring into its file), recorded until
    // ForgetReadOnlyRefusal: the reason why a call that had to store
    // something could not.
    static void NoteReadOnlyRefusal() noexcept;
    static bool WasRefusedAsReadOnly() noexcept;
    static void ForgetReadOnlyRefusal() noexcept;

protected:
    CompoundFile mCompoundFile;
};

using SourceLock = std::lock_guard<std::recursive_mutex>;
