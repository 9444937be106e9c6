// MD5 message digest (RFC 1321): 16 raw bytes, or 32 lower-case hexadecimal
// digits.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <memory>

class MD5
{
public:
    // A plain 16-byte value; ordered byte by byte as unsigned bytes, the first
    // byte most significant.
    struct RawDigest
    {
        std::array<std::uint8_t, 16> mBytes{};
        const std::uint8_t* data() const { return mBytes.data(); }
        auto operator<=>(const RawDigest&) const = default;
    };

    MD5();                                          // starts a digest
    explicit MD5(const char* szText);               // digest of the bytes before the NUL
    MD5(const void* pBytes, std::uint32_t nLength); // digest of nLength bytes
    explicit MD5(std::istream& is);                 // digest of what the stream still yields
    explicit MD5(std::FILE* pFile);                 // digest of what the file still yields
    ~MD5();

    MD5(const MD5&) = delete;
    MD5& operator=(const MD5&) = delete;

    void Init();
    // Adds bytes; no effect once finalised.
    void Update(const void* pBytes, std::uint32_t nLength);
    void Update(const char* szText);
    void Update(std::istream& is);
    void Update(std::FILE* pFile);
    // Pads and completes the digest; a second call does nothing.
    void Finalize();

    // Null before Finalize.
    const RawDigest* GetRawDigest() const { return mbFinalized ? &mRaw : nullptr; }
    const char* GetDigest() const { return mbFinalized ? mszHex : nullptr; }
    bool IsFinalized() const { return mbFinalized; }
    // Releases the working state.
    void CleanUp();

private:
    struct State
    {
        std::uint32_t mState[4];
        std::uint32_t mCount[2]; // bits taken in, low word first
        std::uint8_t mBuffer[64];
    };

    static void Transform(std::uint32_t state[4], const std::uint8_t block[64]);
    static void Encode(std::uint8_t* pOut, const std::uint32_t* pIn, std::size_t nBytes);
    static void Decode(std::uint32_t* pOut, const std::uint8_t* pIn, std::size_t nBytes);

    std::unique_ptr<State> mpState;
    RawDigest mRaw;
    char mszHex[33] = {};
    bool mbFinalized = false;
};
