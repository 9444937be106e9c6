// The formulas behind a projection model's X residual variance, its T2 limit
// and its DModX limit, on plain counts, so that the model and anything else
// that knows the counts get the same numbers.
//
// Every function returns -99 (the missing value) instead of dividing by zero,
// taking the root of a negative number or passing an impossible probability
// to the F distribution.
#pragma once

namespace ProjectionLimits
{
// Residual variance of X: ss / d, d = (N - c - f)(K - f) less one per missing
// value (nMissing = N K - present values), at least 1. -99 when
// (N - c - f)(K - f) <= 0 or ss is missing. *pDF receives d when given.
float XResidualVariance(float ss, int N, int K, int c, int f, long long nMissing, float* pDF);

// Residual degrees of freedom of the model after a components:
// max(1, P max(1, sqrt((N - c - a)(min(K, 100) - a))) / (N K)). -99 when the
// product under the root is negative or N K is 0.
float DModModelDF(long long nPresent, int N, int K, int c, int a);

// Critical T2 with a components and N observations at tail probability p:
// a (N - 1) / (N - a) F(a, N - a; p). -99 when a < 1, N <= a or the F
// quantile cannot be formed.
float T2Crit(int a, int N, float p);

// Critical DModX after components costing f degrees of freedom, with the
// model's residual degrees of freedom v and the confidence level:
// sqrt(F(df1, v; 1 - level)) when normalised, else sqrt(F s0) with the
// residual variance s0. df1 = max(1, min(K, 100, v) + sqrt(K - v) - f)
// shrunk by (N - c - f) / N. -99 when v, s0 (unnormalised) or the quantile is
// missing.
float DModXCrit(int N, int K, int c, int f, float v, float level, bool bNormalised, float s0);
} // namespace ProjectionLimits
