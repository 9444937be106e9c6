// The summary of a filter: a heading, the source datasets, the fitted
// observations and variables as runs of neighbours ("1 - 3, 5"), and the
// filter's own settings text, in plain text, HTML or XAML. Everything taken
// from data (dataset, observation and variable names) is escaped in HTML and
// XAML. Without a live project the paragraphs that need it are left out.
#include <algorithm>
#include <functional>
#include <set>
#include <sstream>

#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/spectral/SpectralModel.h"
#include "utl/DvStdString.h"
#include "utl/HtmlUtil.h"
#include "utl/Locales.h"

namespace
{
// Runs of consecutive reference entries that are members, "a - b" for a run
// of two or more, separated by ", ".
std::string RunList(const std::vector<unsigned int>& reference, const std::set<unsigned int>& members,
                    const std::function<std::string(unsigned int)>& label, SummaryFormat eFormat)
{
    // Neighbours are entries next to each other in reference, whatever their numbers. With
    // reference 1, 2, 3, 4, 5 and members 1, 2, 3, 5, the first run ends at j = 2 and gives "1 -
    // 3", 4 is skipped, and 5 stands alone: "1 - 3, 5". Members that reference lacks don't appear.
    std::string out;
    size_t i = 0;
    const size_t n = reference.size();
    while (i < n) {
        if (members.count(reference[i]) == 0) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j + 1 < n && members.count(reference[j + 1]) > 0)
            ++j;
        if (!out.empty())
            out += ", ";
        out += SpectralModelUtils::Escaped(eFormat, label(reference[i]));
        if (j > i)
            out += " - " + SpectralModelUtils::Escaped(eFormat, label(reference[j]));
        // The entry at j + 1 is a non-member or the end, so no run is split or visited twice.
        i = j + 1;
    }
    return out;
}

// Gives RunList its membership test. The order of ids is lost here, which does no harm because the
// reference sets the order of the output.
std::set<unsigned int> AsSet(const NCIntegralVector<unsigned int, 0u>& ids)
{
    return std::set<unsigned int>(ids.begin(), ids.end());
}

// Label and body go in as they are, so a body built from data has to be escaped by the caller.
std::string Paragraph(const SummaryFormatter& f, const char* szLabel, const std::string& strBody)
{
    return f.mstrParagraphStart + f.mstrBoldStart + szLabel + f.mstrBoldEnd + strBody + f.mstrParagraphEnd;
}
} // namespace

// Opens the document that GetSummaryEnd closes. GetTotalSummary calls neither, so its text is a
// fragment to be put between the two.
std::string SpectralModel::GetSummaryHeader(SummaryFormat eFormat)
{
    switch (eFormat) {
    case eHtml:
        return "<!DOCTYPE html><html lang='en'><head>   <title>Spectral model summary</title>   <style "
               "type='text/css'>      * { font-family: 'Segoe UI', Calibri, Tahoma, Arial, sans-serif; font-size: "
               "9pt;}      h1 {font-size: 12.0pt;color: #562987;}      table {border-collapse: collapse;}   "
               "</style></head><body>";
    case eXaml:
        // The keyed style serves headings, which refer to it by name. The style without a key
        // applies to text blocks that name none, which gives paragraphs their margin and wrapping.
        return "<Page xmlns='http://schemas.microsoft.com/winfx/2006/xaml/presentation'"
               "      xmlns:x='http://schemas.microsoft.com/winfx/2006/xaml'>"
               "      <Page.Resources>"
               "         <Style x:Key='header' TargetType='TextBlock'>"
               "         <Setter Property='Foreground' Value='#562987'/>"
               "         <Setter Property='FontSize' Value='14pt'/>"
               "       </Style>"
               "         <Style TargetType='TextBlock'>"
               "         <Setter Property='Margin' Value='0,4,0,4'/>"
               "         <Setter Property='TextWrapping' Value='Wrap'/>"
               "       </Style>"
               "      </Page.Resources>"
               "      <ScrollViewer VerticalScrollBarVisibility='Auto'>"
               "         <Border Background='White'>"
               "            <StackPanel Margin='6,0,6,0'>\n";
    default:
        return {};
    }
}

// The closing tags mirror the elements left open by GetSummaryHeader, innermost first; a container
// added there needs its end here.
std::string SpectralModel::GetSummaryEnd(SummaryFormat eFormat)
{
    switch (eFormat) {
    case eHtml:
        return "</body></html>";
    case eXaml:
        return "</StackPanel></Border></ScrollViewer></Page>";
    default:
        return {};
    }
}

std::string SpectralModel::GetDatasetSummary(SummaryFormat eFormat) const
{
    const SummaryFormatter f(eFormat);
    std::string names;
    // The filter holds its project weakly; the locked pointer keeps it alive for the loop. When it
    // is gone, the paragraph is still written, with the label alone.
    if (const SpectralProjectPtr pProject = mpProject.lock()) {
        for (const int n : mvecDatasetNumbers) {
            const auto pInfo = pProject->GetDataSetInfo(n);
            // Skipping before the separator is added keeps an unknown dataset number from leaving
            // a stray comma.
            if (!pInfo)
                continue;
            if (!names.empty())
                names += ", ";
            names += SpectralModelUtils::Escaped(eFormat, pInfo->GetName());
        }
    }
    return Paragraph(f, "Source datasets: ", names);
}

std::string SpectralModel::GetObservationSummary(SummaryFormat eFormat) const
{
    // The locked pointer has to outlive the observations reference and the label function, which
    // both reach into the project.
    const SpectralProjectPtr pProject = mpProject.lock();
    if (mObsIDs.Size() == 0 || !pProject)
        return {};
    const NCObservations& observations = pProject->GetObservations();
    std::vector<unsigned int> reference;
    for (const auto& entry : observations.GetInfos())
        reference.push_back(entry.first);
    // Runs are formed over all the project's observations in ascending ID order. If the project
    // holds 1, 2, 5 and 7 and the filter was fitted on 2 and 5, these are neighbours and make one
    // run.
    std::sort(reference.begin(), reference.end());
    const AliasAccess access = GetAliasAccess(1);
    const auto label = [&](unsigned int id) {
        const VarObsInfo* pInfo = observations.GetInfo(id);
        return pInfo ? access.GetAlias(1, *pInfo) : std::string();
    };
    return Paragraph(SummaryFormatter(eFormat),
                     "Included observations: ", RunList(reference, AsSet(mObsIDs), label, eFormat));
}

std::string SpectralModel::GetVariableSummary(SummaryFormat eFormat) const
{
    const SpectralProjectPtr pProject = mpProject.lock();
    if (!mpOrigVarIDs || mpOrigVarIDs->Size() == 0 || !pProject)
        return {};
    // Here the reference is the dataset's own column order, left unsorted, so a run means adjacent
    // columns. Without dataset info the reference is empty and only the label is written.
    const auto pInfo = GetDataSetInfo();
    const IDVector columns = pInfo ? pInfo->GetVarIDs() : IDVector();
    const std::vector<unsigned int> reference(columns.begin(), columns.end());
    const auto label = [&](unsigned int id) {
        return pProject->GetVariables().GetInfo(id) ? GetVarAlias(-1, id) : std::string();
    };
    return Paragraph(SummaryFormatter(eFormat),
                     "Included variables: ", RunList(reference, AsSet(*mpOrigVarIDs), label, eFormat));
}

// The heading and settings text are joined around the three paragraphs above, which use the
// filter's own project, while pProject is only passed on to GetModelSummary. strPrefix is not
// escaped, so it has to fit the format's markup already.
std::string SpectralModel::GetTotalSummary(const SpectralProjectPtr& pProject, SummaryFormat eFormat,
                                           const std::string& strPrefix, bool bDetail) const
{
    const SummaryFormatter f(eFormat);
    std::string out = f.mstrHeadingStart + strPrefix +
                      SpectralModelUtils::Escaped(eFormat, GetTransformName(eLongName)) + f.mstrHeadingEnd;
    out += GetDatasetSummary(eFormat);
    out += GetObservationSummary(eFormat);
    out += GetVariableSummary(eFormat);
    std::string body = GetModelSummary(pProject, eFormat, bDetail);
    if (body.empty())
        return out;
    // Escaping has to come before the tags are inserted, or they would be shown as text. With two
    // or more chained filters the first line becomes bold: "A\nB\nC" turns into "<Run
    // FontWeight='Bold'>A</Run><LineBreak/>B<LineBreak/>C".
    if (eFormat == eXaml) {
        HtmlUtilities::EscapeToHtml(body);
        if (GetNumberOfChainedFilters() >= 2) {
            const size_t nl = body.find('\n');
            if (nl != std::string::npos)
                body.replace(nl, 1, "</Run><LineBreak/>");
            body = "<Run FontWeight='Bold'>" + body;
        }
        DvStdString::Replace(body, "\n", "<LineBreak/>");
    }
    return out + f.mstrParagraphStart + body + f.mstrParagraphEnd;
}
