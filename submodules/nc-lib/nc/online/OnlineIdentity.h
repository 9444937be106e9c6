// What data vectors and limit descriptors share: the outside forms built on
// their JSON form, and equality and order (kinds first, by their run-time
// type identity, which is never stored; then the kind's Compare). Derived
// classes provide static ToJson and FromJson and a virtual Compare.
#pragma once

#include <memory>
#include <string>

class ConfigurationSection;
class StreamReader;
class StreamWriter;

template <class T>
class OnlineIdentity : public std::enable_shared_from_this<T>
{
public:
    using Ptr = std::shared_ptr<const T>;

    // The compact JSON text; empty for an empty pointer.
    static std::string ToInvariantString(const Ptr& p);
    // Bad content (empty text, no JSON, text after the value) gives empty.
    static Ptr ParseInvariantString(const std::string& strText);
    // The invariant text as a u32 length and its bytes; Read takes a text of
    // any length and refuses one beyond the stream's end.
    static void Write(const Ptr& p, StreamWriter& writer);
    static Ptr Read(StreamReader& reader);
    // The invariant text under the family's key ("DataVector" ...).
    static bool Save(const Ptr& p, ConfigurationSection& section);
    static Ptr Load(ConfigurationSection& section);

    // Same kind and Compare 0 (symmetric, so that C++20's reversed
    // candidates find no second meaning).
    friend bool operator==(const T& a, const T& b) { return Equal(a, b); }
    friend bool operator!=(const T& a, const T& b) { return !Equal(a, b); }
    bool operator<(const T& o) const;
    bool operator>(const T& o) const { return o < Self(); }
    bool operator<=(const T& o) const { return !(o < Self()); }
    bool operator>=(const T& o) const { return !(*this < o); }

protected:
    OnlineIdentity() = default;
    ~OnlineIdentity() = default;

private:
    static bool Equal(const T& a, const T& b);
    const T& Self() const { return static_cast<const T&>(*this); }
};
