/*
 * Runs Blowfish over a buffer in place. A Context expands the key once into the subkeys mP and the
 * tables mS; the cipher methods only read these, so one object serves many calls. Encrypt and
 * Decrypt load a block as two words, pass them through Encipher or Decipher and store them back.
 */
#include "dvstream/BlockCipher.h"

#include "dvstream/BlockCipherTables.h"
#include "utl/Precondition.h"

#include <algorithm>

namespace BlowFish
{
namespace
{
std::uint32_t LoadBE(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

void StoreBE(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}
} // namespace

Context::Context(const unsigned char* pKey, std::size_t nKeyLength)
{
    std::copy(std::begin(detail::kInitP), std::end(detail::kInitP), mP.begin());
    for (int i = 0; i < 4; ++i)
        std::copy(std::begin(detail::kInitS[i]), std::end(detail::kInitS[i]), mS[i].begin());

    if (nKeyLength > 0) {
        std::size_t j = 0;
        // j carries on from word to word and wraps at the key's end: key bytes 01 02 03 give
        // 01020301, 02030102, 03010203 and so on.
        for (auto& p : mP) {
            std::uint32_t word = 0;
            for (int k = 0; k < 4; ++k) {
                word = (word << 8) | pKey[j];
                j = (j + 1) % nKeyLength;
            }
            p ^= word;
        }
    }

    // Each result feeds the next call, and Encipher already uses the entries replaced so far, so
    // this order fixes the final state: 9 + 4 * 128 = 521 encipherments.
    std::uint32_t left = 0, right = 0;
    for (std::size_t i = 0; i < mP.size(); i += 2) {
        Encipher(left, right);
        mP[i] = left;
        mP[i + 1] = right;
    }
    for (auto& box : mS) {
        for (std::size_t i = 0; i < box.size(); i += 2) {
            Encipher(left, right);
            box[i] = left;
            box[i + 1] = right;
        }
    }
}

Context::~Context()
{
    // The state is derived from a password: do not leave it in freed memory.
    volatile std::uint32_t* p = mP.data();
    // Volatile writes cannot be dropped as dead stores before the object goes.
    for (std::size_t i = 0; i < mP.size(); ++i)
        p[i] = 0;
    for (auto& box : mS) {
        volatile std::uint32_t* s = box.data();
        for (std::size_t i = 0; i < box.size(); ++i)
            s[i] = 0;
    }
}

std::uint32_t Context::F(std::uint32_t x) const
{
    // The unsigned sums must wrap at 32 bits; 0x01020304 picks entries 1, 2, 3 and 4.
    return ((mS[0][x >> 24] + mS[1][(x >> 16) & 0xFF]) ^ mS[2][(x >> 8) & 0xFF]) + mS[3][x & 0xFF];
}

void Context::Encipher(std::uint32_t& left, std::uint32_t& right) const
{
    std::uint32_t l = left, r = right;
    for (int i = 0; i < 16; ++i) {
        l ^= mP[i];
        r ^= F(l);
        std::swap(l, r);
    }
    // Undoes the last round's swap, so that mP[16] goes into r and mP[17] into l.
    std::swap(l, r);
    r ^= mP[16];
    l ^= mP[17];
    left = l;
    right = r;
}

void Context::Decipher(std::uint32_t& left, std::uint32_t& right) const
{
    std::uint32_t l = left, r = right;
    // Taking the subkeys backwards, 17 to 2 and then 1 and 0, undoes Encipher; F needs no inverse.
    for (int i = 17; i > 1; --i) {
        l ^= mP[i];
        r ^= F(l);
        std::swap(l, r);
    }
    std::swap(l, r);
    r ^= mP[1];
    l ^= mP[0];
    left = l;
    right = r;
}

void Context::Encrypt(unsigned char* pData, std::size_t uiDataLength) const
{
    DV_PRECONDITION((uiDataLength % 8) == 0);
    for (std::size_t i = 0; i < uiDataLength; i += 8) {
        std::uint32_t l = LoadBE(pData + i), r = LoadBE(pData + i + 4);
        Encipher(l, r);
        StoreBE(pData + i, l);
        StoreBE(pData + i + 4, r);
    }
}

void Context::Decrypt(unsigned char* pData, std::size_t uiDataLength) const
{
    DV_PRECONDITION((uiDataLength % 8) == 0);
    for (std::size_t i = 0; i < uiDataLength; i += 8) {
        std::uint32_t l = LoadBE(pData + i), r = LoadBE(pData + i + 4);
        Decipher(l, r);
        StoreBE(pData + i, l);
        StoreBE(pData + i + 4, r);
    }
}

void Encrypt(const unsigned char* pKey, std::size_t nKeyLength, unsigned char* pData, std::size_t uiDataLength)
{
    // The temporary's destructor clears the expanded key when this statement ends.
    Context(pKey, nKeyLength).Encrypt(pData, uiDataLength);
}

void Decrypt(const unsigned char* pKey, std::size_t nKeyLength, unsigned char* pData, std::size_t uiDataLength)
{
    Context(pKey, nKeyLength).Decrypt(pData, uiDataLength);
}
} // namespace BlowFish
