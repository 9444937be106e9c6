/*
 * Gives the stream error its destructor and polymorphic copying.
 */
#include "dvstream/DvStreamError.h"

DvStreamError::~DvStreamError() = default;

DvStreamError* DvStreamError::Clone() const
{
    // The caller owns this heap copy.
    return new DvStreamError(*this);
}
