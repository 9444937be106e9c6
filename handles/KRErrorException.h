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

    // A failure whose detail goes to the last error alone: the sink is told
    // the code with an empty detail (a handle check names its argument there).
    static KRErrorException WithLastErrorReason(int iCode, const ExceptionMessage& reason)
    {
        KRErrorException e(iCode, reason);
        e.mbReasonForLastErrorOnly = true;
        return e;
    }

    KRErrorException* Clone() const override { return new KRErrorException(*this); }

    int GetErrorCode() const noexcept { return miCode; }
    bool IsReasonForLastErrorOnly() const noexcept { return mbReasonForLastErrorOnly; }

private:
    int miCode;
    bool mbReasonForLastErrorOnly = false;
};
