/*
 * Keeps the settings of one control chart and turns them into text, configuration keys or a
 * ControlChart object. The two type setters adjust the subgroup size to the chosen kind, while
 * ReadSection stores what it reads without that adjustment. CreateControlChart maps the record's
 * chart type and Shewhart chart kind to one kind of the chart library, groups the values by labels
 * or by a fixed size, and then hands over the optional numbers that were given. The text tables
 * below serve both directions of conversion, so that a written record reads back as the same
 * kinds.
 */
#include "nc/analyses/ControlChartData.h"

#include <string>

#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/ConfigurationSection.h"
#include "utl/DvStdString.h"

using NCMissing::kMisDouble;

namespace
{
struct ChartTypeText
{
    ControlChartData::ControlChartType meType;
    const char* mszText;
};

// In table order; the empty text closes the table.
constexpr ChartTypeText kChartTypes[] = {{ControlChartData::Shewhart, "Shewhart"},
                                         {ControlChartData::EWMA, "EWMA"},
                                         {ControlChartData::CUSUM, "CUSUM"},
                                         {ControlChartData::EWMAShewhart, "EWMA/Shewhart"},
                                         {ControlChartData::NoControlChart, ""}};

// Indexed by the value of ShewhartType, so the order here must follow that enum.
constexpr const char* kShewhartTypes[] = {"Individual", "Mean", "Range", "StdDev"};

// The chart kind for a record's chart type; false for a record without one.
bool ChartKind(ControlChartData::ControlChartType eType, ControlChartEnum::ControlType eShewhart,
               ControlChartEnum::ControlType& rKind)
{
    // For a Shewhart record the kind is the caller's eShewhart, passed through unchanged; the
    // other chart types have one fixed kind each. NoControlChart ends in the default branch and
    // leaves rKind untouched.
    switch (eType) {
    case ControlChartData::Shewhart:
        rKind = eShewhart;
        return true;
    case ControlChartData::EWMA:
        rKind = ControlChartEnum::EWMA;
        return true;
    case ControlChartData::CUSUM:
        rKind = ControlChartEnum::CuSum;
        return true;
    case ControlChartData::EWMAShewhart:
        rKind = ControlChartEnum::EWMAShewhart;
        return true;
    default:
        return false;
    }
}
} // namespace

ControlChartData::ControlChartData(ControlChartEnum::EWMAType eEWMAType) : meEWMAType(eEWMAType) {}

void ControlChartData::SetControlChartType(ControlChartType eType)
{
    meControlChartType = eType;
    // These charts are kept on single observations, so a size set earlier is dropped. A Shewhart
    // chart of means needs groups: size 1 becomes 5, while a chosen size such as 8 stays.
    if (eType == EWMA || eType == CUSUM || eType == EWMAShewhart)
        miSubgroupSize = 1;
    else if (eType == Shewhart) {
        if (meShewhartChartType == ControlChartEnum::Individual)
            miSubgroupSize = 1;
        else if (miSubgroupSize == 1)
            miSubgroupSize = 5;
    }
}

void ControlChartData::SetShewhartChartType(ControlChartEnum::ControlType eType)
{
    // The size is adjusted whatever the chart type is at the moment. Going from Individual to Mean
    // with size 1 gives 5, and going back gives 1 again; a later SetControlChartType has the last
    // word on the size.
    meShewhartChartType = eType;
    if (eType != ControlChartEnum::Individual && miSubgroupSize == 1)
        miSubgroupSize = 5;
    else if (eType == ControlChartEnum::Individual && miSubgroupSize > 1)
        miSubgroupSize = 1;
}

bool ControlChartData::IsControlChart() const
{
    if (meControlChartType == NoControlChart)
        return false;
    if (meControlChartType == Shewhart)
        return meShewhartChartType != ControlChartEnum::Individual && miSubgroupSize > 1;
    return true;
}

bool ControlChartData::IsSubgroups(const ControlChartData& rData)
{
    // Grouping comes either from a label variable (non-zero) or from a fixed size above 1.
    return rData.miVariable != 0 || rData.miSubgroupSize > 1;
}

bool ControlChartData::IsRangeControlChart(const ControlChartData& rData)
{
    if (rData.meControlChartType == NoControlChart || rData.meControlChartType == EWMAShewhart)
        return false;
    if (rData.meControlChartType == Shewhart && rData.meShewhartType == Individual)
        return false;
    return rData.miVariable != 0;
}

bool ControlChartData::operator==(const ControlChartData& rOther) const
{
    return meControlChartType == rOther.meControlChartType && meEWMAType == rOther.meEWMAType &&
           miSubgroupSize == rOther.miSubgroupSize && mdTarget == rOther.mdTarget && mdStdDev == rOther.mdStdDev &&
           mdLambda == rOther.mdLambda && meShewhartType == rOther.meShewhartType &&
           meShewhartChartType == rOther.meShewhartChartType && miVariable == rOther.miVariable;
}

ControlChartData::ControlChartType ControlChartData::ToControlChartType(const char* szText)
{
    // A null text is read as an empty one, since a std::string must not be built from a null
    // pointer.
    const std::string text = szText ? szText : "";
    for (const ChartTypeText& entry : kChartTypes) {
        // Stops at the closing entry before comparing, so an empty text reaches the fallback below
        // like an unknown one.
        if (entry.mszText[0] == '\0')
            break;
        if (DvStdString::CompareNoCase(text, entry.mszText) == 0)
            return entry.meType;
    }
    return NoControlChart;
}

const char* ControlChartData::FromControlChartType(ControlChartType eType)
{
    // The closing entry takes part here: NoControlChart gives its empty text, the same answer as a
    // value the table does not hold.
    for (const ChartTypeText& entry : kChartTypes)
        if (entry.meType == eType)
            return entry.mszText;
    return "";
}

ControlChartData::ShewhartType ControlChartData::ToShewhartType(const char* szText)
{
    const std::string text = szText ? szText : "";
    // Starts at 1 because "Individual" is also the answer for an unknown text, so comparing it
    // would change nothing.
    for (int i = 1; i < 4; ++i)
        if (text == kShewhartTypes[i])
            return static_cast<ShewhartType>(i);
    return Individual;
}

const char* ControlChartData::FromShewhartType(ShewhartType eType)
{
    // The range is tested before the value is used as an index, as a cast integer could lie
    // outside the table.
    return eType >= Individual && eType <= StdDev ? kShewhartTypes[eType] : "";
}

void ControlChartData::WriteSection(ConfigurationSection* pSection) const
{
    // The EWMA variant is not among the keys; a record that is read back keeps the one given to
    // its constructor.
    pSection->WriteKey("ControlChartType", FromControlChartType(meControlChartType));
    pSection->WriteInt("SubgroupSize", miSubgroupSize);
    pSection->WriteFloat("Target", mdTarget);
    pSection->WriteFloat("StdDev", mdStdDev);
    pSection->WriteFloat("Lambda", mdLambda);
    pSection->WriteKey("ShewhartType", FromShewhartType(meShewhartType));
    pSection->WriteKey("ShewhartChartType", ControlChartEnum::FromControlType(meShewhartChartType).c_str());
    pSection->WriteInt("Variable", miVariable);
    pSection->WriteFloat("Range", mdRange);
}

bool ControlChartData::ReadSection(const ConfigurationSection* pSection)
{
    std::string text;
    if (!pSection->ReadKey("ControlChartType", text))
        return false;
    // Members are set directly and not through the setters, so a stored size is kept as written:
    // an EWMA record with SubgroupSize 3 reads back with 3, not 1.
    meControlChartType = ToControlChartType(text.c_str());
    int iSize = 0;
    if (!pSection->ReadInt("SubgroupSize", iSize))
        return false;
    miSubgroupSize = iSize;
    // A real that cannot be parsed leaves its member as it was.
    double value = 0;
    for (auto [szKey, pMember] : {std::pair{"Target", &mdTarget}, {"StdDev", &mdStdDev}, {"Lambda", &mdLambda}}) {
        if (!pSection->ReadDouble(szKey, value))
            return false;
        *pMember = value;
    }
    if (!pSection->ReadKey("ShewhartType", text))
        return false;
    meShewhartType = ToShewhartType(text.c_str());
    if (!pSection->ReadKey("ShewhartChartType", text))
        return false;
    meShewhartChartType = ControlChartEnum::ToControlType(text);
    int iVariable = 0;
    // A missing key leaves the member's present value and is no failure, unlike the keys above.
    if (pSection->ReadInt("Variable", iVariable))
        miVariable = iVariable;
    if (pSection->ReadDouble("Range", value))
        mdRange = value;
    return true;
}

std::unique_ptr<ControlChart> ControlChartData::CreateControlChart(const NCDataVector<float>* pValues,
                                                                   const NCDataVector<float>* pLabels,
                                                                   bool bCheckSize) const
{
    if (!pValues)
        return nullptr;
    ControlChartEnum::ControlType eKind = ControlChartEnum::Individual;
    std::unique_ptr<ControlChart> pChart;
    // Both the labels and a label variable are needed for grouping by label. With one of them
    // missing the fixed subgroup size is used, and the size check applies to that branch alone.
    if (pLabels && miVariable != 0) {
        if (!ChartKind(meControlChartType, meShewhartChartType, eKind))
            return nullptr;
        pChart = std::make_unique<ControlChart>(eKind, *pValues, *pLabels, static_cast<float>(mdRange), meEWMAType);
    } else {
        // The halving is an integer division: for 9 values the limit is 4, so size 4 passes and
        // size 5 throws.
        if (bCheckSize && miSubgroupSize > pValues->Size() / 2)
            throw NCError(ExceptionMessage("Control chart could not be calculated. The subgroup size must be smaller "
                                           "than half the number of observations."));
        if (!ChartKind(meControlChartType, meShewhartChartType, eKind))
            return nullptr;
        pChart = std::make_unique<ControlChart>(eKind, *pValues, miSubgroupSize, meEWMAType);
    }
    // A value of -99 means not given, so the chart is left to its own value instead of being told
    // -99.
    if (mdTarget != kMisDouble)
        pChart->SetTarget(mdTarget);
    if (mdStdDev != kMisDouble)
        pChart->SetStdDevSubgroup(mdStdDev);
    if (mdLambda != kMisDouble)
        pChart->SetEWMALambda(mdLambda);
    return pChart;
}
