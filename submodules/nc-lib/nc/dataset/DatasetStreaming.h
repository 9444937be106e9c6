// Streaming members of the persistent classes of the dataset core that
// derive from one persistent base and write their own level after it.
//
// DS_USTREAMABLE_OVER(Base): header, then the Base object, then the class's
// own UStreamableWrite; reading checks the header and calls UStreamableRead,
// which reads the base first.
//
// DS_USTREAMABLE_OVER_OR_BARE(Base): the same, except that a record that does
// not begin with the class header is read as a bare Base record, after which
// the class's UStreamableReadBare() completes the object.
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
                                                                                                   \
public:

#define DS_USTREAMABLE_OVER(Base)                                                                  \
    DS_USTREAMABLE_COMMON_(Base)                                                                   \
    bool UStreamableStartRead(std::istream& is) override                                           \
    {                                                                                              \
        if (mbUStreamed)                                                                           \
            return true;                                                                           \
        mbUStreamed.Set();                                                                         \
        if (!MyStreamableData.Check(is))                                                           \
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
        if (!MyStreamableData.Check(is)) {                                                         \
            if (!::DatasetStreaming::Rewind(is, start) || !Base::UStreamableStartRead(is))         \
                return false;                                                                      \
            return UStreamableReadBare();                                                          \
        }                                                                                          \
        return UStreamableRead(is);                                                                \
    }                                                                                              \
    bool UStreamableReadBare();
