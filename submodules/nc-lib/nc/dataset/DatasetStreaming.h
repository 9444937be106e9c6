// Streaming members of the persistent classes of the dataset core that
// derive from one persistent base and write their own level after it.
//
// DS_USTREAMABLE_OVER(Base): header, then the Base object, then the class's
// own UStreamableWrite; reading checks the header and calls UStreamableRead,
// which reads the base first. The stored version of the header is kept in the
// object (mnUStreamStoredVersion), not in the class's shared header record.
//
// DS_USTREAMABLE_OVER_OR_BARE(Base): the same, except that a record that does
// not begin with the class header is read as a bare Base record, after which
// the class's UStreamableReadBare() completes the object.
//
// DS_USTREAMABLE_VERSIONED(Bases...): header, bases, own data, like
// DV_USTREAMABLE_DECLARE, except that the stored version read from the header
// is kept in a local and handed to UStreamableRead(is, version) instead of
// being left in the class's shared header record, so that two threads reading
// objects of one class never see each other's version.
#pragma once

#include <istream>
#include <ostream>

#include "dvstream/UStream.h"

namespace DatasetStreaming
{
// Rewinds to a remembered position; false when the stream cannot seek.
inline bool Rewind(std::istream& is, std::streampos pos)
{
    if (pos == std::streampos(-1))
        return false;
    is.clear();
    is.seekg(pos);
    return !is.fail();
}
} // namespace DatasetStreaming

#define DS_USTREAMABLE_COMMON_(Base)                                                               \
public:                                                                                            \
    struct DerivedStreamableData : public ::UStreamableData                                        \
    {                                                                                              \
        using ::UStreamableData::UStreamableData;                                                  \
    };                                                                                             \
    static DerivedStreamableData MyStreamableData;                                                 \
    bool UStreamableStartWrite(std::ostream& os) override                                          \
    {                                                                                              \
        if (mbUStreamed)                                                                           \
            return true;                                                                           \
        mbUStreamed.Set();                                                                         \
        if (!MyStreamableData.Write(os) || !Base::UStreamableStartWrite(os))                       \
            return false;                                                                          \
        return UStreamableWrite(os);                                                               \
    }                                                                                              \
    void UStreamableReset() override                                                               \
    {                                                                                              \
        mbUStreamed.Clear();                                                                       \
        Base::UStreamableReset();                                                                  \
    }                                                                                              \
    bool UStreamableWrite(std::ostream& os);                                                       \
    bool UStreamableRead(std::istream& is);                                                        \
                                                                                                   \
private:                                                                                           \
    ::UStreamedFlag mbUStreamed;                                                                   \
    unsigned short mnUStreamStoredVersion = 0;                                                     \
    bool CheckUStreamHeader(std::istream& is)                                                      \
    {                                                                                              \
        unsigned short nVersion = 0;                                                               \
        if (!::UStreamLight::CheckMagicStringAndVersionNumber(                                     \
                is, nVersion, MyStreamableData.GetMagicString().c_str()))                          \
            return false;                                                                          \
        mnUStreamStoredVersion = nVersion;                                                         \
        return true;                                                                               \
    }                                                                                              \
                                                                                                   \
public:

#define DS_USTREAMABLE_OVER(Base)                                                                  \
    DS_USTREAMABLE_COMMON_(Base)                                                                   \
    bool UStreamableStartRead(std::istream& is) override                                           \
    {                                                                                              \
        if (mbUStreamed)                                                                           \
            return true;                                                                           \
        mbUStreamed.Set();                                                                         \
        if (!CheckUStreamHeader(is))                                                               \
            return false;                                                                          \
        return UStreamableRead(is);                                                                \
    }

#define DS_USTREAMABLE_OVER_OR_BARE(Base)                                                          \
    DS_USTREAMABLE_COMMON_(Base)                                                                   \
    bool UStreamableStartRead(std::istream& is) override                                           \
    {                                                                                              \
        if (mbUStreamed)                                                                           \
            return true;                                                                           \
        mbUStreamed.Set();                                                                         \
        const std::streampos start = is.tellg();                                                   \
        if (!CheckUStreamHeader(is)) {                                                             \
            if (!::DatasetStreaming::Rewind(is, start) || !Base::UStreamableStartRead(is))         \
                return false;                                                                      \
            return UStreamableReadBare();                                                          \
        }                                                                                          \
        return UStreamableRead(is);                                                                \
    }                                                                                              \
    bool UStreamableReadBare();

#define DS_USTREAMABLE_VERSIONED(...)                                                              \
public:                                                                                            \
    struct DerivedStreamableData : public ::UStreamableData                                        \
    {                                                                                              \
        using ::UStreamableData::UStreamableData;                                                  \
    };                                                                                             \
    static DerivedStreamableData MyStreamableData;                                                 \
    using UStreamBases = ::UStreamBaseList<__VA_ARGS__>;                                           \
    bool UStreamableStartWrite(std::ostream& os) override                                          \
    {                                                                                              \
        if (mbUStreamed)                                                                           \
            return true;                                                                           \
        mbUStreamed.Set();                                                                         \
        if (!MyStreamableData.Write(os) || !UStreamableWriteBases(os))                             \
            return false;                                                                          \
        return UStreamableWrite(os);                                                               \
    }                                                                                              \
    bool UStreamableStartRead(std::istream& is) override                                           \
    {                                                                                              \
        if (mbUStreamed)                                                                           \
            return true;                                                                           \
        mbUStreamed.Set();                                                                         \
        unsigned short nStoredVersion = 0;                                                         \
        if (!::UStreamLight::CheckMagicStringAndVersionNumber(                                     \
                is, nStoredVersion, MyStreamableData.GetMagicString().c_str()))                    \
            return false;                                                                          \
        return UStreamableReadBases(is) && UStreamableRead(is, nStoredVersion);                    \
    }                                                                                              \
    void UStreamableReset() override                                                               \
    {                                                                                              \
        mbUStreamed.Clear();                                                                       \
        ::UStreamDetail::ResetBases(*this, UStreamBases{});                                        \
    }                                                                                              \
    bool UStreamableWriteBases(std::ostream& os)                                                   \
    {                                                                                              \
        return ::UStreamDetail::StartWriteBases(*this, os, UStreamBases{});                        \
    }                                                                                              \
    bool UStreamableReadBases(std::istream& is)                                                    \
    {                                                                                              \
        return ::UStreamDetail::StartReadBases(*this, is, UStreamBases{});                         \
    }                                                                                              \
    bool UStreamableWrite(std::ostream& os);                                                       \
    bool UStreamableRead(std::istream& is, unsigned short nStoredVersion);                         \
                                                                                                   \
private:                                                                                           \
    ::UStreamedFlag mbUStreamed;                                                                   \
                                                                                                   \
public:
