// The workflow behind the project-file functions of the C interface that
// save a project or look at what an earlier session left: the C functions
// check their arguments and call one of these inside the frame.
#pragma once

#include "CInterface/KRTypes.h"

class KRProject;

namespace KRProjectFileServices
{
// Whether the temporary folder of szProjectPath below szTempRoot is one an
// open would take up (this user's private folder, not used by an open
// project of this process, without the marker of a failed delete): 1 or 0
// into riCanRecover, which stays as it was when the root does not exist
// (KRErrorException KR_E_FILE_NOT_FOUND).
void CanRecover(const char* szProjectPath, const char* szTempRoot, int& riCanRecover);
// Saves the project: its changes stored and committed to the project file
// (KRErrorException KR_E_SAVE_PROJECT when either fails, Exception for a
// read-only project); stale saving files of an earlier failed save go first.
void Save(const KRProject& project);
// Saves the project as szNewPath (not empty) through its storage's kind;
// Exception when the storage is of no kind that can, or the save fails; a
// read-only target is refused before anything is written.
void SaveAs(KRProject& project, const char* szNewPath);
// Opens the project file at szPath (with szPassword for an enciphered one;
// bRecover and szTempRoot: on a temporary folder below szTempRoot, taking up
// what an earlier session left there when bRecover) into the slot. A failed
// open throws its code (KRErrorException) and leaves the slot as it was;
// the handle already in the slot goes only once the new project is open.
void Open(const char* szPath, const char* szPassword, KR_Project& rSlot);
void OpenOnTempFolder(const char* szPath, bool bRecover, const char* szTempRoot, const char* szPassword,
                      KR_Project& rSlot);
// Whether the project file at szPath is enciphered, read without writing
// it: KRErrorException KR_E_FILE_NOT_FOUND (logged) for a path that names
// no file, KR_E_OPEN_PROJECT when it cannot be read as a project file.
bool IsEncrypted(const char* szPath);
// Enciphers the project file with szPassword (bEncrypt; not null) or
// deciphers it, its pending changes committed first: KRErrorException
// KR_E_PROJECT_ALREADY_ENCRYPTED / KR_E_PROJECT_NOT_ENCRYPTED for a file
// already in the state, KR_E_ENCRYPT_PROJECT for a read-only file or a
// failed pass, KR_E_INVALID_PASSWORD for a password the file refuses;
// Exception for a project without a compound file.
void ChangeCipher(const KRProject& project, bool bEncrypt, const char* szPassword);
} // namespace KRProjectFileServices
