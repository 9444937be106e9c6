/*
 * Gathers identity texts about the program and its host from fixed values and POSIX calls. Both
 * version texts start from the four-part GetApplicationVersion, so they show the same numbers. The
 * user name comes from the password database through LoginName, and a failed system call ends in
 * an empty or placeholder text.
 */
#include "utl/DvSystemInfo.h"

#include <cstring>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include <boost/format.hpp>

#include "utl/Precondition.h"

namespace
{
// The login name of the password entry of uid, or empty.
std::string LoginName(uid_t uid)
{
    long lSize = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit.
    if (lSize <= 0)
        lSize = 16384;
    std::vector<char> buf(static_cast<std::size_t>(lSize) + 1);
    struct passwd pwd;
    struct passwd* pResult = nullptr;
    // A uid without an entry also returns 0, but with pResult null. pw_name points into buf, so it
    // is copied into the returned string before buf goes.
    if (::getpwuid_r(uid, &pwd, buf.data(), buf.size(), &pResult) == 0 && pResult && pResult->pw_name)
        return pResult->pw_name;
    return std::string();
}
} // namespace

namespace DvSystemInfo
{
std::string GetApplicationName()
{
    return "KALTRA-R";
}

void GetApplicationVersion(int& iMajor, int& iMinor, int& iThird, int& iBuild, const char*)
{
    iMajor = iMinor = iThird = iBuild = 0;
}

std::string FormatVersion(int a, int b, int c, int d, EVersionFormat eFormat)
{
    switch (eFormat) {
    case Compact:
        // The last nonzero part decides the length: 2.0.1 gives "2.0.1", 2.1.0 gives "2.1" and
        // 2.0.0 gives "2". The fourth part is not looked at.
        if (c != 0)
            return (boost::format("%1%.%2%.%3%") % a % b % c).str();
        if (b != 0)
            return (boost::format("%1%.%2%") % a % b).str();
        return std::to_string(a);
    case OnePart:
        return std::to_string(a);
    case TwoParts:
        return (boost::format("%1%.%2%") % a % b).str();
    case ThreeParts:
        return (boost::format("%1%.%2%.%3%") % a % b % c).str();
    case FourParts:
        return (boost::format("%1%.%2%.%3%.%4%") % a % b % c % d).str();
    }
    DV_PRECONDITION_MSG(false, "Invalid version format flag.");
    return std::string();
}

std::string GetApplicationVersion(EVersionFormat eFormat)
{
    int a, b, c, d;
    GetApplicationVersion(a, b, c, d, "");
    return FormatVersion(a, b, c, d, eFormat);
}

std::string GetApplicationVersionAndBuild()
{
    int a, b, c, d;
    GetApplicationVersion(a, b, c, d, "");
    return (boost::format("%1%.%2%.%3% (Build %4%)") % a % b % c % d).str();
}

std::string DvGetComputerName()
{
    char buf[256];
    std::memset(buf, 0, sizeof(buf));
    // One byte less than the buffer, so the zeroed last byte ends a name that was cut.
    if (::gethostname(buf, 255) != 0)
        return std::string();
    return std::string(buf, ::strnlen(buf, 255));
}

std::string DvGetUserName()
{
    std::string strName = LoginName(::geteuid());
    if (strName.empty())
        strName = LoginName(::getuid());
    if (strName.empty()) {
        char buf[256];
        if (::getlogin_r(buf, sizeof(buf)) == 0)
            strName.assign(buf, ::strnlen(buf, sizeof(buf)));
    }
    return strName.empty() ? "<unknown>" : strName;
}

std::string GetDomainName(const char*)
{
    return std::string();
}
} // namespace DvSystemInfo
