#include "utl/DIVFILE.h"
#include "utl/FileOps.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/path.hpp>

#include "utl/DvStdString.h"

namespace
{
constexpr std::size_t kMaxPath = 4096;
constexpr std::size_t kCopyChunk = 32768;

// Closes a descriptor at the end of a scope.
class Fd
{
public:
    explicit Fd(int fd = -1) : mFd(fd) {}
    ~Fd()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return mFd; }
    // Closes now; false when the close reports an error (a write the
    // system kept back and could not store).
    bool Close()
    {
        const int fd = mFd;
        mFd = -1;
        return fd < 0 || DvFileOps::Close(fd) == 0;
    }

private:
    int mFd;
};

// Reads up to n bytes, retrying after interruptions and short reads until the
// end of the file; -1 on error.
ssize_t ReadChunk(int fd, char* p, std::size_t n)
{
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, p + got, n - got);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (r == 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

bool IsWritableFolder(const char* szPath)
{
    return szPath && *szPath && DvFileExist(szPath) == 1 && ::access(szPath, W_OK | X_OK) == 0;
}

// The folder for a temporary file, in the order of the C library's tempnam:
// $TMPDIR when it names a writable folder, else the given folder when it is
// one, else P_tmpdir, else /tmp; empty when none of them is a folder.
std::string TempFolder(const char* szFolder)
{
    if (const char* env = ::secure_getenv("TMPDIR"); IsWritableFolder(env))
        return env;
    if (szFolder && *szFolder && DvFileExist(szFolder) == 1)
        return szFolder;
    if (DvFileExist(P_tmpdir) == 1)
        return P_tmpdir;
    if (DvFileExist("/tmp") == 1)
        return "/tmp";
    return std::string();
}
} // namespace

bool DvCreateFolder(const std::string& strPath)
{
    std::string strBuilt;
    std::size_t pos = 0;
    while (pos < strPath.size()) {
        std::size_t end = strPath.find('/', pos);
        if (end == std::string::npos)
            end = strPath.size();
        const std::size_t compLen = end - pos;
        if (compLen > kMaxPath || strBuilt.size() + compLen > kMaxPath)
            return false;
        strBuilt.append(strPath, pos, compLen);
        // Something already there counts only when it is a folder.
        if (compLen > 0 && ::mkdir(strBuilt.c_str(), 0777) != 0 && (errno != EEXIST || DvFileExist(strBuilt) != 1))
            return false;
        if (end < strPath.size())
            strBuilt += '/';
        pos = end + 1;
    }
    return true;
}

int DvFileExist(const std::string& strPath)
{
    struct stat st;
    if (::stat(strPath.c_str(), &st) != 0)
        return 0;
    return S_ISDIR(st.st_mode) ? 1 : 2;
}

std::string DvPathAppend(std::string strFirst, std::string strSecond)
{
    if (!strFirst.empty() && strFirst.back() != '/' && (strSecond.empty() || strSecond.front() != '/'))
        strFirst += '/';
    return strFirst + strSecond;
}

std::string DvGetDirectory(std::string strPath)
{
    std::vector<char> buf(strPath.begin(), strPath.end());
    buf.push_back('\0');
    return ::dirname(buf.data());
}

std::string DvGetFileName(std::string strPath)
{
    std::vector<char> buf(strPath.begin(), strPath.end());
    buf.push_back('\0');
    return ::basename(buf.data());
}

std::string DvGetFileTitle(std::string strPath, const char* szExtension)
{
    const boost::filesystem::path p(strPath);
    if (!szExtension)
        return p.stem().string();
    if (DvStdString::CompareNoCase(DvGetFileExtension(strPath), szExtension, std::locale()) == 0)
        return p.stem().string();
    return p.filename().string();
}

std::string DvGetFileExtension(std::string strPath)
{
    std::string ext = boost::filesystem::path(strPath).extension().string();
    if (!ext.empty() && ext.front() == '.')
        ext.erase(0, 1);
    return ext;
}

std::string DvGetTempFileName(const char* szFolder, const char* szPrefix, const char*)
{
    std::string strFolder = TempFolder(szFolder);
    if (strFolder.empty())
        throw std::logic_error("DvGetTempFileName: no folder for a temporary file");
    // As tempnam: the folder without trailing slashes, one slash, at most
    // five bytes of the prefix ("file" when there is none).
    while (strFolder.size() > 1 && strFolder.back() == '/')
        strFolder.pop_back();
    const std::string strPrefix = szPrefix && *szPrefix ? std::string(szPrefix).substr(0, 5) : std::string("file");
    std::string strTemplate = strFolder + "/" + strPrefix + "XXXXXX";
    // Made at once and exclusively, so that no one else can take the name
    // between this call and the caller's use of it.
    const int fd = ::mkostemp(strTemplate.data(), O_CLOEXEC);
    if (fd < 0)
        throw std::logic_error("DvGetTempFileName: no temporary file name could be made");
    ::close(fd);
    return strTemplate;
}

bool DvCopyFile(const std::string& strSource, const std::string& strTarget, bool bFailIfExists)
{
    Fd src(::open(strSource.c_str(), O_RDONLY | O_CLOEXEC));
    if (src.get() < 0)
        return false;
    if (bFailIfExists && DvFileExist(strTarget) != 0)
        return false;
    if (strSource == strTarget)
        return true; // the file is its own copy
    struct stat stSrc;
    if (::fstat(src.get(), &stSrc) != 0)
        return false;

    // Never truncate before knowing that the target is not the source itself;
    // O_EXCL refuses any existing entry, a link included.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (bFailIfExists ? O_EXCL : 0);
    Fd dst(::open(strTarget.c_str(), flags, 0666));
    if (dst.get() < 0)
        return false;
    struct stat stDst;
    if (::fstat(dst.get(), &stDst) != 0)
        return false;
    if (stDst.st_dev == stSrc.st_dev && stDst.st_ino == stSrc.st_ino)
        return false;
    if (!bFailIfExists && ::ftruncate(dst.get(), 0) != 0)
        return false;

    std::vector<char> buf(kCopyChunk);
    for (;;) {
        const ssize_t n = ReadChunk(src.get(), buf.data(), buf.size());
        if (n < 0)
            return false;
        if (!DvFileOps::WriteAll(dst.get(), buf.data(), static_cast<std::size_t>(n)))
            return false;
        if (static_cast<std::size_t>(n) < kCopyChunk)
            break;
    }
    return dst.Close();
}

std::string DvGetCanonicalPath(const basic_c_str<char>& path)
{
    if (path.empty())
        return std::string();
    // A canonical path that does not fit, with its terminating NUL, in
    // kMaxPath bytes cannot be resolved: realpath then fails.
    static_assert(PATH_MAX <= kMaxPath, "realpath writes up to PATH_MAX bytes");
    char resolved[kMaxPath];
    if (!::realpath(path.c_str(), resolved))
        return std::string();
    return resolved;
}
