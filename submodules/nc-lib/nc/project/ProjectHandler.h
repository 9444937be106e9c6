// The registry of the projects a host has open: creates, opens, saves, saves
// under a new name and closes projects, keeping each open project alive until
// it is closed. Nothing inside the library uses it.
//
// 1. One process-wide handler at a time (Instance); a host may install its
//    own subclass (SetInstance) and keeps owning it.
// 2. The registry has no lock: a handler is used from one thread at a time.
// 3. A file is unpacked into a private temporary folder (created exclusively,
//    mode 0700, links not followed). A left-over folder of an earlier run is
//    removed only when it is a real folder of this user that nobody else may
//    write to; any other object of that name is refused, never removed.
// 4. A failed open leaves the registry as it was.
// 5. Every project it creates or opens is handed the services the handler
//    was made with (the default handler's: none).
#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "nc/project/NCProjectServices.h"

class NCProject;

class NCGeneralOptions
{
public:
    virtual ~NCGeneralOptions() = default;
    virtual int GetEWMAType() const { return 0; }
};

class NCProjectHandler
{
public:
    NCProjectHandler() = default;
    explicit NCProjectHandler(NCProjectServices services) : mServices(std::move(services)) {}
    virtual ~NCProjectHandler();
    NCProjectHandler(const NCProjectHandler&) = delete;
    NCProjectHandler& operator=(const NCProjectHandler&) = delete;

    static NCProjectHandler* Instance();
    // The caller keeps owning the handler; the default one is destroyed.
    static void SetInstance(NCProjectHandler* pHandler);

    std::vector<std::shared_ptr<NCProject>> NCGetProjects() const;
    virtual std::shared_ptr<NCProject> NCGetProject(unsigned int uProjectID) const;
    // Closes without writing back: unsaved changes are lost. Always true.
    virtual bool NCCloseProject(NCProject& project, bool bFlag);
    virtual bool NCCloseAllProjects();
    // Saves a dirty project and writes the folder back into its file.
    virtual bool NCSaveProject(std::shared_ptr<NCProject> pProject);
    virtual bool NCSaveProjectAs(std::shared_ptr<NCProject> pProject, const char* szPath, bool bCompatible);
    // A new project in a new file; NCError when anything exists at the path.
    virtual std::shared_ptr<NCProject> NCCreateProject(const char* szPath);
    // A new project held in memory.
    virtual std::shared_ptr<NCProject> NCCreateProject();
    // The registered project of the file (found by canonical path), else the
    // file opened (read-only when it cannot be opened for writing).
    virtual std::weak_ptr<NCProject> NCOpenProject(const char* szPath, const char* szPassword);
    virtual bool NCProjectAbandoned(NCProject& project);
    virtual NCGeneralOptions* GetGeneralOptions();

private:
    const NCProjectServices mServices{};
    std::set<std::shared_ptr<NCProject>> mProjects;
};
