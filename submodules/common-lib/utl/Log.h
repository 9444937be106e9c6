// The process-wide log: one logger, written at importance levels.
//
// FileStream, the only logger, appends time-stamped entries to a text file,
// rotates the file to a backup when it grows past a size limit, can echo every
// entry to standard output and can hand back the tail of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

class Log
{
public:
    enum Importance : std::int32_t
    {
        Debug = 0,
        Information = 1,
        Warning = 2,
        Error = 3,
        Critical = 4,
    };

    class ILogger
    {
    public:
        virtual ~ILogger() = default;
        virtual Importance GetLogLevel() const = 0;
        virtual void SetLogLevel(Importance eLevel) = 0;
        // Writes one entry whatever the level; module and function may be null.
        virtual void LogMessage(const char* szModule, const char* szFunction, const char* szText,
                                Importance eImportance) = 0;
        virtual bool GetBuffer(char* pBuffer, std::size_t size) = 0;
        virtual long GetMaxFileSize() const = 0;
        virtual void SetMaxFileSize(long lBytes) = 0;
    };

    ~Log();

    // Installs the logger as the log, then destroys the previous one, then
    // writes "Log level set to <level>." through the new logger. Returns true.
    static bool CreateInstance(std::unique_ptr<ILogger> pLogger);
    // A FileStream at level Critical, 1,048,576 bytes and one ".bak" backup;
    // false (previous log kept) when the file cannot be opened.
    static bool CreateInstance(const char* szPath, bool bEcho);
    static bool CreateInstance(const char* szPath, Importance eLevel, long lMaxFileSize, unsigned uNumBackups,
                               bool bEcho);

    static bool IsValid();
    // Written when the log's level <= eImportance, or when forced.
    static void WriteMessage(const char* szModule, const char* szFunction, const char* szText, Importance eImportance,
                             bool bForce = false);
    static bool CheckLogLevel(Importance eImportance);
    static bool GetBuffer(char* pBuffer, std::size_t size);
    static bool SetLogLevel(Importance eLevel);
    static bool SetMaxFileSize(long lBytes);

    static Importance IndexToImportance(std::size_t index);
    static std::size_t ImportanceToIndex(Importance eImportance);
    static const char* ImportanceToString(Importance eImportance);
    // Case-insensitive; a null name throws std::logic_error.
    static Importance StringToImportance(const char* szName);

private:
    explicit Log(std::unique_ptr<ILogger> pLogger);

    std::unique_ptr<ILogger> mpLogger;
    static std::unique_ptr<Log> spInstance;
};

class FileStream : public Log::ILogger
{
public:
    // Opens the path for appending and writes the opening banner; throws
    // std::runtime_error "Failed to open log file " when it cannot.
    FileStream(const char* szPath, Log::Importance eLevel, long lMaxFileSize, unsigned uNumBackups, bool bEcho);
    FileStream(const char* szPath, bool bEcho);
    ~FileStream() override;

    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    Log::Importance GetLogLevel() const override { return mLogLevel; }
    void SetLogLevel(Log::Importance eLevel) override { mLogLevel = eLevel; }
    void LogMessage(const char* szModule, const char* szFunction, const char* szText,
                    Log::Importance eImportance) override;
    // The last size - 1 bytes of the file (or all of a shorter one), zero-terminated.
    bool GetBuffer(char* pBuffer, std::size_t size) override;
    long GetMaxFileSize() const override { return static_cast<long>(mMaxFileSize); }
    void SetMaxFileSize(long lBytes) override { mMaxFileSize = lBytes; }

    // Writes the entry and the separator to the file (and to standard output
    // when echoing), then rotates the file when it has grown too large.
    void WriteStream(const char* szEntry);

    // "[YYYY-MM-DD hh:mm:ss.mmm+hh:mm]" of the given time in local time.
    static std::string FormatTime(std::time_t seconds, int iMilliseconds);
    static std::string FormatCurrentTime();

    static constexpr const char* SEP = "\n------------------------------\n";

private:
    using Lock = std::unique_lock<std::mutex>;
    void CheckFileSize(Lock& lock);
    std::string GetBackupFileName(Lock& lock);
    bool Reopen(Lock& lock);

    Log::Importance mLogLevel;
    std::int64_t mMaxFileSize;
    std::uint32_t mNumBackups;
    std::int32_t mNextBackup = -1;
    std::string mstrFileName;
    std::FILE* mpFile = nullptr;
    bool mbEcho;
    std::mutex mFileMutex;
};
