#include "nc/spectral/SpectralModelUtils.h"

#include <atomic>
#include <exception>
#include <locale>
#include <ostream>
#include <vector>

#include <boost/format.hpp>

#include "nc/mat/ThreadingControl.h"
#include "nc/util/MissingValue.h"
#include "nc/util/ncprogr.h"
#include "utl/Exception.h"
#include "utl/HtmlUtil.h"

using NCMissing::kMis;

SummaryFormatter::SummaryFormatter(SummaryFormat eFormat)
{
    switch (eFormat) {
    case eHtml:
        mstrLineBreak = "<br>\n";
        mstrHeadingStart = "<h1>";
        mstrHeadingEnd = "</h1>\n";
        mstrParagraphStart = "<p>\n";
        mstrParagraphEnd = "</p>\n";
        mstrBoldStart = "<span style='font-style: bold;'>";
        mstrBoldEnd = "</span>\n";
        break;
    case eXaml:
        mstrLineBreak = "<LineBreak/>";
        mstrHeadingStart = "<TextBlock Style='{StaticResource header}'>";
        mstrHeadingEnd = "</TextBlock>\n";
        mstrParagraphStart = "<TextBlock>\n";
        mstrParagraphEnd = "</TextBlock>\n";
        mstrBoldStart = "<Run FontWeight='Bold'>";
        mstrBoldEnd = "</Run>\n";
        break;
    default:
        mstrLineBreak = "\n";
        mstrHeadingEnd = "\n";
        mstrParagraphEnd = "\n";
        break;
    }
}

std::string SpectralModelUtils::AddTableEntry(bool bHtml, const std::string& strName, const std::string& strValue)
{
    return (boost::format(bHtml ? "<tr><th>%1%<td>%2%</tr>\n" : "%1% %2%\n") % strName % strValue).str();
}

NCDataVector<float> SpectralModelUtils::XAxis(NCDataVector<float> numeric, bool bForcePositions, bool& rbPositions)
{
    rbPositions = bForcePositions || numeric.GetNumMisVal() == numeric.Size();
    if (rbPositions) {
        for (int i = 1; i <= numeric.Size(); ++i)
            numeric(i, static_cast<float>(i));
        return numeric;
    }
    if (numeric.GetNumMisVal() == 0)
        return numeric;
    NCDataVector<float> present;
    for (int i = 1; i <= numeric.Size(); ++i)
        if (numeric[i] != kMis)
            present.push_back(numeric[i]);
    return present;
}

const char* SpectralModelUtils::BeginSummary(std::ostream& os, SummaryFormat eFormat)
{
    os.imbue(std::locale::classic());
    if (eFormat == eHtml)
        os << "<p>";
    return eFormat == eHtml ? "<br>" : "\n";
}

std::string SpectralModelUtils::Escaped(SummaryFormat eFormat, std::string strText)
{
    if (eFormat == eHtml || eFormat == eXaml)
        HtmlUtilities::EscapeToHtml(strText);
    return strText;
}

NCDataMatrix<float>
SpectralModelUtils::TransformRows(const NCDataMatrix<float>& X, int nColumns,
                                  const std::function<NCDataVector<float>(int, const NCDataVector<float>&)>& row,
                                  NCProgress* pProgress)
{
    const int nRows = X.SizeRows();
    std::vector<NCDataVector<float>> out(static_cast<size_t>(nRows));
    std::vector<std::exception_ptr> errors(static_cast<size_t>(nRows));
    std::atomic<bool> bCancel(false);
    int nDone = 0;
    const int nThreads = NCMultiThreading::ThreadingControl::GetNumberOfThreads();
#pragma omp parallel for schedule(static) num_threads(nThreads)
    for (int i = 1; i <= nRows; ++i) {
        if (bCancel.load())
            continue;
        try {
            out[static_cast<size_t>(i - 1)] = row(i, X[i]);
        } catch (...) {
            errors[static_cast<size_t>(i - 1)] = std::current_exception();
        }
        if (pProgress) {
            if (pProgress->IsBreakPressed())
                bCancel.store(true);
#pragma omp critical
            {
                ++nDone;
                if (nDone % 100 == 0) {
                    pProgress->PushSubRangeInternal(static_cast<float>(nDone) / static_cast<float>(nRows),
                                                    static_cast<float>(nDone + 1) / static_cast<float>(nRows), "");
                    pProgress->PopSubRange();
                }
            }
        }
    }
    if (bCancel.load())
        throw CancelException(ExceptionMessage("Filter transform cancelled."));
    for (const auto& e : errors)
        if (e)
            std::rethrow_exception(e);
    // Zeros, not missing values, under the rows set next: no missing counts
    // to form and take back again.
    NCDataMatrix<float> result(nRows, nColumns, 0.0f);
    for (int i = 1; i <= nRows; ++i)
        result.SetRow(i, out[static_cast<size_t>(i - 1)]);
    return result;
}
