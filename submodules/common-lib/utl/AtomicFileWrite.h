// Replacing a file's content so that a failure leaves the previous file intact.
#pragma once

#include <cstddef>
#include <string>

namespace DvAtomicFile
{
// The permission bits of a file that did not exist before the write.
enum class NewFile
{
    Default,   // those of any file the process creates: 0666 less its umask
    OwnerOnly, // readable and writable by its owner only (0600)
};

// Writes contents to path. A regular file (or a new one) is replaced whole:
// the bytes go to a new file in the same folder, are flushed to the disk and
// then renamed over the old file, whose permission bits they keep (a new file
// gets those that newFile names). A symbolic link is followed and its target
// replaced. Anything else at the path (a device, a pipe) is written in place.
// True only when every byte was written; a failure leaves no temporary file
// behind.
bool WriteFile(const std::string& path, const std::string& contents, NewFile newFile = NewFile::Default);
bool WriteFile(const std::string& path, const char* pBytes, std::size_t nSize, NewFile newFile = NewFile::Default);
} // namespace DvAtomicFile
