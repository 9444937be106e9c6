// Helpers of the log, message-sink and file tests: temporary folders, a scoped
// time zone, whole-file reads and writes, and time-stamp normalisation.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include <boost/filesystem.hpp>

namespace krtest
{
inline const std::string SEP = "\n------------------------------\n";

inline std::string ReadFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::ostringstream os;
    os << in.rdbuf();
    return os.str();
}

inline void WriteFile(const std::string& strPath, const std::string& strBytes)
{
    std::ofstream(strPath, std::ios::binary) << strBytes;
}

// Sets (or, with a null value, removes) an environment variable for the
// lifetime of the object.
class ScopedEnv
{
public:
    ScopedEnv(const char* szName, const char* szValue) : mstrName(szName)
    {
        if (const char* old = std::getenv(szName)) {
            mbHad = true;
            mstrOld = old;
        }
        if (szValue)
            ::setenv(szName, szValue, 1);
        else
            ::unsetenv(szName);
    }
    ~ScopedEnv()
    {
        if (mbHad)
            ::setenv(mstrName.c_str(), mstrOld.c_str(), 1);
        else
            ::unsetenv(mstrName.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string mstrName;
    bool mbHad = false;
    std::string mstrOld;
};

// Sets TZ for the lifetime of the object.
class ScopedTZ
{
public:
    explicit ScopedTZ(const char* szTZ)
    {
        mTZ.emplace("TZ", szTZ);
        ::tzset();
    }
    ~ScopedTZ()
    {
        mTZ.reset();
        ::tzset();
    }
    ScopedTZ(const ScopedTZ&) = delete;
    ScopedTZ& operator=(const ScopedTZ&) = delete;

private:
    std::optional<ScopedEnv> mTZ;
};

// A fresh folder, removed with its contents at the end.
class TempDir
{
public:
    TempDir()
    {
        std::string tmpl = (boost::filesystem::temp_directory_path() / "krerr-XXXXXX").string();
        if (::mkdtemp(tmpl.data()))
            mPath = tmpl;
    }
    ~TempDir()
    {
        boost::system::error_code ec;
        boost::filesystem::remove_all(mPath, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const boost::filesystem::path& Path() const { return mPath; }
    std::string operator/(const char* szName) const { return (mPath / szName).string(); }

private:
    boost::filesystem::path mPath;
};

// Replaces every log time stamp by "[TS]" after checking its form and that
// its UTC offset is the expected one.
inline std::string Normalise(const std::string& strText, const std::string& strOffset)
{
    static const std::regex re(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}([+-]\d\d:\d\d)\])");
    std::string out;
    std::size_t pos = 0;
    for (auto it = std::sregex_iterator(strText.begin(), strText.end(), re); it != std::sregex_iterator(); ++it) {
        EXPECT_EQ((*it)[1].str(), strOffset) << (*it)[0].str();
        out += strText.substr(pos, static_cast<std::size_t>(it->position()) - pos);
        out += "[TS]";
        pos = static_cast<std::size_t>(it->position() + it->length());
    }
    return out + strText.substr(pos);
}
} // namespace krtest
