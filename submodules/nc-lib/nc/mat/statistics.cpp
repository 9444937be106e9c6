#include "nc/mat/statistics.h"
#include "nc/util/MissingValue.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Sta
{
namespace
{
using NCMissing::kMisDouble;

// Continued fraction of the incomplete beta function, evaluated through the
// recurrence of its even and odd approximants.
double betacf(double a, double b, double x)
{
    const double qab = a + b;
    const double qap = a + 1.0;
    const double qam = a - 1.0;
    double az = 1.0;
    double am = 1.0;
    double bm = 1.0;
    double bz = 1.0 - qab * x / qap;
    double aold = az;
    for (int m = 1; m <= 1000; ++m) {
        const double em = m;
        const double tem = em + em;
        double d = em * (b - em) * x / ((qam + tem) * (a + tem));
        const double ap = az + d * am;
        const double bp = bz + d * bm;
        d = -(a + em) * (qab + em) * x / ((a + tem) * (qap + tem));
        const double app = ap + d * az;
        const double bpp = bp + d * bz;
        aold = az;
        am = ap / bpp;
        bm = bp / bpp;
        az = app / bpp;
        bz = 1.0;
        if (3.0e-7 * std::fabs(az) > std::fabs(az - aold))
            return az;
    }
    // No convergence within the step limit: the mean of the last two
    // approximants is the best estimate at hand.
    return (az + aold) / 2.0;
}

bool IsMissing(double d)
{
    return d == kMisDouble;
}
} // namespace

namespace detail
{
double LnGamma(double z)
{
    const double x = z - 1.0;
    double tmp = x + 5.5;
    tmp -= (x + 0.5) * std::log(tmp);
    double ser = 1.0;
    ser += 76.18009173 / (x + 1.0);
    ser -= 86.50532033 / (x + 2.0);
    ser += 24.01409822 / (x + 3.0);
    ser -= 1.231739516 / (x + 4.0);
    ser += 0.00120858003 / (x + 5.0);
    ser -= 0.00000536382 / (x + 6.0);
    return std::log(2.50662827465 * ser) - tmp;
}

double LnFactorial(double k)
{
    return LnGamma(k + 1.0);
}

double betai(double a, double b, double x)
{
    double bt = 0.0;
    if (x != 0.0 && x != 1.0) {
        bt = std::exp(LnGamma(a + b) - LnGamma(a) - LnGamma(b) + a * std::log(x) + b * std::log(1.0 - x));
        if (bt < 1e-36)
            bt = 0.0;
    }
    if (x < (a + 1.0) / (a + b + 2.0))
        return bt * betacf(a, b, x) / a;
    return 1.0 - bt * betacf(b, a, 1.0 - x) / b;
}
} // namespace detail

using detail::betai;
using detail::LnFactorial;

double PFTest(double dS1, double dDF1, double dS2, double dDF2)
{
    // NaN variances fail the comparisons below as well as the sign test.
    if (IsMissing(dS1) || IsMissing(dS2) || !(dS1 >= 0.0) || !(dS2 >= 0.0))
        return kMisDouble;
    // Degrees of freedom must be positive for the distribution to exist.
    if (!(dDF1 > 0.0) || !(dDF2 > 0.0))
        return kMisDouble;

    double r = 0.0;
    const bool bFirstLarger = dS1 > dS2;
    if (bFirstLarger) {
        if (dS2 == 0.0)
            return 0.0;
        const double F = dS1 / dS2;
        r = betai(dDF2 / 2.0, dDF1 / 2.0, dDF2 / (dDF2 + dDF1 * F));
    } else {
        if (dS1 == 0.0)
            return 1.0;
        const double F = dS2 / dS1;
        r = betai(dDF1 / 2.0, dDF2 / 2.0, dDF1 / (dDF1 + dDF2 * F));
    }
    if (r > 1.0)
        r = 2.0 - r;
    return bFirstLarger ? r : 1.0 - r;
}

namespace
{
// Ceilings for the bracket growth; a tail probability is far below any
// representable level long before them, so they only bound the loops.
constexpr double kMaxBracket = 1e300;
constexpr double kMaxTBracket = 1e150; // t * t must stay finite
} // namespace

double FFTest(double dDF1, double dDF2, double dP)
{
    if (!(dP > 0.0) || !(dP < 1.0))
        return -1.0;
    if (!(dDF1 > 0.0) || !(dDF2 > 0.0))
        return -1.0;

    double F = 1.0 / dP;
    double lo = static_cast<double>(1e-6f);
    double hi = 99999.0;
    // Small tail probabilities have critical values above any fixed bound:
    // grow the upper bound until its tail probability falls below dP, so the
    // bracket always holds the true value.
    while (!(PFTest(hi, dDF1, 1.0, dDF2) < dP) && hi < kMaxBracket) {
        lo = hi;
        hi *= 8.0;
    }
    double width = 0.0;
    do {
        const double t = PFTest(F, dDF1, 1.0, dDF2);
        if (t < dP)
            hi = F;
        else
            lo = F;
        width = std::fabs(hi - lo);
        F = (hi + lo) / 2.0;
    } while (width > 5e-5 && width / hi > 1e-5);
    return F;
}

double GetStudentsT(double dP, double dDF, bool bOneSided)
{
    if (bOneSided)
        dP = 2.0 * dP - 1.0;
    if (!(dP >= 0.0) || !(dP <= 1.0))
        return 0.0;
    if (!(dDF > 0.0))
        return 0.0;
    // Every t covers less than everything: no finite value has coverage 1,
    // so a probability of 1 has no critical value (and no interval built on
    // it is infinite: it is missing).
    if (dP == 1.0)
        return kMisDouble;

    const auto coverage = [dDF](double t) { return 1.0 - betai(dDF / 2.0, 0.5, dDF / (dDF + t * t)); };
    double lo = 0.0;
    double hi = 64.0;
    // Few degrees of freedom put the critical value far out (127.3 for one
    // degree of freedom at 0.995 one-sided): double the upper bound until it
    // covers more than dP.
    // The bracket grows with the probability, and the bisection follows the
    // coverage, which grows with t: the result grows with the probability.
    while (!(coverage(hi) > dP) && hi < kMaxTBracket) {
        lo = hi;
        hi *= 2.0;
    }
    double mid = (lo + hi) / 2.0;
    for (;;) {
        const double c = coverage(mid);
        // An absolute width of 1e-4, or a relative one of 1e-12 where the
        // doubles themselves lie further apart (probabilities next to 1).
        const double tolerance = std::max(1e-4, mid * 1e-12);
        if (c > dP) {
            if (mid - lo > tolerance) {
                hi = mid;
                mid = (lo + mid) / 2.0;
            } else
                return (lo + mid) / 2.0;
        } else {
            if (hi - mid > tolerance) {
                lo = mid;
                mid = (hi + mid) / 2.0;
            } else
                return (hi + mid) / 2.0;
        }
    }
}

double T2prob(double dT2, int iA, int iN)
{
    if (IsMissing(dT2))
        return kMisDouble;
    if (iA < 0 || iN < 0 || iA > iN)
        return kMisDouble;
    // A = 0, A = N or N = 1 leave the F distribution without degrees of
    // freedom (and the ratio below without a denominator); a negative or
    // undefined T2 has no probability either.
    if (iA == 0 || iA == iN || iN < 2 || !(dT2 >= 0.0))
        return kMisDouble;

    const long long lDen = static_cast<long long>(iN - 1) * iA;
    const double F = dT2 * (iN - iA) / static_cast<double>(lDen);
    const double dNA = iN - iA;
    double r = betai(dNA / 2.0, iA / 2.0, dNA / (dNA + iA * F));
    if (r > 1.0)
        r = 2.0 - r;
    return r;
}

double CalculateR2(double dRef, double dBefore, double dAfter)
{
    if (dRef == 0.0)
        return 0.0;
    if (IsMissing(dBefore) || IsMissing(dAfter) || IsMissing(dRef))
        return kMisDouble;
    return (dBefore - dAfter) / dRef;
}

long double GetTableProbability(int a, int b, int c, int d)
{
    // A table with a negative cell cannot occur among tables of counts.
    if (a < 0 || b < 0 || c < 0 || d < 0)
        return 0.0L;
    const double n = static_cast<double>(a) + b + c + d;
    const long double dLog = static_cast<long double>(LnFactorial(static_cast<double>(a) + b)) - LnFactorial(a) -
                             LnFactorial(b) + LnFactorial(static_cast<double>(c) + d) - LnFactorial(c) -
                             LnFactorial(d) -
                             (static_cast<long double>(LnFactorial(n)) - LnFactorial(static_cast<double>(a) + c) -
                              LnFactorial(static_cast<double>(b) + d));
    return std::exp(dLog);
}

long double BinomialCoefficient(int n, int k)
{
    // There is no way to choose k items when k < 0 or k > n.
    if (n < 0 || k < 0 || k > n)
        return 0.0L;
    const long double dLog =
        static_cast<long double>(LnFactorial(n)) - LnFactorial(k) - LnFactorial(static_cast<double>(n) - k);
    return std::floor(0.5L + std::exp(dLog));
}

} // namespace Sta
