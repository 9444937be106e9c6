/*
 * Names, creates, recognises and removes the temporary files of a save. Create draws names from
 * MakeName until an exclusive open succeeds. RemoveStale passes each entry of the target's folder
 * through ParseOwner and unlinks those whose process is gone. ParseOwner accepts exactly the form
 * that MakeName writes, so the two must change together.
 */
#include "utl/SavingFiles.h"

#include <cerrno>
#include <filesystem>
#include <random>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace
{
constexpr const char* kTag = ".saving-";
constexpr std::size_t kHexDigits = 16;
// Long file names are cut so that the name with its tail stays within the
// 255 bytes of a file name.
constexpr std::size_t kNameBytes = 200;

std::string RandomHex()
{
    static const char kHex[] = "0123456789abcdef";
    std::random_device rd;
    std::string strHex;
    while (strHex.size() < kHexDigits) {
        // One draw serves four digits, lowest four bits first, so the sixteen digits take four
        // draws.
        const unsigned r = rd();
        for (int k = 0; k < 4 && strHex.size() < kHexDigits; ++k)
            strHex += kHex[(r >> (4 * k)) & 15U];
    }
    return strHex;
}
} // namespace

namespace DvSavingFiles
{
std::string MakeName(const std::string& strFolder, const std::string& strName)
{
    const std::string strEntry =
        strName.substr(0, kNameBytes) + kTag + std::to_string(static_cast<long>(::getpid())) + "-" + RandomHex();
    return (std::filesystem::path(strFolder.empty() ? "." : strFolder) / strEntry).string();
}

int Create(const std::string& strFolder, const std::string& strName, std::string& rstrPath, mode_t mode)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        rstrPath = MakeName(strFolder, strName);
        const int fd = ::open(rstrPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        // Only a name already taken is worth another draw; any other error returns at once with
        // errno as open left it.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

long ParseOwner(const std::string& strEntry, const std::string& strName)
{
    const std::string strPrefix = strName.substr(0, kNameBytes) + kTag;
    if (strName.empty() || strEntry.size() <= strPrefix.size() || strEntry.compare(0, strPrefix.size(), strPrefix) != 0)
        return 0;
    const std::string strRest = strEntry.substr(strPrefix.size());
    const std::size_t dash = strRest.find('-');
    // One to ten digits may stand before the dash, which keeps the sum below from overflowing, and
    // the length must match exactly, so a name with anything appended is refused.
    if (dash == 0 || dash == std::string::npos || dash > 10 || strRest.size() != dash + 1 + kHexDigits)
        return 0;
    long pid = 0;
    for (std::size_t i = 0; i < dash; ++i) {
        if (strRest[i] < '0' || strRest[i] > '9')
            return 0;
        pid = pid * 10 + (strRest[i] - '0');
    }
    for (std::size_t i = dash + 1; i < strRest.size(); ++i) {
        const char c = strRest[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return 0;
    }
    // Zero and negative ids would make kill address process groups, so only positive 32-bit ids
    // leave here.
    return pid > 0 && pid <= 0x7FFFFFFF ? pid : 0;
}

int RemoveStale(const std::string& strPath)
{
    namespace fs = std::filesystem;
    const fs::path path(strPath);
    const std::string strName = path.filename().string();
    if (strName.empty())
        return 0;
    std::error_code ec;
    fs::directory_iterator it(path.has_parent_path() ? path.parent_path() : fs::path("."), ec);
    int nRemoved = 0;
    // The error-code forms do not throw: an unreadable folder or a failed step ends the loop with
    // the count so far.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const long pid = ParseOwner(it->path().filename().string(), strName);
        // This process's own files are skipped, since another of its saves may still be writing
        // them.
        if (pid == 0 || pid == static_cast<long>(::getpid()))
            continue;
        // Only a process that certainly does not run: EPERM means it runs
        // under another user.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        if (::unlink(it->path().c_str()) == 0)
            ++nRemoved;
    }
    return nRemoved;
}
} // namespace DvSavingFiles
