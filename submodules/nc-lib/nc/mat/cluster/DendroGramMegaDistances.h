// MegaDistances: the pair distances of a clustering kept in temporary files
// when they do not fit in memory, handed out smallest first.
//
// 1. Adding writes every 12-byte record to one file; DoneAdding splits it
//    into files by distance range, ordered so that the last file holds the
//    smallest distances.
// 2. The buffer never holds more than its capacity: a range too large for it
//    is split again by equal widths; a range that cannot be narrowed (records
//    of one distance) is loaded in buffer-sized chunks.
// 3. Every temporary file is created exclusively (mode 0600, prefix "kal-")
//    in the temporary folder and removed when its last owner releases it,
//    also after an error or a cancel.
// Single-threaded.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "nc/mat/cluster/DendroGramDistances.h"

class NCProgress;

namespace DendroGram
{
// The folder of the temporary files.
std::string ClusterTempDirectory();

class MegaDistances
{
public:
    struct TempFile
    {
        // A new empty file in the temporary folder; NCError when it cannot be made.
        TempFile();
        ~TempFile();
        TempFile(const TempFile&) = delete;
        TempFile& operator=(const TempFile&) = delete;

        // Appends the records. A write that fails is not reported here: the
        // file is then shorter than its count and reading it back fails.
        void Write(const DistanceAndIndex* pRecords, std::uint64_t nCount);
        // Reads nCount records from record position nFirst; false on failure.
        bool Read(DistanceAndIndex* pRecords, std::uint64_t nFirst, std::uint64_t nCount);

        std::string mPath;
        std::FILE* mpFile = nullptr;
        float mfUpper = 0.0f;
        float mfLower = 0.0f;
        std::uint64_t miCount = 0;
        // Set when the bounds are the smallest and largest distance held.
        bool mbTight = false;
        // Set when every record holds one and the same distance: loaded in
        // chunks.
        bool mbChunked = false;
    };
    using TempFilePtr = std::shared_ptr<TempFile>;

    // Takes over rBuffer's storage; its size is the segment capacity (at least 1).
    MegaDistances(std::vector<DistanceAndIndex>& rBuffer, NCProgress* pProgress, std::uint64_t nTotalCount);

    void Add(const DistanceAndIndex& d);
    void DoneAdding();
    // The smallest remaining record; NCInternalError when none is left.
    const DistanceAndIndex& back();
    void pop_back();
    std::uint64_t size() const;

    static std::vector<TempFilePtr> SplitFile(TempFile& rSource, std::vector<float>& rSplits,
                                              std::vector<DistanceAndIndex>& rBuffer, std::uint64_t nTotal,
                                              NCProgress* pProgress);
    void LoadNextSegment();
    // Sets the file's bounds to its smallest and largest distance.
    void TightenBounds(TempFile& rFile);

    std::uint64_t GetSegmentCapacity() const { return miSegmentCapacity; }
    std::size_t GetFileCount() const { return mFiles.size(); }

    // Assigning through it adds a record; advancing does nothing.
    class PseudoOutputIterator
    {
    public:
        explicit PseudoOutputIterator(MegaDistances* p) : mp(p) {}
        PseudoOutputIterator& operator*() { return *this; }
        PseudoOutputIterator& operator=(const DistanceAndIndex& d)
        {
            mp->Add(d);
            return *this;
        }
        PseudoOutputIterator& operator++() { return *this; }

    private:
        MegaDistances* mp;
    };

private:
    std::uint64_t miSegmentCapacity = 0;
    long double mfSumOfSquares = 0.0L;
    std::vector<TempFilePtr> mFiles;
    std::vector<DistanceAndIndex> mBuffer;
    NCProgress* mpProgress = nullptr;
    std::uint64_t miTotalCount = 0;
};
} // namespace DendroGram
