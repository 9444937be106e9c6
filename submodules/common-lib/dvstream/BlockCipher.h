// Blowfish block cipher (64-bit blocks, 16 rounds) used to encipher the
// payloads of a password-protected compound file. Each 8-byte group is taken as
// two big-endian 32-bit halves, so results match the published test vectors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace BlowFish
{
class Context
{
public:
    // Keys the cipher with the key bytes as given (no hashing). The bytes are
    // taken cyclically into the P-array, so bytes past the 72nd have no
    // effect; an empty key leaves the P-array as initialised.
    Context(const unsigned char* pKey, std::size_t nKeyLength);
    ~Context();

    Context(const Context&) = default;
    Context& operator=(const Context&) = default;

    // Electronic-codebook processing in place; the length must be a multiple of 8.
    void Encrypt(unsigned char* pData, std::size_t uiDataLength) const;
    void Decrypt(unsigned char* pData, std::size_t uiDataLength) const;

    void Encipher(std::uint32_t& left, std::uint32_t& right) const;
    void Decipher(std::uint32_t& left, std::uint32_t& right) const;

private:
    std::uint32_t F(std::uint32_t x) const;

    std::array<std::uint32_t, 18> mP;
    std::array<std::array<std::uint32_t, 256>, 4> mS;
};

// One-call forms: build a context from the key and process the data in place.
void Encrypt(const unsigned char* pKey, std::size_t nKeyLength, unsigned char* pData, std::size_t uiDataLength);
void Decrypt(const unsigned char* pKey, std::size_t nKeyLength, unsigned char* pData, std::size_t uiDataLength);
} // namespace BlowFish
