// Reading and writing stored filters in the tests: the golden files of
// tests/fixtures/spectral/gen_filter_streams.py, round trips and the damage
// sweep (every byte changed in turn must be read or refused cleanly).
#pragma once

#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "FilterFixtures.h"
#include "nc/spectral/SpectralModel.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"

namespace FilterStreams
{
inline std::string Golden(const std::string& name)
{
    std::ifstream in(FilterFixtures::DataPath(name), std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads the bytes into the filter; false when the read was refused.
inline bool Read(SpectralModel& filter, const std::string& bytes)
{
    std::istringstream is(bytes);
    is >> filter;
    return !is.fail();
}

inline std::string Write(SpectralModel& filter)
{
    std::ostringstream os;
    os << filter;
    EXPECT_FALSE(os.fail());
    return os.str();
}

// A record of the old project format, which is converted before its filters
// are read: meeting one breaks that rule.
template <class T, class ReadFn>
void ExpectNotConverted(T& object, const std::string& bytes, ReadFn read)
{
    try {
        read(object, bytes);
        ADD_FAILURE() << "a record of the old format was read";
    } catch (const PreconditionViolation& e) {
        EXPECT_EQ(e.Condition(), "The dkp should have been converted");
    }
}

inline void ExpectNotConverted(SpectralModel& filter, const std::string& bytes)
{
    ExpectNotConverted(filter, bytes, [](SpectralModel& f, const std::string& b) { return Read(f, b); });
}

// Every byte of the stream changed in turn: each read ends with true, false
// or the library's Exception (a damaged directory head), never anything else.
inline void DamageSweep(const std::string& bytes, const std::function<std::shared_ptr<SpectralModel>()>& make)
{
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::string damaged = bytes;
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
        auto pFilter = make();
        try {
            Read(*pFilter, damaged);
        } catch (const Exception&) {
        } catch (...) {
            ADD_FAILURE() << "byte " << i << " ended the read with a foreign exception";
        }
    }
}
} // namespace FilterStreams
