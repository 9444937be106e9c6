// Reading the batch fixtures of tests/data/batch (written by the scripts of
// tests/fixtures/batch), writing and reading records, and the damage sweep:
// every byte of a stored record changed in turn must be read or refused
// cleanly, never end the read with a foreign exception.
#pragma once

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "dvstream/UStream.h"
#include "utl/Exception.h"

namespace BatchRecords
{
inline std::string DataPath(const std::string& name)
{
    return std::string(KR_TEST_DATA_DIR) + "/batch/" + name;
}

inline std::string Golden(const std::string& name)
{
    std::ifstream in(DataPath(name), std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string Write(UStreamBase& record)
{
    std::ostringstream os;
    os << record;
    EXPECT_FALSE(os.fail());
    return os.str();
}

inline bool Read(UStreamBase& record, const std::string& bytes)
{
    std::istringstream is(bytes);
    is >> record;
    return !is.fail();
}

inline void DamageSweep(const std::string& bytes, const std::function<std::unique_ptr<UStreamBase>()>& make)
{
    for (size_t i = 0; i < bytes.size(); ++i) {
        for (unsigned char mask : {0x5Au, 0xFFu}) {
            std::string damaged = bytes;
            damaged[i] = static_cast<char>(damaged[i] ^ static_cast<char>(mask));
            auto pRecord = make();
            try {
                Read(*pRecord, damaged);
            } catch (const Exception&) {
            } catch (...) {
                ADD_FAILURE() << "byte " << i << " ended the read with a foreign exception";
            }
        }
    }
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        auto pRecord = make();
        try {
            EXPECT_FALSE(Read(*pRecord, bytes.substr(0, cut))) << "cut at " << cut;
        } catch (const Exception&) {
        }
    }
}
} // namespace BatchRecords
