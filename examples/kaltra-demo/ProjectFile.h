// Changing a project file so that a failure at any point, a crash
// included, leaves the file as it was:
// 1. the work happens on a copy beside the file (or, for a new project, on
//    a new file beside the name);
// 2. the copy replaces the file only after the library has saved and closed
//    it and its bytes have reached the disk (fsync, rename, fsync of the
//    folder);
// 3. a copy that was not committed is removed when the update ends;
// 4. what a run that was killed left beside the file is removed by the
//    next update of it (RemoveStaleWorkFiles).
#pragma once

#include <string>

namespace demo
{
// Removes the work files that updates of the project at path left behind
// when their process ended before it could remove them (a crash, a kill):
// "NAME.saving-PID.EXT", and the library's file of its save beside it,
// "NAME.saving-PID.EXT.saving-PID-<16 hex digits>" (the name before its
// tail cut to 200 bytes, as the library cuts it). Only names of exactly
// these forms go, and only when PID names no running process (kill(PID, 0)
// fails with ESRCH): a file of a running process, of another user's or of
// this one, or of any other name, is never touched. Answers how many went;
// a folder that cannot be read removes nothing, and nothing is reported:
// the files are only litter.
int RemoveStaleWorkFiles(const std::string& path);

class ProjectFileUpdate
{
public:
    // Removes the stale work files of the path first. Throws DemoError when
    // the file cannot be copied.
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
