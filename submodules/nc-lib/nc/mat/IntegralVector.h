// NCIntegralVector: 1-based vector of integral values with copy-on-write
// storage, growth by ReallocationPolicy, search, sort and stream records.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <istream>
#include <iterator>
#include <limits>
#include <new>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/shared_array.hpp>

#include "dvstream/BinaryIO.h"
#include "dvstream/StreamDirectory.h"
#include "dvstream/StreamRecord.h"
#include "dvstream/UStream.h"
#include "nc/mat/ReallocationPolicy.h"
#include "nc/util/MissingValue.h"
#include "utl/Precondition.h"

namespace NCContainerDetail
{
// Packs p[1..n] in place, dropping the positions listed in rPositions
// (repeats and positions outside 1..n have no effect); returns the new count.
template <typename T, typename PosVec>
int PackUnlisted(T* p, int n, const PosVec& rPositions)
{
    std::vector<char> drop(static_cast<size_t>(n) + 1, 0);
    for (int k = 1; k <= rPositions.Size(); ++k) {
        const int i = rPositions[k];
        if (i > 0 && i <= n)
            drop[static_cast<size_t>(i)] = 1;
    }
    int iTo = 1;
    for (int i = 1; i <= n; ++i)
        if (!drop[static_cast<size_t>(i)])
            p[iTo++] = p[i];
    return iTo - 1;
}

// Reads nCount raw elements of nSize bytes into rRaw. The bytes arrive in
// steps, so that a damaged count never makes the reader allocate more than
// the stream holds; false when the count is negative or the data short.
inline bool ReadRawElements(std::istream& is, long long nCount, int nSize, std::string& rRaw)
{
    if (nCount < 0 || nCount >= static_cast<long long>(std::numeric_limits<int>::max()))
        return false;
    return DvStreamBounds::ReadToString(rRaw, static_cast<std::uint64_t>(nCount) * nSize, is);
}
} // namespace NCContainerDetail

// Result of CompPointers.
enum class Relation
{
    Less = 0,
    Greater = 1,
    Equal = 2
};

template <typename IntType, IntType DefaultValue>
class NCIntegralVector : public virtual UStreamBase
{
    // Stream record "NCIV" version 4: header, the UStreamBase record, then a
    // directory whose item 0 holds the count and the values (4 bytes each,
    // 1 byte for bool).
    DV_USTREAMABLE_DECLARE_INLINE(4, "NCIV", UStreamBase)

public:
    // How Find searches.
    enum SortType
    {
        SortedAscending = 0,
        SortedDescending = 1,
        Unsorted = 2
    };

    using value_type = IntType;

    // Only the signed int instance knows a missing value (-99).
    static constexpr bool HasMissingValue = std::is_same_v<IntType, int>;
    static constexpr bool IsMissing(IntType v) noexcept
    {
        if constexpr (HasMissingValue)
            return v == static_cast<IntType>(NCMissing::kMisInt);
        else
            return false;
    }

    NCIntegralVector() = default;
    explicit NCIntegralVector(int n, IntType value = DefaultValue)
    {
        CheckCount(n);
        mpVec = NewArray(n);
        miNumValues = miCapacity = n;
        std::fill_n(mpVec.get() + 1, n, value);
    }
    NCIntegralVector(std::initializer_list<IntType> values)
    {
        const int n = static_cast<int>(values.size());
        mpVec = NewArray(n);
        miNumValues = miCapacity = n;
        std::copy(values.begin(), values.end(), mpVec.get() + 1);
    }
    NCIntegralVector(const NCIntegralVector& o)
        : UStreamBase(), miNumValues(o.miNumValues), miCapacity(o.miCapacity), mpVec(o.mpVec)
    {}
    NCIntegralVector& operator=(const NCIntegralVector& o)
    {
        if (this != &o) {
            mpVec = o.mpVec;
            miNumValues = o.miNumValues;
            miCapacity = o.miCapacity;
        }
        return *this;
    }
    ~NCIntegralVector() override = default;

    int Size() const noexcept { return miNumValues; }
    int size() const noexcept { return miNumValues; }
    int Capacity() const noexcept { return miCapacity; }
    // Read-only view of the storage (cell 0 unused); null when there is none.
    const IntType* GetBuffer() const noexcept { return mpVec.get(); }
    bool IsShared() const noexcept { return mpVec && mpVec.use_count() != 1; }

    IntType operator[](int ix) const
    {
        DV_PRECONDITION(ix > 0 && ix <= miNumValues);
        return mpVec[ix];
    }
    IntType& operator()(int ix)
    {
        DV_PRECONDITION(ix > 0 && ix <= miNumValues);
        UnLinkVecPointer(mpVec, miCapacity);
        return mpVec[ix];
    }
    // Writable range of the values (splits shared storage first).
    IntType* begin()
    {
        if (!mpVec)
            return nullptr;
        UnLinkVecPointer(mpVec, miCapacity);
        return mpVec.get() + 1;
    }
    IntType* end()
    {
        IntType* p = begin();
        return p ? p + miNumValues : nullptr;
    }
    const IntType* begin() const noexcept { return mpVec ? mpVec.get() + 1 : nullptr; }
    const IntType* end() const noexcept { return mpVec ? mpVec.get() + 1 + miNumValues : nullptr; }

    // Gives mpVec private storage of iCapacity + 1 cells when it is shared.
    static void UnLinkVecPointer(boost::shared_array<IntType>& rpVec, int iCapacity)
    {
        if (rpVec && rpVec.use_count() == 1)
            return;
        boost::shared_array<IntType> p = NewArray(iCapacity);
        if (rpVec)
            std::copy_n(rpVec.get() + 1, iCapacity, p.get() + 1);
        rpVec.swap(p);
    }

    // Gives the vector private storage if it shares it.
    void MakePrivate() { UnLinkVecPointer(mpVec, miCapacity); }

    // ---- whole-vector writes ------------------------------------------------
    void SetAllValues(IntType value)
    {
        if (miNumValues == 0)
            return;
        UnLinkVecPointer(mpVec, miCapacity);
        std::fill_n(mpVec.get() + 1, miNumValues, value);
    }
    void SetNumValues(int n, IntType value = DefaultValue)
    {
        CheckCount(n);
        mpVec = NewArray(n);
        miNumValues = miCapacity = n;
        std::fill_n(mpVec.get() + 1, n, value);
    }
    // Size n; the content is undefined when the size changes.
    void SetSize(int n)
    {
        if (n == miNumValues)
            return;
        CheckCount(n);
        const int c = ReallocationPolicy::GetNewSize(miCapacity, n);
        if (c != miCapacity || !mpVec) {
            mpVec = NewArray(c);
            miCapacity = c;
        }
        miNumValues = n;
    }
    void resize(int n, IntType value = DefaultValue)
    {
        if (n == miNumValues)
            return;
        CheckCount(n);
        const int c = ReallocationPolicy::GetNewSize(miCapacity, n);
        if (c == miCapacity && mpVec) {
            if (n > miNumValues) {
                UnLinkVecPointer(mpVec, miCapacity);
                std::fill(mpVec.get() + miNumValues + 1, mpVec.get() + n + 1, value);
            }
        } else {
            boost::shared_array<IntType> p = NewArray(c);
            const int keep = std::min(n, miNumValues);
            if (keep > 0)
                std::copy_n(mpVec.get() + 1, keep, p.get() + 1);
            if (n > miNumValues)
                std::fill(p.get() + miNumValues + 1, p.get() + n + 1, value);
            mpVec.swap(p);
            miCapacity = c;
        }
        miNumValues = n;
    }
    void reserve(int n)
    {
        if (n <= miCapacity)
            return;
        boost::shared_array<IntType> p = NewArray(n);
        if (miNumValues > 0)
            std::copy_n(mpVec.get() + 1, miNumValues, p.get() + 1);
        mpVec.swap(p);
        miCapacity = n;
    }

    // ---- insertion and removal ----------------------------------------------
    // Opens iNum slots of undefined content before iPos (after the last value
    // when iPos lies beyond it).
    void Insert(int iPos, int iNum)
    {
        DV_PRECONDITION(iPos > 0);
        DV_PRECONDITION(iNum >= 0);
        if (iNum == 0)
            return;
        const int iAt = std::min(iPos, miNumValues + 1);
        const long long needed = static_cast<long long>(miNumValues) + iNum;
        CheckCount(needed);
        if (needed > miCapacity || !mpVec) {
            const int c = ReallocationPolicy::GetNewSize(miCapacity, static_cast<int>(needed));
            boost::shared_array<IntType> p = NewArray(c);
            if (miNumValues > 0) {
                std::copy_n(mpVec.get() + 1, iAt - 1, p.get() + 1);
                std::copy(mpVec.get() + iAt, mpVec.get() + miNumValues + 1, p.get() + iAt + iNum);
            }
            mpVec.swap(p);
            miCapacity = c;
        } else {
            UnLinkVecPointer(mpVec, miCapacity);
            std::copy_backward(mpVec.get() + iAt, mpVec.get() + miNumValues + 1, mpVec.get() + miNumValues + 1 + iNum);
        }
        miNumValues += iNum;
    }
    void InsertValues(int iPos, int iNum, IntType value)
    {
        if (iNum == 0)
            return;
        iPos = std::min(iPos, miNumValues + 1);
        Insert(iPos, iNum);
        std::fill_n(mpVec.get() + iPos, iNum, value);
    }
    void RemoveValues(int iPos, int iNum)
    {
        if (iNum == 0)
            return;
        UnLinkVecPointer(mpVec, miCapacity);
        DV_PRECONDITION(iPos > 0);
        DV_PRECONDITION(iNum >= 0);
        DV_PRECONDITION(iPos + iNum - 1 <= miNumValues);
        std::copy(mpVec.get() + iPos + iNum, mpVec.get() + miNumValues + 1, mpVec.get() + iPos);
        miNumValues -= iNum;
    }
    // Drops the values whose positions occur in the list; repeats and
    // positions outside 1..Size() have no effect.
    void Remove(const NCIntegralVector<int, NCMissing::kMisInt>& rPositions)
    {
        if (rPositions.Size() == 0)
            return;
        UnLinkVecPointer(mpVec, miCapacity);
        miNumValues = NCContainerDetail::PackUnlisted(mpVec.get(), miNumValues, rPositions);
    }
    // Keeps the values at the positions of the range, in its order.
    template <typename It>
    void Reduce(It first, It last)
    {
        const auto m = std::distance(first, last);
        CheckCount(m);
        boost::shared_array<IntType> p = NewArray(static_cast<int>(m));
        int k = 1;
        for (; first != last; ++first) {
            const int i = static_cast<int>(*first);
            DV_PRECONDITION(i >= 0);
            DV_PRECONDITION(i > 0 && i <= miNumValues);
            p[k++] = mpVec[i];
        }
        mpVec.swap(p);
        miNumValues = miCapacity = static_cast<int>(m);
    }
    void Concat(const NCIntegralVector& other)
    {
        const long long n = static_cast<long long>(miNumValues) + other.miNumValues;
        CheckCount(n);
        boost::shared_array<IntType> p = NewArray(static_cast<int>(n));
        if (miNumValues > 0)
            std::copy_n(mpVec.get() + 1, miNumValues, p.get() + 1);
        if (other.miNumValues > 0)
            std::copy_n(other.mpVec.get() + 1, other.miNumValues, p.get() + 1 + miNumValues);
        mpVec.swap(p);
        miNumValues = miCapacity = static_cast<int>(n);
    }

    // ---- search and order -----------------------------------------------------
    // Position of value, or -1. iLastPos -1 stands for Size().
    int Find(IntType value, SortType eSort = Unsorted, int iStartPos = 1, int iLastPos = -1) const
    {
        if (miNumValues <= 0 || miNumValues < iStartPos)
            return -1;
        if (iLastPos == -1)
            iLastPos = miNumValues;
        if (eSort == Unsorted) {
            // The scan stays within the stored values whatever range is asked.
            const int iFrom = std::max(iStartPos, 1);
            const int iTo = std::min(iLastPos, miNumValues);
            for (int i = iFrom; i <= iTo; ++i)
                if (mpVec[i] == value)
                    return i;
            return -1;
        }
        DV_PRECONDITION(eSort == Unsorted || (iStartPos == 1 && iLastPos == miNumValues));
        int p;
        if (eSort == SortedAscending)
            p = LowerBound(value, true);
        else if (eSort == SortedDescending)
            p = LowerBound(value, false);
        else {
            for (int i = 1; i <= miNumValues; ++i)
                if (mpVec[i] == value)
                    return i;
            return -1;
        }
        if (p > miNumValues)
            return -1;
        return (*this)[p] == value ? p : -1;
    }
    // First position whose value is not less (ascending) / not greater
    // (descending) than value; Size() + 1 when there is none.
    int LowerBound(IntType value, bool bAscending) const
    {
        if (miNumValues <= 0)
            return 1;
        const IntType* b = mpVec.get() + 1;
        const IntType* e = b + miNumValues;
        const IntType* it = bAscending ? std::lower_bound(b, e, value, std::less<IntType>())
                                       : std::lower_bound(b, e, value, std::greater<IntType>());
        return static_cast<int>(it - b) + 1;
    }
    bool IsSorted(bool bAscending) const
    {
        for (int i = 2; i <= miNumValues; ++i) {
            if (bAscending ? mpVec[i] < mpVec[i - 1] : mpVec[i] > mpVec[i - 1])
                return false;
        }
        return true;
    }
    void Sort(bool bAscending, bool bMissingLast = false)
    {
        if (miNumValues <= 0)
            return;
        UnLinkVecPointer(mpVec, miCapacity);
        IntType* b = mpVec.get() + 1;
        IntType* e = b + miNumValues;
        if (!bMissingLast || !HasMissingValue) {
            if (bAscending)
                std::sort(b, e, std::less<IntType>());
            else
                std::sort(b, e, std::greater<IntType>());
        } else if (bAscending) {
            std::sort(b, e, [](IntType a, IntType c) { return !IsMissing(a) && (IsMissing(c) || a < c); });
        } else {
            std::sort(b, e, [](IntType a, IntType c) { return !IsMissing(a) && (IsMissing(c) || a > c); });
        }
    }
    // Sorts and appends to rPositions the former position of each new value.
    // Ties keep their order ascending and are reversed descending.
    void SortWithOriginalIndex(bool bAscending, std::vector<int>& rPositions)
    {
        if (miNumValues <= 0)
            return;
        UnLinkVecPointer(mpVec, miCapacity);
        std::vector<std::pair<IntType, int>> pairs;
        pairs.reserve(static_cast<size_t>(miNumValues));
        for (int i = 1; i <= miNumValues; ++i)
            pairs.emplace_back(mpVec[i], i);
        if (bAscending)
            std::sort(pairs.begin(), pairs.end());
        else
            std::sort(pairs.begin(), pairs.end(), std::greater<std::pair<IntType, int>>());
        rPositions.reserve(rPositions.size() + pairs.size());
        for (int k = 1; k <= miNumValues; ++k) {
            mpVec[k] = pairs[static_cast<size_t>(k - 1)].first;
            rPositions.push_back(pairs[static_cast<size_t>(k - 1)].second);
        }
    }

    // Reads the count and the values of directory item 0 (the stream is
    // positioned at it). On failure the vector is left empty.
    bool ReadVector(std::istream& rStream);

protected:
    static void CheckCount(long long n)
    {
        if (n < 0 || n >= static_cast<long long>(std::numeric_limits<int>::max()))
            throw std::bad_array_new_length();
    }
    static boost::shared_array<IntType> NewArray(int n)
    {
        // Value-initialised, so that no cell is ever read indeterminate.
        return boost::shared_array<IntType>(new IntType[static_cast<size_t>(n) + 1]());
    }

    int miNumValues = 0;
    int miCapacity = 0;
    boost::shared_array<IntType> mpVec;
};

template <typename IntType, IntType DefaultValue>
bool NCIntegralVector<IntType, DefaultValue>::UStreamableWrite(std::ostream& os)
{
    return StreamRecord::WriteDirectory(os, 1, [&](OutputStreamDirectory& dir) {
        std::ostream& o = dir.GetOutput(0);
        const std::int32_t n = miNumValues;
        WriteFourBytes(&n, 1, o);
        if (n > 0) {
            if constexpr (std::is_same_v<IntType, bool>) {
                std::string bytes(static_cast<size_t>(n), '\0');
                for (int i = 1; i <= n; ++i)
                    bytes[static_cast<size_t>(i - 1)] = mpVec[i] ? 1 : 0;
                WriteBytes(bytes.data(), n, o);
            } else {
                static_assert(sizeof(IntType) == 4);
                WriteFourBytes(mpVec.get() + 1, n, o);
            }
        }
    });
}

template <typename IntType, IntType DefaultValue>
bool NCIntegralVector<IntType, DefaultValue>::UStreamableRead(std::istream& is)
{
    if (!UStreamableReadBases(is))
        return false;
    const std::uint16_t nVersion = MyStreamableData.GetUStreamVersionNumber();
    // Versions 1 to 3 come only from project files of earlier releases,
    // which are converted before their vectors are read; the check is this
    // reader's own.
    DV_PRECONDITION_MSG(nVersion == 0 || nVersion > 3, "The dkp should have been converted");
    if (nVersion != 4)
        return false;
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        std::istream* pItem = dir.GetInput(0);
        return pItem && ReadVector(*pItem);
    });
}

template <typename IntType, IntType DefaultValue>
bool NCIntegralVector<IntType, DefaultValue>::ReadVector(std::istream& is)
{
    mpVec.reset();
    miNumValues = miCapacity = 0;
    std::int32_t n = 0;
    if (!ReadFourBytes(&n, 1, is))
        return false;
    if (n == 0)
        return is.good();
    constexpr int nSize = std::is_same_v<IntType, bool> ? 1 : 4;
    std::string raw;
    if (!NCContainerDetail::ReadRawElements(is, n, nSize, raw))
        return false;
    boost::shared_array<IntType> p = NewArray(n);
    if constexpr (std::is_same_v<IntType, bool>) {
        for (int i = 1; i <= n; ++i)
            p[i] = raw[static_cast<size_t>(i - 1)] != 0;
    } else {
        std::memcpy(p.get() + 1, raw.data(), raw.size());
    }
    mpVec.swap(p);
    miNumValues = miCapacity = n;
    return is.good();
}

using NCIntVector = NCIntegralVector<int, NCMissing::kMisInt>;
using NCUIntVector = NCIntegralVector<unsigned int, 0u>;

// Compares two vectors given by pointers: null first, then by count, then
// value by value; shared storage of equal count is Equal without a look.
template <typename P>
Relation CompPointers(P a, P b)
{
    if (!a && !b)
        return Relation::Equal;
    if (!a)
        return Relation::Less;
    if (!b)
        return Relation::Greater;
    if (a->Size() == b->Size() && a->GetBuffer() == b->GetBuffer())
        return Relation::Equal;
    if (a->Size() < b->Size())
        return Relation::Less;
    if (a->Size() > b->Size())
        return Relation::Greater;
    for (int i = 1; i <= a->Size(); ++i) {
        if ((*a)[i] < (*b)[i])
            return Relation::Less;
        if ((*b)[i] < (*a)[i])
            return Relation::Greater;
    }
    return Relation::Equal;
}

extern template class NCIntegralVector<int, NCMissing::kMisInt>;
extern template class NCIntegralVector<unsigned int, 0u>;
extern template class NCIntegralVector<bool, false>;
