/*
 * Holds the checks that record readers share: whether a stored version can be read, whether a
 * count fits the bytes left, and a guarded run of a reader body inside a stream directory. Damaged
 * counts give false, while a retired version throws.
 */
#include "dvstream/StreamRecord.h"

#include <istream>

#include "dvstream/BinaryIO.h"
#include "dvstream/DvStreamError.h"
#include "utl/Precondition.h"

namespace StreamRecord
{
void RequireConverted(std::uint16_t nStored, std::uint16_t nFirstKept)
{
    DV_PRECONDITION_MSG(nStored == 0 || nStored >= nFirstKept, "The dkp should have been converted");
}

bool ReadableConverted(std::uint16_t nStored, std::uint16_t nCurrent)
{
    RequireConverted(nStored, nCurrent);
    return nStored == nCurrent;
}

bool ReadCount(std::istream& is, std::uint32_t& rnCount, std::uint64_t nMinBytes, bool& rbKnownToFit)
{
    std::uint32_t n = 0;
    if (!ReadFourBytes(&n, 1, is))
        return false;
    const auto fit = DvStreamBounds::CheckCount(is, n, nMinBytes);
    if (fit == DvStreamBounds::CountFit::TooMany) {
        // More items than the data left can hold: a damaged count.
        is.setstate(std::ios_base::failbit);
        return false;
    }
    // Assigned only after the check, so a refused count leaves the caller's variable as it was.
    rnCount = n;
    rbKnownToFit = fit == DvStreamBounds::CountFit::Fits;
    return true;
}

bool ReadCount(std::istream& is, std::uint32_t& rnCount, std::uint64_t nMinBytes)
{
    bool bKnownToFit = false;
    return ReadCount(is, rnCount, nMinBytes, bKnownToFit);
}

bool ReadCount(std::istream& is, std::int32_t& rnCount, std::uint64_t nMinBytes)
{
    std::int32_t n = 0;
    if (!ReadFourBytes(&n, 1, is))
        return false;
    // The sign is tested first, since -1 cast to 64 bits would become a huge count.
    if (n < 0 ||
        DvStreamBounds::CheckCount(is, static_cast<std::uint64_t>(n), nMinBytes) == DvStreamBounds::CountFit::TooMany) {
        is.setstate(std::ios_base::failbit);
        return false;
    }
    rnCount = n;
    return true;
}

namespace detail
{
bool ReadDirectory(std::istream& is, bool (*pfnBody)(void*, InputStreamDirectory&), void* pBody)
{
    // Built outside the try, so the exception for a newer directory format passes through. If the
    // directory does not open, the body still runs and GetInput gives it null. Close is also
    // reached after a DvStreamError, but other exceptions skip it.
    InputStreamDirectory dir(is);
    bool bOk = false;
    try {
        bOk = pfnBody(pBody, dir);
    } catch (const DvStreamError&) {
        bOk = false;
    }
    dir.Close();
    return bOk && UStreamDetail::StreamGood(is);
}
} // namespace detail
} // namespace StreamRecord
