// The exclusion rules of a workset as sentences, as a XAML grid and as an
// HTML paragraph. Every fragment is translated before it is filled; names
// and lines are escaped wherever they go into markup.
#include <cmath>
#include <locale>

#include <boost/format.hpp>

#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/Variables.h"
#include "nc/util/MissingValue.h"
#include "nc/workset/ExcludeValuesContainer.h"
#include "utl/DvStdString.h"
#include "utl/Exception.h"
#include "utl/HtmlUtil.h"

using NCMissing::kMis;

namespace
{
constexpr const char* kSpecContext = "%1% is a name, spec. = specification";

std::string T(const char* szText)
{
    return ExceptionMessage(szText).ToString(std::locale());
}

std::string T(const char* szContext, const char* szText)
{
    return ExceptionMessage(szContext, szText).ToString(std::locale());
}

// Fills the positional placeholders of a translated fragment.
template <class... Args>
std::string F(const std::string& strFormat, const Args&... args)
{
    boost::format f(strFormat);
    f.exceptions(boost::io::no_error_bits);
    ((f % args), ...);
    return f.str();
}

bool IsMissing(float v)
{
    return v == kMis;
}

std::string UnitOf(ExcludeStruct::Type e)
{
    if (e == ExcludeStruct::StdDev)
        return ' ' + T("std. dev.");
    return e == ExcludeStruct::Percent ? "%" : "";
}

std::string Replacement(ExcludeStruct::Type e)
{
    return e == ExcludeStruct::LastGood ? T("the last good value") : T("missing");
}

std::string SeriesLabel(const NCVariables& variables, float fIndex)
{
    const AliasAccess aliases(variables);
    const int i = static_cast<int>(fIndex);
    return i >= 1 && i <= aliases.SizeAliases() ? aliases.GetRawAliasName(i) : std::string();
}

std::string MissingText(int iCount)
{
    return iCount < 0 ? T("Missing values: ") : F(T("%1% missing values: "), iCount);
}

std::string SpecSuffix(ExcludeStruct::Type e)
{
    if (e == ExcludeStruct::StdDev)
        return T(" (in std. dev.)");
    return e == ExcludeStruct::Percent ? T(" (in %)") : "";
}

// The action of one side: "Remove the observation" or a replacement.
std::string Action(const ExcludeStruct& s, bool bHigh, const NCVariables& variables, bool bFromIDs)
{
    const ExcludeStruct::Type eNew = bHigh ? s.meHighNewValueType : s.meLowNewValueType;
    const float fNew = bHigh ? s.mfNewHighVal : s.mfNewLowVal;
    const std::string rep = Replacement(eNew);
    if (bFromIDs) {
        if (eNew == ExcludeStruct::Exclude)
            return T("Remove the observation");
        if (eNew == ExcludeStruct::StdDev || eNew == ExcludeStruct::Value || eNew == ExcludeStruct::Percent)
            return F(bHigh ? T(kSpecContext, "Replace by %1% spec. value%2%") : T("Replace by %1% spec. value%2%"),
                     SeriesLabel(variables, fNew), SpecSuffix(eNew));
        return F(T("Replace by %1%"), rep);
    }
    if (eNew == ExcludeStruct::Exclude)
        return T("Remove the observation");
    if (eNew > ExcludeStruct::Percent || IsMissing(fNew))
        return F(T("Replace by %1%"), rep);
    return F(T("Replace by %1%%2%"), fNew, UnitOf(eNew));
}

std::string HighDescription(const ExcludeStruct& s, const NCVariables& variables)
{
    const bool bFromIDs = (s.miReadLimitsFromIDs & 2) != 0;
    const float fLimit = IsMissing(s.mfHighLimit) ? s.mfPercHigh : s.mfHighLimit;
    if (bFromIDs) {
        std::string suffix;
        if (s.meHighLimitType == ExcludeStruct::StdDev && !IsMissing(s.mfHighLimit))
            suffix = T(" (in std. dev.)");
        else if ((!IsMissing(s.mfPercHigh) && IsMissing(s.mfHighLimit)) ||
                 (s.meHighLimitType == ExcludeStruct::Percent && !IsMissing(s.mfHighLimit)))
            suffix = T(" (in %)");
        return F(T(kSpecContext, "Values > %1% spec. value%2%: "), SeriesLabel(variables, fLimit), suffix);
    }
    if (s.meHighLimitType == ExcludeStruct::Percent || IsMissing(s.mfHighLimit))
        return F(T("The %1% %2% highest values: "), fLimit, "%");
    if (s.miNumHighValues < 0)
        return F(T("Values > %1%%2%: "), s.mfHighLimit, UnitOf(s.meHighLimitType));
    return F(T("%1% values > %2%%3%: "), s.miNumHighValues, s.mfHighLimit, UnitOf(s.meHighLimitType));
}
} // namespace

void ExcludeStruct::BuildTrimmingInformationTextVector(std::vector<std::string>& rLines,
                                                       const NCVariables& variables) const
{
    rLines.clear();
    const Type H = meHighLimitType, L = meLowLimitType, HN = meHighNewValueType, LN = meLowNewValueType;
    if (H == ObsNumber) {
        if (HN == DoNothing)
            return;
        std::string line = HN == Exclude ? T("Delete the observations ") : T("Replace the observations ");
        if (!IsMissing(mfHighLimit))
            line += F(T("no. is short for number", "from no. %1% to no. %2%"),
                      static_cast<long long>(std::ceil(mfLowLimit)), static_cast<long long>(std::floor(mfHighLimit)));
        if (HN == Exclude)
            line += ".";
        else if (HN > Percent || IsMissing(mfNewHighVal))
            line += F(T(" with %1%"), Replacement(HN));
        else
            line += F(T(" with %1%%2%"), mfNewHighVal, UnitOf(HN));
        rLines.push_back(line);
        return;
    }
    const bool bHighOnlyLow = (H == Missing || H == FindExact) && LN != DoNothing;
    if (HN != DoNothing && !bHighOnlyLow) {
        std::string desc;
        bool bLine = true;
        if (!IsMissing(mfHighLimit)) {
            if (H == Missing)
                desc = MissingText(miNumHighValues);
            else if (H == FindExact)
                desc = miNumHighValues < 0 ? F(T("Values = %1%: "), mfHighLimit)
                                           : F(T("%1% values = %2%: "), miNumHighValues, mfHighLimit);
            else
                desc = HighDescription(*this, variables);
        } else if ((miReadLimitsFromIDs & 2) || !IsMissing(mfPercHigh)) {
            desc = H == Missing || H == FindExact ? MissingText(miNumHighValues) : HighDescription(*this, variables);
        } else {
            bLine = false;
        }
        if (bLine)
            rLines.push_back(desc + Action(*this, true, variables, (miReadLimitsFromIDs & 8) != 0));
    }
    if (LN == DoNothing)
        return;
    std::string desc;
    if (L == Missing || (L == FindExact && IsMissing(mfLowLimit))) {
        desc = MissingText(miNumLowValues);
    } else if (L == FindExact) {
        desc = miNumLowValues < 0 ? F(T("Values = %1%: "), mfLowLimit)
                                  : F(T("%1% values = %2%: "), miNumLowValues, mfLowLimit);
    } else if (miReadLimitsFromIDs & 1) {
        std::string suffix;
        if (L == StdDev && !IsMissing(mfLowLimit))
            suffix = T(" (in std. dev.)");
        else if ((!IsMissing(mfPercLow) && IsMissing(mfLowLimit)) || (L == Percent && !IsMissing(mfLowLimit)))
            suffix = T(" (in %)");
        desc = F(T(kSpecContext, "Values < %1% spec. value%2%: "),
                 SeriesLabel(variables, IsMissing(mfLowLimit) ? mfPercLow : mfLowLimit), suffix);
    } else {
        if (IsMissing(mfLowLimit) && IsMissing(mfPercLow))
            return;
        if (L == Percent && !IsMissing(mfLowLimit))
            desc = F(T("The %1% %2% lowest values: "), mfLowLimit, "%");
        else if (!IsMissing(mfLowLimit))
            desc = miNumLowValues < 0 ? F(T("Values < %1%%2%: "), mfLowLimit, UnitOf(L))
                                      : F(T("%1% values < %2%%3%: "), miNumLowValues, mfLowLimit, UnitOf(L));
        else
            desc = F(T("The %1% %2% lowest values: "), mfPercLow, "%");
    }
    rLines.push_back(desc + Action(*this, false, variables, (miReadLimitsFromIDs & 4) != 0));
}

std::string ExcludeStruct::BuildLimitsText(const NCVariables& variables) const
{
    std::vector<std::string> lines;
    BuildTrimmingInformationTextVector(lines, variables);
    return DvStdString::FormatStringVector(lines, "\n", "\n");
}

namespace
{
std::string Escaped(std::string s)
{
    HtmlUtilities::EscapeToHtml(s);
    return s;
}
} // namespace

std::string ExcludeValuesContainer::ToXAML(const NCVariables& variables) const
{
    std::string out = "<ScrollViewer VerticalScrollBarVisibility='Auto'><StackPanel>";
    out += "<Grid>";
    out += "<Grid.ColumnDefinitions><ColumnDefinition Width='Auto'/><ColumnDefinition/></Grid.ColumnDefinitions>";
    out += "<Grid.RowDefinitions>";
    for (int i = 0; i < 2 * Size(); ++i)
        out += "<RowDefinition/>\n";
    out += "</Grid.RowDefinitions>";
    static const char* const sstrFmtRow =
        "<Border Grid.Column='0' Grid.Row='%1%' Background='#ffffff'><TextBlock Margin='6, 1, 1, 0'>%2%</TextBlock>"
        "</Border><Border Grid.Column='1' Grid.Row='%3%' Background='#ffffff'><TextBlock Margin='5, 1, 6, 2'>%4%"
        "</TextBlock></Border>";
    int row = 0;
    std::vector<std::string> lines;
    for (int k = 1; k <= Size(); ++k) {
        const ExcludeStruct& rule = (*this)[k];
        rule.BuildTrimmingInformationTextVector(lines, variables);
        const std::string name = Escaped(rule.mColumnTerm.GetPrimaryName(&variables));
        for (const auto& line : lines) {
            out += F(sstrFmtRow, row, name, row, Escaped(line));
            ++row;
        }
    }
    out += "</Grid>";
    out += "</StackPanel></ScrollViewer>";
    return out;
}

std::string ExcludeValuesContainer::ToHTML(const NCVariables& variables, const char* szTag) const
{
    const std::string tag = szTag ? szTag : "";
    const std::string open = tag.empty() ? std::string() : F("<%1%>", tag);
    const std::string word = tag.substr(0, tag.find(' '));
    const std::string close = word.empty() ? std::string() : F("</%1%>", word);
    std::string out = "<p>";
    std::vector<std::string> lines;
    for (int k = 1; k <= Size(); ++k) {
        const ExcludeStruct& rule = (*this)[k];
        rule.BuildTrimmingInformationTextVector(lines, variables);
        if (lines.empty())
            continue;
        out += F("%1%%2%%3%<li>", open, Escaped(rule.mColumnTerm.GetPrimaryName(&variables)), close);
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i > 0)
                out += "</li><li>";
            out += Escaped(lines[i]);
        }
        out += "</li>";
    }
    out += "</p>";
    return out;
}
