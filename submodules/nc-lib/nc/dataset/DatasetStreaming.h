// Streaming members of the persistent classes of the dataset core: thin forms
// of the one record walk of dvstream/UStream.h (see dvstream/StreamRecord.h
// for the record bodies and the read-failure rules).
//
// DS_USTREAMABLE_OVER(Base): header, then the Base object, then the class's
// own UStreamableWrite; reading checks the header and calls UStreamableRead,
// which reads the base first. The stored version of the header is kept in the
// object (mnUStreamStoredVersion).
//
// DS_USTREAMABLE_OVER_OR_BARE(Base): the same, except that a record that does
// not begin with the class header is read as a bare Base record, after which
// the class's UStreamableReadBare() completes the object.
//
// DS_USTREAMABLE_VERSIONED(Bases...): DV_USTREAMABLE_VERSIONED (header, bases,
// own data; UStreamableRead(is, nStoredVersion) gets the stored version).
#pragma once

#include <istream>
#include <ostream>

#include "dvstream/UStream.h"

#define DS_USTREAMABLE_COMMON_(Base)                                                                                   \
    DV_USTREAMABLE_CORE_(Base)                                                                                         \
    static DerivedStreamableData MyStreamableData;                                                                     \
    bool UStreamableRead(std::istream& is);                                                                            \
                                                                                                                       \
private:                                                                                                               \
    unsigned short mnUStreamStoredVersion = 0;                                                                         \
                                                                                                                       \
public:

#define DS_USTREAMABLE_OVER(Base)                                                                                      \
    DS_USTREAMABLE_COMMON_(Base)                                                                                       \
    bool UStreamableStartRead(std::istream& is) override                                                               \
    {                                                                                                                  \
        return ::UStreamDetail::StartRead(mbUStreamed, MyStreamableData, is, [&](std::uint16_t nStored) {              \
            mnUStreamStoredVersion = nStored;                                                                          \
            return UStreamableRead(is);                                                                                \
        });                                                                                                            \
    }

#define DS_USTREAMABLE_OVER_OR_BARE(Base)                                                                              \
    DS_USTREAMABLE_COMMON_(Base)                                                                                       \
    bool UStreamableStartRead(std::istream& is) override                                                               \
    {                                                                                                                  \
        return ::UStreamDetail::StartReadOrBare(                                                                       \
            mbUStreamed, MyStreamableData, is,                                                                         \
            [&](std::uint16_t nStored) {                                                                               \
                mnUStreamStoredVersion = nStored;                                                                      \
                return UStreamableRead(is);                                                                            \
            },                                                                                                         \
            [&] { return Base::UStreamableStartRead(is) && UStreamableReadBare(); });                                  \
    }                                                                                                                  \
    bool UStreamableReadBare();

#define DS_USTREAMABLE_VERSIONED(...) DV_USTREAMABLE_VERSIONED(__VA_ARGS__)
