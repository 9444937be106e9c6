#include "utl/DvFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <boost/format.hpp>

#include "utl/DIVFILE.h"
#include "utl/DvStdString.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"

namespace
{
constexpr std::size_t kTextChunk = 30768;

struct FileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

void SetError(std::string* pstrError)
{
    if (pstrError)
        *pstrError = std::strerror(errno);
}

// Appends one name to a folder by the file-name rules of the path class.
std::string AppendName(const std::string& strFolder, const std::string& strName)
{
    if (strName.empty())
        return strFolder;
    return (boost::filesystem::path(strFolder) / strName).string();
}
} // namespace

bool DvFile::FileExists(const std::string& strPath)
{
    struct stat st;
    return ::stat(strPath.c_str(), &st) == 0;
}

bool DvFile::Remove(const std::string& strPath, std::string* pstrError)
{
    struct stat st;
    if (::lstat(strPath.c_str(), &st) != 0)
        return true;
    if (std::remove(strPath.c_str()) == 0)
        return true;
    SetError(pstrError);
    return false;
}

bool DvFile::Rename(const std::string& strOld, const std::string& strNew, std::string* pstrError)
{
    if (std::rename(strOld.c_str(), strNew.c_str()) == 0)
        return true;
    SetError(pstrError);
    return false;
}

bool DvFile::IsValidFileName(const std::string& strName)
{
    // A NUL would cut the name short where a path is made of it.
    return strName.find('/') == std::string::npos && strName.find('\0') == std::string::npos;
}

std::int64_t DvFile::GetFileSize(const std::string& strPath)
{
    struct stat st;
    if (::stat(strPath.c_str(), &st) != 0)
        return 0;
    return static_cast<std::int64_t>(st.st_size);
}

char* DvFile::GetFileNames(const std::vector<std::string>& vecPaths, char cSeparator)
{
    std::string out;
    if (vecPaths.size() == 1) {
        out = vecPaths.front();
    } else if (!vecPaths.empty()) {
        const boost::filesystem::path folder = boost::filesystem::path(vecPaths.front()).parent_path();
        bool bSameFolder = true;
        for (const std::string& s : vecPaths)
            bSameFolder = bSameFolder && boost::filesystem::path(s).parent_path() == folder;
        if (bSameFolder) {
            out = folder.string();
            for (const std::string& s : vecPaths)
                (out += cSeparator) += boost::filesystem::path(s).filename().string();
        } else {
            for (const std::string& s : vecPaths)
                (out += cSeparator) += s;
        }
    }
    char* p = new char[out.size() + 1];
    std::memcpy(p, out.c_str(), out.size() + 1);
    return p;
}

void DvFile::GetFileNames(const char* szText, std::vector<std::string>& vecPaths, char cSeparator)
{
    if (!szText)
        return;
    const std::string strText(szText);
    std::size_t pos = strText.find(cSeparator);
    if (pos == std::string::npos) {
        vecPaths.push_back(strText);
        return;
    }
    const std::string strFolder = strText.substr(0, pos);
    while (pos != std::string::npos) {
        const std::size_t start = pos + 1;
        pos = strText.find(cSeparator, start);
        const std::size_t len = pos == std::string::npos ? std::string::npos : pos - start;
        vecPaths.push_back(AppendName(strFolder, strText.substr(start, len)));
    }
}

void DvFile::GetFileNames(const char* szList, std::vector<std::string>& vecPaths)
{
    if (!szList)
        return;
    const std::string strFirst(szList);
    if (DvFileExist(strFirst) != 1) {
        vecPaths.push_back(strFirst);
        return;
    }
    for (const char* p = szList + strFirst.size() + 1; *p; p += std::strlen(p) + 1)
        vecPaths.push_back((boost::format("%1%/%2%") % strFirst % p).str());
}

std::string DvFile::SetFileExtension(const char* szName, const char* szExtension)
{
    DV_PRECONDITION(szName && szExtension);
    std::string out(szName);
    const std::size_t dot = out.rfind('.');
    if (dot != std::string::npos)
        out.erase(dot);
    return out + "." + szExtension;
}

std::string DvFile::FindCaseInsensitiveFile(const boost::filesystem::path& path)
{
    namespace fs = boost::filesystem;
    if (FileExists(path.string()))
        return path.string();
    const fs::path parent = path.parent_path();
    if (parent.empty() || !fs::exists(parent))
        throw Exception(ExceptionMessage("File not found: {1}") % path.string());
    const std::string strName = path.filename().string();
    std::vector<std::string> vecMatches;
    for (const fs::directory_entry& e : fs::directory_iterator(parent))
        if (DvStdString::CompareNoCase(e.path().filename().string(), strName, std::locale()) == 0)
            vecMatches.push_back(e.path().string());
    if (vecMatches.empty())
        throw Exception(ExceptionMessage("File not found: {1}") % path.string());
    if (vecMatches.size() > 1) {
        std::string strList;
        for (const std::string& s : vecMatches)
            (strList += s) += '\n';
        throw Exception(ExceptionMessage("Too many files found: {1}") % strList);
    }
    return vecMatches.front();
}

std::string DvFile::GetTempFileName(const std::string& strWanted)
{
    const std::string strFolder = DvGetDirectory(strWanted);
    const std::string strTitle = boost::filesystem::path(strWanted).stem().string();
    const std::string strExt = DvGetFileExtension(strWanted);
    std::string strCandidate = strWanted;
    for (unsigned long long n = 1;;) {
        // Creating the name atomically makes it ours: no one else can take it
        // between this call and the caller's use.
        const int fd = ::open(strCandidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return strCandidate;
        }
        // A folder where nothing can be created: the name is free but not made.
        if (errno != EEXIST && !FileExists(strCandidate))
            return strCandidate;
        ++n;
        strCandidate = DvPathAppend(strFolder, (boost::format("%1%%2%.%3%") % strTitle % n % strExt).str());
    }
}

bool DvFile::IsTextFile(const std::string& strPath, bool bWholeFile)
{
    if (::access(strPath.c_str(), F_OK) != 0)
        return false;
    FilePtr f(std::fopen(strPath.c_str(), "rbe"));
    if (!f)
        return false;
    std::vector<char> buf(kTextChunk);
    for (;;) {
        const std::size_t n = std::fread(buf.data(), 1, buf.size(), f.get());
        if (std::memchr(buf.data(), 0, n))
            return false;
        if (!bWholeFile || n < buf.size())
            return !std::ferror(f.get());
    }
}

DvFile::ETextFileEncoding DvFile::GetBomEncoding(const std::string& strPath, bool bFallBackToTextTest)
{
    if (!FileExists(strPath))
        return NotDetected;
    unsigned char b[4] = {0, 0, 0, 0};
    std::size_t n = 0;
    if (FilePtr f{std::fopen(strPath.c_str(), "rbe")})
        n = std::fread(b, 1, sizeof(b), f.get());
    const std::int64_t size = GetFileSize(strPath);
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        return Utf8;
    if (n == 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0)
        return size % 4 == 0 ? Utf32LittleEndian : NotDetected;
    if (n == 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF)
        return size % 4 == 0 ? Utf32BigEndian : NotDetected;
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE)
        return size % 2 == 0 ? Utf16LittleEndian : NotDetected;
    if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF)
        return size % 2 == 0 ? Utf16BigEndian : NotDetected;
    if (bFallBackToTextTest && IsTextFile(strPath, false))
        return PlainText;
    return NotDetected;
}

void DvFile::GetEncoding(const std::string& strPath, std::string& strEncoding, int& iCertainty)
{
    const ETextFileEncoding e = GetBomEncoding(strPath, false);
    strEncoding = e == NotDetected ? std::string() : EncodingToString(e);
    iCertainty = e == NotDetected ? 0 : 100;
}

std::string DvFile::EncodingToString(ETextFileEncoding eEncoding)
{
    switch (eEncoding) {
    case Utf8:
        return "utf8";
    case Utf16BigEndian:
        return "utf16be";
    case Utf16LittleEndian:
        return "utf16le";
    case Utf32BigEndian:
        return "utf32be";
    case Utf32LittleEndian:
        return "utf32le";
    default:
        return std::string();
    }
}

std::int64_t DvFile::GetByteOrderMarkLength(ETextFileEncoding eEncoding)
{
    switch (eEncoding) {
    case Utf8:
        return 3;
    case Utf16BigEndian:
    case Utf16LittleEndian:
        return 2;
    case Utf32BigEndian:
    case Utf32LittleEndian:
        return 4;
    default:
        return 0;
    }
}
