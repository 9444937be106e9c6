// Sets the process's umask for the life of the object and gives the old one
// back at its end, so that a test of the permission bits of new files does
// not depend on the umask it was started with.
#pragma once

#include <string>

#include <sys/stat.h>
#include <sys/types.h>

namespace kr_test
{
class ScopedUmask
{
public:
    explicit ScopedUmask(mode_t mask) : mOld(::umask(mask)) {}
    ~ScopedUmask() { ::umask(mOld); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t mOld;
};

// The permission bits of the file at path (with set-id and sticky bits), or
// a value no file has (~0) when it cannot be examined.
inline mode_t PermissionBits(const std::string& path)
{
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : static_cast<mode_t>(~0U);
}
} // namespace kr_test
