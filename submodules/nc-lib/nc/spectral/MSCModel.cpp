/*
 * Fits a reference spectrum as the column means of a dataset, then removes from each row the
 * offset and slope of its least-squares line against that reference. Fitting goes through CalcMean
 * and is refused when HasSpread finds no variation, because the slope would then be undefined.
 * Transform needs only the stored mean, so a model read from a stream works like a fitted one. Its
 * fast path must give the same bits as the plain loops, whichever path the processor allows.
 */
#include "nc/spectral/MSCModel.h"

#include <algorithm>
#include <sstream>

#include <immintrin.h>

#include <boost/any.hpp>

#include "dvstream/Factory.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamRecord.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/mat/kernels/ExactSum.h"
#include "nc/spectral/SpectralModelUtils.h"
#include "nc/util/MissingValue.h"
#include "utl/Exception.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"

using NCMissing::kMis;

DV_USTREAMABLE_DEFINE_DATA(MSCModel, 2, "MSCMODEL");
KR_SPECTRAL_FILTER_CREATOR(MSCModel);

namespace
{
// Compares the smallest and largest present value. An empty vector, one with only missing values
// and one with a single present value all answer false: {1, -99, 1} has no spread, {1, -99, 1.5}
// has.
bool HasSpread(const NCDataVector<float>& mean)
{
    bool bAny = false;
    float lo = 0.0f, hi = 0.0f;
    for (int k = 1; k <= mean.Size(); ++k) {
        const float v = mean[k];
        if (v == kMis)
            continue;
        // The first present value seeds both bounds, so the initial zeros never take part.
        // Otherwise {5, 5} would seem to range from 0 to 5.
        if (!bAny) {
            lo = hi = v;
            bAny = true;
        }
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return bAny && lo != hi;
}

// out[j] = (float)((x[j] - a) / b) in double, -99 where x[j] is -99, j < n:
// the same bits in vector lanes as one by one.
[[gnu::target("avx2")]] void CorrectedRow(const float* x, int n, double a, double b, float* out)
{
    const __m256d va = _mm256_set1_pd(a);
    const __m256d vb = _mm256_set1_pd(b);
    const __m128 mis = _mm_set1_ps(kMis);
    int j = 0;
    // With n = 10 the lanes cover 0 to 3 and 4 to 7, and the loop below finishes 8 and 9.
    for (; j + 4 <= n; j += 4) {
        const __m128 v = _mm_loadu_ps(x + j);
        const __m128 f = _mm256_cvtpd_ps(_mm256_div_pd(_mm256_sub_pd(_mm256_cvtps_pd(v), va), vb));
        // Missing values go through the arithmetic too, so the mask is taken from the input v, not
        // the result, and puts the missing code back.
        _mm_storeu_ps(out + j, _mm_blendv_ps(f, mis, _mm_cmpeq_ps(v, mis)));
    }
    for (; j < n; ++j)
        out[j] = x[j] == kMis ? kMis : static_cast<float>((x[j] - a) / b);
}
} // namespace

MSCModel::MSCModel(const SpectralProjectPtr& pProject) : SpectralModel(pProject, {}, true) {}

MSCModel::MSCModel(const SpectralProjectPtr& pProject, std::istream& is) : MSCModel(pProject)
{
    is >> *this;
}

// The summary may list the mean only when more than one row was averaged.
MSCModel::MSCModel(const SpectralProjectPtr& pProject, const NCIntVector* pObservations, const NCIntVector* pVariables,
                   const NCDataMatrix<float>& data)
    : SpectralModel(pProject, {}, true),
      mMean(CalcMean(data, pObservations, pVariables)),
      mbShowMean((pObservations ? pObservations->Size() : data.SizeRows()) > 1)
{
    // Equal reference values make the denominator in Transform zero: three means of 2 give 3 * 12
    // - 6 * 6 = 0, and every row would come out missing.
    if (!HasSpread(mMean))
        throw Exception(ExceptionMessage("Unable to perform MSC: every column has the same average."));
}

MSCModel::~MSCModel() = default;

std::shared_ptr<MSCModel> MSCModel::Create(const SpectralProjectPtr& pProject)
{
    return std::make_shared<MSCModel>(pProject);
}

std::shared_ptr<MSCModel> MSCModel::Create(const SpectralProjectPtr& pProject, std::istream& is)
{
    return std::make_shared<MSCModel>(pProject, is);
}

std::shared_ptr<MSCModel> MSCModel::Create(const SpectralProjectPtr& pProject, const NCIntVector* pObservations,
                                           const NCIntVector* pVariables, const NCDataMatrix<float>& data)
{
    return std::make_shared<MSCModel>(pProject, pObservations, pVariables, data);
}

// The lists hold row and column numbers counted from 1, and the result follows the order of
// pVariables, not that of the data. Missing values count in neither sum nor divisor: 1, -99, 4
// gives 2.5.
NCDataVector<float> MSCModel::CalcMean(const NCDataMatrix<float>& data, const NCIntVector* pObservations,
                                       const NCIntVector* pVariables)
{
    const int nRows = pObservations ? pObservations->Size() : data.SizeRows();
    const int nCols = pVariables ? pVariables->Size() : data.SizeColumns();
    NCDataVector<float> mean(nCols, kMis);
    for (int k = 1; k <= nCols; ++k) {
        const int c = pVariables ? (*pVariables)[k] : k;
        double dSum = 0.0;
        int n = 0;
        for (int i = 1; i <= nRows; ++i) {
            const int r = pObservations ? (*pObservations)[i] : i;
            const float v = data[r][c];
            if (v != kMis) {
                dSum += v;
                ++n;
            }
        }
        if (n > 0)
            mean(k, static_cast<float>(dSum / n));
    }
    return mean;
}

bool MSCModel::IsValid(const NCDataMatrix<float>& data)
{
    return HasSpread(CalcMean(data, nullptr, nullptr));
}

// Only the mean is stored. mbShowMean is not, and reading sets it to true.
bool MSCModel::UStreamableWrite(std::ostream& os)
{
    return StreamRecord::WriteDirectory(os, 1, [&](OutputStreamDirectory& dir) { WriteToStreamDir(mMean, dir, 0); });
}

bool MSCModel::UStreamableRead(std::istream& is, unsigned short nVersion)
{
    // The old mean is dropped before the version is checked, so a refused version leaves the model
    // without a reference.
    mMean.Clear();
    mbShowMean = true;
    if (nVersion != 2)
        return false;
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        NCDataVector<float> mean;
        ReadFromStreamDir(mean, dir, 0, true);
        mMean = mean;
        return true;
    });
}

NCDataMatrix<float> MSCModel::Transform(const NCDataMatrix<float>* pX, const ObservationInfoVector&, bool,
                                        NCProgress*) const
{
    DV_PRECONDITION(pX != nullptr);
    // The row loops read n values from both the reference and the row, so a narrower matrix would
    // be read past its end.
    DV_PRECONDITION_MSG(pX->SizeColumns() == mMean.Size(), "MSCModel: one column per reference value");
    const int n = mMean.Size();
    // The vectors count from 1, so skipping the first buffer element lets the loops count from 0.
    const float* mean = mMean.GetBuffer() + 1;
    const bool bFast = NCExactSum::ActivePath() != NCExactSum::Path::Baseline;
    // The sums over the reference alone, the same for every row without
    // missing values (the same additions in the same order).
    double dN0 = 0, sm0 = 0, smm0 = 0;
    for (int j = 0; j < n; ++j) {
        const float m = mean[j];
        if (m == kMis)
            continue;
        dN0 += 1;
        sm0 += m;
        smm0 += static_cast<double>(m) * m;
    }
    // The quick sum adds all values of a row, which equals sx only when no reference column has to
    // be left out.
    const bool bMeanComplete = mMean.GetNumMisVal() == 0;
    // The rows spread over the threads (each row's bits do not depend on it).
    return SpectralModelUtils::TransformRowsInPlace(*pX, n, [&](const NCDataVector<float>& row, float* out) {
        const float* x = row.GetBuffer() + 1;
        double dN = 0, sm = 0, sx = 0, smm = 0, smx = 0;
        // A complete row shares dN, sm and smm with every other complete row, so only the two sums
        // involving x remain.
        if (row.GetNumMisVal() == 0) {
            dN = dN0;
            sm = sm0;
            smm = smm0;
            for (int j = 0; j < n; ++j) {
                const float m = mean[j];
                if (m != kMis)
                    smx += static_cast<double>(m) * x[j];
            }
            // The fallback loop adds onto sx, so it relies on sx still being 0 when
            // ExactSumOfValues answers false.
            if (!(bMeanComplete && bFast && SpectralModelUtils::ExactSumOfValues(x, n, sx)))
                for (int j = 0; j < n; ++j)
                    if (mean[j] != kMis)
                        sx += x[j];
        } else {
            // A column counts only when both sides are present, so all five sums must be gathered
            // again over the same set of columns.
            for (int j = 0; j < n; ++j) {
                const float m = mean[j];
                const float v = x[j];
                if (m == kMis || v == kMis)
                    continue;
                dN += 1;
                sm += m;
                sx += v;
                smm += static_cast<double>(m) * m;
                smx += static_cast<double>(m) * v;
            }
        }
        // Ordinary least squares of the row on the reference. Reference 1, 2, 3 and row 3, 5, 7
        // give d = 3 * 14 - 36 = 6, b = (3 * 34 - 15 * 6) / 6 = 2 and a = (15 - 12) / 3 = 1, so
        // the row becomes 1, 2, 3.
        const double d = dN * smm - sm * sm;
        // d is 0 when fewer than two columns are shared. The slope is then set to 0, which leads
        // to the missing row below.
        const double b = d == 0.0 ? 0.0 : (dN * smx - sx * sm) / d;
        const double a = dN != 0.0 ? (sx - b * sm) / dN : 0.0;
        // A flat row such as 4, 4, 4 also has slope 0, and dividing by it would give infinities or
        // NaN.
        if (b == 0.0) {
            std::fill(out, out + n, kMis);
            return;
        }
        if (bFast) {
            CorrectedRow(x, n, a, b, out);
            return;
        }
        for (int j = 0; j < n; ++j)
            out[j] = x[j] == kMis ? kMis : static_cast<float>((x[j] - a) / b);
    });
}

std::string MSCModel::GetModelSummary(const SpectralProjectPtr& pProject, SummaryFormat eFormat, bool bDetail) const
{
    std::ostringstream os;
    // The classic locale keeps the decimal point in the means whatever the user's locale.
    os.imbue(std::locale::classic());
    if (!(bDetail && mbShowMean)) {
        os << dv3::gettext("Transformed with variable mean values.") << "\n";
        return os.str();
    }
    const bool bHtml = eFormat == eHtml;
    const std::string intro = dv3::gettext("The following mean vector was used when the dataset was signal corrected.");
    if (bHtml)
        os << "<p>" << intro << "\n</p><table border=\"1\" cellspacing=\"0\" cellpading=\"0\">\n"
           << dv3::gettext("<tr bgcolor=silver><th>Variable<th>Mean</tr>") << "\n";
    else
        os << intro << "\n" << dv3::gettext("Variable Mean") << "\n";
    const IDVector* pIDs = GetOriginalIDs();
    for (int k = 1; k <= mMean.Size(); ++k) {
        std::string name;
        // The name stays empty when there is no ID for the position. An ID the project does not
        // know, or any ID without a project, is shown as its number.
        if (pIDs && k <= pIDs->Size()) {
            const VarObsInfo* pInfo = pProject ? pProject->GetVariables().GetInfo((*pIDs)[k]) : nullptr;
            name = pInfo ? pInfo->GetUserID(1) : std::to_string((*pIDs)[k]);
        }
        if (bHtml)
            os << "<tr><th>" << SpectralModelUtils::Escaped(eFormat, name) << "<td>" << mMean[k] << "</tr>\n";
        else
            os << name << " " << mMean[k] << "\n";
    }
    if (bHtml)
        os << "</table>\n<br>";
    return os.str();
}

std::string MSCModel::GetTransformedVariablePreefix(int) const
{
    return "MSC:";
}

std::string MSCModel::GetTransformName(FilterNameType eType) const
{
    return eType == eLongName ? dv3::gettext("Multiplicative signal correction")
                              : dv3::pgettext("Short for 'Multiplicative Signal Correction'", "MSC");
}

std::string MSCModel::GetXamlHelpText() const
{
    return "Each spectrum (observation) is \u201cnormalized\u201d by regressing it against the average spectrum over a "
           "selected set of spectra. The empirical fact that the regression of spectral values (of related samples), "
           "against the mean spectral values is approximately linear, is the primary motivation for the MSC "
           "correction.";
}
