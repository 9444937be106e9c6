#include "utl/Log.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <sys/stat.h>

#include <boost/format.hpp>

#include "utl/DvStdString.h"
#include "utl/DvTime.h"
#include "utl/Precondition.h"

namespace
{
struct ImportanceRow
{
    Log::Importance value;
    const char* name;
};

const ImportanceRow sImportanceLevel[] = {
    {Log::Debug, "Debug"}, {Log::Information, "Information"}, {Log::Warning, "Warning"},
    {Log::Error, "Error"}, {Log::Critical, "Critical"},
};
constexpr std::size_t kNumLevels = sizeof(sImportanceLevel) / sizeof(sImportanceLevel[0]);

constexpr long kDefaultMaxFileSize = 0x100000;

// Appending, closed on exec.
std::FILE* OpenForAppend(const std::string& strPath)
{
    return std::fopen(strPath.c_str(), "ae");
}

void WriteAll(std::FILE* f, const std::string& s)
{
    std::fwrite(s.data(), 1, s.size(), f);
}

// Modification time in nanoseconds; 0 for a missing file.
std::int64_t ModificationTime(const std::string& strPath)
{
    struct stat st;
    if (::stat(strPath.c_str(), &st) != 0)
        return 0;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}
} // namespace

// ---------------------------------------------------------------------------
// Log

std::unique_ptr<Log> Log::spInstance;

Log::Log(std::unique_ptr<ILogger> pLogger) : mpLogger(std::move(pLogger))
{
    DV_PRECONDITION(mpLogger);
}

Log::~Log() = default;

bool Log::CreateInstance(std::unique_ptr<ILogger> pLogger)
{
    std::unique_ptr<Log> pNew(new Log(std::move(pLogger)));
    std::unique_ptr<Log> pOld = std::move(spInstance);
    spInstance = std::move(pNew);
    pOld.reset();
    ILogger& logger = *spInstance->mpLogger;
    const std::string strText =
        (boost::format("Log level set to %1%.") % ImportanceToString(logger.GetLogLevel())).str();
    logger.LogMessage("Log", "CreateInstance", strText.c_str(), Information);
    return true;
}

bool Log::CreateInstance(const char* szPath, bool bEcho)
{
    return CreateInstance(szPath, Critical, kDefaultMaxFileSize, 0, bEcho);
}

bool Log::CreateInstance(const char* szPath, Importance eLevel, long lMaxFileSize, unsigned uNumBackups, bool bEcho)
{
    std::unique_ptr<ILogger> pLogger;
    try {
        pLogger = std::make_unique<FileStream>(szPath, eLevel, lMaxFileSize, uNumBackups, bEcho);
    } catch (const std::runtime_error&) {
        return false;
    }
    return CreateInstance(std::move(pLogger));
}

bool Log::IsValid()
{
    return static_cast<bool>(spInstance);
}

void Log::WriteMessage(const char* szModule, const char* szFunction, const char* szText, Importance eImportance,
                       bool bForce)
{
    if (!spInstance)
        return;
    ILogger& logger = *spInstance->mpLogger;
    if (bForce || logger.GetLogLevel() <= eImportance)
        logger.LogMessage(szModule, szFunction, szText, eImportance);
}

bool Log::CheckLogLevel(Importance eImportance)
{
    return spInstance && spInstance->mpLogger->GetLogLevel() <= eImportance;
}

bool Log::GetBuffer(char* pBuffer, std::size_t size)
{
    return spInstance && spInstance->mpLogger->GetBuffer(pBuffer, size);
}

bool Log::SetLogLevel(Importance eLevel)
{
    if (!spInstance)
        return false;
    ILogger& logger = *spInstance->mpLogger;
    if (logger.GetLogLevel() != eLevel) {
        logger.SetLogLevel(eLevel);
        const std::string strText = (boost::format("Log level set to %1%.") % ImportanceToString(eLevel)).str();
        logger.LogMessage("Log", "SetLogLevel", strText.c_str(), Information);
    }
    return true;
}

bool Log::SetMaxFileSize(long lBytes)
{
    if (!spInstance)
        return false;
    ILogger& logger = *spInstance->mpLogger;
    if (logger.GetMaxFileSize() != lBytes) {
        logger.SetMaxFileSize(lBytes);
        const std::string strText = (boost::format("Max file size set to %1% bytes.") % lBytes).str();
        logger.LogMessage("Log", "SetMaxFileSize", strText.c_str(), Information);
    }
    return true;
}

Log::Importance Log::IndexToImportance(std::size_t index)
{
    DV_PRECONDITION_MSG(index < kNumLevels, "Invalid importance index, returning Log::Critical");
    return sImportanceLevel[index].value;
}

std::size_t Log::ImportanceToIndex(Importance eImportance)
{
    for (std::size_t i = 0; i < kNumLevels; ++i)
        if (sImportanceLevel[i].value == eImportance)
            return i;
    DV_PRECONDITION_MSG(false, "Invalid importance value, returning Log::Critical");
    return kNumLevels - 1;
}

const char* Log::ImportanceToString(Importance eImportance)
{
    return sImportanceLevel[ImportanceToIndex(eImportance)].name;
}

Log::Importance Log::StringToImportance(const char* szName)
{
    if (!szName)
        throw std::logic_error("Log::StringToImportance: null name");
    const std::string strName(szName);
    for (const ImportanceRow& row : sImportanceLevel)
        if (DvStdString::CompareNoCase(strName, row.name, std::locale()) == 0)
            return row.value;
    DV_PRECONDITION_MSG(false, "Invalid importance string, returning Log::Critical");
    return Critical;
}

// ---------------------------------------------------------------------------
// FileStream

FileStream::FileStream(const char* szPath, Log::Importance eLevel, long lMaxFileSize, unsigned uNumBackups, bool bEcho)
    : mLogLevel(eLevel),
      mMaxFileSize(lMaxFileSize),
      mNumBackups(uNumBackups),
      mstrFileName(szPath ? szPath : ""),
      mbEcho(bEcho)
{
    if (szPath)
        mpFile = OpenForAppend(mstrFileName);
    if (!mpFile)
        throw std::runtime_error("Failed to open log file ");
    WriteAll(mpFile, std::string(SEP) + FormatCurrentTime() + "\nLogfile opened" + SEP);
    std::fflush(mpFile);
}

FileStream::FileStream(const char* szPath, bool bEcho)
    : FileStream(szPath, Log::Critical, kDefaultMaxFileSize, 0, bEcho)
{}

FileStream::~FileStream()
{
    if (mpFile) {
        WriteAll(mpFile, FormatCurrentTime() + "\nLogfile closed" + SEP);
        std::fflush(mpFile);
        std::fclose(mpFile);
    }
}

std::string FileStream::FormatTime(std::time_t seconds, int iMilliseconds)
{
    struct tm local;
    std::memset(&local, 0, sizeof(local));
    if (!dvlocaltime_r(&seconds, &local))
        return "[]";
    struct tm copy = local;
    const long long offset = static_cast<long long>(dvmkgmtime(&copy)) - seconds;
    const long long m = offset / 60;
    const long long absM = m < 0 ? -m : m;
    char buf[64];
    std::snprintf(buf, sizeof(buf), "[%d-%02d-%02d %02d:%02d:%02d.%03d%c%02d:%02d]", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, iMilliseconds,
                  offset < -59 ? '-' : '+', static_cast<int>(absM / 60), static_cast<int>(absM % 60));
    return buf;
}

std::string FileStream::FormatCurrentTime()
{
    using namespace std::chrono;
    const auto now = time_point_cast<milliseconds>(system_clock::now());
    const auto ms = now.time_since_epoch().count();
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    int rem = static_cast<int>(ms % 1000);
    if (rem < 0) {
        rem += 1000;
        --secs;
    }
    return FormatTime(secs, rem);
}

void FileStream::LogMessage(const char* szModule, const char* szFunction, const char* szText,
                            Log::Importance eImportance)
{
    const std::string strTime = FormatCurrentTime();
    const char* szLevel = Log::ImportanceToString(eImportance);
    const char* szBody = szText ? szText : "";
    boost::format fmt;
    if (szModule && szFunction)
        fmt = boost::format("%1%%2% [%3%] [%4%::%5%()]\n%6%") % strTime % "" % szLevel % szModule % szFunction % szBody;
    else if (szModule)
        fmt = boost::format("%1%%2% [%3%] [%4%]\n%5%") % strTime % "" % szLevel % szModule % szBody;
    else if (szFunction)
        fmt = boost::format("%1%%2% [%3%] [%4%()]\n%5%") % strTime % "" % szLevel % szFunction % szBody;
    else
        fmt = boost::format("%1%%2% [%3%]\n%4%") % strTime % "" % szLevel % szBody;
    WriteStream(fmt.str().c_str());
}

void FileStream::WriteStream(const char* szEntry)
{
    const std::string strOut = std::string(szEntry ? szEntry : "") + SEP;
    Lock lock(mFileMutex);
    if (mbEcho) {
        WriteAll(stdout, strOut);
        std::fflush(stdout);
    }
    if (mpFile) {
        WriteAll(mpFile, strOut);
        std::fflush(mpFile);
        CheckFileSize(lock);
    }
}

bool FileStream::Reopen(Lock&)
{
    mpFile = OpenForAppend(mstrFileName);
    if (!mpFile) {
        const std::string strMsg = "Failed to reopen log file " + mstrFileName + "\n";
        WriteAll(stderr, strMsg);
        return false;
    }
    return true;
}

void FileStream::CheckFileSize(Lock& lock)
{
    struct stat st;
    if (::fstat(fileno(mpFile), &st) != 0 || static_cast<std::int64_t>(st.st_size) <= mMaxFileSize)
        return;
    std::fclose(mpFile);
    mpFile = nullptr;
    const std::string strBackup = GetBackupFileName(lock);
    std::remove(strBackup.c_str());
    std::rename(mstrFileName.c_str(), strBackup.c_str());
    if (Reopen(lock)) {
        WriteAll(mpFile, "Logfile was copied to " + strBackup + SEP);
        std::fflush(mpFile);
    }
}

std::string FileStream::GetBackupFileName(Lock&)
{
    if (mNumBackups <= 1)
        return mstrFileName + ".bak";
    auto numbered = [this](std::uint32_t n) { return (boost::format("%1%.%2%.bak") % mstrFileName % n).str(); };
    if (mNextBackup < 0) {
        std::uint32_t best = mNumBackups - 1;
        std::int64_t bestTime = ModificationTime(numbered(best));
        for (std::uint32_t n = mNumBackups - 1; n-- > 0;) {
            const std::int64_t t = ModificationTime(numbered(n));
            if (t <= bestTime) {
                best = n;
                bestTime = t;
            }
        }
        mNextBackup = static_cast<std::int32_t>(best);
    }
    const std::uint32_t use = static_cast<std::uint32_t>(mNextBackup);
    mNextBackup = static_cast<std::int32_t>((use + 1) % mNumBackups);
    return numbered(use);
}

bool FileStream::GetBuffer(char* pBuffer, std::size_t size)
{
    if (!pBuffer || size == 0)
        return false;
    Lock lock(mFileMutex);
    if (!mpFile)
        return false;
    std::fclose(mpFile);
    mpFile = nullptr;
    std::memset(pBuffer, 0, size);
    if (std::FILE* f = std::fopen(mstrFileName.c_str(), "rbe")) {
        struct stat st;
        if (::fstat(fileno(f), &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= size)
            ::fseeko(f, -static_cast<off_t>(size - 1), SEEK_END);
        std::fread(pBuffer, 1, size - 1, f);
        std::fclose(f);
    }
    return Reopen(lock);
}
