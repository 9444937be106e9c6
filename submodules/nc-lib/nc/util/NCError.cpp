/*
 * Constructors hand messages and an optional cause to Exception and add only the level.
 * NCInternalError fixes its level at 2 and builds its own first message.
 */
#include "nc/util/NCError.h"

NCError::NCError(const ExceptionMessage& msg, Level eLevel) : Exception(msg), meLevel(eLevel) {}

NCError::NCError(const ExceptionMessageList& list, Level eLevel) : Exception(list), meLevel(eLevel) {}

NCError::NCError(const ExceptionMessage& msg, const Exception& inner, Level eLevel)
    : Exception(msg, inner), meLevel(eLevel)
{}

NCError::NCError(const ExceptionMessageList& list, const Exception& inner, Level eLevel)
    : Exception(list, inner), meLevel(eLevel)
{}

NCError* NCError::Clone() const
{
    // Copies with the dynamic type kept, which is why NCInternalError overrides this; the caller
    // owns the new object.
    return new NCError(*this);
}

namespace
{
ExceptionMessage InternalErrorMessage(const std::string& strWhere)
{
    return ExceptionMessage("Internal error in {1}.\n") % strWhere;
}
} // namespace

NCInternalError::NCInternalError(const std::string& strWhere) : NCError(InternalErrorMessage(strWhere), Level2) {}

// The detail becomes a second message after the general one, in the same error.
NCInternalError::NCInternalError(const std::string& strWhere, const ExceptionMessage& detail)
    : NCError(ExceptionMessageList{InternalErrorMessage(strWhere), detail}, Level2)
{}

NCInternalError* NCInternalError::Clone() const
{
    return new NCInternalError(*this);
}
