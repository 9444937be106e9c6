// Generic member streaming: one encoding rule per kind of member type,
// composed recursively for pairs and containers, and the uniform failure
// handling of reads from stream-directory items.
//
// Kinds and their bytes (little-endian):
//   bool                     1 byte (1/0; any nonzero byte reads as true)
//   other arithmetic types   their 1, 2, 4 or 8-byte image
//   enumerations             signed 16-bit
//   std::string              binary string
//   boost::uuids::uuid       its 36-character text, no prefix    (GenericStreamTextKinds.h)
//   tuple of three int       "(a b c)"                           (GenericStreamTextKinds.h)
//   UStreamBase subclasses   operator<< / operator>> (class headers, data)
//   UStreamLightObject       light header, then UnLoad / ReLoad
//   WriteObject/ReadObject   the value's own functions
//   std::pair                first, then second
//   vector, list             u32 count, then the elements
//   set, map                 u32 count, then elements / key and value, ascending
//   raw, unique, shared ptr  presence byte (0 null, 1 present), then the pointee
//
// Reading: ReadFromStreamDir and ReadFromStream return false on failure, or
// throw DvStreamError when the member is required: "ReadFromStreamDir
// failed." for a missing item, "Error when reading from stream." for a value
// that cannot be read. Every count is checked against the bytes left in a
// seekable stream before a container is sized by it.
//
// The two kinds stored as text need Boost's stream headers; they live in
// dvstream/GenericStreamTextKinds.h, which a file streaming them includes (a
// file that does not fails to compile: the kind has no functor).
#pragma once

#include <cstdint>
#include <istream>
#include <list>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "dvstream/BinaryIO.h"
#include "dvstream/StreamDirectory.h"
#include "dvstream/StreamRecord.h"
#include "dvstream/UStream.h"
#include "utl/Precondition.h"

namespace GenericStreamFuncs
{
[[noreturn]] void ThrowItemMissing(); // DvStreamError "ReadFromStreamDir failed."
[[noreturn]] void ThrowReadFailed();  // DvStreamError "Error when reading from stream."

inline bool StreamGood(const std::ios& s)
{
    return s.rdstate() == std::ios_base::goodbit;
}

// ---- kind recognition ------------------------------------------------------------

template <class T>
concept PersistentObject = std::is_base_of_v<UStreamBase, T>;
template <class T>
concept LightObject = std::is_base_of_v<UStreamLightObject, T> && !PersistentObject<T>;
template <class T>
concept SelfStreaming =
    !PersistentObject<T> && !LightObject<T> && requires(T & t, const T& ct, std::istream& is, std::ostream& os)
{
    ct.WriteObject(os);
    t.ReadObject(is);
};
template <class T>
concept Number = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

template <class T>
struct IsSequence : std::false_type
{};
template <class T, class A>
struct IsSequence<std::vector<T, A>> : std::true_type
{};
template <class T, class A>
struct IsSequence<std::list<T, A>> : std::true_type
{};

// New objects for pointer elements and members: default-constructed, or built
// from an empty name for classes whose constructor takes one.
template <class T>
T* CreateDefault()
{
    if constexpr (std::is_default_constructible_v<T>)
        return new T();
    else
        return new T(std::string());
}

// Releases what a raw-pointer value read but never handed to an owner holds.
template <class T>
void Dispose(T& value)
{
    if constexpr (std::is_pointer_v<T>) {
        if (value)
            Dispose(*value);
        delete value;
        value = nullptr;
    } else if constexpr (IsSequence<T>::value) {
        for (auto& e : value)
            Dispose(e);
    } else if constexpr (requires {
                             typename T::first_type;
                             typename T::second_type;
                         }) {
        Dispose(value.first);
        Dispose(value.second);
    }
}

template <class T, class Enable = void>
struct ReadFromStreamFunctor;
template <class T, class Enable = void>
struct WriteToStreamFunctor;

// The fewest bytes one encoded value of T can take; bounds stored counts.
template <class T>
inline constexpr std::uint64_t MinBytesOf = ReadFromStreamFunctor<T>::kMinBytes;

// ---- scalars -------------------------------------------------------------------------

template <>
struct ReadFromStreamFunctor<bool>
{
    static constexpr std::uint64_t kMinBytes = 1;
    bool operator()(bool& v, std::istream& is) const
    {
        unsigned char c = 0;
        if (!ReadBytes(&c, 1, is))
            return false;
        v = c != 0;
        return true;
    }
};
template <>
struct WriteToStreamFunctor<bool>
{
    bool operator()(const bool& v, std::ostream& os) const
    {
        const unsigned char c = v ? 1 : 0;
        return WriteBytes(&c, 1, os);
    }
};

template <Number T>
struct ReadFromStreamFunctor<T>
{
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
    static constexpr std::uint64_t kMinBytes = sizeof(T);
    bool operator()(T& v, std::istream& is) const
    {
        T tmp{};
        if (!ReadBytes(&tmp, static_cast<int>(sizeof(T)), is))
            return false;
        v = tmp;
        return true;
    }
};
template <Number T>
struct WriteToStreamFunctor<T>
{
    bool operator()(const T& v, std::ostream& os) const { return WriteBytes(&v, static_cast<int>(sizeof(T)), os); }
};

template <class T>
requires std::is_enum_v<T>
struct ReadFromStreamFunctor<T>
{
    static constexpr std::uint64_t kMinBytes = 2;
    bool operator()(T& v, std::istream& is) const
    {
        std::int16_t n = 0;
        if (!ReadTwoBytes(&n, 1, is))
            return false;
        v = static_cast<T>(n);
        return true;
    }
};
template <class T>
requires std::is_enum_v<T>
struct WriteToStreamFunctor<T>
{
    bool operator()(const T& v, std::ostream& os) const
    {
        const auto n = static_cast<std::int16_t>(v);
        return WriteTwoBytes(&n, 1, os);
    }
};

template <>
struct ReadFromStreamFunctor<std::string>
{
    static constexpr std::uint64_t kMinBytes = 2;
    bool operator()(std::string& v, std::istream& is) const { return ReadBinaryString(v, is); }
};
template <>
struct WriteToStreamFunctor<std::string>
{
    bool operator()(const std::string& v, std::ostream& os) const { return WriteBinaryString(v, os); }
};

// ---- objects -------------------------------------------------------------------------

template <PersistentObject T>
struct ReadFromStreamFunctor<T>
{
    static constexpr std::uint64_t kMinBytes = 7; // at least the root header
    bool operator()(T& v, std::istream& is) const
    {
        is >> static_cast<UStreamBase&>(v);
        return StreamGood(is);
    }
};
template <PersistentObject T>
struct WriteToStreamFunctor<T>
{
    bool operator()(const T& v, std::ostream& os) const
    {
        os << static_cast<const UStreamBase&>(v);
        return StreamGood(os);
    }
};

template <LightObject T>
struct ReadFromStreamFunctor<T>
{
    static constexpr std::uint64_t kMinBytes = 4;
    bool operator()(T& v, std::istream& is) const
    {
        if (!UStreamLight::CheckMagicStringAndVersionNumber(is, v.LightStoredVersion(), v.GetLightMagicString()))
            return false;
        return v.ReLoad(is);
    }
};
template <LightObject T>
struct WriteToStreamFunctor<T>
{
    bool operator()(const T& v, std::ostream& os) const
    {
        if (!UStreamLight::WriteMagicStringAndVersionNumber(os, v.GetLightCurrentVersion(), v.GetLightMagicString()))
            return false;
        return v.UnLoad(os);
    }
};

template <SelfStreaming T>
struct ReadFromStreamFunctor<T>
{
    static constexpr std::uint64_t kMinBytes = 0;
    bool operator()(T& v, std::istream& is) const
    {
        if constexpr (std::is_void_v<decltype(v.ReadObject(is))>) {
            v.ReadObject(is);
            return StreamGood(is);
        } else {
            return static_cast<bool>(v.ReadObject(is)) && StreamGood(is);
        }
    }
};
template <SelfStreaming T>
struct WriteToStreamFunctor<T>
{
    bool operator()(const T& v, std::ostream& os) const
    {
        if constexpr (std::is_void_v<decltype(v.WriteObject(os))>) {
            v.WriteObject(os);
            return StreamGood(os);
        } else {
            return static_cast<bool>(v.WriteObject(os)) && StreamGood(os);
        }
    }
};

// ---- pairs ---------------------------------------------------------------------------

template <class A, class B>
struct ReadFromStreamFunctor<std::pair<A, B>>
{
    static constexpr std::uint64_t kMinBytes = MinBytesOf<std::remove_const_t<A>> + MinBytesOf<B>;
    bool operator()(std::pair<A, B>& v, std::istream& is) const
    {
        return ReadFromStreamFunctor<std::remove_const_t<A>>()(const_cast<std::remove_const_t<A>&>(v.first), is) &&
               ReadFromStreamFunctor<B>()(v.second, is);
    }
};
template <class A, class B>
struct WriteToStreamFunctor<std::pair<A, B>>
{
    bool operator()(const std::pair<A, B>& v, std::ostream& os) const
    {
        return WriteToStreamFunctor<std::remove_const_t<A>>()(v.first, os) && WriteToStreamFunctor<B>()(v.second, os);
    }
};

// ---- containers ----------------------------------------------------------------------

namespace detail
{
// The count check of StreamRecord, under the names the readers here use.
inline bool ReadCount(std::uint32_t& n, std::istream& is, std::uint64_t nMinBytes, bool& rbKnownToFit)
{
    return StreamRecord::ReadCount(is, n, nMinBytes, rbKnownToFit);
}
inline bool ReadCount(std::uint32_t& n, std::istream& is, std::uint64_t nMinBytes)
{
    return StreamRecord::ReadCount(is, n, nMinBytes);
}

template <class C>
bool WriteCountAndElements(const C& c, std::ostream& os)
{
    const auto n = static_cast<std::uint32_t>(c.size());
    DV_PRECONDITION(c.size() == n);
    if (!WriteFourBytes(&n, 1, os))
        return false;
    for (const auto& e : c)
        if (!WriteToStreamFunctor<std::remove_cv_t<std::remove_reference_t<decltype(e)>>>()(e, os))
            return false;
    return StreamGood(os);
}

template <class E>
bool ReadElement(E& e, std::istream& is)
{
    return ReadFromStreamFunctor<E>()(e, is);
}
} // namespace detail

template <class C>
requires IsSequence<C>::value struct ReadFromStreamFunctor<C>
{
    using Elem = typename C::value_type;
    static constexpr std::uint64_t kMinBytes = 4;
    bool operator()(C& rVar, std::istream& is) const
    {
        DV_PRECONDITION_MSG(rVar.size() == 0, "rVar.size() == 0");
        std::uint32_t n = 0;
        bool bKnownToFit = false;
        if (!detail::ReadCount(n, is, MinBytesOf<Elem>, bKnownToFit))
            return false;
        if (bKnownToFit) {
            // The count is known to fit: size once and read in place.
            rVar.resize(n);
            for (auto it = rVar.begin(); it != rVar.end(); ++it)
                if (!ReadInPlace(it, is))
                    return false;
        } else {
            // The stream cannot tell how much is left: grow as elements arrive.
            for (std::uint32_t i = 0; i < n; ++i) {
                rVar.emplace_back();
                if (!ReadInPlace(std::prev(rVar.end()), is))
                    return false;
            }
        }
        return StreamGood(is);
    }

private:
    static bool ReadInPlace(typename C::iterator it, std::istream& is)
    {
        if constexpr (std::is_same_v<Elem, bool>) {
            bool b = false; // vector<bool> has no element references
            const bool ok = detail::ReadElement(b, is);
            *it = b;
            return ok;
        } else {
            return detail::ReadElement(*it, is);
        }
    }
};
template <class C>
requires IsSequence<C>::value struct WriteToStreamFunctor<C>
{
    bool operator()(const C& v, std::ostream& os) const { return detail::WriteCountAndElements(v, os); }
};

template <class T, class Cmp, class A>
struct ReadFromStreamFunctor<std::set<T, Cmp, A>>
{
    static constexpr std::uint64_t kMinBytes = 4;
    bool operator()(std::set<T, Cmp, A>& rVar, std::istream& is) const
    {
        DV_PRECONDITION_MSG(rVar.size() == 0, "rVar.size() == 0");
        std::uint32_t n = 0;
        if (!detail::ReadCount(n, is, MinBytesOf<T>))
            return false;
        for (std::uint32_t i = 0; i < n; ++i) {
            T e{};
            if (!detail::ReadElement(e, is))
                return false;
            rVar.insert(std::move(e)); // the first of equal elements wins
        }
        return StreamGood(is);
    }
};
template <class T, class Cmp, class A>
struct WriteToStreamFunctor<std::set<T, Cmp, A>>
{
    bool operator()(const std::set<T, Cmp, A>& v, std::ostream& os) const
    {
        return detail::WriteCountAndElements(v, os);
    }
};

template <class K, class V, class Cmp, class A>
struct ReadFromStreamFunctor<std::map<K, V, Cmp, A>>
{
    static constexpr std::uint64_t kMinBytes = 4;
    bool operator()(std::map<K, V, Cmp, A>& rVar, std::istream& is) const
    {
        DV_PRECONDITION_MSG(rVar.size() == 0, "rVar.size() == 0");
        std::uint32_t n = 0;
        if (!detail::ReadCount(n, is, MinBytesOf<K> + MinBytesOf<V>))
            return false;
        for (std::uint32_t i = 0; i < n; ++i) {
            K key{};
            V value{};
            if (!detail::ReadElement(key, is) || !detail::ReadElement(value, is)) {
                Dispose(value);
                return false;
            }
            auto res = rVar.emplace(std::move(key), std::move(value));
            if (!res.second)
                Dispose(value); // a repeated key: the first entry wins
        }
        return StreamGood(is);
    }
};
template <class K, class V, class Cmp, class A>
struct WriteToStreamFunctor<std::map<K, V, Cmp, A>>
{
    bool operator()(const std::map<K, V, Cmp, A>& v, std::ostream& os) const
    {
        return detail::WriteCountAndElements(v, os);
    }
};

// ---- owned pointers ----------------------------------------------------------------

namespace detail
{
inline bool ReadPresence(bool& bPresent, std::istream& is)
{
    unsigned char c = 0;
    if (!ReadBytes(&c, 1, is))
        return false;
    bPresent = c != 0;
    return true;
}
inline bool WritePresence(bool bPresent, std::ostream& os)
{
    const unsigned char c = bPresent ? 1 : 0;
    return WriteBytes(&c, 1, os);
}
} // namespace detail

template <class T>
struct ReadFromStreamFunctor<T*>
{
    static constexpr std::uint64_t kMinBytes = 1;
    bool operator()(T*& p, std::istream& is) const
    {
        bool bPresent = false;
        if (!detail::ReadPresence(bPresent, is))
            return false;
        Dispose(p);
        if (!bPresent)
            return true;
        p = CreateDefault<T>();
        return detail::ReadElement(*p, is);
    }
};
template <class T>
struct WriteToStreamFunctor<T*>
{
    bool operator()(T* const& p, std::ostream& os) const
    {
        if (!detail::WritePresence(p != nullptr, os))
            return false;
        return !p || WriteToStreamFunctor<std::remove_const_t<T>>()(*p, os);
    }
};

template <class T, class D>
struct ReadFromStreamFunctor<std::unique_ptr<T, D>>
{
    static constexpr std::uint64_t kMinBytes = 1;
    bool operator()(std::unique_ptr<T, D>& p, std::istream& is) const
    {
        bool bPresent = false;
        if (!detail::ReadPresence(bPresent, is))
            return false;
        p.reset();
        if (!bPresent)
            return true;
        p.reset(CreateDefault<T>());
        return detail::ReadElement(*p, is);
    }
};
template <class T, class D>
struct WriteToStreamFunctor<std::unique_ptr<T, D>>
{
    bool operator()(const std::unique_ptr<T, D>& p, std::ostream& os) const
    {
        if (!detail::WritePresence(p != nullptr, os))
            return false;
        return !p || WriteToStreamFunctor<std::remove_const_t<T>>()(*p, os);
    }
};

template <class T>
struct ReadFromStreamFunctor<std::shared_ptr<T>>
{
    static constexpr std::uint64_t kMinBytes = 1;
    bool operator()(std::shared_ptr<T>& p, std::istream& is) const
    {
        using U = std::remove_const_t<T>;
        bool bPresent = false;
        if (!detail::ReadPresence(bPresent, is))
            return false;
        p.reset();
        if (!bPresent)
            return true;
        std::shared_ptr<U> q(CreateDefault<U>());
        p = q;
        return detail::ReadElement(*q, is);
    }
};
template <class T>
struct WriteToStreamFunctor<std::shared_ptr<T>>
{
    bool operator()(const std::shared_ptr<T>& p, std::ostream& os) const
    {
        if (!detail::WritePresence(p != nullptr, os))
            return false;
        return !p || WriteToStreamFunctor<std::remove_const_t<T>>()(*p, os);
    }
};

} // namespace GenericStreamFuncs

// ---- free functions ------------------------------------------------------------------

// Reads one value at the stream's position. False on failure, or DvStreamError
// "Error when reading from stream." when required. The value keeps whatever
// was read before a failure.
template <class T>
bool ReadFromStream(T& rVar, std::istream& is, bool bRequired)
{
    const bool bOk = GenericStreamFuncs::ReadFromStreamFunctor<T>()(rVar, is) && GenericStreamFuncs::StreamGood(is);
    if (!bOk && bRequired)
        GenericStreamFuncs::ThrowReadFailed();
    return bOk;
}

// Writes one value; true when the stream has no error state afterwards.
template <class T>
bool WriteToStream(const T& rVar, std::ostream& os)
{
    return GenericStreamFuncs::WriteToStreamFunctor<T>()(rVar, os) && GenericStreamFuncs::StreamGood(os);
}

// Reads item nID of the directory into rVar. A missing item gives false and
// leaves rVar alone, or throws DvStreamError "ReadFromStreamDir failed." when
// required; a failed read is handled as in ReadFromStream.
template <class T>
bool ReadFromStreamDir(T& rVar, InputStreamDirectory& rDir, std::uint16_t nID, bool bRequired)
{
    std::istream* is = rDir.GetInput(nID);
    if (!is) {
        if (bRequired)
            GenericStreamFuncs::ThrowItemMissing();
        return false;
    }
    return ReadFromStream(rVar, *is, bRequired);
}

// Opens item nID and writes the value into it.
template <class T>
bool WriteToStreamDir(const T& rVar, OutputStreamDirectory& rDir, std::uint16_t nID)
{
    return WriteToStream(rVar, rDir.GetOutput(nID));
}

// Replaces the pointed object by one read from item nID (no presence byte),
// or by nothing when the item is absent (true, also when required: the flag
// governs read failures only). On a failed read the new object stays.
template <class P>
bool SafeReadPointerFromStreamDir(P& rpObject, InputStreamDirectory& rDir, std::uint16_t nID, bool bRequired)
{
    std::istream* is = rDir.GetInput(nID);
    if constexpr (std::is_pointer_v<P>) {
        using T = std::remove_pointer_t<P>;
        delete rpObject;
        rpObject = nullptr;
        if (!is)
            return true;
        rpObject = GenericStreamFuncs::CreateDefault<T>();
    } else {
        using T = typename P::element_type;
        rpObject.reset();
        if (!is)
            return true;
        rpObject.reset(GenericStreamFuncs::CreateDefault<T>());
    }
    return ReadFromStream(*rpObject, *is, bRequired);
}

// Writes the pointee of a non-null pointer into item nID without a presence
// byte; a null pointer writes no item and counts as success.
template <class P>
bool SafeWritePointerToStreamDir(const P& rpObject, OutputStreamDirectory& rDir, std::uint16_t nID)
{
    if (!rpObject)
        return true;
    return WriteToStreamDir(*rpObject, rDir, nID);
}
