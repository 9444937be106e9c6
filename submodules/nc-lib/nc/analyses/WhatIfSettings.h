// WhatIfSettings: how one input of a what-if prediction set is changed before
// the model predicts it: an X variable shifted by an offset or a percentage or
// set to a value, a score component set to a target score, or a Y variable
// given a target for the inverse solver.
//
// 1. Two number spaces: the range (mMin, mMax) and the originals are kept in
//    the data's own units ("value space"); the change numbers are kept in the
//    representation the host edits (offset, percentage, value, score,
//    target). A calculator built from the originals translates between them.
//    A -99 limit is missing and is never converted.
// 2. A setting holds a list of changes, each valid from a maturity onwards
//    (-99: at every maturity); positions are 1-based except in DeleteChange.
// 3. Score and Solver settings keep their type for life; SetType moves only
//    among Offset, OffsetInPercent, Value and ValueInPercent (a move to or
//    from Score or Solver breaks a precondition: the caller makes a new one).
// 4. mVarCompID and the originals never change after construction or reading.
//
// Stream: the caller writes the light header ("WhatIfSettings", version 1),
// then UnLoad writes a directory of 9 items (id, min, max, the three
// originals, the type as i16, the changes, the value-only flag).
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "dvstream/UStream.h"
#include "nc/util/MissingValue.h"

class WhatIfCalculator;

class WhatIfSettings : public UStreamLightObject
{
public:
    using pointer = std::shared_ptr<WhatIfSettings>;

    enum WhatIfType : std::int32_t
    {
        Offset = 0,
        OffsetInPercent = 1,
        Value = 2,
        ValueInPercent = 3,
        Score = 4,
        Solver = 5
    };

    // One step of a setting: from mFromMaturity (-99: always) the number
    // mOffset, in the setting's representation. Streams as the light record
    // "WhatIfSettings_Change" version 1 (a directory of 2 floats).
    class Change : public UStreamLightObject
    {
    public:
        Change();
        Change(float fFromMaturity, float fOffset);
        Change(const Change& other);
        Change& operator=(const Change& other);

        bool UnLoad(std::ostream& os) const;
        // False when the stored version is not 1 or the stream fails.
        bool ReLoad(std::istream& is);

        float mFromMaturity = NCMissing::kMis;
        float mOffset = 0.0f;
    };

    // The empty setting for reading: only ReLoad may be called on it.
    WhatIfSettings();
    // A setting ready for use; valueOnly turns every type but Solver into
    // Value. PreconditionViolation for a type outside 0..5.
    WhatIfSettings(unsigned int uID, bool bValueOnly, float fMin, float fMax, float fValue, WhatIfType eType);
    ~WhatIfSettings();
    WhatIfSettings(const WhatIfSettings&) = delete;
    WhatIfSettings& operator=(const WhatIfSettings&) = delete;

    unsigned int GetVarCompID() const { return mVarCompID; }
    WhatIfType GetType() const { return mType; }
    bool IsValueOnly() const { return mbValueOnly; }
    // Moves among the four X types; the change numbers are settled as the
    // types require. Nothing for a value-only setting or the same type.
    // PreconditionViolation when either type is Score or Solver (the texts
    // "!\"changeing to/from scpre space requires reset, we cant change type\""
    // and its solver twin); PreconditionViolation when newType is outside 0..5.
    void SetType(WhatIfType eNewType, bool bUpdateRange);

    // "Offset", "OffsetInPercent", "Value", "ValueInPercent", "Score",
    // "Solver"; PreconditionViolation outside 0..5. ToEnum answers Offset for
    // any other text.
    static std::wstring ToString(WhatIfType eType);
    static WhatIfType ToEnum(const std::wstring& strName);

    // ---- range, in the representation ------------------------------------------------------
    float GetMin() const;
    float GetMax() const;
    void SetMin(float f);
    void SetMax(float f);
    float GetOriginalMin() const;
    float GetOriginalMax() const;
    float GetOriginalValue() const;
    // The range from the originals, by type.
    void SetRange();
    // A printf format for numbers of this setting; NaN limits take the range.
    const wchar_t* GetBestNumberFormat(float fLo, float fHi) const;

    // ---- changes ---------------------------------------------------------------------------
    int SizeChanges() const { return static_cast<int>(mChanges.size()); }
    // -99 beyond the last change.
    float GetFromMaturity(int i) const;
    // Grow to i changes when needed ({-99, default}); NCError for i < 1.
    void SetFromMaturity(int i, float fMaturity);
    // The default number beyond the last change.
    float GetOffset(int i) const;
    // As SetFromMaturity; a Score or Solver setting widens its range to x.
    void SetOffset(int i, float x);
    // 0-based; outside the list nothing happens.
    void DeleteChange(int i0);
    // -1: the whole setting; otherwise change i (beyond the list: ignored).
    void Reset(int i);
    bool IsDefault() const;

    // The value an observation's datum takes under this setting at the
    // maturity (-99: none) with the given direction.
    float CalculateValue(float fDataValue, float fMaturity, bool bIncreasing) const;

    // ---- persistence -----------------------------------------------------------------------
    bool UnLoad(std::ostream& os) const;
    // False for a stored version other than 1, a stream error, a type
    // outside 0..5, a change count the stream cannot hold or one whose list
    // memory cannot hold. The setting
    // must hold no change yet (PreconditionViolation "rVar.size() == 0").
    bool ReLoad(std::istream& is);

    // The calculator's numbers, for checks: value to representation and back.
    float Representation2Value(float r) const;
    float Value2Representation(float v) const;

private:
    float DefaultNumber() const;
    void BuildCalculator();
    void GrowTo(int i);

    unsigned int mVarCompID;
    float mMin = 0.0f;
    float mMax = 0.0f;
    float mOriginalMin = 0.0f;
    float mOriginalMax = 0.0f;
    float mOriginalValue = 0.0f;
    WhatIfType mType = Offset;
    std::vector<Change> mChanges;
    bool mbValueOnly = false;
    std::shared_ptr<WhatIfCalculator> mpCalculator;
};
