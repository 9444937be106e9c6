/*
 * Turns the numbers a host edits for one model input into the value that each datum takes. The
 * range and the originals stay in data units, while the change numbers are in the representation
 * of the current type; a calculator picked by type converts between the two and applies a number
 * to a datum. The calculator copies the originals when it is built, so construction, a type change
 * and reading each rebuild it, and until then conversions throw NCError. CalculateValue picks the
 * one change that holds for a maturity and hands its number to the calculator. UnLoad and ReLoad
 * carry all of this except the calculator through a directory of numbered items.
 */
#include "nc/analyses/WhatIfSettings.h"

#include <cmath>
#include <cstdint>
#include <istream>
#include <new>
#include <ostream>

#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

namespace
{
// Shared by the setting and its Change records: a new number here alters both stream formats, and
// both ReLoad methods refuse any other version.
constexpr unsigned short kVersion = 1;
constexpr const char* kMagic = "WhatIfSettings";
constexpr const char* kChangeMagic = "WhatIfSettings_Change";
using NCMissing::kMissing;
// A change on the stream: its light header (u16 length, the 21 bytes of the
// tag, u16 version) and a directory of at least its count.
constexpr std::uint64_t kMinChangeBytes = 2 + 21 + 2 + 2;

// The source that the checked preconditions of the settings name.
constexpr const char* kSettingsSource = "submodules/nc-lib/nc/project/WhatIfSettings";
// The stream layer, whose check guards reading into a list that already holds entries.
constexpr const char* kStreamSource = "submodules/common-lib/dvstream/GenericStreamFuncs";

bool ValidType(int eType)
{
    return eType >= WhatIfSettings::Offset && eType <= WhatIfSettings::Solver;
}

// A type outside 0..5 is a caller's broken contract.
void CheckType(int eType)
{
    DV_PRECONDITION_AT(ValidType(eType), "eType >= Offset && eType <= Solver", kSettingsSource);
}
} // namespace

// Translates between the value space and the representation of one type.
class WhatIfCalculator
{
public:
    virtual float Representation2Value(float r) const = 0;
    virtual float Value2Representation(float v) const = 0;
    // Applies the change number n to the datum d. This works on each datum, whereas the two
    // conversions above work around the original value.
    virtual float CalculateData(float n, float d) const = 0;

protected:
    // Protected and not virtual, so nothing can delete through the base. The shared_ptr in the
    // setting still destroys the right class, because make_shared records the concrete type.
    ~WhatIfCalculator() = default;
};

namespace
{
// Representation and value space are the same here, for Value, Score and Solver. CalculateData
// ignores the datum, so even a missing one is replaced by n.
class ValueCalculator final : public WhatIfCalculator
{
public:
    float Representation2Value(float r) const override { return r; }
    float Value2Representation(float v) const override { return v; }
    float CalculateData(float n, float) const override { return n; }
};

// The original value is the zero point: with a base of 20, an offset of 5 stands for the value 25.
// A missing datum stays missing instead of becoming -99 + n.
class OffsetCalculator final : public WhatIfCalculator
{
public:
    explicit OffsetCalculator(float fBase) : mfBase(fBase) {}
    float Representation2Value(float r) const override { return r + mfBase; }
    float Value2Representation(float v) const override { return v - mfBase; }
    float CalculateData(float n, float d) const override { return d == kMissing ? d : d + n; }

private:
    float mfBase;
};

// Span, base and reach, taken from the originals when the calculator is built.
struct PercentFields
{
    PercentFields(float fMin, float fMax, float fBase)
        : mfSpan(std::fabs(fMax - fMin)),
          mfBase(fBase),
          mfReach(std::fmax(std::fabs(fMin - fBase), std::fabs(fMax - fBase)) / 100.0f)
    {}
    float mfSpan;
    float mfBase;
    float mfReach;
};

// Percent of the span between the original limits. With min 0, max 50 and base 20, 10 % stands for
// 10 * 50 / 100 + 20 = 25, and CalculateData adds the same 5 to every datum, whatever its size.
class PercentCalculator final : public WhatIfCalculator
{
public:
    explicit PercentCalculator(const PercentFields& f) : m(f) {}
    float Representation2Value(float r) const override { return r * m.mfSpan / 100.0f + m.mfBase; }
    float Value2Representation(float v) const override
    {
        // With equal limits there is no span to divide by, so every value is shown as 0 %.
        return m.mfSpan == 0.0f ? 0.0f : (v - m.mfBase) * 100.0f / m.mfSpan;
    }
    float CalculateData(float n, float d) const override { return d == kMissing ? d : d + n * m.mfSpan / 100.0f; }

private:
    PercentFields m;
};

// Conversions use the larger distance from the base to a limit: with min 0, max 50 and base 20 the
// reach is 30 / 100 = 0.3, so 100 % stands for 50 and -100 % for -10. CalculateData instead takes
// the percentage of the datum itself: 10 % turns 40 into 44 and 80 into 88.
class ValuePercentCalculator final : public WhatIfCalculator
{
public:
    explicit ValuePercentCalculator(const PercentFields& f) : m(f) {}
    float Representation2Value(float r) const override { return r * m.mfReach + m.mfBase; }
    // The span, not the reach, is tested before dividing by the reach.
    float Value2Representation(float v) const override { return m.mfSpan == 0.0f ? 0.0f : (v - m.mfBase) / m.mfReach; }
    float CalculateData(float n, float d) const override { return d == kMissing ? d : d + n * d / 100.0f; }

private:
    PercentFields m;
};
} // namespace

// ---- Change ------------------------------------------------------------------------------------

WhatIfSettings::Change::Change() : UStreamLightObject(kVersion, kChangeMagic) {}

WhatIfSettings::Change::Change(float fFromMaturity, float fOffset)
    : UStreamLightObject(kVersion, kChangeMagic), mFromMaturity(fFromMaturity), mOffset(fOffset)
{}

WhatIfSettings::Change::Change(const Change& other)
    : UStreamLightObject(kVersion, kChangeMagic), mFromMaturity(other.mFromMaturity), mOffset(other.mOffset)
{}

// Copies the two numbers only; the light-object base of the target keeps its own state.
WhatIfSettings::Change& WhatIfSettings::Change::operator=(const Change& other)
{
    mFromMaturity = other.mFromMaturity;
    mOffset = other.mOffset;
    return *this;
}

bool WhatIfSettings::Change::UnLoad(std::ostream& os) const
{
    OutputStreamDirectory dir(os, 2);
    WriteToStream(mFromMaturity, dir.GetOutput(0));
    WriteToStream(mOffset, dir.GetOutput(1));
    dir.Close();
    return os.good();
}

bool WhatIfSettings::Change::ReLoad(std::istream& is)
{
    // The stored version comes from the header check that WhatIfSettings::ReLoad makes on each
    // change just before this call.
    if (GetLightStoredVersion() != kVersion)
        return false;
    try {
        InputStreamDirectory dir(is);
        scope_exit close([&dir] { dir.Close(); });
        // Reads straight into the members, so a failure at the second item can leave a new
        // maturity beside an old offset. The list reader therefore overwrites a change that
        // failed.
        ReadFromStreamDir(mFromMaturity, dir, 0, false);
        ReadFromStreamDir(mOffset, dir, 1, false);
    } catch (const DvStreamError&) {
        return false;
    }
    return !is.fail();
}

// ---- construction and type ---------------------------------------------------------------------

WhatIfSettings::WhatIfSettings() : UStreamLightObject(kVersion, kMagic), mVarCompID(UNIQUEID_UNKNOWN) {}

WhatIfSettings::WhatIfSettings(unsigned int uID, bool bValueOnly, float fMin, float fMax, float fValue,
                               WhatIfType eType)
    : UStreamLightObject(kVersion, kMagic),
      mVarCompID(uID),
      mMin(fMin),
      mMax(fMax),
      mOriginalMin(fMin),
      mOriginalMax(fMax),
      mOriginalValue(fValue),
      mType(eType),
      mbValueOnly(bValueOnly)
{
    // Tests the type as passed in, before the value-only rule can replace it with Value and hide a
    // bad one.
    CheckType(eType);
    if (bValueOnly && eType != Solver)
        mType = Value;
    BuildCalculator();
    // These types start with one change for every maturity, holding the original value. Offset and
    // OffsetInPercent start with an empty list, which leaves the data as they are.
    if (mType == Value || mType == ValueInPercent || mType == Score || mType == Solver)
        mChanges.emplace_back(kMissing, fValue);
}

WhatIfSettings::~WhatIfSettings() = default;

// Must run after every change of mType or of the originals, since the calculators hold copies and
// do not look back at the setting.
void WhatIfSettings::BuildCalculator()
{
    const PercentFields fields(mOriginalMin, mOriginalMax, mOriginalValue);
    switch (mType) {
    case Offset:
        mpCalculator = std::make_shared<OffsetCalculator>(mOriginalValue);
        break;
    case OffsetInPercent:
        mpCalculator = std::make_shared<PercentCalculator>(fields);
        break;
    case ValueInPercent:
        mpCalculator = std::make_shared<ValuePercentCalculator>(fields);
        break;
    case Value:
    case Score:
    case Solver:
        mpCalculator = std::make_shared<ValueCalculator>();
        break;
    default:
        CheckType(mType);
    }
}

float WhatIfSettings::Representation2Value(float r) const
{
    if (!mpCalculator)
        throw NCError(ExceptionMessage("The what-if setting has not been read."));
    return mpCalculator->Representation2Value(r);
}

float WhatIfSettings::Value2Representation(float v) const
{
    if (!mpCalculator)
        throw NCError(ExceptionMessage("The what-if setting has not been read."));
    return mpCalculator->Value2Representation(v);
}

void WhatIfSettings::SetType(WhatIfType eNewType, bool bUpdateRange)
{
    // Comes before the preconditions, so a value-only setting quietly ignores a request even for
    // Score or Solver.
    if (mbValueOnly || eNewType == mType)
        return;
    // A Score or Solver setting is made anew by its caller; moving to or from
    // either is a broken contract.
    DV_PRECONDITION_AT(eNewType != Score && mType != Score,
                       "!\"changeing to/from scpre space requires reset, we cant change type\"", kSettingsSource);
    DV_PRECONDITION_AT(eNewType != Solver && mType != Solver,
                       "!\"changeing to/from solver requires reset, we cant change type\"", kSettingsSource);
    // Checked before anything changes, so a refused type leaves the setting whole.
    CheckType(eNewType);
    const WhatIfType eOld = mType;
    mType = eNewType;
    // mType is already the new type, but mpCalculator is still the old one, and that is what
    // brings the numbers into value space. Building the new calculator before this loop would read
    // them in the wrong representation.
    for (Change& c : mChanges)
        c.mOffset = Representation2Value(c.mOffset);
    BuildCalculator();
    // Needs the new calculator. Without the update the limits stay put in value space, and GetMin
    // and GetMax report the same limits in the new representation.
    if (bUpdateRange)
        SetRange();
    // Only a move between Offset and OffsetInPercent keeps the numbers: with min 0, max 50 and
    // base 20, offset 5 becomes value 25 and then 10 %. Other moves restart at the original value
    // (to Value) or at 0. Maturities are kept, and an empty list stays empty.
    const bool bOldValue = eOld == Value || eOld == ValueInPercent;
    for (Change& c : mChanges) {
        if (eNewType == Value)
            c.mOffset = mOriginalValue;
        else if (eNewType == ValueInPercent || bOldValue)
            c.mOffset = 0.0f;
        else
            c.mOffset = Value2Representation(c.mOffset);
    }
}

std::wstring WhatIfSettings::ToString(WhatIfType eType)
{
    // Indexed by the enum value, so the order must match WhatIfType. A new type also needs the
    // bounds in ValidType and the loop in ToEnum to reach it.
    static const wchar_t* const kNames[] = {L"Offset",         L"OffsetInPercent", L"Value",
                                            L"ValueInPercent", L"Score",           L"Solver"};
    CheckType(eType);
    return kNames[eType];
}

WhatIfSettings::WhatIfType WhatIfSettings::ToEnum(const std::wstring& strName)
{
    for (int k = Offset; k <= Solver; ++k)
        if (strName == ToString(static_cast<WhatIfType>(k)))
            return static_cast<WhatIfType>(k);
    return Offset;
}

// ---- range -------------------------------------------------------------------------------------

float WhatIfSettings::GetMin() const
{
    // Converting a missing limit would disguise it: with an offset base of 20, -99 would come out
    // as -119 and no longer compare equal to kMissing. The other range accessors keep the same
    // rule.
    return mMin == kMissing ? kMissing : Value2Representation(mMin);
}

float WhatIfSettings::GetMax() const
{
    return mMax == kMissing ? kMissing : Value2Representation(mMax);
}

void WhatIfSettings::SetMin(float f)
{
    mMin = f == kMissing ? kMissing : Representation2Value(f);
}

void WhatIfSettings::SetMax(float f)
{
    mMax = f == kMissing ? kMissing : Representation2Value(f);
}

float WhatIfSettings::GetOriginalMin() const
{
    return mOriginalMin == kMissing ? kMissing : Value2Representation(mOriginalMin);
}

float WhatIfSettings::GetOriginalMax() const
{
    return mOriginalMax == kMissing ? kMissing : Value2Representation(mOriginalMax);
}

float WhatIfSettings::GetOriginalValue() const
{
    return mOriginalValue == kMissing ? kMissing : Value2Representation(mOriginalValue);
}

// Sets a wider range than the constructor, which takes its limits as given. For Offset with min 0,
// max 50 and base 20, the temporary's -100 % and 100 % are the values -30 and 70, so the range
// becomes offsets -50 to 50, where the constructor's limits read as -20 to 30.
void WhatIfSettings::SetRange()
{
    if (mType == Value || mType == Score || mType == Solver) {
        SetMin(mOriginalMin);
        SetMax(mOriginalMax);
        return;
    }
    // The range of +-100 % in a temporary of the percentage type, brought
    // into this setting's type.
    WhatIfSettings temp(mVarCompID, mbValueOnly, mOriginalMin, mOriginalMax, mOriginalValue,
                        mType == ValueInPercent ? ValueInPercent : OffsetInPercent);
    temp.SetMin(-100.0f);
    temp.SetMax(100.0f);
    // Passing false matters: with true, SetType would call SetRange on the temporary, which would
    // build another temporary, without end for an Offset setting.
    temp.SetType(mType, false);
    SetMin(temp.GetMin());
    SetMax(temp.GetMax());
}

const wchar_t* WhatIfSettings::GetBestNumberFormat(float fLo, float fHi) const
{
    if (std::isnan(fLo))
        fLo = GetMin();
    if (std::isnan(fHi))
        fHi = GetMax();
    if (mType == OffsetInPercent || mType == ValueInPercent) {
        const float d = std::fabs(fHi - fLo);
        // Narrower ranges get more decimals: a width of 200 shows none, 10 shows one and 1 shows
        // two, as both bounds are exclusive.
        return d > 10.0f ? L"%.0f%%" : d > 1.0f ? L"%.1f%%" : L"%.2f%%";
    }
    return L"%g";
}

// ---- changes -----------------------------------------------------------------------------------

float WhatIfSettings::DefaultNumber() const
{
    return mType == Value ? mOriginalValue : 0.0f;
}

// Fills every gap up to position i: SetOffset(3, x) on a list of one also creates change 2, with
// the default number and valid at every maturity.
void WhatIfSettings::GrowTo(int i)
{
    if (i < 1)
        throw NCError(ExceptionMessage("Change {1} of a what-if setting does not exist.") % i);
    while (static_cast<int>(mChanges.size()) < i)
        mChanges.emplace_back(kMissing, DefaultNumber());
}

float WhatIfSettings::GetFromMaturity(int i) const
{
    return i >= 1 && i <= SizeChanges() ? mChanges[static_cast<std::size_t>(i - 1)].mFromMaturity : kMissing;
}

void WhatIfSettings::SetFromMaturity(int i, float fMaturity)
{
    GrowTo(i);
    mChanges[static_cast<std::size_t>(i - 1)].mFromMaturity = fMaturity;
}

float WhatIfSettings::GetOffset(int i) const
{
    return i >= 1 && i <= SizeChanges() ? mChanges[static_cast<std::size_t>(i - 1)].mOffset : DefaultNumber();
}

void WhatIfSettings::SetOffset(int i, float x)
{
    GrowTo(i);
    mChanges[static_cast<std::size_t>(i - 1)].mOffset = x;
    // The representation of these two types is the value itself, so x can be compared with the
    // limits without conversion.
    if (mType == Score || mType == Solver) {
        if (x < mMin)
            mMin = x;
        if (x > mMax)
            mMax = x;
    }
}

// Index 0 removes the change that GetOffset(1) reads, and the positions of all later changes drop
// by one.
void WhatIfSettings::DeleteChange(int i0)
{
    if (i0 < 0 || i0 >= SizeChanges())
        return;
    mChanges.erase(mChanges.begin() + i0);
}

void WhatIfSettings::Reset(int i)
{
    mMin = mOriginalMin;
    mMax = mOriginalMax;
    const bool bValueKind = mType == Value || mType == Score || mType == Solver;
    if (i == -1) {
        mChanges.clear();
        if (bValueKind)
            mChanges.emplace_back(kMissing, mOriginalValue);
    } else if (i >= 1 && i <= SizeChanges()) {
        // The maturity of the change is kept; only its number goes back.
        mChanges[static_cast<std::size_t>(i - 1)].mOffset = bValueKind ? mOriginalValue : 0.0f;
    }
    // Runs for every i, so the range is restored even when no such change exists.
    SetRange();
}

// Compares numbers only: maturities do not count, and an empty list is default.
bool WhatIfSettings::IsDefault() const
{
    const float fDefault = DefaultNumber();
    for (const Change& c : mChanges)
        if (c.mOffset != fDefault)
            return false;
    return true;
}

float WhatIfSettings::CalculateValue(float fDataValue, float fMaturity, bool bIncreasing) const
{
    // Only Value can fill in a missing datum, because its number does not depend on the datum.
    if (fDataValue == kMissing && mType != Value)
        return kMissing;
    // The fallback when no change applies: Value then returns the datum itself, and 0 shifts
    // nothing for the offset and percentage types.
    float fNumber = mType == Value ? fDataValue : 0.0f;
    // Changes without a maturity apply first; if there are several, the last in the list wins.
    for (const Change& c : mChanges)
        if (c.mFromMaturity == kMissing)
            fNumber = c.mOffset;
    if (fMaturity != kMissing) {
        // The sign turns one comparison into both directions. With changes from 2 and from 5 and a
        // maturity of 4, increasing picks the one from 2, the latest already reached; decreasing
        // picks the one from 5, since -4 >= -5 but not -4 >= -2. Of two changes with equal
        // maturities the first is kept.
        const float s = bIncreasing ? 1.0f : -1.0f;
        const Change* pBest = nullptr;
        for (const Change& c : mChanges) {
            if (c.mFromMaturity == kMissing || !(fMaturity * s >= c.mFromMaturity * s))
                continue;
            if (!pBest || c.mFromMaturity * s > pBest->mFromMaturity * s)
                pBest = &c;
        }
        if (pBest)
            fNumber = pBest->mOffset;
    }
    // In a value-only setting the number 0 means no change, so the datum passes through instead of
    // being set to 0.
    if (mbValueOnly && fNumber == 0.0f)
        return fDataValue;
    if (!mpCalculator)
        throw NCError(ExceptionMessage("The what-if setting has not been read."));
    return mpCalculator->CalculateData(fNumber, fDataValue);
}

// ---- persistence -------------------------------------------------------------------------------

bool WhatIfSettings::UnLoad(std::ostream& os) const
{
    // The item numbers are the stream format: ReLoad reads by the same numbers, so an item must
    // keep its place and its width, such as the 16 bits of the type.
    OutputStreamDirectory dir(os, 9);
    WriteToStream(mVarCompID, dir.GetOutput(0));
    WriteToStream(mMin, dir.GetOutput(1));
    WriteToStream(mMax, dir.GetOutput(2));
    WriteToStream(mOriginalMin, dir.GetOutput(3));
    WriteToStream(mOriginalMax, dir.GetOutput(4));
    WriteToStream(mOriginalValue, dir.GetOutput(5));
    WriteToStream(static_cast<std::int16_t>(mType), dir.GetOutput(6));
    WriteToStream(mChanges, dir.GetOutput(7));
    WriteToStream(mbValueOnly, dir.GetOutput(8));
    dir.Close();
    return os.good();
}

bool WhatIfSettings::ReLoad(std::istream& is)
{
    if (GetLightStoredVersion() != kVersion)
        return false;
    try {
        InputStreamDirectory dir(is);
        // Closes the directory on every way out of the block, including the early returns and
        // exceptions.
        scope_exit close([&dir] { dir.Close(); });
        // Everything is read into locals that start from the current values, and the members are
        // assigned only after the last check. A return of false therefore leaves the setting as it
        // was.
        unsigned int uID = mVarCompID;
        float fMin = mMin, fMax = mMax, fOMin = mOriginalMin, fOMax = mOriginalMax, fOValue = mOriginalValue;
        std::int16_t nType = static_cast<std::int16_t>(mType);
        bool bValueOnly = mbValueOnly;
        ReadFromStreamDir(uID, dir, 0, false);
        ReadFromStreamDir(fMin, dir, 1, false);
        ReadFromStreamDir(fMax, dir, 2, false);
        ReadFromStreamDir(fOMin, dir, 3, false);
        ReadFromStreamDir(fOMax, dir, 4, false);
        ReadFromStreamDir(fOValue, dir, 5, false);
        ReadFromStreamDir(nType, dir, 6, false);
        ReadFromStreamDir(bValueOnly, dir, 8, false);
        // Checked before the cast to WhatIfType, so BuildCalculator meets only types it has a case
        // for.
        if (!ValidType(nType))
            return false;
        std::vector<Change> changes;
        std::istream* const pChanges = dir.GetInput(7);
        if (std::istream* pItem = pChanges) {
            // Reading appends to the change list, which must therefore be
            // empty; nothing of the setting has changed yet.
            DV_PRECONDITION_AT(mChanges.empty(), "rVar.size() == 0", kStreamSource);
            // A count more than the rest of the stream holds is refused; one
            // the stream cannot check (it cannot tell its length) is taken,
            // as far as memory holds its list.
            std::uint32_t n = 0;
            // Bounds the count before memory is taken for it: each change needs at least 27 bytes,
            // so 100 remaining bytes can hold 3 changes (81 bytes) but not 4 (108).
            if (!GenericStreamFuncs::detail::ReadCount(n, *pItem, kMinChangeBytes))
                return false;
            try {
                changes.resize(n);
            } catch (const std::bad_alloc&) {
                return false;
            }
            for (Change& c : changes) {
                // A change that cannot be read ends the list quietly; it and
                // the changes after it keep {-99, 0}.
                if (!UStreamLight::CheckMagicStringAndVersionNumber(*pItem, c.LightStoredVersion(), kChangeMagic) ||
                    !c.ReLoad(*pItem)) {
                    c = Change(kMissing, 0.0f);
                    break;
                }
            }
        }
        mVarCompID = uID;
        mMin = fMin;
        mMax = fMax;
        mOriginalMin = fOMin;
        mOriginalMax = fOMax;
        mOriginalValue = fOValue;
        mType = static_cast<WhatIfType>(nType);
        mbValueOnly = bValueOnly;
        // An absent list leaves the changes as they were.
        if (pChanges)
            mChanges = std::move(changes);
        // Comes after the assignments because it reads the new type and originals; the old
        // calculator, if any, still holds the previous ones.
        BuildCalculator();
    } catch (const DvStreamError&) {
        return false;
    }
    return true;
}
