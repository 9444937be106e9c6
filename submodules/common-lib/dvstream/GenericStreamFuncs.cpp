/*
 * Builds the errors that the stream-reading templates throw when a required item is missing or
 * unreadable.
 */
#include "dvstream/GenericStreamFuncs.h"

#include "dvstream/DvStreamError.h"

namespace GenericStreamFuncs
{
void ThrowItemMissing()
{
    throw DvStreamError(ExceptionMessage("ReadFromStreamDir failed."));
}

void ThrowReadFailed()
{
    throw DvStreamError(ExceptionMessage("Error when reading from stream."));
}
} // namespace GenericStreamFuncs
