// File-system helpers over POSIX paths (UTF-8, '/' as the only separator).
// Failures are reported by return values, not by exceptions.
#pragma once

#include <string>

#include "utl/basic_c_str.h"

// Creates every missing folder along the path; true when all exist afterwards
// (something else than a folder in the way gives false).
bool DvCreateFolder(const std::string& strPath);
// 0 when nothing can be examined at the path, 1 for a folder, 2 for anything
// else (links are followed).
int DvFileExist(const std::string& strPath);
// The two parts with one '/' between them unless the first is empty, ends in
// '/' or the second begins with '/'.
std::string DvPathAppend(std::string strFirst, std::string strSecond);
// POSIX dirname and basename.
std::string DvGetDirectory(std::string strPath);
std::string DvGetFileName(std::string strPath);
// The stem of the path when szExtension is null or equals the path's extension
// ignoring case, else the whole file name.
std::string DvGetFileTitle(std::string strPath, const char* szExtension);
// The extension without its dot.
std::string DvGetFileExtension(std::string strPath);
// Creates a new empty file with a unique name and returns its name; throws
// std::logic_error when none can be made. The folder and name are those the
// C library's tempnam chooses: $TMPDIR when it names a writable folder, else
// szFolder when it is a folder, else P_tmpdir, else /tmp; the name begins
// with at most the first five bytes of szPrefix ("file" without one). The
// third argument has no effect.
std::string DvGetTempFileName(const char* szFolder, const char* szPrefix, const char* szUnused);
// Copies the file's bytes. False when the source cannot be read, when the
// target exists and bFailIfExists is set, or when a read or write fails. Two
// equal path texts answer true and copy nothing; another name of the source
// file (a link, "./") answers false and leaves the file as it was.
bool DvCopyFile(const std::string& strSource, const std::string& strTarget, bool bFailIfExists);
// The absolute path with links, "." and ".." resolved; empty on failure.
std::string DvGetCanonicalPath(const basic_c_str<char>& path);
