// Facts about the running program and its host.
#pragma once

#include <string>

namespace DvSystemInfo
{
// How many version parts to show.
enum EVersionFormat
{
    Compact = 0,    // a.b.c, or a.b when c is 0, or a when b and c are 0
    OnePart = 1,    // a
    TwoParts = 2,   // a.b
    ThreeParts = 3, // a.b.c
    FourParts = 4,  // a.b.c.d
};

// Always "KALTRA-R".
std::string GetApplicationName();
// Sets the four parts (all 0 in this library); the text has no effect.
void GetApplicationVersion(int& iMajor, int& iMinor, int& iThird, int& iBuild, const char* szText);
std::string GetApplicationVersion(EVersionFormat eFormat);
// "major.minor.third (Build build)".
std::string GetApplicationVersionAndBuild();
// The version text of the given parts; a format outside 0 to 4 fails a check.
std::string FormatVersion(int iMajor, int iMinor, int iThird, int iBuild, EVersionFormat eFormat);

// The host name.
std::string DvGetComputerName();
// The login name of the effective user, else of the real user, else of the
// terminal's user, else "<unknown>".
std::string DvGetUserName();
// Always empty.
std::string GetDomainName(const char* szText);
} // namespace DvSystemInfo
