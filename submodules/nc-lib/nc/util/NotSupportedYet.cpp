/*
 * Puts the caller's feature name into one fixed error text.
 */
#include "nc/util/NotSupportedYet.h"

#include "nc/util/NCError.h"

void ThrowNotSupportedYet(const std::string& strWhat)
{
    throw NCError(ExceptionMessage("{1} is not supported yet.") % strWhat);
}
