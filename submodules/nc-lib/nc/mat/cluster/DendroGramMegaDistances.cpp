/*
 * Orders more records than fit in memory by dividing files into distance ranges. Add streams
 * records into the first file, DoneAdding replaces that file by range files, and afterwards back
 * and pop_back serve records from mBuffer, calling LoadNextSegment when it is empty. The same
 * buffer is the scratch space of SplitFile and TightenBounds, so these may run only while it holds
 * no records still to be handed out. Add must not be called after DoneAdding, because the first
 * file then stands for one range only.
 */
#include "nc/mat/cluster/DendroGramMegaDistances.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <stdlib.h>
#include <unistd.h>

#include <boost/format.hpp>

#include "nc/mat/statistics.h"
#include "nc/util/ncprogr.h"
#include "utl/Locales.h"

namespace DendroGram
{
namespace
{
// Cancelling is an exception, so the shared pointers to the temporary files are released while the
// stack unwinds.
void TestStop(NCProgress* pProgress)
{
    if (pProgress && pProgress->IsBreakPressed())
        throw CancelException(ClusterAbortedMessage());
}

NCError OpenError(const std::string& strPath)
{
    return NCError(ExceptionMessage("The temporary file {1} could not be opened") % strPath, NCError::Level2);
}
} // namespace

std::string ClusterTempDirectory()
{
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec || dir.empty())
        dir = "/tmp";
    return dir.string();
}

MegaDistances::TempFile::TempFile()
{
    // mkstemp creates the file exclusively, readable and writable by its
    // owner only: no other user can choose or open it.
    std::string strTemplate = (std::filesystem::path(ClusterTempDirectory()) / "kal-XXXXXX").string();
    // mkstemp writes the chosen name over the X characters, so it needs a writable,
    // null-terminated copy; mPath is taken from that copy afterwards.
    std::vector<char> name(strTemplate.begin(), strTemplate.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        throw OpenError(strTemplate);
    mPath = name.data();
    mpFile = ::fdopen(fd, "w+b");
    // The destructor does not run for an object whose constructor throws, so the descriptor and
    // the file are released by hand here.
    if (!mpFile) {
        ::close(fd);
        ::unlink(mPath.c_str());
        throw OpenError(mPath);
    }
}

MegaDistances::TempFile::~TempFile()
{
    if (mpFile)
        std::fclose(mpFile);
    ::unlink(mPath.c_str());
}

void MegaDistances::TempFile::Write(const DistanceAndIndex* pRecords, std::uint64_t nCount)
{
    if (nCount == 0)
        return;
    // Not checked: records that do not reach the file leave it shorter than
    // its count, and reading it back fails.
    if (std::fseek(mpFile, 0, SEEK_END) == 0)
        std::fwrite(pRecords, sizeof(DistanceAndIndex), nCount, mpFile);
}

// The flush brings buffered writes into the file before it is read, and fseeko takes an off_t
// because the byte offset can exceed the range of a long. A short read counts as a failure, which
// is how an earlier incomplete write comes to light.
bool MegaDistances::TempFile::Read(DistanceAndIndex* pRecords, std::uint64_t nFirst, std::uint64_t nCount)
{
    if (nCount == 0)
        return true;
    std::fflush(mpFile);
    const auto nOffset = static_cast<off_t>(nFirst * sizeof(DistanceAndIndex));
    if (::fseeko(mpFile, nOffset, SEEK_SET) != 0)
        return false;
    return std::fread(pRecords, sizeof(DistanceAndIndex), nCount, mpFile) == nCount;
}

MegaDistances::MegaDistances(std::vector<DistanceAndIndex>& rBuffer, NCProgress* pProgress, std::uint64_t nTotalCount)
    : miSegmentCapacity(std::max<std::uint64_t>(1, rBuffer.size())), mpProgress(pProgress), miTotalCount(nTotalCount)
{
    // The capacity was taken from rBuffer's size in the initialiser list, before this swap.
    // Clearing keeps the storage, and SplitFile later sizes its chunks by that capacity.
    mBuffer.swap(rBuffer);
    rBuffer.clear();
    mBuffer.reserve(miSegmentCapacity);
    mBuffer.clear();
    mFiles.push_back(std::make_shared<TempFile>());
    if (mpProgress) {
        mpProgress->SetRangeInternal(0.0f, 1.0f);
        mpProgress->SetText((boost::format(dv3::gettext("Calculating and saving %1% distances")) % nTotalCount).str());
    }
}

void MegaDistances::Add(const DistanceAndIndex& d)
{
    // Records are written one by one at the current position, without the seek that Write does,
    // since nothing reads this file before DoneAdding.
    TempFile& f = *mFiles.front();
    std::fwrite(&d, sizeof(DistanceAndIndex), 1, f.mpFile); // checked when read back (see Write)
    if (d.mfDistance > f.mfUpper)
        f.mfUpper = d.mfDistance;
    ++f.miCount;
    const float fSquare = d.mfDistance * d.mfDistance;
    mfSumOfSquares += fSquare;
    if (mpProgress) {
        if (f.miCount % 10000 == 0)
            mpProgress->SetValueInternal(static_cast<float>(f.miCount) / static_cast<float>(miTotalCount));
        TestStop(mpProgress);
    }
}

void MegaDistances::DoneAdding()
{
    TempFilePtr f = mFiles.front();
    const std::uint64_t c = f->miCount;
    std::fflush(f->mpFile);
    // Aims at ranges of about half a buffer, to leave room for an uneven spread. With 1000 records
    // and a capacity of 100, S = 2 * 10 + 1 = 21.
    const int S = static_cast<int>(2.0f * static_cast<float>(c) / static_cast<float>(miSegmentCapacity) + 1.0f);
    const long double rms = c == 0 ? 0.0L : std::sqrt(mfSumOfSquares / static_cast<long double>(c));
    if (mpProgress) {
        mpProgress->SetText(dv3::pgettext("Cluster analysis", "Splitting distances"));
        mpProgress->SetRangeInternal(0.0f, 1.0f);
    }
    std::vector<float> splits;
    // The cut points are estimates scaled by the root mean square, which saves a pass over the
    // records. They need not be exact, because LoadNextSegment divides a range again when it is
    // too large. Cuts at or above the largest distance are dropped, and that distance becomes the
    // top bound.
    for (int j = 1; j < S; ++j) {
        const auto t = static_cast<float>(
            rms * static_cast<long double>(Sta::GetStudentsT(static_cast<double>(j) / S, 10000.0, false)));
        if (t >= f->mfUpper)
            break;
        splits.push_back(t);
    }
    splits.push_back(f->mfUpper);
    mFiles = SplitFile(*f, splits, mBuffer, miTotalCount, mpProgress);
}

// With the bounds sorted downwards, file k takes the distances from rSplits[k + 1] upwards that
// earlier files left, and the last file takes the rest. For bounds 10, 4 and 2, the distances 7
// and 4 go to the first file, 3 to the second and 1 to the third. The caller's bounds are
// reordered and its buffer is overwritten and left empty. With nTotal 0 no progress values are
// set, but a cancel is still noticed.
std::vector<MegaDistances::TempFilePtr> MegaDistances::SplitFile(TempFile& rSource, std::vector<float>& rSplits,
                                                                 std::vector<DistanceAndIndex>& rBuffer,
                                                                 std::uint64_t nTotal, NCProgress* pProgress)
{
    std::sort(rSplits.begin(), rSplits.end(), std::greater<float>());
    const std::size_t S = rSplits.size();
    std::vector<TempFilePtr> result;
    for (std::size_t k = 0; k < S; ++k) {
        auto pFile = std::make_shared<TempFile>();
        pFile->mfUpper = rSplits[k];
        pFile->mfLower = k + 1 < S ? rSplits[k + 1] : rSource.mfLower;
        result.push_back(pFile);
    }
    const std::uint64_t nCapacity = std::max<std::uint64_t>(1, rBuffer.capacity());
    std::uint64_t nDone = 0;
    while (nDone < rSource.miCount) {
        const std::uint64_t nChunk = std::min(rSource.miCount - nDone, nCapacity);
        rBuffer.resize(nChunk);
        const bool bRead = rSource.Read(rBuffer.data(), nDone, nChunk);
        TestStop(pProgress);
        // Reading counts as 30% of a chunk and distributing as 70%. With 400 of 1000 records done
        // and a chunk of 200, the bar shows 0.46 after the read.
        if (pProgress && nTotal != 0)
            pProgress->SetValueInternal(static_cast<float>((0.3 * nChunk + nDone) / nTotal));
        if (!bRead)
            throw NCError(ExceptionMessage("Error when reading from temporary file."), NCError::Level2);
        auto rest = rBuffer.begin();
        for (std::size_t k = 0; k < S; ++k) {
            TempFile& f = *result[k];
            auto end = rBuffer.end();
            if (k + 1 < S) {
                const float fLower = f.mfLower;
                // Moves the records of file k to the front of what is left, so each file's share
                // is contiguous and can be written in one call. The next pass starts behind it.
                end = std::partition(rest, rBuffer.end(),
                                     [fLower](const DistanceAndIndex& d) { return d.mfDistance >= fLower; });
            }
            const auto n = static_cast<std::uint64_t>(end - rest);
            f.Write(&*rest, n);
            f.miCount += n;
            rest = end;
            TestStop(pProgress);
            if (pProgress && nTotal != 0)
                pProgress->SetValueInternal(static_cast<float>((((k + 1) * 0.7 / S + 0.3) * nChunk + nDone) / nTotal));
        }
        nDone += nChunk;
    }
    // LoadNextSegment relies on the files in the list having records; dropping the empty ones also
    // deletes them from disk.
    std::erase_if(result, [](const TempFilePtr& p) { return p->miCount == 0; });
    rBuffer.clear();
    return result;
}

void MegaDistances::TightenBounds(TempFile& rFile)
{
    float fLower = std::numeric_limits<float>::max();
    float fUpper = -std::numeric_limits<float>::max();
    for (std::uint64_t nDone = 0; nDone < rFile.miCount;) {
        const std::uint64_t nChunk = std::min(rFile.miCount - nDone, miSegmentCapacity);
        mBuffer.resize(nChunk);
        if (!rFile.Read(mBuffer.data(), nDone, nChunk))
            throw NCError(ExceptionMessage("Error when reading from temporary file."), NCError::Level2);
        TestStop(mpProgress);
        for (const DistanceAndIndex& d : mBuffer) {
            fLower = std::min(fLower, d.mfDistance);
            fUpper = std::max(fUpper, d.mfDistance);
        }
        nDone += nChunk;
    }
    mBuffer.clear();
    rFile.mfLower = fLower;
    rFile.mfUpper = fUpper;
    rFile.mbTight = true;
    // Equal bounds mean a single distance throughout, so no cut could divide the file and the
    // order of loading does not matter.
    rFile.mbChunked = !(fLower < fUpper);
}

void MegaDistances::LoadNextSegment()
{
    while (true) {
        if (mFiles.empty())
            throw NCInternalError("MegaDistances::LoadNextSegment");
        TempFilePtr f = mFiles.back();
        if (f->miCount <= miSegmentCapacity || f->mbChunked) {
            if (mpProgress)
                mpProgress->SetText(dv3::pgettext("Cluster analysis", "Loading distances"));
            // A range that cannot be narrowed gives its records a buffer at a
            // time, from the end of its file.
            const std::uint64_t nChunk = std::min(f->miCount, miSegmentCapacity);
            // Taking the chunk from the end lets the file shrink by lowering miCount alone; the
            // records in front keep their positions.
            const std::uint64_t nFirst = f->miCount - nChunk;
            mBuffer.resize(nChunk);
            if (!f->Read(mBuffer.data(), nFirst, nChunk))
                throw NCInternalError("MegaDistances::LoadNextSegment");
            f->miCount = nFirst;
            if (f->miCount == 0)
                mFiles.pop_back();
            if (mpProgress)
                mpProgress->SetText(dv3::pgettext("Cluster analysis", "Sorting"));
            std::sort(mBuffer.begin(), mBuffer.end(), SortByFloat());
            if (mpProgress)
                mpProgress->SetText(dv3::pgettext("Cluster analysis", "Merging clusters"));
            return;
        }
        if (mpProgress)
            mpProgress->SetText(dv3::pgettext("Cluster analysis", "Re-partitioning"));
        // Equal widths, with more parts than buffers needed. For 1000 records, a capacity of 300
        // and bounds 0 to 10, n = 3 + 2 = 5 and the cuts lie at 2, 4, 6, 8 and 10.
        const std::uint64_t n = f->miCount / miSegmentCapacity + 2;
        std::vector<float> splits;
        for (std::uint64_t j = 1; j < n; ++j)
            splits.push_back(f->mfLower + (f->mfUpper - f->mfLower) * static_cast<float>(j) / static_cast<float>(n));
        splits.push_back(f->mfUpper);
        std::vector<TempFilePtr> parts = SplitFile(*f, splits, mBuffer, 0, mpProgress);
        if (parts.size() == 1 && parts.front()->miCount == f->miCount) {
            // The records lie in a narrow band of the range. Once its bounds
            // are those of the records, a range that still holds several
            // distances is cut above its smallest one, which always
            // separates; only one and the same distance throughout is loaded
            // a buffer at a time, in any order.
            if (!f->mbTight) {
                TightenBounds(*f);
                continue;
            }
            // nextafter gives the next float above the smallest distance, so the lower part
            // receives exactly the records with that distance and the upper part all others. Both
            // are non-empty, since the bounds are tight and differ, and so the loop makes
            // progress.
            std::vector<float> peel{f->mfUpper, std::nextafter(f->mfLower, f->mfUpper)};
            parts = SplitFile(*f, peel, mBuffer, 0, mpProgress);
        }
        // The parts replace their source at the end of the list in descending order, which keeps
        // the smallest distances in the last file. The local pointer f keeps the source alive
        // until this round ends.
        mFiles.pop_back();
        mFiles.insert(mFiles.end(), parts.begin(), parts.end());
    }
}

// The reference points into mBuffer and holds only until the next pop_back.
const DistanceAndIndex& MegaDistances::back()
{
    if (mBuffer.empty())
        LoadNextSegment();
    return mBuffer.back();
}

void MegaDistances::pop_back()
{
    if (mBuffer.empty())
        LoadNextSegment();
    mBuffer.pop_back();
}

std::uint64_t MegaDistances::size() const
{
    // Loading a chunk lowers its file's miCount, so no record is counted both in the buffer and in
    // a file.
    std::uint64_t n = mBuffer.size();
    for (const auto& f : mFiles)
        n += f->miCount;
    return n;
}
} // namespace DendroGram
