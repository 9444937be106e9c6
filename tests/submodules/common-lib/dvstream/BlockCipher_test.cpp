/*
 * Checks the Blowfish cipher against vectors from another implementation, then its edge cases:
 * long and empty keys, a length that is not whole blocks, and the number of bytes enciphered for a
 * given used count. The cipher converts data in place, so the tests keep or rebuild the clear
 * bytes to compare with. The last test runs no cipher and pins only the length that BlockFile
 * computes.
 */
#include "dvstream/BlockCipher.h"
#include "BlockFileTestUtil.h"
#include "dvstream/BlockFile.h"
#include "utl/Precondition.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace
{
// Two hex digits give one byte, so "0aff" becomes 10 and 255. An odd last digit is dropped, and an
// empty string gives an empty vector.
std::vector<unsigned char> FromHex(const std::string& hex)
{
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Vectors made by python3-cryptography's Blowfish in ECB mode.
TEST(BlockCipher, MatchesIndependentImplementation)
{
    std::ifstream in(blockfile_test::DataPath("blockfile_blowfish.txt"));
    ASSERT_TRUE(in.is_open());
    std::string key, plain, cipher;
    int cases = 0;
    while (in >> key >> plain >> cipher) {
        const auto k = FromHex(key);
        auto data = FromHex(plain);
        const auto expected = FromHex(cipher);
        BlowFish::Context ctx(k.data(), k.size());
        ctx.Encrypt(data.data(), data.size());
        EXPECT_EQ(data, expected) << "key " << key << " plain " << plain;
        ctx.Decrypt(data.data(), data.size());
        EXPECT_EQ(data, FromHex(plain)) << "key " << key;

        // The free functions take the key on each call and must give the same bytes as the context
        // that was set up once.
        auto viaFree = FromHex(plain);
        BlowFish::Encrypt(k.data(), k.size(), viaFree.data(), viaFree.size());
        EXPECT_EQ(viaFree, expected);
        BlowFish::Decrypt(k.data(), k.size(), viaFree.data(), viaFree.size());
        EXPECT_EQ(viaFree, FromHex(plain));
        ++cases;
    }
    // The loop ends quietly at the first incomplete triple, so a short or empty vector file would
    // otherwise pass.
    EXPECT_GE(cases, 15);
}

TEST(BlockCipher, KeyBytesBeyondSeventyTwoHaveNoEffectAndEmptyKeyWorks)
{
    std::vector<unsigned char> key72(72), key80(80);
    for (std::size_t i = 0; i < key80.size(); ++i)
        key80[i] = static_cast<unsigned char>(i * 3 + 1);
    // The keys agree in their first 72 bytes, which is all that Blowfish's 18 four-byte P-array
    // words can take in. The last eight bytes of key80 run from 217 to 238, so they are not just
    // zero padding.
    std::copy(key80.begin(), key80.begin() + 72, key72.begin());
    unsigned char a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    BlowFish::Context(key72.data(), key72.size()).Encrypt(a, 8);
    BlowFish::Context(key80.data(), key80.size()).Encrypt(b, 8);
    EXPECT_EQ(0, std::memcmp(a, b, 8));

    // The empty key is valid: it leaves the P-array unmixed and round-trips.
    unsigned char c[16] = "empty key data!";
    BlowFish::Context empty(nullptr, 0);
    // Fifteen characters and the terminating zero make exactly two cipher blocks.
    empty.Encrypt(c, 16);
    EXPECT_NE(0, std::memcmp(c, "empty key data!", 16));
    empty.Decrypt(c, 16);
    EXPECT_EQ(0, std::memcmp(c, "empty key data!", 16));
}

TEST(BlockCipher, LengthMustBeMultipleOfEight)
{
    unsigned char data[12] = {};
    const unsigned char key[] = {1, 2, 3, 4};
    BlowFish::Context ctx(key, sizeof key);
    try {
        ctx.Encrypt(data, sizeof data);
        FAIL() << "no precondition failure";
    } catch (const PreconditionViolation& e) {
        // The text of the condition is compared, so rewording the check in the cipher breaks this
        // test.
        EXPECT_EQ(e.Condition(), "(uiDataLength % 8) == 0");
    }
}

TEST(BlockCipher, BytesToEncrypt)
{
    // Counts round up to a multiple of eight and stop at 1000, the largest multiple within the
    // payload: 12 gives 16, while 1001 would round to 1008 and gives 1000.
    struct Case
    {
        std::uint32_t used, expected;
    } cases[] = {{0, 0},
                 {5, 8},
                 {8, 8},
                 {12, 16},
                 {996, 1000},
                 {1000, 1000},
                 {1001, 1000},
                 {1002, 1000},
                 {1003, 1000},
                 {999, 1000},
                 {993, 1000},
                 // A damaged used count beyond the payload: never more bytes
                 // than the payload holds, multiples of 8 included.
                 {1004, 1000},
                 {1008, 1000},
                 {1016, 1000},
                 {16448, 1000},
                 {65535, 1000}};
    for (const auto& c : cases)
        EXPECT_EQ(BlockFile::GetBytesToEncrypt(c.used), c.expected) << c.used;
}
} // namespace
