#include "nc/spectral/SNVModel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <istream>
#include <ostream>

#include <immintrin.h>

#include <boost/any.hpp>

#include "dvstream/Factory.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/mat/MatNumericsDetail.h"
#include "nc/mat/kernels/ExactSum.h"
#include "nc/spectral/SpectralModelUtils.h"
#include "nc/util/MissingValue.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"

using NCMissing::kMis;
using NCMissing::kMisDouble;

namespace
{
// out[j] = (float)((x[j] - mean) / s), j < n, as that long double expression
// rounds it (x without missing values, s a double). The quotient is formed
// in double vector lanes and kept where it is far enough from a rounding
// boundary of float: the double quotient q differs from the exact one by
// less than |mean| / s 2^-52 + |q| 2^-50 (the roundings of mean, of the
// difference and of the quotient, with room), the long double one by far
// less; where that sum and the distance of q from its float stay below half
// the float's unit in the last place (a quarter below a power of two), all
// three round to that float. The lanes that do not are formed in long double.
// A value that rounds to exactly -99 is stored as -99.00001, so that it stays
// a present value (the lanes holding one take the long double road too).
[[gnu::target("avx2")]] void ScaledRow(const float* x, int n, long double mean, long double s, float* out)
{
    const double md = static_cast<double>(mean);
    const double sd = static_cast<double>(s);
    const double c1 = std::fabs(md) / sd * 0x1p-52;
    int j = 0;
    if (std::isfinite(md) && std::isfinite(sd) && sd > 0.0 && std::isfinite(c1)) {
        const __m256d m = _mm256_set1_pd(md);
        const __m256d d = _mm256_set1_pd(sd);
        const __m256d err0 = _mm256_set1_pd(c1);
        const __m256d rel = _mm256_set1_pd(0x1p-50);
        const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
        const __m128i expMask = _mm_set1_epi32(0xff);
        const __m128i one = _mm_set1_epi32(1);
        const __m128i mantMask = _mm_set1_epi32(0x7fffff);
        const __m256i bias = _mm256_set1_epi64x(1023 - 151);
        const __m128 missing = _mm_set1_ps(kMis);
        for (; j + 4 <= n; j += 4) {
            const __m256d q = _mm256_div_pd(_mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(x + j)), m), d);
            const __m128 f = _mm256_cvtpd_ps(q);
            const __m256d diff = _mm256_and_pd(_mm256_sub_pd(q, _mm256_cvtps_pd(f)), absMask);
            const __m256d err = _mm256_add_pd(err0, _mm256_mul_pd(_mm256_and_pd(q, absMask), rel));
            // Half the unit in the last place of f, 2^(e - 151) for the biased
            // exponent e (1 for subnormals), halved again where f is a power
            // of two (the float below it is nearer).
            const __m128i bits = _mm_castps_si128(f);
            const __m128i power = _mm_cmpeq_epi32(_mm_and_si128(bits, mantMask), _mm_setzero_si128());
            const __m128i e =
                _mm_add_epi32(_mm_max_epi32(_mm_and_si128(_mm_srli_epi32(bits, 23), expMask), one), power);
            const __m256d half =
                _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_add_epi64(_mm256_cvtepi32_epi64(e), bias), 52));
            const int ok = _mm256_movemask_pd(_mm256_cmp_pd(_mm256_add_pd(diff, err), half, _CMP_LT_OQ)) &
                           ~_mm_movemask_ps(_mm_cmpeq_ps(f, missing));
            _mm_storeu_ps(out + j, f);
            if (ok != 0xf)
                for (int i = 0; i < 4; ++i)
                    if ((ok & (1 << i)) == 0)
                        out[j + i] = NCMatDetail::NotMissing(static_cast<float>((x[j + i] - mean) / s));
        }
    }
    for (; j < n; ++j)
        out[j] = NCMatDetail::NotMissing(static_cast<float>((x[j] - mean) / s));
}
} // namespace

DV_USTREAMABLE_DEFINE_DATA(SNVModel, 2, "SNVMODEL");
KR_SPECTRAL_FILTER_CREATOR(SNVModel);

SNVModel::SNVModel(const SpectralProjectPtr& pProject) : SpectralModel(pProject, {}, true) {}

SNVModel::SNVModel(const SpectralProjectPtr& pProject, std::istream& is) : SNVModel(pProject)
{
    is >> *this;
}

SNVModel::~SNVModel() = default;

std::shared_ptr<SNVModel> SNVModel::Create(const SpectralProjectPtr& pProject)
{
    return std::make_shared<SNVModel>(pProject);
}

std::shared_ptr<SNVModel> SNVModel::Create(const SpectralProjectPtr& pProject, std::istream& is)
{
    return std::make_shared<SNVModel>(pProject, is);
}

bool SNVModel::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 0);
    dir.Close();
    return GenericStreamFuncs::StreamGood(os);
}

bool SNVModel::UStreamableRead(std::istream& is, unsigned short nVersion)
{
    if (nVersion != 2)
        return false;
    InputStreamDirectory dir(is);
    dir.Close();
    return GenericStreamFuncs::StreamGood(is);
}

std::string SNVModel::GetModelSummary(const SpectralProjectPtr&, SummaryFormat eFormat, bool) const
{
    const char* szContext = "SNV = short for filter 'Standard Normal Variate'";
    if (eFormat == eHtml)
        return dv3::pgettext(szContext,
                             "SNV does not have any parameters.\nSee the help file for further information about SNV.");
    return dv3::pgettext(szContext, "SNV does not have any parameters.\n");
}

std::string SNVModel::GetTransformedVariablePreefix(int) const
{
    return "SNV:";
}

std::string SNVModel::GetTransformName(FilterNameType eType) const
{
    return eType == eLongName ? dv3::pgettext("Filter type", "Standard normal variate")
                              : dv3::pgettext("Filter type", "SNV");
}

std::string SNVModel::GetXamlHelpText() const
{
    return "When applying the SNV filter, each spectrum (observation) is normalized by subtracting the mean and "
           "dividing with the standard deviation.";
}

NCDataMatrix<float> SNVModel::Transform(const NCDataMatrix<float>* pX, const ObservationInfoVector&, bool,
                                        NCProgress*) const
{
    DV_PRECONDITION(pX != nullptr);
    // The rows spread over the threads (each row's bits do not depend on it).
    return SpectralModelUtils::TransformRowsInPlace(*pX, pX->SizeColumns(), &SNVValues);
}

void SNVModel::SNVImpl(const NCDataVector<float>& row, NCDataVector<float>& rResult)
{
    DV_PRECONDITION(rResult.Size() == row.Size());
    rResult.ForceUnlink();
    SNVValues(row, rResult.GetBuffer() + 1);
    rResult.RecountMisVal();
}

void SNVModel::SNVValues(const NCDataVector<float>& row, float* out)
{
    const int n = row.Size();
    const float* in = row.GetBuffer() + 1;
    const int m = row.GetNumMisVal();
    const int N = n - m;
    auto allMissing = [&] {
        for (int j = 0; j < n; ++j)
            out[j] = kMis;
    };
    if (N < 2) {
        allMissing();
        return;
    }
    long double sum = 0.0L;
    double exact = 0.0;
    if (m == 0 && NCExactSum::ActivePath() != NCExactSum::Path::Baseline &&
        SpectralModelUtils::ExactSumOfValues(in, n, exact))
        sum = exact;
    else
        for (int j = 0; j < n; ++j)
            if (in[j] != kMis)
                sum += in[j];
    long double mean = sum / N;
    if (mean == kMisDouble)
        mean = -99.00001L;
    long double ss = 0.0L;
    for (int j = 0; j < n; ++j)
        if (in[j] != kMis)
            ss += (in[j] - mean) * (in[j] - mean);
    if (ss == 0.0L) {
        allMissing();
        return;
    }
    const long double s = std::sqrt(static_cast<double>(ss / (N - 1)));
    if (m == 0 && NCExactSum::ActivePath() != NCExactSum::Path::Baseline) {
        ScaledRow(in, n, mean, s, out);
        return;
    }
    for (int j = 0; j < n; ++j)
        out[j] = in[j] == kMis ? kMis : NCMatDetail::NotMissing(static_cast<float>((in[j] - mean) / s));
}

void SNVModel::SNVImpl(const NCDataMatrix<float>& X, NCDataMatrix<float>& rResult)
{
    DV_PRECONDITION(rResult.SizeRows() == X.SizeRows() && rResult.SizeColumns() == X.SizeColumns());
    for (int i = 1; i <= X.SizeRows(); ++i) {
        NCDataVector<float> row(X.SizeColumns(), kMis);
        SNVImpl(X[i], row);
        rResult.SetRow(i, row);
    }
}
