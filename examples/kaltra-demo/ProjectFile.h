// Changing a project file so that a failure at any point, a crash
// included, leaves the file as it was:
// 1. the work happens on a copy beside the file (or, for a new project, on
//    a new file beside the name);
// 2. the copy replaces the file only after the library has saved and closed
//    it and its bytes have reached the disk (fsync, rename, fsync of the
//    folder);
// 3. a copy that was not committed is removed when the update ends.
#pragma once

#include <string>

namespace demo
{
class ProjectFileUpdate
{
public:
    // Throws DemoError when the file cannot be copied.
    explicit ProjectFileUpdate(const std::string& path);
    ProjectFileUpdate(const ProjectFileUpdate&) = delete;
    ProjectFileUpdate& operator=(const ProjectFileUpdate&) = delete;
    ~ProjectFileUpdate();

    // Whether there was a project file at the path before.
    bool Existed() const { return existed_; }
    // The file the library works on: a copy of the project, or the name of
    // a new project that does not exist yet.
    const std::string& WorkPath() const { return work_; }
    // Puts the work file in the project's place. The project handle must be
    // closed. Throws DemoError when a step fails; the old file then stays.
    void Commit();

private:
    std::string path_;
    std::string work_;
    bool existed_ = false;
    bool committed_ = false;
};
} // namespace demo
