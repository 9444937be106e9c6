// The project objects of the C interface: KRXProject, the interface's own
// project class, and KRProject, the handle a host holds for an open project.
//
// 1. A KRProject holds its project by shared pointer; the project holds its
//    stream source. Destroying the handle releases both (a temporary-folder
//    source keeps its folder on disk for recovery; the folder is no longer in
//    use by this process then).
// 2. A project whose file could not be reopened after a failed save under a
//    new name has no open file: GetProject() then refuses every call with
//    code 3 instead of working on a closed source.
// 3. Project handles are closed through their own function, never by the
//    slot rule of an exchange type (IsOwnedByCaller is false).
#pragma once

#include <memory>
#include <string>

#include "handles/KRHandleBase.h"
#include "nc/project/Project.h"

class KRXProject : public NCProject
{
public:
    static std::shared_ptr<KRXProject> Create();

    // False after a save under a new name left the project without a file.
    bool HasOpenFile() const { return mbHasOpenFile; }
    void SetHasOpenFile(bool b) { mbHasOpenFile = b; }
    // The temporary folder the project works in; empty when opened in place.
    const std::string& GetTempFolder() const { return mstrTempFolder; }
    void SetTempFolder(const std::string& strFolder) { mstrTempFolder = strFolder; }

protected:
    KRXProject() = default;

private:
    bool mbHasOpenFile = true;
    std::string mstrTempFolder;
};

class KRProject : public KRHandleBase
{
public:
    // The project's temporary folder (if any) is in use while the handle lives.
    explicit KRProject(std::shared_ptr<KRXProject> pProject);
    ~KRProject() override;

    bool IsOwnedByCaller() const noexcept override { return false; }

    // The project; KRErrorException 3 when it has no open file.
    KRXProject& GetProject() const;
    const std::shared_ptr<KRXProject>& GetSharedProject() const { return mpProject; }

private:
    std::shared_ptr<KRXProject> mpProject;
};
