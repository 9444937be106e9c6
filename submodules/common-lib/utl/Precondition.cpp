/*
 * Turns a failed check into a thrown PreconditionViolation, taking null texts as empty ones and
 * dropping the extension of the source name.
 */
#include "utl/Precondition.h"

namespace
{
std::string StripExtension(const char* szFile)
{
    std::string s = szFile ? szFile : "";
    const auto slash = s.find_last_of('/');
    const auto dot = s.find_last_of('.');
    // A dot before the last slash belongs to a folder: "a.b/c" stays whole, while "a.b/c.cpp"
    // becomes "a.b/c".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        s.erase(dot);
    return s;
}
} // namespace

PreconditionViolation::PreconditionViolation(const std::string& strCondition, const std::string& strSource,
                                             const std::string& strFunction)
    : std::logic_error("Precondition failed: " + strCondition + " (" + strSource + ", " + strFunction + ")"),
      mstrCondition(strCondition),
      mstrSource(strSource),
      mstrFunction(strFunction)
{}

void DvPreconditionFailed(const char* szCondition, const char* szFile, const char* szFunction)
{
    throw PreconditionViolation(szCondition ? szCondition : "", StripExtension(szFile), szFunction ? szFunction : "");
}
