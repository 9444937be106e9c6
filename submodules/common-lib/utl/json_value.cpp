/*
 * Keeps a tagged value whose strings, arrays and objects sit on the heap behind one owned pointer.
 * The kind tag says which union member is live and release() deletes by it, so tag and payload
 * have to change together. Copies clone the whole tree below a value; moves and swaps only pass
 * the pointer on. Const lookups answer the shared null for a missing child, while the put
 * functions turn a null into a container and create what is missing. The merges are built on those
 * put functions.
 */
#include "utl/json_value.h"

#include <cmath>
#include <cstring>

#include "utl/Precondition.h"

json_value::variant_data::variant_data(const std::string& text) : s(new s_type(text)) {}

json_value::variant_data::variant_data(init_list members) : o(new o_type())
{
    try {
        // map::insert keeps the first value of a key given twice.
        for (const auto& member : members)
            o->insert(member);
    } catch (...) {
        // The union has no destructor, and ~json_value does not run when a member's constructor
        // throws, so the map must be freed here.
        delete o;
        throw;
    }
}

// The shared values are built before any ordinary static object of the library
// so that static initialisers elsewhere may already use them.
__attribute__((init_priority(110))) const json_value json_value::null;
// get_string() dereferences this payload for values of other kinds, so it must be a real string
// and not a null.
__attribute__((init_priority(110))) const json_value json_value::empty_string{std::string()};
__attribute__((init_priority(110))) const json_value json_value::empty_array = [] {
    json_value v;
    v.put_array();
    return v;
}();
__attribute__((init_priority(110))) const json_value json_value::empty_object = [] {
    json_value v;
    v.put_object();
    return v;
}();

json_value::json_value(const json_value& other) : m_kind(other.m_kind)
{
    switch (other.m_kind) {
    case kind_string:
        m_data.s = new s_type(*other.m_data.s);
        break;
    case kind_array:
        m_data.a = new a_type(*other.m_data.a);
        break;
    case kind_object:
        m_data.o = new o_type(*other.m_data.o);
        break;
    default:
        m_data.bits = other.m_data.bits;
        break;
    }
}

// The copy is complete before the old tree goes: a failed allocation leaves *this unchanged, and
// assigning a value one of its own children works.
json_value& json_value::operator=(const json_value& other)
{
    json_value copy(other);
    swap(copy);
    return *this;
}

// Leaves other null; the old tree dies with the local. Self-move keeps the value, as it only
// travels through the local and back.
json_value& json_value::operator=(json_value&& other) noexcept
{
    json_value moved(std::move(other));
    swap(moved);
    return *this;
}

void json_value::release() noexcept
{
    switch (m_kind) {
    case kind_string:
        delete m_data.s;
        break;
    case kind_array:
        delete m_data.a;
        break;
    case kind_object:
        delete m_data.o;
        break;
    default:
        break;
    }
    m_kind = kind_null;
    m_data.bits = 0;
}

const json_value& json_value::get_child(std::size_t index) const
{
    DV_PRECONDITION(is_null() || is_array());
    // The null test comes first because a null has no array to ask for its size.
    if (is_null() || index >= m_data.a->size())
        return null;
    return (*m_data.a)[index];
}

const json_value& json_value::get_child(const std::string& key) const
{
    DV_PRECONDITION(is_null() || is_object());
    if (is_null())
        return null;
    auto it = m_data.o->find(key);
    return it == m_data.o->end() ? null : it->second;
}

// Unlike get_child(), answers false for other kinds instead of throwing, and tells a member that
// holds null from a missing one.
bool json_value::has_child(const std::string& key) const noexcept
{
    return is_object() && m_data.o->find(key) != m_data.o->end();
}

json_value::a_type& json_value::put_array()
{
    DV_PRECONDITION(is_null() || is_array());
    if (is_null()) {
        // Allocation precedes the tag: if new throws, the value is still a proper null.
        m_data.a = new a_type();
        m_kind = kind_array;
    }
    return *m_data.a;
}

json_value::o_type& json_value::put_object()
{
    DV_PRECONDITION(is_null() || is_object());
    if (is_null()) {
        m_data.o = new o_type();
        m_kind = kind_object;
    }
    return *m_data.o;
}

// Index 3 on an array of one element gives length 4, with nulls at 1 and 2. Later growth may
// invalidate the returned reference.
json_value& json_value::put_child(std::size_t index)
{
    DV_PRECONDITION(is_null() || is_array());
    a_type& array = put_array();
    if (index >= array.size())
        array.resize(index + 1);
    return array[index];
}

json_value& json_value::put_child(const std::string& key)
{
    DV_PRECONDITION(is_null() || is_object());
    return put_object()[key];
}

bool json_value::erase_child(const std::string& key)
{
    DV_PRECONDITION(is_null() || is_object());
    if (is_null())
        return false;
    return m_data.o->erase(key) > 0;
}

void json_value::set_length(std::size_t length)
{
    DV_PRECONDITION(is_null() || is_array());
    put_array().resize(length);
}

namespace
{
// -1, 0 or 1 for a < b, a == b, a > b; two NaNs compare as 0 (equal, neither
// less); every NaN is below every other float.
int compare_floats(double a, double b)
{
    // A plain < would leave NaN unordered against every number and break the strict weak ordering
    // that sorting and ordered containers need.
    const bool nan_a = std::isnan(a), nan_b = std::isnan(b);
    if (nan_a || nan_b)
        return nan_a == nan_b ? 0 : (nan_a ? -1 : 1);
    return a < b ? -1 : (b < a ? 1 : 0);
}
} // namespace

bool operator==(const json_value& a, const json_value& b)
{
    if (a.m_kind != b.m_kind)
        return false;
    switch (a.m_kind) {
    case json_value::kind_null:
        return true;
    case json_value::kind_string:
        return *a.m_data.s == *b.m_data.s;
    case json_value::kind_float:
        return compare_floats(a.m_data.f, b.m_data.f) == 0;
    case json_value::kind_integer:
        return a.m_data.i == b.m_data.i;
    case json_value::kind_bool:
        return a.m_data.b == b.m_data.b;
    case json_value::kind_array:
        return *a.m_data.a == *b.m_data.a;
    case json_value::kind_object:
        return *a.m_data.o == *b.m_data.o;
    }
    return false;
}

// Kind decides first: integer 5 sorts above float 9.5, because code 3 is above 2. Containers
// compare lexicographically.
bool operator<(const json_value& a, const json_value& b)
{
    if (a.m_kind != b.m_kind)
        return a.m_kind < b.m_kind;
    switch (a.m_kind) {
    case json_value::kind_null:
        return false;
    case json_value::kind_string:
        return *a.m_data.s < *b.m_data.s;
    case json_value::kind_float:
        return compare_floats(a.m_data.f, b.m_data.f) < 0;
    case json_value::kind_integer:
        return a.m_data.i < b.m_data.i;
    case json_value::kind_bool:
        return a.m_data.b < b.m_data.b;
    case json_value::kind_array:
        return *a.m_data.a < *b.m_data.a;
    case json_value::kind_object:
        return *a.m_data.o < *b.m_data.o;
    }
    return false;
}

// With {"k":{"x":1}} and {"k":{"y":2}} the result is {"k":{"y":2}}; a null in b replaces a's
// member too.
json_value json_shallow_merge(json_value a, json_value b)
{
    a.put_object();
    for (auto& [key, value] : b.put_object())
        a.put_child(key) = std::move(value);
    return a;
}

json_value json_deep_merge(json_value a, json_value b)
{
    a.put_object();
    for (auto& [key, value] : b.put_object()) {
        // A key new to a yields a null here, so the value is simply moved in.
        json_value& target = a.put_child(key);
        if (target.is_object() && value.is_object())
            target = json_deep_merge(std::move(target), std::move(value));
        else
            target = std::move(value);
    }
    return a;
}
