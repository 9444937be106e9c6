// In-memory JSON document: a tree of values of seven kinds.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <map>
#include <string>
#include <utility>
#include <vector>

class json_value
{
public:
    // Kind codes; their order is the order used by operator<.
    enum kind_type : std::int32_t
    {
        kind_null = 0,
        kind_string = 1,
        kind_float = 2,
        kind_integer = 3,
        kind_bool = 4,
        kind_array = 5,
        kind_object = 6
    };

    using s_type = std::string;
    using a_type = std::vector<json_value>;
    // std::less<std::string> compares as unsigned bytes, the shorter prefix first.
    using o_type = std::map<std::string, json_value>;
    using init_list = std::initializer_list<std::pair<const std::string, json_value>>;

    // The 64-bit payload. Pointers are owned by the enclosing json_value.
    union variant_data
    {
        std::uint64_t bits;
        s_type* s;
        double f;
        std::int64_t i;
        bool b;
        a_type* a;
        o_type* o;

        constexpr variant_data() noexcept : bits(0) {}
        explicit variant_data(const std::string& text);
        explicit variant_data(init_list members);
    };
    static_assert(sizeof(variant_data) == 8);

    // Shared read-only values handed out by const lookups.
    static const json_value null;
    static const json_value empty_string;
    static const json_value empty_array;
    static const json_value empty_object;

    constexpr json_value() noexcept : m_kind(kind_null) {}
    json_value(bool value) noexcept : m_kind(kind_bool) { m_data.b = value; }
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) json_value(T value)
    noexcept : m_kind(kind_integer) { m_data.i = static_cast<std::int64_t>(value); }
    json_value(double value) noexcept : m_kind(kind_float) { m_data.f = value; }
    json_value(const std::string& text) : m_kind(kind_string), m_data(text) {}
    json_value(std::string&& text) : m_kind(kind_string) { m_data.s = new s_type(std::move(text)); }
    json_value(const char* text) : json_value(std::string(text ? text : "")) {}
    json_value(init_list members) : m_kind(kind_object), m_data(members) {}

    json_value(const json_value& other);
    json_value(json_value&& other) noexcept : m_kind(other.m_kind), m_data(other.m_data)
    {
        other.m_kind = kind_null;
        other.m_data.bits = 0;
    }
    json_value& operator=(const json_value& other);
    json_value& operator=(json_value&& other) noexcept;
    ~json_value() { release(); }

    void swap(json_value& other) noexcept
    {
        std::swap(m_kind, other.m_kind);
        std::swap(m_data, other.m_data);
    }

    kind_type kind() const noexcept { return m_kind; }
    bool is_null() const noexcept { return m_kind == kind_null; }
    bool is_string() const noexcept { return m_kind == kind_string; }
    bool is_float() const noexcept { return m_kind == kind_float; }
    bool is_integer() const noexcept { return m_kind == kind_integer; }
    bool is_bool() const noexcept { return m_kind == kind_bool; }
    bool is_array() const noexcept { return m_kind == kind_array; }
    bool is_object() const noexcept { return m_kind == kind_object; }

    // Typed access. The container accessors answer the shared empties for a
    // value of another kind; the scalar ones read the payload of their kind.
    const s_type& get_string() const noexcept { return is_string() ? *m_data.s : *empty_string.m_data.s; }
    const a_type& get_array() const noexcept { return is_array() ? *m_data.a : *empty_array.m_data.a; }
    const o_type& get_object() const noexcept { return is_object() ? *m_data.o : *empty_object.m_data.o; }
    bool get_bool() const noexcept { return m_data.b; }
    std::int64_t get_integer() const noexcept { return m_data.i; }
    double get_float() const noexcept { return m_data.f; }

    // Children. Array-side operations need is_null() || is_array(), object-side
    // ones is_null() || is_object(); a broken condition throws
    // PreconditionViolation and leaves the value unchanged.
    const json_value& get_child(std::size_t index) const;
    const json_value& get_child(const std::string& key) const;
    bool has_child(const std::string& key) const noexcept;
    json_value& put_child(std::size_t index);
    json_value& put_child(const std::string& key);
    bool erase_child(const std::string& key);
    void set_length(std::size_t length);
    a_type& put_array();
    o_type& put_object();

    // Text (json_writer.cpp).
    std::string to_string() const;
    std::ostream& pretty_print(std::ostream& os, std::size_t indent) const;
    std::string to_pretty_string(std::size_t indent) const;

    // Writes the value through a visitor (json_writer or json_pretty_printer).
    template <typename TVisitor>
    void accept(TVisitor& visitor) const
    {
        switch (m_kind) {
        case kind_null:
            visitor.write_null();
            break;
        case kind_string:
            visitor.write_string(*m_data.s);
            break;
        case kind_float:
            visitor.write_float(m_data.f);
            break;
        case kind_integer:
            visitor.write_integer(m_data.i);
            break;
        case kind_bool:
            visitor.write_bool(m_data.b);
            break;
        case kind_array:
            visitor.begin_array(m_data.a->empty());
            for (std::size_t n = 0; n < m_data.a->size(); ++n) {
                visitor.begin_element(n == 0);
                (*m_data.a)[n].accept(visitor);
            }
            visitor.end_array(m_data.a->empty());
            break;
        case kind_object: {
            visitor.begin_object(m_data.o->empty());
            bool first = true;
            for (const auto& [key, value] : *m_data.o) {
                visitor.begin_member(key, first);
                first = false;
                value.accept(visitor);
            }
            visitor.end_object(m_data.o->empty());
            break;
        }
        }
    }

    friend bool operator==(const json_value& a, const json_value& b);
    friend bool operator<(const json_value& a, const json_value& b);

private:
    void release() noexcept;

    kind_type m_kind;
    variant_data m_data;
};

inline bool operator!=(const json_value& a, const json_value& b)
{
    return !(a == b);
}

std::ostream& operator<<(std::ostream& os, const json_value& value);

// Merges b into a (both taken by value). Both must be null or objects; the
// result is an object in which b wins every conflict. The deep merge joins two
// objects under the same key member by member at any depth.
json_value json_shallow_merge(json_value a, json_value b);
json_value json_deep_merge(json_value a, json_value b);
