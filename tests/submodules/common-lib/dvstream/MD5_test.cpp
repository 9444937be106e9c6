#include "dvstream/MD5.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{
struct Reference
{
    std::string kind, arg, hex;
};

std::vector<Reference> LoadReferences()
{
    std::ifstream f(std::filesystem::path(KR_TEST_DATA_DIR) / "dvstream" / "md5_reference.txt");
    std::vector<Reference> refs;
    Reference r;
    while (f >> r.kind >> r.arg >> r.hex)
        refs.push_back(r);
    return refs;
}

std::string Input(const Reference& r)
{
    if (r.kind == "text") {
        std::string s = r.arg == "-" ? "" : r.arg;
        for (char& c : s)
            if (c == '_')
                c = ' ';
        return s;
    }
    const std::size_t n = std::stoul(r.arg);
    std::string s(n, 'a');
    if (r.kind == "pattern")
        for (std::size_t i = 0; i < n; ++i)
            s[i] = static_cast<char>((i * 31 + 7) & 255);
    return s;
}

std::string HexOf(const MD5::RawDigest& d)
{
    char buf[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(buf + 2 * i, 3, "%02x", d.mBytes[i]);
    return buf;
}
} // namespace

TEST(MD5, MatchesHashlibForEveryInputForm)
{
    const auto refs = LoadReferences();
    ASSERT_GE(refs.size(), 20u);
    for (const auto& r : refs) {
        const std::string in = Input(r);
        SCOPED_TRACE(r.kind + " " + r.arg);

        MD5 whole(in.data(), static_cast<std::uint32_t>(in.size()));
        ASSERT_TRUE(whole.IsFinalized());
        EXPECT_STREQ(whole.GetDigest(), r.hex.c_str());
        EXPECT_EQ(HexOf(*whole.GetRawDigest()), r.hex);

        // The same bytes in uneven pieces.
        MD5 pieces;
        std::size_t pos = 0, step = 1;
        while (pos < in.size()) {
            const std::size_t n = std::min(step, in.size() - pos);
            pieces.Update(in.data() + pos, static_cast<std::uint32_t>(n));
            pos += n;
            step = step * 3 + 1;
        }
        pieces.Finalize();
        EXPECT_STREQ(pieces.GetDigest(), r.hex.c_str());

        std::istringstream is(in);
        EXPECT_STREQ(MD5(is).GetDigest(), r.hex.c_str());

        if (r.kind == "text") {
            EXPECT_STREQ(MD5(in.c_str()).GetDigest(), r.hex.c_str());
        }
    }
}

TEST(MD5, FileHandleAndStreamAtEnd)
{
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fputs("abc", f);
    std::rewind(f);
    EXPECT_STREQ(MD5(f).GetDigest(), "900150983cd24fb0d6963f7d28e17f72");
    // Nothing left: the digest of no bytes.
    EXPECT_STREQ(MD5(f).GetDigest(), "d41d8cd98f00b204e9800998ecf8427e");
    std::fclose(f);

    std::istringstream is("xyz");
    is.seekg(0, std::ios::end);
    is.get();
    EXPECT_STREQ(MD5(is).GetDigest(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(MD5, FinalizedState)
{
    MD5 md5;
    EXPECT_EQ(md5.GetDigest(), nullptr);
    EXPECT_EQ(md5.GetRawDigest(), nullptr);
    md5.Update("abc");
    md5.Finalize();
    md5.Update("more"); // no effect
    md5.Finalize();     // no effect
    EXPECT_STREQ(md5.GetDigest(), "900150983cd24fb0d6963f7d28e17f72");
    md5.Init(); // starts over
    EXPECT_FALSE(md5.IsFinalized());
    md5.Finalize();
    EXPECT_STREQ(md5.GetDigest(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(MD5, RawDigestsOrderAsUnsignedBytes)
{
    MD5::RawDigest a, b;
    a.mBytes[0] = 0x7F;
    b.mBytes[0] = 0x80;
    EXPECT_LT(a, b);
    b.mBytes[0] = 0x7F;
    EXPECT_EQ(a, b);
    b.mBytes[15] = 1;
    EXPECT_LT(a, b);
}
