// Factorials, compositions of N into K parts and metadromes.
//
// A metadrome is a non-empty set of distinct indexes from 1 to n-1 written
// largest index first. The sequence for n lists every such set, ordered by
// size and, within one size, lexicographically by the indexes in increasing
// order; GetMetadromeIndex finds a set's place in it by counting.
#pragma once

#include <cstdint>
#include <vector>

namespace DvCombinatorics
{

// n! for n from 0 to 20; NCError "Overflow in factorial calculation." above.
std::uint64_t Factorial(std::uint64_t n);

// Enumerates the compositions of N into K non-negative parts, from
// (N, 0, ..., 0) to (0, ..., 0, N). A loop calling Next until it returns true
// visits each composition once; the enumeration then starts over.
class NIntoK
{
public:
    // NCError "NintoK: N and K must be greater than 0" when N <= 0 or K <= 0.
    NIntoK(std::int64_t N, std::int64_t K);

    // Moves to the next composition, or back to the first one after the last.
    // Returns whether the composition before the call was the last one.
    bool Next();

    // The current composition: K parts, each >= 0, summing to N.
    const std::vector<std::int64_t>& GetComposition() const { return mParts; }
    std::int64_t operator[](std::size_t i) const { return mParts[i]; }
    std::int64_t GetN() const { return mN; }
    std::int64_t GetK() const { return mK; }

private:
    std::int64_t mN;
    std::int64_t mK;
    std::int64_t mTaken = 0;    // the value last taken out of a part
    std::int64_t mEmptied = -1; // 0-based index of the part last emptied
    std::vector<std::int64_t> mParts;
    bool mbRestart = true;
    bool mbLast = false;
};

namespace detail
{
// Binomial coefficient C(n, k) in 64-bit integers (exact step by step);
// 0 when k < 0 or k > n.
std::int64_t Binomial(std::int64_t n, std::int64_t k);
} // namespace detail

// Appends the 2^(n-1) - 1 metadromes over 1 ... n-1 to rSequence, each as an
// inner container of int, strictly decreasing. Entries already in rSequence
// stay in front. n = 1 appends nothing.
template <class Container, class Count>
void GenerateMetadromeSequence(Count n, Container& rSequence)
{
    if (n < 1)
        return;
    const std::int64_t nn = static_cast<std::int64_t>(n);
    std::vector<int> w(static_cast<std::size_t>(nn) + 1, 0); // 1-based
    for (;;) {
        std::int64_t k = 1;
        while (k < nn && !(w[k] < nn - k))
            ++k;
        if (k >= nn)
            break;
        ++w[k];
        for (std::int64_t j = k - 1; j >= 1; --j)
            w[j] = static_cast<int>(w[k] + (k - j));
        typename Container::value_type entry;
        for (std::int64_t j = 1; j <= nn && w[j] != 0; ++j)
            entry.push_back(w[j]);
        rSequence.push_back(entry);
    }
}

// 0-based position of the metadrome rMetadrome (strictly decreasing) in the
// sequence GenerateMetadromeSequence produces for n; -1 for an empty list.
template <class List, class Int>
int GetMetadromeIndex(const List& rMetadrome, Int n)
{
    const std::int64_t m = static_cast<std::int64_t>(rMetadrome.size());
    if (m == 0)
        return -1;
    std::vector<std::int64_t> a(rMetadrome.rbegin(), rMetadrome.rend()); // increasing
    if (m == 1)
        return static_cast<int>(a[0] - 1);
    const std::int64_t top = static_cast<std::int64_t>(n) - 1;
    std::int64_t index = 0;
    for (std::int64_t s = 1; s < m; ++s)
        index += detail::Binomial(top, s);
    std::int64_t previous = 0;
    for (std::int64_t i = 1; i <= m; ++i) {
        const std::int64_t ai = a[static_cast<std::size_t>(i - 1)];
        for (std::int64_t t = previous + 1; t <= ai - 1; ++t)
            index += detail::Binomial(top - t, m - i);
        previous = ai;
    }
    return static_cast<int>(index);
}

} // namespace DvCombinatorics
