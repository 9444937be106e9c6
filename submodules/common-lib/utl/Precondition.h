// Checked preconditions: active in every build. A failed check throws
// PreconditionViolation whose text names the condition, the source file (as a
// path relative to the source tree, without extension) and the function.
#pragma once

#include <stdexcept>
#include <string>

class PreconditionViolation : public std::logic_error
{
public:
    PreconditionViolation(const std::string& strCondition, const std::string& strSource,
                          const std::string& strFunction);

    const std::string& Condition() const noexcept { return mstrCondition; }
    const std::string& Source() const noexcept { return mstrSource; }
    const std::string& Function() const noexcept { return mstrFunction; }

private:
    std::string mstrCondition;
    std::string mstrSource;
    std::string mstrFunction;
};

// Throws PreconditionViolation; szFile may carry an extension, which is dropped.
[[noreturn]] void DvPreconditionFailed(const char* szCondition, const char* szFile, const char* szFunction);

// DV_PRECONDITION(cond): the condition's own text is reported.
#define DV_PRECONDITION(cond)                                                                                          \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            ::DvPreconditionFailed(#cond, __FILE__, __func__);                                                         \
    } while (false)

// DV_PRECONDITION_SIGNATURE(cond): as DV_PRECONDITION, naming the function by
// its signature ("ExceptionMessage::ExceptionMessage(const char*)") rather
// than its bare name, for checks of overloads (the constructors) that the
// name alone would not tell apart.
#if defined(__GNUC__) || defined(__clang__)
#define DV_FUNCTION_SIGNATURE __PRETTY_FUNCTION__
#else
#define DV_FUNCTION_SIGNATURE __func__
#endif
#define DV_PRECONDITION_SIGNATURE(cond)                                                                                \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            ::DvPreconditionFailed(#cond, __FILE__, DV_FUNCTION_SIGNATURE);                                            \
    } while (false)

// DV_PRECONDITION_MSG(cond, text): reports the given text instead, for checks
// whose message is a sentence ("The dkp should have been converted").
#define DV_PRECONDITION_MSG(cond, text)                                                                                \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            ::DvPreconditionFailed(text, __FILE__, __func__);                                                          \
    } while (false)

// DV_PRECONDITION_AT(cond, text, source): as DV_PRECONDITION_MSG, reported
// from the named source (a path relative to the source tree, without
// extension) instead of the file it is in, for checks whose source name was
// established before the code moved.
#define DV_PRECONDITION_AT(cond, text, source)                                                                         \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            ::DvPreconditionFailed(text, source, __func__);                                                            \
    } while (false)
