// Errors of the numeric core: NCError (with a level) and NCInternalError.
#pragma once

#include <cstdint>
#include <string>

#include "utl/Exception.h"

class NCError : public Exception
{
public:
    // How a caller may react to the error; nearly every error has level 2.
    enum Level : std::int32_t
    {
        // Too few observations to calculate more components.
        Level0 = 0,
        // X and Y uncorrelated: component extraction loops stop on this level.
        Level1 = 1,
        // Every other error.
        Level2 = 2,
        // Invalid spectral identifiers.
        Level3 = 3,
        // A stored identifier or object that cannot be found or read.
        Level4 = 4,
    };

    NCError() = default;
    NCError(const ExceptionMessage& msg, Level eLevel = Level2);
    NCError(const ExceptionMessageList& list, Level eLevel = Level2);
    // With a cause: a clone of inner is kept as this error's cause.
    NCError(const ExceptionMessage& msg, const Exception& inner, Level eLevel = Level2);
    NCError(const ExceptionMessageList& list, const Exception& inner, Level eLevel = Level2);

    NCError* Clone() const override;

    Level GetLevel() const noexcept { return meLevel; }

private:
    Level meLevel = Level2;
};

// A broken internal assumption, found in the named function or class.
class NCInternalError : public NCError
{
public:
    explicit NCInternalError(const std::string& strWhere);
    NCInternalError(const std::string& strWhere, const ExceptionMessage& detail);

    NCInternalError* Clone() const override;
};
