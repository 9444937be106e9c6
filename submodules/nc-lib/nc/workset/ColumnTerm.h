// Column terms: the names of the columns of a model matrix.
//
// A column term is the product of one or more mother variables (by unique
// ID), each possibly lagged, where a qualitative mother stands for one of its
// settings. The invariants every user relies on:
//  1. The term order (operator<, ColumnTermLess) is a strict weak order that
//     puts the unlagged version of a term directly before its lagged
//     versions, which follow in lag-record order.
//  2. Equality agrees with the order.
//  3. A term has lag records only when at least one of them is non-zero, and
//     is qualitative only when its settings hold a non-zero entry.
//
// ColumnTerms is the copy-on-write list of the columns of a matrix, kept in
// column order with an index by term order. Copies share one body; every
// change but SetNormalIncrement detaches first.
//
// Errors: broken preconditions of callers are PreconditionViolation (internal
// errors); damaged stored data make the stream readers return false; values
// that cannot be used (a lag beyond the integer range) are NCError.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dvstream/UStream.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"

class ConfigurationSection;
class NCVariables;
class VariableInfo;

// The lag of one mother of a term: a plain lag (a whole number of
// observations) when both variable IDs are unset, else a dynamic lag (a
// distance along the time-distance variable, possibly driven by a speed).
class TermLagInfo : public UStreamLightObject
{
public:
    static constexpr unsigned short kVersion = 1;
    static constexpr const char* kMagic = "TERMLAGINFO";

    TermLagInfo() : UStreamLightObject(kVersion, kMagic) {}
    explicit TermLagInfo(double dLag) : UStreamLightObject(kVersion, kMagic), mdLag(dLag) {}
    TermLagInfo(unsigned int uTimeDistance, unsigned int uSpeed, double dLag)
        : UStreamLightObject(kVersion, kMagic),
          muiTimeDistanceVariable(uTimeDistance),
          muiSpeedVariable(uSpeed),
          mdLag(dLag)
    {}

    bool IsDynamic() const noexcept
    {
        return muiTimeDistanceVariable != UNIQUEID_UNKNOWN || muiSpeedVariable != UNIQUEID_UNKNOWN;
    }
    // A zero lag; NaN counts as non-zero.
    bool IsZero() const noexcept { return mdLag == 0.0; }

    // floor(lag + 0.1) of a plain lag. A dynamic lag is an internal error; a
    // lag outside the int range is NCError.
    int GetSteps() const;

    bool operator<(const TermLagInfo& o) const;
    bool operator==(const TermLagInfo& o) const { return !(*this < o) && !(o < *this); }
    bool operator!=(const TermLagInfo& o) const { return !(*this == o); }

    // The record body: a stream directory of four items.
    bool UnLoad(std::ostream& os) const;
    // Reads the body; every finite lag is read, whatever its size (a
    // dynamic lag in milliseconds passes a thousand million within two
    // weeks). A NaN or infinite lag fails: no step count can be formed of it.
    bool ReLoad(std::istream& is);

    unsigned int muiTimeDistanceVariable = UNIQUEID_UNKNOWN;
    unsigned int muiSpeedVariable = UNIQUEID_UNKNOWN;
    double mdLag = 0.0;
    double mdNormalIncrement = NCMissing::kMisDouble;
};

using TermLagInfoVector = std::vector<TermLagInfo>;

// True when the lag is usable as a stored lag: finite (of any size).
bool IsValidStoredLag(double dLag);

// Plain records of an integer lag vector; empty for a null or empty vector or
// one of zeros. A missing value -99 becomes a lag of -99.
TermLagInfoVector ConvertLagVector(const NCIntVector* pLags);
// Text form "t;s;lag;t;s;lag..." under the key; an empty vector deletes it.
void WriteLagVector(const char* szKey, const TermLagInfoVector& lags, ConfigurationSection* pSection);
// Parses the key's text; a missing key or empty text gives no records and
// true, as does a ";" after the last record; a malformed text (or a lag that
// is not a usable stored lag: NaN or infinite) stops with
// false, keeping the records read before it.
bool ReadLagVector(const char* szKey, TermLagInfoVector& rLags, const ConfigurationSection* pSection);
// The text form itself (exposed for the readers of other sections).
std::string FormatLagVector(const TermLagInfoVector& lags);
bool ParseLagVector(const std::string& strText, TermLagInfoVector& rLags);

// The name suffix of a non-zero lag: ".L2" for a plain lag, ".L[Time*Speed]3.5"
// for a dynamic one (primary names; a variable the container lacks is empty).
std::string LagSuffix(const TermLagInfo& lag, const NCVariables& variables);

// The default stream text of a double: printf's %g, classic locale.
std::string FormatDoubleG(double d);

class ColumnTerm : public UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    struct UnlaggedCopyTag
    {};

    ColumnTerm();
    // A scratch term of the given order: mothers 0, settings 1, no lags.
    explicit ColumnTerm(int iTermOrder);
    ColumnTerm(const NCUIntVector& mothers, const TermLagInfoVector& lags, const NCUIntVector* pSettings);
    ColumnTerm(const NCUIntVector& mothers, const NCIntVector* pLags, const NCUIntVector* pSettings);
    ColumnTerm(const ColumnTerm& other);
    ColumnTerm(const ColumnTerm& other, UnlaggedCopyTag);
    ColumnTerm& operator=(const ColumnTerm& other);
    ~ColumnTerm() override;

    void swap(ColumnTerm& other) noexcept;
    void Clear();

    const NCUIntVector* GetMotherVariables() const noexcept { return mpMotherVariables.get(); }
    const NCUIntVector* GetQualSettings() const noexcept { return mpQualSettings.get(); }
    bool HasMothers() const noexcept { return mbHasMothers; }
    bool IsQualitative() const noexcept { return mbQualitative; }
    const TermLagInfoVector& GetLags() const noexcept { return mLags; }
    bool HasLags() const noexcept { return !mLags.empty(); }
    int GetTermOrder() const noexcept { return mpMotherVariables ? mpMotherVariables->Size() : 0; }
    // The mother ID at 1-based position i (checked).
    unsigned int GetMother(int i) const;

    // Lag record i (1-based), or the default record when the term has none.
    const TermLagInfo& GetLag(int i) const;
    int GetOldLag(int i) const { return GetLag(i).GetSteps(); }
    static const TermLagInfo& DefaultLag();

    bool HasSameMothers(const ColumnTerm& o) const;
    bool HasSameQualSettings(const ColumnTerm& o) const;
    bool HasSameLags(const ColumnTerm& o) const;
    bool operator==(const ColumnTerm& o) const;
    bool operator!=(const ColumnTerm& o) const { return !(*this == o); }
    bool operator<(const ColumnTerm& o) const;

    // The settings take part in comparisons: qualitative with a settings vector.
    bool HasPresentSettings() const noexcept { return mbQualitative && mpQualSettings; }

    // The one mother of a one-mother term when it is an observation-level
    // variable of batch-level data (type 4, 5 or 22); null otherwise.
    const VariableInfo* GetVariableFromObsLevelInBatchLevel(const NCVariables* pVariables) const;
    // Replaces the mother IDs through the map; false at the first unmapped
    // mother (the mothers before it already replaced).
    bool UpdateIDs(const std::map<unsigned int, unsigned int>& idMap);

    // The one-mother sub term of mother i; throws Exception on unsuitable terms.
    ColumnTerm GetSubTerm(int i) const;
    // The two-mother sub term of mothers i and j (either order).
    ColumnTerm GetInteractionSubTerm(int i, int j) const;

    std::string GetAliasName(const NCVariables* pVariables, int iSeries) const;
    std::string GetPrimaryName(const NCVariables* pVariables) const { return GetAliasName(pVariables, 1); }
    std::string GetPhaseName(const NCVariables* pVariables) const;
    std::string GetName(const NCVariables* pVariables, int iAlias, const std::vector<int>& rUsedAliases) const;

    // Sets the normal increment of the first lag record (used by the term list).
    void SetFirstNormalIncrement(double d)
    {
        if (!mLags.empty())
            mLags.front().mdNormalIncrement = d;
    }

private:
    void TakeLags(const TermLagInfoVector& lags);
    void TakeSettings(const NCUIntVector* pSettings);

    std::unique_ptr<NCUIntVector> mpMotherVariables;
    std::unique_ptr<NCUIntVector> mpQualSettings;
    bool mbHasMothers = false;
    bool mbQualitative = false;
    TermLagInfoVector mLags;
};

inline void swap(ColumnTerm& a, ColumnTerm& b) noexcept
{
    a.swap(b);
}

// Orders pointers to column terms (raw or owning) by the term order.
struct ColumnTermLess
{
    using is_transparent = void;
    bool operator()(const ColumnTerm* a, const ColumnTerm* b) const { return *a < *b; }
    template <class P, class Q>
    bool operator()(const P& a, const Q& b) const
    {
        return *a < *b;
    }
};

// The list of the columns of a matrix; see the file comment.
class ColumnTerms : public UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    struct SharedData
    {
        std::vector<std::unique_ptr<ColumnTerm>> mTerms;
        std::map<const ColumnTerm*, int, ColumnTermLess> mTermIndex;

        void RebuildIndex();
    };

    ColumnTerms();
    ColumnTerms(const ColumnTerms& other) = default;
    ColumnTerms& operator=(const ColumnTerms& other) = default;
    ~ColumnTerms() override;

    int Size() const noexcept { return static_cast<int>(mpSharedData->mTerms.size()); }
    // Term at 1-based position ix (checked).
    const ColumnTerm& operator[](int ix) const;
    // 1-based position of an equal term, -1 when absent.
    int Find(const ColumnTerm& term) const;

    // Takes the term unless an equal one is present (then false, and the
    // caller keeps it).
    bool AppendTerm(std::unique_ptr<ColumnTerm>& rpTerm);
    bool AppendTerm(const ColumnTerm& term);
    // Takes a copy of the term also when an equal one is present (a
    // selection that names a term twice); Find gives the first of them.
    void AppendRepeatedTerm(const ColumnTerm& term);
    // Inserts into a list in term order at the first position not less than
    // the term; always takes the term.
    bool SortedInsert(std::unique_ptr<ColumnTerm>& rpTerm);
    void RemoveTerm(int ix);
    void RemoveColumnTerms(const std::vector<std::shared_ptr<const ColumnTerm>>& terms);
    bool Concat(const ColumnTerms& other);
    void Sort();
    void SortWithOriginalIndex(std::vector<int>& rOriginal);
    void Clear();
    void swap(ColumnTerms& other) noexcept;
    static const ColumnTerms& GetEmptyTerms();

    int FindFirst(unsigned int uID) const;
    std::unique_ptr<std::vector<int>> GetLaggedExpandedTerms(unsigned int uID) const;
    std::unique_ptr<std::vector<int>> GetLaggedTerms(const ColumnTerm& term) const;
    int SizeLaggedTerms(const ColumnTerm& term) const;
    std::unique_ptr<ColumnTerms> GetLaggedColumnTermMothers() const;
    std::unique_ptr<ColumnTerms> GetSimpleNonLaggedTerms(bool bSkipQualitative) const;
    std::unique_ptr<ColumnTerms> GetSimpleNonLaggedTerms_IncorerctlySorted(bool bSkipQualitative) const;
    void GetSubTermIndexes(const ColumnTerm& term, int* p1, int* p2, int* p3, int* p12, int* p13, int* p23) const;
    // Writes into the shared body in place: every list sharing it sees the
    // new increment. The term must be present and of order 1.
    void SetNormalIncrement(const ColumnTerm& term, double dIncrement);
    std::unique_ptr<NCUIntVector> GetVariables(bool bSkipQualitative) const;

    bool operator==(const ColumnTerms& o) const;
    bool operator!=(const ColumnTerms& o) const { return !(*this == o); }

    // Whether the body is shared with another list (for tests of the sharing).
    bool SharesBodyWith(const ColumnTerms& o) const noexcept { return mpSharedData == o.mpSharedData; }

private:
    void Unlink();
    // Appends the term at the end; the index keeps the first of equal terms.
    void Push(std::unique_ptr<ColumnTerm> pTerm);
    template <class Visit>
    void WalkVersions(const ColumnTerm& term, Visit visit) const;

    std::shared_ptr<SharedData> mpSharedData;
};
