// What a project's storage does when the project is saved, written into its
// file, saved under a new name and closed, decided in one place for the
// kinds of storage a project lives in:
// - a temporary folder (CompoundFileStreamSource): streams are written into
//   the folder and reach the project file when the folder is copied back;
// - a file changed in place (PureCompoundFileStreamSource): the file's
//   blocks are flushed and the compound file committed;
// - a memory image (MemCompoundFileStreamSource): nothing reaches a file
//   until the image is written under a name.
// Any other source (none, or a source of the host's own) has no project file:
// a commit and a close have nothing to do.
#pragma once

#include <string>

class CompoundFileStreamSource;
class DvStreamSource;
class MemCompoundFileStreamSource;
class PureCompoundFileStreamSource;

class ProjectFileSession
{
public:
    enum class EKind
    {
        eNone,
        eTempFolder,
        eInPlace,
        eMemory,
        eOther
    };
    enum class ECommit
    {
        eDone,
        eReadOnly,
        eFailed
    };

    explicit ProjectFileSession(DvStreamSource* pSource);

    static EKind KindOf(const DvStreamSource* pSource);
    EKind GetKind() const { return meKind; }
    // A storage of one of the project-file kinds (folder, in place, memory).
    bool IsProjectFile() const;
    // A project-file storage opened read-only.
    bool IsReadOnly() const;
    // The path the project was opened from: the folder's original path, else
    // the storage's file name.
    std::string GetProjectPath() const;

    // Brings what the project saved into its file. With bOnlyWhenModified a
    // folder is copied back only when it holds changes and an in-place file
    // commits only what changed; without it the folder is copied back and the
    // in-place file's directory is written whole before the commit. A
    // read-only folder answers eReadOnly; a memory image and other storages
    // are done already.
    ECommit Commit(bool bOnlyWhenModified);
    // Holds (or lets go) the commits of a project file updated in place
    // (BlockFile::HoldCommits); other storage commits as before.
    void HoldCommits(bool bHold);
    // Closes the storage without copying a folder back: false when the
    // folder could not be closed or an in-place file's pending writes did not
    // reach it; such a file stays open with its changes, so that a later
    // save or close can still store them. Other storages close nothing.
    bool Close();
    // Why the last commit into the project file failed, as the system says
    // it ("No space left on device"); empty when no system call failed.
    std::string GetCommitFailure() const;

    // The storage as its kind; null when it is of another kind (an in-place
    // storage is also the memory image's base).
    CompoundFileStreamSource* GetFolder() const;
    PureCompoundFileStreamSource* GetInPlace() const;
    MemCompoundFileStreamSource* GetMemory() const;

private:
    DvStreamSource* mpSource;
    EKind meKind;
};
