// Object streaming protocol. Every persistent class writes a class header
// (u16 magic length, magic bytes, u16 format version), then the complete
// streams of its persistent bases in declaration order, then its own data. A
// base reached twice (a shared virtual base) is written and read once, which a
// per-class-level "already streamed" flag ensures.
//
// A persistent class declares, in its body:
//
//     DV_USTREAMABLE_DECLARE(UStreamBase)        // its persistent bases
//
// and defines its header record and its own data functions:
//
//     DV_USTREAMABLE_DEFINE_DATA(MyClass, 2, "NCSV")   // version, magic (.cpp)
//     DV_USTREAMABLE_DEFINE_RECORD(MyClass, 2, 2, "NCSV") // or: read versions 2 .. 2 only
//     bool MyClass::UStreamableWrite(std::ostream& os) { ... }
//     bool MyClass::UStreamableRead(std::istream& is)
//     {
//         if (!UStreamableReadBases(is)) return false;
//         switch (MyStreamableData.GetUStreamVersionNumber()) { ... default: return false; }
//     }
//
// Templates may define the record inline instead:
//
//     DV_USTREAMABLE_DECLARE_INLINE(2, "NCSV", UStreamBase)
//
// (DV_USTREAMABLE_DECLARE_INLINE_CLEARING for containers whose Clear() every
// failed read runs, a read refused at the header included).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>

// Per-class header record: one static instance per persistent class.
class UStreamableData
{
public:
    UStreamableData(short nVersion, const char* szMagic);
    // A record read at the versions nOldest .. nVersion only: the record walk
    // refuses any other stored version before the class's reader runs.
    UStreamableData(short nVersion, const char* szMagic, short nOldest);

    // Magic (ASCII binary string) then the current version.
    bool Write(std::ostream& os) const;
    // Reads a magic; when it equals this class's magic exactly, reads the
    // stored version and keeps it for the calling thread. Never compares
    // versions.
    bool Check(std::istream& is);
    // The same, handing the stored version to the caller as well.
    bool Check(std::istream& is, std::uint16_t& rnStored);
    // As Check; when the stream holds another header (or none), puts the
    // stream back where it was (Other) or fails when it cannot (Failed).
    enum class Header
    {
        Found,
        Other,
        Failed
    };
    Header CheckOrRewind(std::istream& is, std::uint16_t& rnStored);

    short GetMyUStreamVersionNumber() const { return mnVersion; }
    // Whether the record walk hands a record of this stored version to the
    // class's reader: any version unless the record has a readable range.
    bool Readable(std::uint16_t nStored) const
    {
        return mnOldest == 0 || (nStored >= mnOldest && nStored <= static_cast<std::uint16_t>(mnVersion));
    }
    // The version the calling thread's last successful Check read (0 before
    // any): threads reading objects of one class at once each see their own.
    std::uint16_t GetUStreamVersionNumber() const;
    const std::string& GetMagicString() const { return mstrMagic; }

private:
    short mnVersion;
    short mnOldest = 0; // 0: the reader judges every stored version itself
    std::string mstrMagic;
};

// The "already streamed" flag of one class level. Copies start cleared and
// assignment keeps the target's own flag, so objects copied or assigned
// during a walk never inherit a stale flag.
class UStreamedFlag
{
public:
    UStreamedFlag() noexcept = default;
    UStreamedFlag(const UStreamedFlag&) noexcept {}
    UStreamedFlag& operator=(const UStreamedFlag&) noexcept { return *this; }

    explicit operator bool() const noexcept { return mb; }
    void Set() const noexcept { mb = true; }
    void Clear() const noexcept { mb = false; }

private:
    mutable bool mb = false;
};

template <class... Bases>
struct UStreamBaseList
{};

namespace UStreamDetail
{
// One base level, called non-virtually (the base's own implementation).
template <class B, class Self>
bool StartWriteBase(Self& self, std::ostream& os)
{
    return static_cast<B&>(self).B::UStreamableStartWrite(os);
}
template <class B, class Self>
bool StartReadBase(Self& self, std::istream& is)
{
    return static_cast<B&>(self).B::UStreamableStartRead(is);
}
template <class B, class Self>
void ResetBase(Self& self)
{
    static_cast<B&>(self).B::UStreamableReset();
}

template <class Self, class... B>
bool StartWriteBases(Self& self, std::ostream& os, UStreamBaseList<B...>)
{
    return (true && ... && StartWriteBase<B>(self, os));
}
template <class Self, class... B>
bool StartReadBases(Self& self, std::istream& is, UStreamBaseList<B...>)
{
    return (true && ... && StartReadBase<B>(self, is));
}
template <class Self, class... B>
void ResetBases(Self& self, UStreamBaseList<B...>)
{
    (ResetBase<B>(self), ...);
}
} // namespace UStreamDetail

// The one record walk every persistent class shares (the macros below are its
// forms): write = header, bases in declaration order, own data; read = header
// check (the stored version goes to a local and to the calling thread's
// record), the version check of a record with a readable range (a version
// outside it gives false), then the reader. Each class level is walked once
// per object.
namespace UStreamDetail
{
template <class Self>
bool StartWrite(Self& self, const UStreamedFlag& flag, const UStreamableData& rRecord, std::ostream& os)
{
    if (flag)
        return true;
    flag.Set();
    return rRecord.Write(os) && self.UStreamableWriteBases(os) && self.UStreamableWrite(os);
}

// read(nStoredVersion) reads the rest of the record once the header matched;
// refused() runs when the header does not (another class's header, none, or a
// stored version outside the record's range), before the false.
template <class Read, class Refused>
bool StartReadOrRefuse(const UStreamedFlag& flag, UStreamableData& rRecord, std::istream& is, Read&& read,
                       Refused&& refused)
{
    if (flag)
        return true;
    flag.Set();
    std::uint16_t nStored = 0;
    if (!rRecord.Check(is, nStored) || !rRecord.Readable(nStored)) {
        refused();
        return false;
    }
    return read(nStored);
}

// As StartReadOrRefuse; a refused header leaves the object as it was.
template <class Read>
bool StartRead(const UStreamedFlag& flag, UStreamableData& rRecord, std::istream& is, Read&& read)
{
    return StartReadOrRefuse(flag, rRecord, is, std::forward<Read>(read), [] {});
}

// As StartRead, except that a record not beginning with this class's header
// is handed, from where it began, to bare() (a record of the base alone).
template <class Read, class Bare>
bool StartReadOrBare(const UStreamedFlag& flag, UStreamableData& rRecord, std::istream& is, Read&& read, Bare&& bare)
{
    if (flag)
        return true;
    flag.Set();
    std::uint16_t nStored = 0;
    switch (rRecord.CheckOrRewind(is, nStored)) {
    case UStreamableData::Header::Found:
        return rRecord.Readable(nStored) && read(nStored);
    case UStreamableData::Header::Other:
        return bare();
    default:
        return false;
    }
}
} // namespace UStreamDetail

// Everything but the read entry: record type and bases, the write walk, the
// reset, the base walkers and the flag.
#define DV_USTREAMABLE_CORE_(...)                                                                                      \
public:                                                                                                                \
    struct DerivedStreamableData : public ::UStreamableData                                                            \
    {                                                                                                                  \
        using ::UStreamableData::UStreamableData;                                                                      \
    };                                                                                                                 \
    using UStreamBases = ::UStreamBaseList<__VA_ARGS__>;                                                               \
    bool UStreamableStartWrite(std::ostream& os) override                                                              \
    {                                                                                                                  \
        return ::UStreamDetail::StartWrite(*this, mbUStreamed, MyStreamableData, os);                                  \
    }                                                                                                                  \
    void UStreamableReset() override                                                                                   \
    {                                                                                                                  \
        mbUStreamed.Clear();                                                                                           \
        ::UStreamDetail::ResetBases(*this, UStreamBases{});                                                            \
    }                                                                                                                  \
    bool UStreamableWriteBases(std::ostream& os)                                                                       \
    {                                                                                                                  \
        return ::UStreamDetail::StartWriteBases(*this, os, UStreamBases{});                                            \
    }                                                                                                                  \
    bool UStreamableReadBases(std::istream& is)                                                                        \
    {                                                                                                                  \
        return ::UStreamDetail::StartReadBases(*this, is, UStreamBases{});                                             \
    }                                                                                                                  \
    bool UStreamableWrite(std::ostream& os);                                                                           \
                                                                                                                       \
private:                                                                                                               \
    ::UStreamedFlag mbUStreamed;                                                                                       \
                                                                                                                       \
public:

// UStreamableRead(is) reads the bases itself and asks the record for the
// stored version (MyStreamableData.GetUStreamVersionNumber()); a record whose
// header is refused runs the statement refused.
#define DV_USTREAMABLE_MEMBERS_REFUSED_(refused, ...)                                                                  \
    DV_USTREAMABLE_CORE_(__VA_ARGS__)                                                                                  \
    bool UStreamableStartRead(std::istream& is) override                                                               \
    {                                                                                                                  \
        return ::UStreamDetail::StartReadOrRefuse(                                                                     \
            mbUStreamed, MyStreamableData, is, [&](std::uint16_t) { return UStreamableRead(is); }, [&] { refused; });  \
    }                                                                                                                  \
    bool UStreamableRead(std::istream& is);

#define DV_USTREAMABLE_MEMBERS_(...) DV_USTREAMABLE_MEMBERS_REFUSED_(static_cast<void>(0), __VA_ARGS__)

// In the class body; the arguments are the persistent bases in declaration order.
#define DV_USTREAMABLE_DECLARE(...)                                                                                    \
    DV_USTREAMABLE_MEMBERS_(__VA_ARGS__)                                                                               \
    static DerivedStreamableData MyStreamableData;

// In the class body of templates: the record is defined inline.
#define DV_USTREAMABLE_DECLARE_INLINE(version, magic, ...)                                                             \
    DV_USTREAMABLE_MEMBERS_(__VA_ARGS__)                                                                               \
    static inline DerivedStreamableData MyStreamableData{version, magic};

// The same for containers that every failed read leaves empty: a record
// refused at its header (another class's, none at all) calls the class's
// Clear() too, as its reader does for every later failure.
#define DV_USTREAMABLE_DECLARE_INLINE_CLEARING(version, magic, ...)                                                    \
    DV_USTREAMABLE_MEMBERS_REFUSED_(Clear(), __VA_ARGS__)                                                              \
    static inline DerivedStreamableData MyStreamableData{version, magic};

// The form for new records: the bases are read first, then
// UStreamableRead(is, nStoredVersion) gets the stored version as an argument.
#define DV_USTREAMABLE_VERSIONED(...)                                                                                  \
    DV_USTREAMABLE_CORE_(__VA_ARGS__)                                                                                  \
    static DerivedStreamableData MyStreamableData;                                                                     \
    bool UStreamableStartRead(std::istream& is) override                                                               \
    {                                                                                                                  \
        return ::UStreamDetail::StartRead(mbUStreamed, MyStreamableData, is, [&](std::uint16_t nStored) {              \
            return UStreamableReadBases(is) && UStreamableRead(is, nStored);                                           \
        });                                                                                                            \
    }                                                                                                                  \
    bool UStreamableRead(std::istream& is, unsigned short nStoredVersion);

// The forms of classes over one persistent base that keep the stored version
// in the object (mnUStreamStoredVersion).
//
// DV_USTREAMABLE_OVER(Base): header, then the Base object, then the class's
// own UStreamableWrite; reading checks the header and calls UStreamableRead,
// which reads the base first.
//
// DV_USTREAMABLE_OVER_OR_BARE(Base): the same, except that a record that does
// not begin with the class header is read as a bare Base record, after which
// the class's UStreamableReadBare() completes the object.
#define DV_USTREAMABLE_OVER_COMMON_(Base)                                                                              \
    DV_USTREAMABLE_CORE_(Base)                                                                                         \
    static DerivedStreamableData MyStreamableData;                                                                     \
    bool UStreamableRead(std::istream& is);                                                                            \
                                                                                                                       \
private:                                                                                                               \
    unsigned short mnUStreamStoredVersion = 0;                                                                         \
                                                                                                                       \
public:

#define DV_USTREAMABLE_OVER(Base)                                                                                      \
    DV_USTREAMABLE_OVER_COMMON_(Base)                                                                                  \
    bool UStreamableStartRead(std::istream& is) override                                                               \
    {                                                                                                                  \
        return ::UStreamDetail::StartRead(mbUStreamed, MyStreamableData, is, [&](std::uint16_t nStored) {              \
            mnUStreamStoredVersion = nStored;                                                                          \
            return UStreamableRead(is);                                                                                \
        });                                                                                                            \
    }

#define DV_USTREAMABLE_OVER_OR_BARE(Base)                                                                              \
    DV_USTREAMABLE_OVER_COMMON_(Base)                                                                                  \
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

// In one .cpp file, for classes declared with any form but the inline one.
#define DV_USTREAMABLE_DEFINE_DATA(ClassName, version, magic)                                                          \
    ClassName::DerivedStreamableData ClassName::MyStreamableData(version, magic)

// The same for a record read at the stored versions oldest .. version only:
// the walk refuses any other version (false) before the bases and the reader.
#define DV_USTREAMABLE_DEFINE_RECORD(ClassName, oldest, version, magic)                                                \
    ClassName::DerivedStreamableData ClassName::MyStreamableData(version, magic, oldest)

// Persistent root ("USB", version 1). Used as a plain or a virtual base.
class UStreamBase
{
public:
    struct DerivedStreamableData : public UStreamableData
    {
        using UStreamableData::UStreamableData;
    };
    static DerivedStreamableData MyStreamableData;

    UStreamBase() = default;
    UStreamBase(const UStreamBase&) = default;
    UStreamBase& operator=(const UStreamBase&) = default;
    virtual ~UStreamBase();

    virtual bool UStreamableStartWrite(std::ostream& os);
    virtual bool UStreamableStartRead(std::istream& is);
    virtual void UStreamableReset();

    bool UStreamableWrite(std::ostream&) { return true; }
    bool UStreamableRead(std::istream&) { return true; }

private:
    UStreamedFlag mbUStreamed;
};

// Write or read one whole object: reset, start, reset again; a failed start
// adds badbit to the stream. Exceptions of the data readers pass through.
std::ostream& operator<<(std::ostream& os, const UStreamBase& rObject);
std::istream& operator>>(std::istream& is, UStreamBase& rObject);

// The header of records that are not UStreamBase objects: the same bytes.
class UStreamLight
{
public:
    static bool WriteMagicStringAndVersionNumber(std::ostream& os, unsigned short nVersion, const char* szMagic);
    // Compares the stored magic byte by byte and stops at the first differing
    // byte; a stored magic of another length fails. On success the stored
    // version is handed to the caller.
    static bool CheckMagicStringAndVersionNumber(std::istream& is, unsigned short& rnVersion, const char* szMagic);
};

// Base of the light records streamed by the generic member helpers: the magic
// and current version written in the light header, and the version found by
// the last successful check. A light record also provides
//     bool UnLoad(std::ostream&) const;   bool ReLoad(std::istream&);
class UStreamLightObject
{
public:
    UStreamLightObject(unsigned short nCurrentVersion, const char* szMagic)
        : mszLightMagic(szMagic), mnLightCurrentVersion(nCurrentVersion)
    {}

    const char* GetLightMagicString() const { return mszLightMagic; }
    unsigned short GetLightCurrentVersion() const { return mnLightCurrentVersion; }
    unsigned short GetLightStoredVersion() const { return mnLightStoredVersion; }
    unsigned short& LightStoredVersion() { return mnLightStoredVersion; }

private:
    const char* mszLightMagic;
    unsigned short mnLightCurrentVersion;
    unsigned short mnLightStoredVersion = 0;
};

namespace UStreamDetail
{
// No state bit set (good and not at the end).
bool StreamGood(const std::ios& s);
} // namespace UStreamDetail
