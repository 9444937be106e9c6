// One way to stream a record.
//
// Declare (class body; the arguments are the persistent bases in order):
//     DV_USTREAMABLE_VERSIONED(UStreamBase)
// Define (.cpp):
//     DV_USTREAMABLE_DEFINE_RECORD(MyRecord, 1, 2, "MYREC"); // oldest, current version, magic
//     bool MyRecord::UStreamableWrite(std::ostream& os)
//     {
//         return StreamRecord::WriteDirectory(os, 2, [&](OutputStreamDirectory& dir) {
//             WriteToStreamDir(mnCount, dir, 0);
//             WriteToStreamDir(mValues, dir, 1);
//         });
//     }
//     bool MyRecord::UStreamableRead(std::istream& is, unsigned short nStoredVersion)
//     {                                                   // nStoredVersion is 1 or 2 here
//         return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
//             std::int32_t n = 0;                         // read into locals,
//             std::vector<float> values;
//             ReadFromStreamDir(n, dir, 0, true);          // required items throw,
//             ReadFromStreamDir(values, dir, 1, true);     // ReadDirectory turns that into false
//             if (n != static_cast<std::int32_t>(values.size()))
//                 return false;                            // parts that disagree
//             mnCount = n;                                 // commit only a whole record
//             mValues = std::move(values);
//             return true;
//         });
//     }
// The header (magic, version), the readable range of a record defined with
// DV_USTREAMABLE_DEFINE_RECORD and the bases are written and checked by the
// macro's walk (dvstream/UStream.h); the older form DV_USTREAMABLE_DECLARE
// (version from MyStreamableData.GetUStreamVersionNumber()) and the forms over
// one base, DV_USTREAMABLE_OVER and DV_USTREAMABLE_OVER_OR_BARE (version in
// mnUStreamStoredVersion), are forms of the same walk and write the same
// bytes. Retired versions (a file holding one must pass the legacy converter
// first) stay inside the range and the reader calls RequireConverted for
// them; a reader that still reads an older layout converts it itself. A
// record defined with DV_USTREAMABLE_DEFINE_DATA reads every stored version
// (its format is open to newer ones) or judges them itself, as a record whose
// version 0 is read does. A count read by hand
// goes through ReadCount (or GenericStreamFuncs, which checks its own counts)
// before anything is sized by it.
//
// Read failures: the one rule.
//   return false  (operator>> adds badbit; the object is left empty or as it
//                  was, never half-read):
//     - a header of another class, or a stored version this build does not
//       read (unknown, newer, or older than the record's oldest);
//     - short data, a damaged directory head, a missing or unreadable item
//       (a DvStreamError of a required member inside ReadDirectory);
//     - a stored count the bytes left cannot hold; parts that disagree.
//   throw (the file cannot be read by this build as it stands, or the caller
//          broke a contract; never for damage that a check can see):
//     - PreconditionViolation "The dkp should have been converted": a version
//       retired with the legacy converter (RequireConverted);
//     - Exception: a stream directory of a newer format;
//     - DvStreamError: a required member read outside ReadDirectory;
//     - boost::locale::conv::conversion_error: a legacy string byte without a
//       character in the legacy encoding; std::bad_alloc.
#pragma once

#include <cstdint>
#include <ostream>
#include <type_traits>
#include <utility>

#include "dvstream/StreamDirectory.h"
#include "dvstream/UStream.h"

namespace StreamRecord
{
// True for a stored version in [nOldest, nCurrent], false for any other.
inline bool ReadableVersion(std::uint16_t nStored, std::uint16_t nOldest, std::uint16_t nCurrent)
{
    return nStored >= nOldest && nStored <= nCurrent;
}

// Versions 1 .. nFirstKept - 1 were retired with the legacy converter: such a
// record throws PreconditionViolation "The dkp should have been converted".
void RequireConverted(std::uint16_t nStored, std::uint16_t nFirstKept);

// The version check of a record whose earlier versions were all retired with
// the legacy converter: versions 1 .. nCurrent - 1 throw as RequireConverted
// does, nCurrent gives true, any other (0, newer) false.
bool ReadableConverted(std::uint16_t nStored, std::uint16_t nCurrent);

// Reads a u32 count and checks it against the bytes left (items of at least
// nMinBytes each). False, with failbit, for a count the data cannot hold.
bool ReadCount(std::istream& is, std::uint32_t& rnCount, std::uint64_t nMinBytes);
// The same; rbKnownToFit tells whether a container may be sized to the count
// at once (false when the stream cannot tell the bytes left).
bool ReadCount(std::istream& is, std::uint32_t& rnCount, std::uint64_t nMinBytes, bool& rbKnownToFit);
// The same for a signed 32-bit count; a negative count is damage too.
bool ReadCount(std::istream& is, std::int32_t& rnCount, std::uint64_t nMinBytes);

namespace detail
{
bool ReadDirectory(std::istream& is, bool (*pfnBody)(void*, InputStreamDirectory&), void* pBody);

template <class Body, class Dir>
bool RunBody(Body& body, Dir& dir)
{
    if constexpr (std::is_void_v<decltype(body(dir))>) {
        body(dir);
        return true;
    } else {
        return static_cast<bool>(body(dir));
    }
}
} // namespace detail

// Writes a directory of nItems items filled by body(dir) and closes it; true
// when the stream is good afterwards (and body, when it returns a bool, said
// true).
template <class Body>
bool WriteDirectory(std::ostream& os, std::uint16_t nItems, Body&& body)
{
    OutputStreamDirectory dir(os, nItems);
    const bool bOk = detail::RunBody(body, dir);
    dir.Close();
    return bOk && UStreamDetail::StreamGood(os);
}

// Opens the directory at the stream's position, runs body(dir) (true when the
// record was whole and taken), closes the directory and checks the stream. A
// DvStreamError thrown by the body (a required member missing or unreadable)
// gives false; see the rule above for what passes through.
template <class Body>
bool ReadDirectory(std::istream& is, Body&& body)
{
    using B = std::remove_reference_t<Body>;
    return detail::ReadDirectory(
        is, [](void* p, InputStreamDirectory& dir) { return detail::RunBody(*static_cast<B*>(p), dir); },
        const_cast<void*>(static_cast<const void*>(&body)));
}
} // namespace StreamRecord
