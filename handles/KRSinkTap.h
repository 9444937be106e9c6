// A scoped tap on the calling thread's message sink: while it lives it
// relays everything to the sink it replaced and keeps the text of the last
// fatal error told, so that a failure whose reason went only to the sink
// can carry that reason in its own error (and so in the last error).
// Must be destroyed on the thread that made it, in reverse order of making.
#pragma once

#include <string>

#include "utl/Locales.h"
#include "utl/UserComm.h"

class KRSinkTap : public RelayUserComm
{
public:
    KRSinkTap() : RelayUserComm(UserComm::GetUserComm()) { UserComm::SetUserComm(this); }
    ~KRSinkTap() override { UserComm::SetUserComm(mpPrevious); }
    KRSinkTap(const KRSinkTap&) = delete;
    KRSinkTap& operator=(const KRSinkTap&) = delete;

    void FatalError(const UserCommMessage& message, const UserCommMessage& caption) override
    {
        try {
            mstrLastFatal = message.GetMessages().ToString(Locales::GetInvariantLocale());
        } catch (...) {
        }
        RelayUserComm::FatalError(message, caption);
    }

    // The last fatal error told while the tap lived; empty when none was.
    const std::string& LastFatal() const { return mstrLastFatal; }

private:
    std::string mstrLastFatal;
};
