// File helpers: existence, removal and renaming, joined file-name lists, a
// case-insensitive lookup, free names by numbering, and the text encoding of a
// file from its byte-order mark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

class DvFile
{
public:
    // A fixed underlying type: a value read from elsewhere that names no
    // encoding is still a value of the type (and maps to no name).
    enum ETextFileEncoding : int
    {
        NotDetected = 0,
        PlainText = 1,
        Utf8 = 2,
        Utf16BigEndian = 3,
        Utf16LittleEndian = 4,
        Utf32BigEndian = 5,
        Utf32LittleEndian = 6,
    };

    // True when the path can be examined (files and folders alike).
    static bool FileExists(const std::string& strPath);
    // True when nothing is at the path or it was removed (a file or an empty
    // folder); on failure pstrError, when given, receives the system's text.
    static bool Remove(const std::string& strPath, std::string* pstrError = nullptr);
    static bool Rename(const std::string& strOld, const std::string& strNew, std::string* pstrError = nullptr);
    // True when the name holds no '/' (nor a NUL, which would cut it short);
    // an empty name is valid.
    static bool IsValidFileName(const std::string& strName);
    // 0 when the path cannot be examined.
    static std::int64_t GetFileSize(const std::string& strPath);

    // Joins paths as "folder<sep>name<sep>name..." (one path: unchanged). When
    // the paths are not all in the first one's folder, the folder is left
    // empty and every path is written whole. The caller frees the result with
    // delete[].
    static char* GetFileNames(const std::vector<std::string>& vecPaths, char cSeparator);
    // Splits such a text back into paths, appended to vecPaths.
    static void GetFileNames(const char* szText, std::vector<std::string>& vecPaths, char cSeparator);
    // Splits NUL-separated strings ending with an empty one: a folder followed
    // by names, or one path.
    static void GetFileNames(const char* szList, std::vector<std::string>& vecPaths);

    // Cuts the name at its last '.' and appends '.' and the extension.
    static std::string SetFileExtension(const char* szName, const char* szExtension);
    // The existing file whose name matches the path's name ignoring case;
    // throws Exception "File not found: {1}" or "Too many files found: {1}".
    static std::string FindCaseInsensitiveFile(const boost::filesystem::path& path);
    // The wanted name, or "<folder>/<stem><n>.<ext>" for the first n from 2 on
    // that is free; the name returned has been created as an empty file
    // (unless the folder does not allow it).
    static std::string GetTempFileName(const std::string& strWanted);

    // True when none of the bytes examined (the first 30,768, or all with
    // bWholeFile) is 0.
    static bool IsTextFile(const std::string& strPath, bool bWholeFile);
    static ETextFileEncoding GetBomEncoding(const std::string& strPath, bool bFallBackToTextTest);
    static void GetEncoding(const std::string& strPath, std::string& strEncoding, int& iCertainty);
    static std::string EncodingToString(ETextFileEncoding eEncoding);
    static std::int64_t GetByteOrderMarkLength(ETextFileEncoding eEncoding);
};
