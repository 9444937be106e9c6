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
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

// Per-class header record: one static instance per persistent class.
class UStreamableData
{
public:
    UStreamableData(short nVersion, const char* szMagic);

    // Magic (ASCII binary string) then the current version.
    bool Write(std::ostream& os) const;
    // Reads a magic; when it equals this class's magic exactly, reads the
    // stored version and keeps it for the calling thread. Never compares
    // versions.
    bool Check(std::istream& is);

    short GetMyUStreamVersionNumber() const { return mnVersion; }
    // The version the calling thread's last successful Check read (0 before
    // any): threads reading objects of one class at once each see their own.
    std::uint16_t GetUStreamVersionNumber() const;
    const std::string& GetMagicString() const { return mstrMagic; }

private:
    short mnVersion;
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
{
};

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

// The members every persistent class repeats: flag, header record type,
// the three virtual overrides and the two base walkers. The class supplies
// UStreamableWrite and UStreamableRead (non-virtual) and the static record.
#define DV_USTREAMABLE_MEMBERS_(...)                                                              \
public:                                                                                           \
    struct DerivedStreamableData : public ::UStreamableData                                       \
    {                                                                                             \
        using ::UStreamableData::UStreamableData;                                                 \
    };                                                                                            \
    using UStreamBases = ::UStreamBaseList<__VA_ARGS__>;                                          \
    bool UStreamableStartWrite(std::ostream& os) override                                         \
    {                                                                                             \
        if (mbUStreamed)                                                                          \
            return true;                                                                          \
        mbUStreamed.Set();                                                                        \
        if (!MyStreamableData.Write(os))                                                          \
            return false;                                                                         \
        if (!UStreamableWriteBases(os))                                                           \
            return false;                                                                         \
        return UStreamableWrite(os);                                                              \
    }                                                                                             \
    bool UStreamableStartRead(std::istream& is) override                                          \
    {                                                                                             \
        if (mbUStreamed)                                                                          \
            return true;                                                                          \
        mbUStreamed.Set();                                                                        \
        if (!MyStreamableData.Check(is))                                                          \
            return false;                                                                         \
        return UStreamableRead(is);                                                               \
    }                                                                                             \
    void UStreamableReset() override                                                              \
    {                                                                                             \
        mbUStreamed.Clear();                                                                      \
        ::UStreamDetail::ResetBases(*this, UStreamBases{});                                       \
    }                                                                                             \
    bool UStreamableWriteBases(std::ostream& os)                                                  \
    {                                                                                             \
        return ::UStreamDetail::StartWriteBases(*this, os, UStreamBases{});                       \
    }                                                                                             \
    bool UStreamableReadBases(std::istream& is)                                                   \
    {                                                                                             \
        return ::UStreamDetail::StartReadBases(*this, is, UStreamBases{});                        \
    }                                                                                             \
    bool UStreamableWrite(std::ostream& os);                                                      \
    bool UStreamableRead(std::istream& is);                                                       \
                                                                                                  \
private:                                                                                          \
    ::UStreamedFlag mbUStreamed;                                                                  \
                                                                                                  \
public:

// In the class body; the arguments are the persistent bases in declaration order.
#define DV_USTREAMABLE_DECLARE(...)                                                               \
    DV_USTREAMABLE_MEMBERS_(__VA_ARGS__)                                                          \
    static DerivedStreamableData MyStreamableData;

// In the class body of templates: the record is defined inline.
#define DV_USTREAMABLE_DECLARE_INLINE(version, magic, ...)                                        \
    DV_USTREAMABLE_MEMBERS_(__VA_ARGS__)                                                          \
    static inline DerivedStreamableData MyStreamableData{version, magic};

// In one .cpp file, for classes declared with DV_USTREAMABLE_DECLARE.
#define DV_USTREAMABLE_DEFINE_DATA(ClassName, version, magic)                                     \
    ClassName::DerivedStreamableData ClassName::MyStreamableData(version, magic)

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
    static bool WriteMagicStringAndVersionNumber(std::ostream& os, unsigned short nVersion,
                                                 const char* szMagic);
    // Compares the stored magic byte by byte and stops at the first differing
    // byte; a stored magic of another length fails. On success the stored
    // version is handed to the caller.
    static bool CheckMagicStringAndVersionNumber(std::istream& is, unsigned short& rnVersion,
                                                 const char* szMagic);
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
    {
    }

    const char* GetLightMagicString() const { return mszLightMagic; }
    unsigned short GetLightCurrentVersion() const { return mnLightCurrentVersion; }
    unsigned short GetLightStoredVersion() const { return mnLightStoredVersion; }
    unsigned short& LightStoredVersion() { return mnLightStoredVersion; }

private:
    const char* mszLightMagic;
    unsigned short mnLightCurrentVersion;
    unsigned short mnLightStoredVersion = 0;
};
