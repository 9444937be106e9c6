// The files that a save writes beside a project before it renames them over
// the project (or over another target). Their names carry the writer's
// process id, so that a save killed part-way leaves a file that a later open
// or save recognises as nobody's and removes:
//
//     <file name>.saving-<pid>-<16 hex digits>
//
// (the file name cut to its first 200 bytes).
// 1. A name is made fresh for every use; creation is exclusive (O_EXCL), so
//    two saves never share a file.
// 2. Only names of exactly this form, for exactly the given file name, are
//    ever removed, and only when the process id names no running process
//    (kill(pid, 0) fails with ESRCH). A file of a running process, of
//    another user's process, or of any other name is never touched.
#pragma once

#include <string>

#include <sys/types.h>

namespace DvSavingFiles
{
// A fresh name (not created) for a file beside strName in strFolder.
std::string MakeName(const std::string& strFolder, const std::string& strName);
// Creates a fresh file (read-write, close-on-exec) and returns its descriptor,
// with its path in rstrPath; -1 with errno on failure. The file gets the
// permission bits mode less the process's umask, as open(2) gives them.
int Create(const std::string& strFolder, const std::string& strName, std::string& rstrPath, mode_t mode = 0600);
// Removes the files left beside strPath by saves of processes that no longer
// run; answers how many went. Failures (an unreadable folder, say) remove
// nothing more and are not reported: the files are only litter.
int RemoveStale(const std::string& strPath);
// The process id in a name of this form for strName, or 0 for any other name.
long ParseOwner(const std::string& strEntry, const std::string& strName);
} // namespace DvSavingFiles
