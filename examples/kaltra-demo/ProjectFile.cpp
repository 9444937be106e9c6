#include "ProjectFile.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "DemoError.h"

namespace demo
{
namespace
{
namespace fs = std::filesystem;

// Writes the file's (or folder's) bytes through to the disk.
void Sync(const std::string& path, bool folder)
{
    const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const std::string reason = std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        throw DemoError("cannot write " + path + " to the disk: " + reason);
    }
    ::close(fd);
}

constexpr const char* kTag = ".saving-";
// The library keeps this much of a file name before the tail of its own
// save file.
constexpr std::size_t kLibraryNameBytes = 200;
constexpr std::size_t kHexDigits = 16;

// The file name of the work file of the project p for process pid.
std::string WorkName(const fs::path& p, const std::string& pid)
{
    return p.stem().string() + kTag + pid + p.extension().string();
}

bool AllOf(const std::string& s, const char* chars)
{
    return !s.empty() && s.find_first_not_of(chars) == std::string::npos;
}

// The process id a stale-file name of the project p carries, as text, or ""
// for any other name.
std::string OwnerOf(const std::string& entry, const fs::path& p)
{
    const std::string prefix = p.stem().string() + kTag;
    if (entry.compare(0, prefix.size(), prefix) != 0)
        return {};
    // The work file: NAME.saving-PID.EXT.
    const std::string ext = p.extension().string();
    if (entry.size() > prefix.size() + ext.size() && entry.compare(entry.size() - ext.size(), ext.size(), ext) == 0) {
        const std::string pid = entry.substr(prefix.size(), entry.size() - prefix.size() - ext.size());
        if (AllOf(pid, "0123456789") && pid.size() <= 10)
            return pid;
    }
    // The library's file beside it: WORK.saving-PID-HEX, made by the process
    // whose work file it saved.
    const std::size_t tag = entry.rfind(kTag);
    if (tag == std::string::npos || tag < prefix.size())
        return {};
    const std::string tail = entry.substr(tag + std::char_traits<char>::length(kTag));
    const std::size_t dash = tail.find('-');
    if (dash == std::string::npos || dash > 10 || tail.size() != dash + 1 + kHexDigits)
        return {};
    const std::string pid = tail.substr(0, dash);
    if (!AllOf(pid, "0123456789") || !AllOf(tail.substr(dash + 1), "0123456789abcdef"))
        return {};
    if (entry.substr(0, tag) != WorkName(p, pid).substr(0, kLibraryNameBytes))
        return {};
    return pid;
}

// Whether the process certainly does not run: EPERM means that it runs
// under another user.
bool Gone(const std::string& pid)
{
    const long value = std::stol(pid);
    if (value <= 0 || value > 0x7FFFFFFF || value == static_cast<long>(::getpid()))
        return false;
    return ::kill(static_cast<pid_t>(value), 0) != 0 && errno == ESRCH;
}
} // namespace

int RemoveStaleWorkFiles(const std::string& path)
{
    const fs::path p(path);
    if (p.filename().empty())
        return 0;
    std::error_code ec;
    fs::directory_iterator it(p.has_parent_path() ? p.parent_path() : fs::path("."), ec);
    int removed = 0;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string pid = OwnerOf(it->path().filename().string(), p);
        if (!pid.empty() && Gone(pid) && ::unlink(it->path().c_str()) == 0)
            ++removed;
    }
    return removed;
}

ProjectFileUpdate::ProjectFileUpdate(const std::string& path) : path_(path)
{
    RemoveStaleWorkFiles(path);
    const fs::path p(path);
    std::error_code ec;
    existed_ = fs::exists(p, ec);
    if (existed_ && !fs::is_regular_file(p, ec))
        throw DemoError(path + " is not a project file");
    // The work file sits in the project's folder, so that the rename that
    // commits it never crosses file systems; it keeps the extension.
    work_ = (p.parent_path() / WorkName(p, std::to_string(::getpid()))).string();
    fs::remove(work_, ec);
    if (existed_ && !fs::copy_file(p, work_, fs::copy_options::overwrite_existing, ec))
        throw DemoError("cannot copy " + path + " to " + work_ + ": " + ec.message());
}

ProjectFileUpdate::~ProjectFileUpdate()
{
    if (!committed_) {
        std::error_code ec;
        fs::remove(work_, ec);
    }
}

void ProjectFileUpdate::Commit()
{
    Sync(work_, false);
    if (std::rename(work_.c_str(), path_.c_str()) != 0)
        throw DemoError("cannot replace " + path_ + ": " + std::strerror(errno));
    committed_ = true;
    const fs::path folder = fs::path(path_).parent_path();
    Sync(folder.empty() ? "." : folder.string(), true);
}
} // namespace demo
