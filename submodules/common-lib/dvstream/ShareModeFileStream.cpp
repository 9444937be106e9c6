#include "dvstream/ShareModeFileStream.h"

#include "utl/Precondition.h"

#include <cerrno>
#include <fcntl.h>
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

    // An open-file-description lock: it belongs to this open of the file,
    // not to the process. Another open conflicts with it even in this
    // process or in a child forked after the open (which shares this
    // description and so holds the lock too), and closing some other
    // descriptor of the file in this process does not drop it. l_pid must
    // be 0 for this kind of lock.
    struct flock lock = {};
    lock.l_type = (nShareFlag == 0x10 || nShareFlag == 0x30) ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    lock.l_pid = 0;
    if (::fcntl(fd, F_OFD_SETLK, &lock) == -1) {
        // A conflicting lock is told apart from a failed open (EACCES there
        // is a permission): one answer for it, whichever of the two the
        // system gives.
        const int iError = errno == EACCES ? EAGAIN : errno;
        ::close(fd);
        errno = iError;
        return -1;
    }
    return fd;
}
