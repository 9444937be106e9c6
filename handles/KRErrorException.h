// The exception that carries an interface error code from inside the
// library to the frame of an exported function, with or without a detail
// message.
#pragma once

#include "utl/Exception.h"

class KRErrorException : public Exception
{
public:
    // Code only: the detail text is empty.
    explicit KRErrorException(int iCode) : miCode(iCode) {}
    KRErrorException(int iCode, const ExceptionMessage& detail) : Exception(detail), miCode(iCode) {}

    KRErrorException* Clone() const override { return new KRErrorException(*this); }

    int GetErrorCode() const noexcept { return miCode; }

private:
    int miCode;
};
