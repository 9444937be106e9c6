#include "dvstream/MD5.h"

#include <cstring>
#include <istream>

namespace
{
constexpr std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    return (x & y) | (~x & z);
}
constexpr std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    return (x & z) | (y & ~z);
}
constexpr std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    return x ^ y ^ z;
}
constexpr std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    return y ^ (x | ~z);
}
constexpr std::uint32_t Rotl(std::uint32_t x, unsigned n)
{
    return (x << n) | (x >> (32 - n));
}

// Shift amounts and sine-derived constants of RFC 1321, step by step.
constexpr unsigned kShift[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                                 14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                                 4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};
constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr std::size_t kChunk = 1024;
} // namespace

MD5::MD5()
{
    Init();
}

MD5::MD5(const char* szText)
{
    Init();
    Update(szText);
    Finalize();
}

MD5::MD5(const void* pBytes, std::uint32_t nLength)
{
    Init();
    Update(pBytes, nLength);
    Finalize();
}

MD5::MD5(std::istream& is)
{
    Init();
    Update(is);
    Finalize();
}

MD5::MD5(std::FILE* pFile)
{
    Init();
    Update(pFile);
    Finalize();
}

MD5::~MD5()
{
    CleanUp();
}

void MD5::Init()
{
    mbFinalized = false;
    mpState = std::make_unique<State>();
    mpState->mState[0] = 0x67452301;
    mpState->mState[1] = 0xefcdab89;
    mpState->mState[2] = 0x98badcfe;
    mpState->mState[3] = 0x10325476;
    mpState->mCount[0] = mpState->mCount[1] = 0;
    std::memset(mpState->mBuffer, 0, sizeof mpState->mBuffer);
}

void MD5::CleanUp()
{
    mpState.reset();
}

void MD5::Update(const void* pBytes, std::uint32_t nLength)
{
    if (mbFinalized || !mpState || nLength == 0)
        return;
    const auto* pIn = static_cast<const std::uint8_t*>(pBytes);
    State& s = *mpState;
    std::uint32_t index = (s.mCount[0] >> 3) & 0x3F;
    const std::uint32_t bitsLow = nLength << 3;
    s.mCount[0] += bitsLow;
    if (s.mCount[0] < bitsLow)
        ++s.mCount[1];
    s.mCount[1] += nLength >> 29;

    const std::uint32_t partLen = 64 - index;
    std::uint32_t i = 0;
    if (nLength >= partLen) {
        std::memcpy(&s.mBuffer[index], pIn, partLen);
        Transform(s.mState, s.mBuffer);
        for (i = partLen; i + 63 < nLength; i += 64)
            Transform(s.mState, &pIn[i]);
        index = 0;
    }
    std::memcpy(&s.mBuffer[index], &pIn[i], nLength - i);
}

void MD5::Update(const char* szText)
{
    if (szText)
        Update(szText, static_cast<std::uint32_t>(std::strlen(szText)));
}

void MD5::Update(std::istream& is)
{
    char buf[kChunk];
    while (is.good()) {
        is.read(buf, kChunk);
        Update(buf, static_cast<std::uint32_t>(is.gcount()));
    }
}

void MD5::Update(std::FILE* pFile)
{
    if (!pFile)
        return;
    std::uint8_t buf[kChunk];
    std::size_t n;
    while ((n = std::fread(buf, 1, kChunk, pFile)) > 0)
        Update(buf, static_cast<std::uint32_t>(n));
}

void MD5::Finalize()
{
    if (mbFinalized || !mpState)
        return;
    static const std::uint8_t padding[64] = {0x80};
    std::uint8_t bits[8];
    Encode(bits, mpState->mCount, 8);
    const std::uint32_t index = (mpState->mCount[0] >> 3) & 0x3F;
    const std::uint32_t padLen = index < 56 ? 56 - index : 120 - index;
    Update(padding, padLen);
    Update(bits, 8);
    Encode(mRaw.mBytes.data(), mpState->mState, 16);
    static const char hex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < 16; ++i) {
        mszHex[2 * i] = hex[mRaw.mBytes[i] >> 4];
        mszHex[2 * i + 1] = hex[mRaw.mBytes[i] & 0xF];
    }
    mszHex[32] = '\0';
    CleanUp();
    mbFinalized = true;
}

void MD5::Transform(std::uint32_t state[4], const std::uint8_t block[64])
{
    std::uint32_t x[16];
    Decode(x, block, 64);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (unsigned i = 0; i < 64; ++i) {
        std::uint32_t f;
        unsigned g;
        if (i < 16) {
            f = F(b, c, d);
            g = i;
        } else if (i < 32) {
            f = G(b, c, d);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = H(b, c, d);
            g = (3 * i + 5) % 16;
        } else {
            f = I(b, c, d);
            g = (7 * i) % 16;
        }
        const std::uint32_t next = b + Rotl(a + f + kSine[i] + x[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void MD5::Encode(std::uint8_t* pOut, const std::uint32_t* pIn, std::size_t nBytes)
{
    for (std::size_t i = 0, j = 0; j < nBytes; ++i, j += 4) {
        pOut[j] = static_cast<std::uint8_t>(pIn[i] & 0xFF);
        pOut[j + 1] = static_cast<std::uint8_t>((pIn[i] >> 8) & 0xFF);
        pOut[j + 2] = static_cast<std::uint8_t>((pIn[i] >> 16) & 0xFF);
        pOut[j + 3] = static_cast<std::uint8_t>((pIn[i] >> 24) & 0xFF);
    }
}

void MD5::Decode(std::uint32_t* pOut, const std::uint8_t* pIn, std::size_t nBytes)
{
    for (std::size_t i = 0, j = 0; j < nBytes; ++i, j += 4)
        pOut[i] = static_cast<std::uint32_t>(pIn[j]) | (static_cast<std::uint32_t>(pIn[j + 1]) << 8) |
                  (static_cast<std::uint32_t>(pIn[j + 2]) << 16) | (static_cast<std::uint32_t>(pIn[j + 3]) << 24);
}
