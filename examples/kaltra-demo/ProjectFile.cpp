#include "ProjectFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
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
} // namespace

ProjectFileUpdate::ProjectFileUpdate(const std::string& path) : path_(path)
{
    const fs::path p(path);
    std::error_code ec;
    existed_ = fs::exists(p, ec);
    if (existed_ && !fs::is_regular_file(p, ec))
        throw DemoError(path + " is not a project file");
    // The work file sits in the project's folder, so that the rename that
    // commits it never crosses file systems; it keeps the extension.
    work_ = (p.parent_path() / (p.stem().string() + ".saving-" + std::to_string(::getpid()) + p.extension().string()))
                .string();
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
