/*
 * Centres each row of a matrix on its own mean, leaving missing values out of both the mean and
 * the subtraction. Transform does all the numeric work from its matrix argument alone: nothing is
 * fitted beforehand and no state is kept between calls. The stream functions therefore write and
 * read a directory without entries, and the naming and summary methods return fixed texts.
 */
#include "nc/spectral/RowCenterTransform.h"

#include <boost/any.hpp>

#include "dvstream/Factory.h"
#include "dvstream/StreamRecord.h"
#include "nc/mat/MatNumericsDetail.h"
#include "nc/util/MissingValue.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"

using NCMissing::kMis;
using NCMissing::kMisDouble;

DV_USTREAMABLE_DEFINE_DATA(RowCenterTransform, 1, "RowCenterTransform");
KR_SPECTRAL_FILTER_CREATOR(RowCenterTransform);

RowCenterTransform::RowCenterTransform(const SpectralProjectPtr& pProject) : SpectralModel(pProject, {}, true) {}

RowCenterTransform::~RowCenterTransform() = default;

std::shared_ptr<RowCenterTransform> RowCenterTransform::Create(const SpectralProjectPtr& pProject)
{
    return std::make_shared<RowCenterTransform>(pProject);
}

bool RowCenterTransform::UStreamableWrite(std::ostream& os)
{
    return StreamRecord::WriteDirectory(os, 0, [](OutputStreamDirectory&) {});
}

bool RowCenterTransform::UStreamableRead(std::istream& is, unsigned short)
{
    return StreamRecord::ReadDirectory(is, [](InputStreamDirectory&) { return true; });
}

std::string RowCenterTransform::GetModelSummary(const SpectralProjectPtr&, SummaryFormat eFormat, bool) const
{
    if (eFormat == eHtml)
        return "<p>" + dv3::gettext("Row-center does not contain any parameters.") +
               dv3::gettext("<br>See the help file for further information.</p>");
    return dv3::gettext("Row-center does not contain any parameters.\n");
}

std::string RowCenterTransform::GetTransformedVariablePreefix(int) const
{
    return "Row-C:";
}

std::string RowCenterTransform::GetTransformName(FilterNameType eType) const
{
    return eType == eAbbreviation ? "Row-C" : dv3::pgettext("Filter type", "Row-center");
}

std::string RowCenterTransform::GetXamlHelpText() const
{
    return "Shifts each spectrum by subtracting the row mean from each row value.";
}

NCDataMatrix<float> RowCenterTransform::Transform(const NCDataMatrix<float>* pX, const ObservationInfoVector&, bool,
                                                  NCProgress*) const
{
    DV_PRECONDITION(pX != nullptr);
    // Starting from a copy lets the rows skipped below reach the output unchanged; only centred
    // rows are written back.
    NCDataMatrix<float> result(*pX);
    for (int i = 1; i <= pX->SizeRows(); ++i) {
        const NCDataVector<float>& row = (*pX)[i];
        const int n = row.Size();
        // Also true for a row of no columns (0 == 0), so the divisor below is at least 1.
        if (row.GetNumMisVal() == n)
            continue;
        // Example: 1, 2, missing, 6 gives the sum 9 over 4 - 1 = 3 values, so the mean is 3 and
        // the row becomes -2, -1, missing, 3.
        long double sum = 0.0L;
        for (int j = 1; j <= n; ++j)
            if (row[j] != kMis)
                sum += row[j];
        long double mean = sum / (n - row.GetNumMisVal());
        // The missing marker is itself a number, so a mean equal to it is moved slightly aside
        // before the tests below.
        if (mean == kMisDouble)
            mean = -99.00001L;
        const float fMean = static_cast<float>(mean);
        if (fMean == 0.0f || fMean == kMis)
            continue;
        // Prefilled with the missing marker, so the positions the loop skips stay missing.
        NCDataVector<float> centred(n, kMis);
        // A centred value of exactly -99 is stored as -99.00001: it stays a
        // present value and the row keeps its missing count.
        for (int j = 1; j <= n; ++j)
            if (row[j] != kMis)
                centred(j, NCMatDetail::NotMissing(row[j] - fMean));
        result.SetRow(i, centred);
    }
    return result;
}
