// The member kinds of the generic streaming layer stored as text, apart from
// dvstream/GenericStreamFuncs.h because they need Boost's stream headers:
//   boost::uuids::uuid       its 36-character text, no prefix
//   tuple of three int       "(a b c)"
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <type_traits>

#include <boost/tuple/tuple.hpp>
#include <boost/tuple/tuple_comparison.hpp>
#include <boost/tuple/tuple_io.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "dvstream/GenericStreamFuncs.h"

namespace GenericStreamFuncs
{
template <class T>
struct IsTriple : std::false_type
{};
template <>
struct IsTriple<boost::tuples::tuple<int, int, int>> : std::true_type
{};

template <>
struct ReadFromStreamFunctor<boost::uuids::uuid>
{
    static constexpr std::uint64_t kMinBytes = 36;
    bool operator()(boost::uuids::uuid& v, std::istream& is) const
    {
        is >> v;
        return StreamGood(is);
    }
};
template <>
struct WriteToStreamFunctor<boost::uuids::uuid>
{
    bool operator()(const boost::uuids::uuid& v, std::ostream& os) const
    {
        // The text form of Boost.Uuid's stream output, free of the stream's flags.
        const std::string s = boost::uuids::to_string(v);
        return WriteBytes(s.data(), static_cast<int>(s.size()), os);
    }
};

template <class T>
requires IsTriple<T>::value struct ReadFromStreamFunctor<T>
{
    static constexpr std::uint64_t kMinBytes = 7;
    bool operator()(T& v, std::istream& is) const
    {
        T tmp;
        is >> tmp;
        if (!StreamGood(is))
            return false;
        v = tmp;
        return true;
    }
};
template <class T>
requires IsTriple<T>::value struct WriteToStreamFunctor<T>
{
    bool operator()(const T& v, std::ostream& os) const
    {
        // "(a b c)" as Boost.Tuple writes it, independent of the stream's locale.
        const std::string s = '(' + std::to_string(boost::tuples::get<0>(v)) + " " +
                              std::to_string(boost::tuples::get<1>(v)) + " " +
                              std::to_string(boost::tuples::get<2>(v)) + ")";
        return WriteBytes(s.data(), static_cast<int>(s.size()), os);
    }
};
} // namespace GenericStreamFuncs
