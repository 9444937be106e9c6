// The exception of the object-streaming layer: a required member that is
// missing or cannot be read.
#pragma once

#include "utl/Exception.h"

class DvStreamError : public Exception
{
public:
    DvStreamError() = default;
    DvStreamError(const ExceptionMessage& msg) : Exception(msg) {}
    ~DvStreamError() override;
    DvStreamError* Clone() const override;
};
