// Date-time variables: values are the time since the variable's origin,
// counted in its accuracy unit (a month is 30 days, a year 360 days).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "nc/dataset/VariableInfo.h"
#include "utl/DateTimeFormatter.h"
#include "utl/DvTime.h"
#include "utl/SimpDateTime.h"

// to - from in the accuracy unit; special date-times give the special
// differences of the 64-bit tick limits, and exactly -99 becomes -99.00001.
long double GetTimeDiff(const DvTimeUtl::SimpDateTime& from, const DvTimeUtl::SimpDateTime& to,
                        DvTimeUtl::ETimeAccuracy eAccuracy);

// A variable whose float values mean nothing without its origin and accuracy: changing either
// gives stored values another date. The dataset format and mpDateFormatter must always match.
class DateTimeVariableInfo : public VariableInfo
{
    DV_USTREAMABLE_OVER(VariableInfo)

public:
    // Leaves the accuracy at NotSet and the formatter null, so real values can be neither encoded
    // nor decoded until the settings have been read or copied in.
    DateTimeVariableInfo() = default;
    DateTimeVariableInfo(const std::string& strName, unsigned int uUniqueID, DvTimeUtl::EParseType eParseType,
                         const std::string& strOriginalFormat, const std::string& strDatasetFormat,
                         const DvTimeUtl::SimpDateTime& origin, DvTimeUtl::ETimeAccuracy eAccuracy);
    DateTimeVariableInfo(std::vector<std::string> vecUserIDs, unsigned int uUniqueID, DvTimeUtl::EParseType eParseType,
                         const std::string& strOriginalFormat, const std::string& strDatasetFormat,
                         const DvTimeUtl::SimpDateTime& origin, DvTimeUtl::ETimeAccuracy eAccuracy, EVariableType eType,
                         int iOriginModel, int iContext, float fValueParameter);
    // Written by hand because of the unique_ptr member, which also leaves the class without copy
    // assignment; CopySettings transfers the date settings to an existing object.
    DateTimeVariableInfo(const DateTimeVariableInfo& other);

    float Encode(const std::string& strText) const override;
    std::string Decode(float fValue) const override;
    // The caller owns the returned copy.
    DateTimeVariableInfo* Clone() const override;
    const QuantitativeVariableInfo* AsQuantitativeVariableInfo() const override { return nullptr; }
    const QualitativeVariableInfo* AsQualitativeVariableInfo() const override { return nullptr; }
    const DateTimeVariableInfo* AsDateTimeVariableInfo() const override { return this; }
    // Prints with the original parse type and format instead of the dataset format; a missing
    // value gives empty text.
    virtual std::string DecodeOriginal(float fValue) const;

    // Distinguishes empty text (missing) from text that cannot be encoded (kUnencodableValue), as
    // does EncodeCustom.
    float EncodeOriginal(const std::string& strText) const;
    float EncodeCustom(const std::string& strFormat, const std::string& strText) const;
    long double EncodeDateTime(const DvTimeUtl::SimpDateTime& dateTime) const;
    float EncodeTimePoint(std::chrono::system_clock::time_point tp) const;
    // Not a date-time for the missing value.
    DvTimeUtl::SimpDateTime GetDateTime(float fValue) const;
    long double ToSeconds(long double value) const;
    long double FromSeconds(long double seconds) const;

    void GetMaximumSaveTimeUnitAndTime(DvTimeUtl::ETimeAccuracy& rUnit, float& rTime) const;
    // True for accuracies Day, Month and Year whatever the span, since these have no limit.
    bool IsValidTimeRange(float fSpan) const;

    void SetDatasetFormatString(const std::string& strFormat);
    void CopySettings(const DateTimeVariableInfo& other);
    // Declaring this overload hides the inherited ones, hence the using declaration that follows.
    bool operator==(const DateTimeVariableInfo& other) const;
    using VarObsInfo::operator==;

    DvTimeUtl::EParseType GetParseType() const noexcept { return meParseType; }
    const std::string& GetOriginalFormat() const noexcept { return mstrOriginalFormat; }
    const std::string& GetDatasetFormat() const noexcept { return mstrDatasetFormat; }
    const DvTimeUtl::SimpDateTime& GetOrigin() const noexcept { return mOrigin; }
    DvTimeUtl::ETimeAccuracy GetTimeAccuracy() const noexcept { return meAccuracy; }

private:
    float EncodeWith(const DvTimeUtl::DateTimeFormatter& formatter, const std::string& strText) const;
    std::string DecodeWith(const DvTimeUtl::DateTimeFormatter& formatter, float fValue) const;

    // Applies to mstrOriginalFormat only.
    DvTimeUtl::EParseType meParseType = DvTimeUtl::NoFormat;
    std::string mstrOriginalFormat;
    std::string mstrDatasetFormat;
    DvTimeUtl::SimpDateTime mOrigin;
    // Must be one of the units Year to Second before a value is converted.
    DvTimeUtl::ETimeAccuracy meAccuracy = DvTimeUtl::NotSet;
    // Built from mstrDatasetFormat; null only in an object that was default-constructed and not
    // yet filled.
    std::unique_ptr<DvTimeUtl::DateTimeFormatter> mpDateFormatter;
};
