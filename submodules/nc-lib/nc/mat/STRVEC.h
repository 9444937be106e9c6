// NCStringVector: a 1-based list of UTF-8 texts with copy-on-write sharing,
// search (exact, ignoring case, binary search in sorted lists), sorting that
// can read numbers by their value, and the stream record "NCSV" version 2.
// Registered with the object factory as "NCStringVector".
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "dvstream/UStream.h"
#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"

// Numeric-aware comparators: two texts that both read as numbers
// (DvString::ToFloat) compare by value, anything else as text. This is not
// a consistent order when numbers and texts are mixed.
struct FloatStringLessCaseSensitive
{
    bool operator()(const std::string& a, const std::string& b) const;
};
struct FloatStringGreaterCaseSensitive
{
    bool operator()(const std::string& a, const std::string& b) const;
};
struct FloatStringLessNonCaseSensitive
{
    bool operator()(const std::string& a, const std::string& b) const;
};
struct FloatStringGreaterNonCaseSensitive
{
    bool operator()(const std::string& a, const std::string& b) const;
};

class NCStringVector : public UStreamBase
{
public:
    DV_USTREAMABLE_DECLARE(UStreamBase)

    NCStringVector();
    // n empty strings; a negative n throws std::length_error.
    explicit NCStringVector(int n);
    explicit NCStringVector(const std::vector<std::string>& strings);
    NCStringVector(const NCStringVector& other);
    NCStringVector& operator=(const NCStringVector& other);
    ~NCStringVector() override;

    // ---- whole list ------------------------------------------------------------------
    // A new empty list; vectors sharing the old one keep it.
    void Clear();
    void Reserve(int n);
    // Private list when shared.
    void Unlink();
    // Always a new private copy.
    void ForceUnlink();
    static void Convert(const NCStringVector& from, std::vector<std::string>& to);
    static void Convert(const std::vector<std::string>& from, NCStringVector& to);
    bool operator==(const NCStringVector& other) const;

    // ---- elements ----------------------------------------------------------------------
    int Size() const { return static_cast<int>(mpStrings->size()); }
    // The string at iPos (1-based), not range checked.
    const std::string& operator[](int iPos) const { return (*mpStrings)[static_cast<size_t>(iPos - 1)]; }
    // Stores value at iPos; returns the stored string.
    const std::string& operator()(int iPos, const std::string& value);
    // iNum copies of value before iPos (iPos past the end appends).
    void InsertStrings(int iPos, int iNum, const std::string& value);
    void InsertStrings(int iPos);
    void RemoveStrings(int iPos, int iNum);
    // Removes every string equal to text; returns how many.
    int RemoveString(const char* text, bool bCaseSensitive);
    // Drops the strings at the listed positions (repeats and positions
    // outside the list have no effect).
    void Remove(const NCIntegralVector<int, NCMissing::kMisInt>& positions);
    // Keeps the strings at the listed positions, in list order.
    void Reduce(const NCIntegralVector<int, NCMissing::kMisInt>& positions);
    // Appends copies of other's strings (other must not be this vector).
    void Concat(const NCStringVector& other);
    void SortedInsert(const std::string& value, bool bAscending, bool bCaseSensitive);

    // ---- search --------------------------------------------------------------------------
    // First position from iStartPos on holding text, or 0.
    int FindString(const char* text, bool bCaseSensitive, int iStartPos) const;
    // Where text belongs in a list sorted in the given order; 0 after the end.
    int SortedStringPos(const char* text, bool bAscending, bool bCaseSensitive) const;
    // Position of text in a sorted list, or 0.
    int FindSortedString(const char* text, bool bAscending, bool bCaseSensitive) const;

    // ---- sorting -------------------------------------------------------------------------
    void Sort(bool bAscending, bool bCaseSensitive, bool bNumeric);
    // Sorts and appends to rPositions the former position of each string.
    void SortWithOriginalIndex(bool bAscending, bool bCaseSensitive, std::vector<int>& rPositions);

    // Reads the count and the strings (stream directory entry 0).
    bool ReadVector(std::istream& is);

private:
    std::shared_ptr<std::vector<std::string>> mpStrings;
};
