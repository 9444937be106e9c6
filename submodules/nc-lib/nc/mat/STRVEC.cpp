/*
 * Implements a list of strings whose copies share one vector until one of them is changed. Methods
 * that edit in place call Unlink first, while those that build a new list simply replace the
 * shared pointer; both leave the other sharers untouched. Positions are 1-based outside and
 * shifted by one on access, which frees 0 to mean "not found" or "past the end" in the searches.
 * Sorting goes through a local merge sort, and the binary searches rely on a list already in the
 * matching text order. Reading from a stream clears the list, checks the version and then fills
 * the list from the stored count.
 */
#include "nc/mat/STRVEC.h"

#include <algorithm>
#include <cstdint>
#include <istream>
#include <locale>
#include <ostream>
#include <utility>

#include "dvstream/BinaryIO.h"
#include "dvstream/Factory.h"
#include "dvstream/StreamDirectory.h"
#include "dvstream/StreamRecord.h"
#include "nc/util/MissingValue.h"
#include "utl/DvStdString.h"
#include "utl/DvString.h"
#include "utl/Precondition.h"

using NCMissing::kMisInt;

DV_USTREAMABLE_DEFINE_DATA(NCStringVector, 2, "NCSV");

namespace
{
UStreamBase* NCStringVectorObjectCreator(const boost::any&)
{
    return new NCStringVector;
}

const FactoryRepository<UStreamBase*> NCStringVectorCreatorRegistrator(FactoryTypeName<NCStringVector>(),
                                                                       "NCStringVector", &NCStringVectorObjectCreator);

// Both texts read as numbers: their values in ra and rb.
bool BothNumbers(const std::string& a, const std::string& b, float& ra, float& rb)
{
    // rb is left unset when a is not a number, so the values may be used only after a true result.
    return DvString::ToFloat(a.c_str(), ra) && DvString::ToFloat(b.c_str(), rb);
}

int CompareText(const std::string& a, const std::string& b, bool bCaseSensitive)
{
    return bCaseSensitive ? DvStdString::Compare(a, b) : DvStdString::CompareNoCase(a, b, std::locale());
}

// Stable bottom-up merge sort. It relies on nothing but the comparator's
// answers (no transitivity, no irreflexivity): every index stays within the
// list whatever the comparator says, so comparators that are not a strict
// weak order (the numeric-aware ones) are safe here.
template <typename T, typename Less>
void MergeSort(std::vector<T>& v, Less less)
{
    // Runs of length width are merged pairwise into tmp, then the buffers change places. For n = 5
    // the widths are 1, 2 and 4; at width 2 the last run starts at 4 with mid and hi both cut to
    // 5, so it is just moved across, which the swap makes necessary.
    const size_t n = v.size();
    if (n < 2)
        return;
    std::vector<T> tmp(n);
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            const size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            size_t i = lo, j = mid, k = lo;
            // The right element goes first only when it is strictly less; on a tie the left one
            // wins, which is what makes the sort stable.
            while (i < mid && j < hi)
                tmp[k++] = less(v[j], v[i]) ? std::move(v[j++]) : std::move(v[i++]);
            while (i < mid)
                tmp[k++] = std::move(v[i++]);
            while (j < hi)
                tmp[k++] = std::move(v[j++]);
        }
        v.swap(tmp);
    }
}
} // namespace

bool FloatStringLessCaseSensitive::operator()(const std::string& a, const std::string& b) const
{
    // By value "9" comes before "10", though as text it comes after. Mixed lists can form a
    // circle: "9" < "10" by value, while "10" < "1a" and "1a" < "9" as text. Such a comparator
    // must not be given to std::sort.
    float fa = 0, fb = 0;
    return BothNumbers(a, b, fa, fb) ? fa < fb : DvStdString::Compare(a, b) < 0;
}

bool FloatStringGreaterCaseSensitive::operator()(const std::string& a, const std::string& b) const
{
    float fa = 0, fb = 0;
    return BothNumbers(a, b, fa, fb) ? fa > fb : DvStdString::Compare(a, b) > 0;
}

bool FloatStringLessNonCaseSensitive::operator()(const std::string& a, const std::string& b) const
{
    float fa = 0, fb = 0;
    return BothNumbers(a, b, fa, fb) ? fa < fb : DvStdString::CompareNoCase(a, b, std::locale()) < 0;
}

bool FloatStringGreaterNonCaseSensitive::operator()(const std::string& a, const std::string& b) const
{
    float fa = 0, fb = 0;
    return BothNumbers(a, b, fa, fb) ? fa > fb : DvStdString::CompareNoCase(a, b, std::locale()) > 0;
}

// ---------------------------------------------------------------------------

NCStringVector::NCStringVector() : mpStrings(std::make_shared<std::vector<std::string>>()) {}

// The sign is tested before the cast, since a negative int would turn into a huge size_t.
NCStringVector::NCStringVector(int n)
    : mpStrings(std::make_shared<std::vector<std::string>>(
          n < 0 ? throw std::length_error("cannot create std::vector larger than max_size()") : static_cast<size_t>(n)))
{}

NCStringVector::NCStringVector(const std::vector<std::string>& strings)
    : mpStrings(std::make_shared<std::vector<std::string>>(strings))
{}

// Only the pointer is copied, so a copy costs the same for a list of any length; the strings are
// duplicated when a sharer is first edited.
NCStringVector::NCStringVector(const NCStringVector& other) : UStreamBase(other), mpStrings(other.mpStrings) {}

NCStringVector& NCStringVector::operator=(const NCStringVector& other)
{
    mpStrings = other.mpStrings;
    return *this;
}

NCStringVector::~NCStringVector() = default;

void NCStringVector::Clear()
{
    mpStrings = std::make_shared<std::vector<std::string>>();
}

void NCStringVector::Reserve(int n)
{
    // Copying a vector need not carry its capacity over, so the list is made private before
    // reserving.
    Unlink();
    if (n > 0)
        mpStrings->reserve(static_cast<size_t>(n));
}

void NCStringVector::Unlink()
{
    // Has to run before any edit through mpStrings, or the change would show up in every vector
    // sharing the list.
    if (mpStrings.use_count() > 1)
        ForceUnlink();
}

void NCStringVector::ForceUnlink()
{
    mpStrings = std::make_shared<std::vector<std::string>>(*mpStrings);
}

void NCStringVector::Convert(const NCStringVector& from, std::vector<std::string>& to)
{
    to = *from.mpStrings;
}

void NCStringVector::Convert(const std::vector<std::string>& from, NCStringVector& to)
{
    // Replaces the pointer instead of assigning to the list, so vectors that shared the old list
    // of to keep it.
    to.mpStrings = std::make_shared<std::vector<std::string>>(from);
}

bool NCStringVector::operator==(const NCStringVector& other) const
{
    // Vectors sharing one list are equal without comparing any string.
    return mpStrings == other.mpStrings || *mpStrings == *other.mpStrings;
}

// The returned reference points into the list and lasts only until the list is replaced,
// reallocated or loses that string.
const std::string& NCStringVector::operator()(int iPos, const std::string& value)
{
    Unlink();
    DV_PRECONDITION(iPos > 0);
    DV_PRECONDITION(iPos <= Size());
    std::string& rSlot = (*mpStrings)[static_cast<size_t>(iPos - 1)];
    rSlot = value;
    return rSlot;
}

void NCStringVector::InsertStrings(int iPos, int iNum, const std::string& value)
{
    DV_PRECONDITION(iPos > 0);
    if (iNum <= 0)
        return;
    Unlink();
    // Any position past the end is cut to the one after the last string: with 3 strings, iPos 10
    // becomes 4 and the insertion point is end().
    const int at = std::min(iPos, Size() + 1);
    mpStrings->insert(mpStrings->begin() + (at - 1), static_cast<size_t>(iNum), value);
}

void NCStringVector::InsertStrings(int iPos)
{
    InsertStrings(iPos, 1, std::string());
}

// Unlike insertion, the whole range must lie inside the list. Removing 3 strings from position 2
// of 5 leaves the first and the fifth.
void NCStringVector::RemoveStrings(int iPos, int iNum)
{
    DV_PRECONDITION(iPos > 0);
    DV_PRECONDITION(iNum > 0);
    DV_PRECONDITION(iPos + iNum - 1 <= Size());
    Unlink();
    mpStrings->erase(mpStrings->begin() + (iPos - 1), mpStrings->begin() + (iPos - 1 + iNum));
}

// text is read again for each search, after strings have been erased, so it must not point into
// this list.
int NCStringVector::RemoveString(const char* text, bool bCaseSensitive)
{
    int removed = 0;
    for (int pos = FindString(text, bCaseSensitive, 1); pos != 0; pos = FindString(text, bCaseSensitive, 1)) {
        RemoveStrings(pos, 1);
        ++removed;
    }
    return removed;
}

// The positions refer to the list before the call: because the survivors go to a new list, nothing
// shifts meanwhile. Positions 1 and 2 of a, b, c leave c.
void NCStringVector::Remove(const NCIntegralVector<int, kMisInt>& positions)
{
    auto kept = std::make_shared<std::vector<std::string>>();
    kept->reserve(mpStrings->size());
    for (int i = 1; i <= Size(); ++i)
        if (positions.Find(i, NCIntegralVector<int, kMisInt>::Unsorted, 1, -1) == -1)
            kept->push_back((*mpStrings)[static_cast<size_t>(i - 1)]);
    mpStrings = std::move(kept);
}

void NCStringVector::Reduce(const NCIntegralVector<int, kMisInt>& positions)
{
    auto kept = std::make_shared<std::vector<std::string>>();
    kept->reserve(static_cast<size_t>(positions.Size()));
    // The order and repeats of positions carry over: 3, 1, 3 on a, b, c gives c, a, c. The old
    // list is read throughout and replaced only at the end.
    for (int k = 1; k <= positions.Size(); ++k) {
        const int p = positions[k];
        DV_PRECONDITION(p > 0 && p <= Size());
        kept->push_back((*mpStrings)[static_cast<size_t>(p - 1)]);
    }
    mpStrings = std::move(kept);
}

void NCStringVector::Concat(const NCStringVector& other)
{
    const std::shared_ptr<std::vector<std::string>> source = other.mpStrings; // safe even for other == *this
    // vector::insert does not accept a source range inside the vector it grows, hence the separate
    // copy.
    const std::vector<std::string> copy = *source;
    Unlink();
    mpStrings->insert(mpStrings->end(), copy.begin(), copy.end());
}

void NCStringVector::SortedInsert(const std::string& value, bool bAscending, bool bCaseSensitive)
{
    // The list must already be sorted with the same two flags. A value equal to existing ones goes
    // in front of them, and 0 from the search means it belongs at the end.
    const int pos = SortedStringPos(value.c_str(), bAscending, bCaseSensitive);
    InsertStrings(pos == 0 ? Size() + 1 : pos, 1, value);
}

// text must not be null. To find the next match, call again with the returned position plus 1; a
// start past the end gives 0.
int NCStringVector::FindString(const char* text, bool bCaseSensitive, int iStartPos) const
{
    DV_PRECONDITION(iStartPos > 0);
    const std::string t(text);
    for (int i = iStartPos; i <= Size(); ++i) {
        const std::string& s = (*mpStrings)[static_cast<size_t>(i - 1)];
        if (bCaseSensitive ? s == t : DvStdString::CompareNoCase(s, t, std::locale()) == 0)
            return i;
    }
    return 0;
}

int NCStringVector::SortedStringPos(const char* text, bool bAscending, bool bCaseSensitive) const
{
    const std::string t(text);
    // Lower bound search: everything before first sorts ahead of text, and the answer lies within
    // count places after it. In b, d, f the text "d" gives position 2, while "g" moves first to 3,
    // the size, and gives 0. A list sorted by numeric value does not fit this text comparison.
    int first = 0, count = Size();
    while (count > 0) {
        const int step = count / 2;
        const int probe = first + step;
        const int c = CompareText((*mpStrings)[static_cast<size_t>(probe)], t, bCaseSensitive);
        if (bAscending ? c < 0 : c > 0) {
            first = probe + 1;
            count -= step + 1;
        } else
            count = step;
    }
    return first < Size() ? first + 1 : 0;
}

int NCStringVector::FindSortedString(const char* text, bool bAscending, bool bCaseSensitive) const
{
    const int p = SortedStringPos(text, bAscending, bCaseSensitive);
    if (p == 0)
        return 0;
    const std::string& s = (*mpStrings)[static_cast<size_t>(p - 1)];
    // The position found is only where text would belong: "c" in b, d yields 2, which holds "d",
    // so the string itself has to be compared. Among equal strings the first is reported.
    const bool bEqual = bCaseSensitive ? s == text : DvStdString::CompareNoCase(text, s, std::locale()) == 0;
    return bEqual ? p : 0;
}

void NCStringVector::Sort(bool bAscending, bool bCaseSensitive, bool bNumeric)
{
    // Must come before v is bound, or the reference would stay on the shared list and sort it for
    // every sharer.
    Unlink();
    std::vector<std::string>& v = *mpStrings;
    if (bNumeric) {
        if (bCaseSensitive) {
            if (bAscending)
                MergeSort(v, FloatStringLessCaseSensitive());
            else
                MergeSort(v, FloatStringGreaterCaseSensitive());
        } else if (bAscending)
            MergeSort(v, FloatStringLessNonCaseSensitive());
        else
            MergeSort(v, FloatStringGreaterNonCaseSensitive());
        return;
    }
    const std::locale loc;
    MergeSort(v, [&](const std::string& a, const std::string& b) {
        const int c = bCaseSensitive ? DvStdString::Compare(a, b) : DvStdString::CompareNoCase(a, b, loc);
        return bAscending ? c < 0 : c > 0;
    });
}

void NCStringVector::SortWithOriginalIndex(bool bAscending, bool bCaseSensitive, std::vector<int>& rPositions)
{
    // The strings are moved out of the list below, which would empty them for other sharers if the
    // list were not private.
    Unlink();
    std::vector<std::pair<std::string, int>> pairs;
    pairs.reserve(mpStrings->size());
    for (int i = 1; i <= Size(); ++i)
        pairs.emplace_back(std::move((*mpStrings)[static_cast<size_t>(i - 1)]), i);
    const std::locale loc;
    MergeSort(pairs, [&](const std::pair<std::string, int>& a, const std::pair<std::string, int>& b) {
        const int c =
            bCaseSensitive ? DvStdString::Compare(a.first, b.first) : DvStdString::CompareNoCase(a.first, b.first, loc);
        // Equal strings are ordered by former position, reversed when descending, so one direction
        // is the exact reverse of the other: b, a, b appends 2, 1, 3 ascending and 3, 1, 2
        // descending.
        if (c != 0)
            return bAscending ? c < 0 : c > 0;
        return bAscending ? a.second < b.second : a.second > b.second;
    });
    for (size_t k = 0; k < pairs.size(); ++k) {
        (*mpStrings)[k] = std::move(pairs[k].first);
        rPositions.push_back(pairs[k].second);
    }
}

// ---------------------------------------------------------------------------
// Stream record "NCSV" 2: the UStreamBase record, then a directory whose
// entry 0 holds the count and the strings as binary strings.

bool NCStringVector::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 1);
    std::ostream& out = dir.GetOutput(0);
    const std::int32_t count = Size();
    WriteFourBytes(&count, 1, out);
    for (const std::string& s : *mpStrings)
        WriteBinaryString(s, out);
    // The directory is closed before os is tested, so the result also covers the state the stream
    // is in afterwards.
    dir.Close();
    return os.good();
}

bool NCStringVector::UStreamableRead(std::istream& is)
{
    // A failure in the base record leaves the old list in place; after Clear, any later failure
    // loses it.
    if (!UStreamableReadBases(is))
        return false;
    Clear();
    const std::uint16_t nVersion = MyStreamableData.GetUStreamVersionNumber();
    // Version 1 comes only from project files of earlier releases, which are
    // converted before their lists are read; the check is this reader's own.
    DV_PRECONDITION_MSG(nVersion != 1, "The dkp should have been converted");
    if (nVersion != 2)
        return false;
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        std::istream* pIn = dir.GetInput(0);
        return pIn != nullptr && ReadVector(*pIn);
    });
}

// The list must be empty on entry, as UStreamableRead ensures, because the final loop reads into
// every string of the list and not just the count inserted.
bool NCStringVector::ReadVector(std::istream& is)
{
    std::int32_t count = 0;
    if (!ReadFourBytes(&count, 1, is))
        return false;
    if (count <= 0)
        return is.good();
    // Every stored string takes at least its two length bytes.
    if (!DvStreamBounds::CountMayFit(is, static_cast<std::uint64_t>(count), 2)) {
        is.setstate(std::ios::failbit);
        return false;
    }
    // Also makes the list private, so the loop can write through mpStrings directly. If a string
    // fails to read, the list keeps its full count, with the strings after it still empty.
    InsertStrings(1, count, std::string());
    for (std::string& s : *mpStrings)
        if (!ReadBinaryString(s, is))
            return false;
    return is.good();
}
