/*
 * Replaces a file's content by filling a temporary file beside it, flushing that and renaming it
 * over the target, so a failure before the rename leaves the old content in place. Existing
 * targets that are not regular files are written directly instead.
 */
#include "utl/AtomicFileWrite.h"

#include "utl/FileOps.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool WriteInPlace(const std::string& path, const char* pBytes, std::size_t nSize)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = DvFileOps::WriteAll(fd, pBytes, nSize);
    // close comes first in the test so that it also runs after a failed write.
    return ::close(fd) == 0 && written;
}
} // namespace

namespace DvAtomicFile
{
bool WriteFile(const std::string& path, const std::string& contents)
{
    return WriteFile(path, contents.data(), contents.size());
}

bool WriteFile(const std::string& path, const char* pBytes, std::size_t nSize)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target(path);
    // Renaming onto a link would replace the link itself, so the file it points to becomes the
    // target.
    if (fs::is_symlink(target, ec)) {
        const fs::path resolved = fs::weakly_canonical(target, ec);
        if (ec)
            return false;
        target = resolved;
    }
    struct stat st;
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return WriteInPlace(target.string(), pBytes, nSize);

    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // The same folder keeps the rename within one directory; "a/b.txt" gives "a/.b.txt.XXXXXX",
    // whose X's mkostemp fills in.
    std::string pattern = (folder / ('.' + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // An existing file's permission bits carry over, and the data is flushed before the rename
    // exposes it under the target name.
    bool ok = (!exists || ::fchmod(fd, st.st_mode & 07777) == 0) && DvFileOps::WriteAll(fd, pBytes, nSize) &&
              DvFileOps::Fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && DvFileOps::Rename(name.data(), target.c_str()) == 0;
    if (!ok) {
        DvFileOps::Unlink(name.data());
        return false;
    }
    // The rename is durable once the folder is flushed; the new content is in
    // place either way, so a failure here does not undo the write.
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        DvFileOps::Fsync(dfd);
        ::close(dfd);
    }
    return true;
}
} // namespace DvAtomicFile
