#include "dvstream/ShareModeFileStream.h"

#include "utl/Precondition.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

ShFStream::~ShFStream()
{
    if (is_open())
        close();
}

void ShFStream::open(const std::string& strPath, std::ios_base::openmode mode, int nShareMode)
{
    using namespace ShFStreamShareMode;
    DV_PRECONDITION((nShareMode & (ShFStreamShareMode::sh_write | ShFStreamShareMode::sh_read |
                                   ShFStreamShareMode::sh_none)) == nShareMode);

    // A missing file is created only for writing, exclusively: a file that
    // appears meanwhile is left alone and opened below as it is. Opening for
    // reading only never creates anything.
    if (mode & std::ios_base::out) {
        const int fd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
        } else if (errno != EEXIST) {
            setstate(std::ios_base::failbit);
            return;
        }
    }

    DV_PRECONDITION_MSG(nShareMode >= 1 && nShareMode <= 4, "false");

    std::fstream::open(strPath, mode);
    if (!is_open())
        setstate(std::ios_base::failbit);
}

int sopen(const char* szPath, int nFlags, int nShareFlag, int nPermissions)
{
    const int fd = ::open(szPath, nFlags | O_CLOEXEC, nPermissions);
    if (fd < 0 || nShareFlag == 0x40)
        return fd;

    // A lock of this open of the file (flock locks belong to the open file
    // description, not to the process): another open conflicts with it even
    // in this process or in a child forked after the open (which shares this
    // description and so holds the lock too), and closing some other
    // descriptor of the file in this process does not drop it. Unlike a
    // record lock, an exclusive one can be placed on a descriptor opened for
    // reading only.
    const int iOperation = ((nShareFlag == 0x10 || nShareFlag == 0x30) ? LOCK_EX : LOCK_SH) | LOCK_NB;
    if (::flock(fd, iOperation) == -1) {
        // A conflicting lock is told apart from a failed open (EACCES there
        // is a permission): one answer for it.
        const int iError = errno == EWOULDBLOCK ? EAGAIN : errno;
        ::close(fd);
        errno = iError;
        return -1;
    }
    return fd;
}
