// The workflow behind the import functions of the C interface that create
// a project file: the C functions check their arguments and call one of
// these inside the frame.
#pragma once

#include <memory>
#include <string>

#include "CInterface/KRTypes.h"

class DvStreamSource;
class KRMImport;
class KRProject;
class KRXProject;

namespace KRImportServices
{
// A new project bound to its storage; KRErrorException 3 when it cannot be
// initialised, 2 for a batch project.
std::shared_ptr<KRXProject> CreateProject(const std::shared_ptr<DvStreamSource>& pSource);
// The import of a new project file at szPath, in a temporary folder beside
// it (szTempFolder; null: the file is written in place). KRErrorException 1
// when the path is a folder or exists, 3 when the file, its folder or its
// storage cannot be made (a folder left by an earlier import of the path is
// cleared first when it is this user's and unused). A failure removes the
// file and folder it made.
std::unique_ptr<KRMImport> CreateProjectImport(const char* szPath, const char* szTempFolder);
// Closes the storage of a project that an import start created and removes
// its file and temporary folder: a creation that failed leaves nothing, so
// that the same path can be used again.
void DiscardProjectFile(std::shared_ptr<DvStreamSource>& rpSource, const std::string& strPath);
// The import's dataset created and a project handle on its project in
// rSlot (a project handle the slot held is closed and released);
// KRErrorException 1 when the dataset could not be created.
void FinishImport(KRMImport& import, KR_Project& rSlot);
// Deletes the import handle; a finish that did not succeed (bDone false)
// of a project the import's start created removes that project's file.
void EndImport(KRMImport* pImport, bool bDone);
} // namespace KRImportServices
