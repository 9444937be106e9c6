// What the filters share beside their base class: the summary formats and
// their markup, the table row of the settings tables, the creator
// registration every filter class makes at load, and the parallel row loop
// of the filters that spread their rows over the threads.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"

class DatasetProjectServices;
class NCProgress;

// The project as the filters see it.
using SpectralProjectPtr = std::shared_ptr<const DatasetProjectServices>;

enum SummaryFormat : int
{
    ePlainText = 0,
    eHtml = 1,
    eXaml = 2
};

// The markup of one summary format.
class SummaryFormatter
{
public:
    explicit SummaryFormatter(SummaryFormat eFormat);

    std::string mstrLineBreak;
    std::string mstrHeadingStart;
    std::string mstrHeadingEnd;
    std::string mstrParagraphStart;
    std::string mstrParagraphEnd;
    std::string mstrBoldStart;
    std::string mstrBoldEnd;
};

namespace SpectralModelUtils
{
// One row of a two-column settings table: "<tr><th>name<td>value</tr>\n" for
// HTML, "name value\n" otherwise.
std::string AddTableEntry(bool bHtml, const std::string& strName, const std::string& strValue);

// An x-axis from the numeric values of an identifier series: 1..n when none
// is numeric or positions are forced (rbPositions set), the values without
// the missing ones otherwise.
NCDataVector<float> XAxis(NCDataVector<float> numeric, bool bForcePositions, bool& rbPositions);

// Starts a filter's settings text: numbers in the classic locale, "<p>"
// first in HTML. Returns the line break of the format ("<br>" or "\n").
const char* BeginSummary(std::ostream& os, SummaryFormat eFormat);

// The text in the format's escaping: HTML entities for HTML and XAML,
// unchanged for plain text.
std::string Escaped(SummaryFormat eFormat, std::string strText);

// The transform of every row of X, the rows spread over the process-wide
// thread count in blocks of 16 that each thread takes as it comes free (a
// thread held up by other work on its core holds up the team by a block
// only); row(i, values) gives the output row of input row i (nColumns
// values). Each worker writes only its rows; the result is assembled after
// the parallel region, so the bits do not depend on the thread count.
//
// With a progress handle the workers ask it for cancellation after each row
// and report every 100 finished rows (a sub-range pushed and popped); a
// cancellation skips the rows not yet started and throws CancelException
// "Filter transform cancelled." after the region: no partial result. An
// exception of row() is caught in its worker and thrown again after the
// region (the one of the lowest row).
NCDataMatrix<float> TransformRows(const NCDataMatrix<float>& X, int nColumns,
                                  const std::function<NCDataVector<float>(int, const NCDataVector<float>&)>& row,
                                  NCProgress* pProgress);

// The sum of x[0 .. n) (no missing values among them) in rSum when its
// double sum is exact, which makes it the value of the chain that adds the
// values one by one in long double or in double: every float is a multiple
// of its unit in the last place, which is above |x| 2^-24, so with vMax and
// vMin the largest and the smallest nonzero magnitude all partial sums are
// multiples of a grid below 2^53 of it as long as n vMax <= 2^28 vMin (with
// room to spare). False, with rSum untouched, when that bound or a value that
// is not finite rules it out. Needs a processor with AVX2.
bool ExactSumOfValues(const float* x, int n, double& rSum);

// The same for a transform that writes its output row in place: row(values,
// out) writes the nColumns values of the output row of input row values at
// out[0 .. nColumns), a row of zeros before the call. From 2^18 values on,
// blocks of 16 rows go to threads started for the call (BlockThreads.h:
// no thread spins while others work), each block one allocation made and
// first touched by the thread that writes it; the result shares the blocks'
// rows. An exception of row() ends its block; after the threads it is thrown
// again (the one of the lowest row).
NCDataMatrix<float> TransformRowsInPlace(const NCDataMatrix<float>& X, int nColumns,
                                         const std::function<void(const NCDataVector<float>&, float*)>& row);
} // namespace SpectralModelUtils

// Registers a filter class's creator at load, under its class name:
// ClassNameObjectCreator makes a default filter for the project held in the
// any (a SpectralProjectPtr; another content throws boost::bad_any_cast).
#define KR_SPECTRAL_FILTER_CREATOR(ClassName)                                                                          \
    UStreamBase* ClassName##ObjectCreator(const boost::any& project)                                                   \
    {                                                                                                                  \
        return new ClassName(boost::any_cast<SpectralProjectPtr>(project));                                            \
    }                                                                                                                  \
    static const FactoryRepository<UStreamBase*> ClassName##CreatorRegistrator(FactoryTypeName<ClassName>(),           \
                                                                               #ClassName, &ClassName##ObjectCreator)
