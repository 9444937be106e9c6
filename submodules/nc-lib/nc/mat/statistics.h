// Distribution functions and test statistics on plain numbers.
//
// Every function here is free of state and of allocation and never throws:
// out-of-domain input yields the documented sentinel (-99 is the missing
// value of the library).
#pragma once

namespace Sta
{

// Alternative hypothesis of the 2 x 2 Fisher exact test.
enum SidedNess
{
    LeftSided = 0,  // tables with a smaller upper-left cell
    RightSided = 1, // tables with a larger upper-left cell
    TwoSided = 2
};

// Upper-tail probability that an F(dDF1, dDF2) variable exceeds dS1 / dS2.
// -99 for a missing or negative variance, 0 when only dS2 is 0, 1 when dS1 is 0.
double PFTest(double dS1, double dDF1, double dS2, double dDF2);

// Critical F value whose upper-tail probability is dP; -1 unless 0 < dP < 1.
double FFTest(double dDF1, double dDF2, double dP);

// Critical value t >= 0 with P(-t <= T <= t) = dP for Student's t with dDF
// degrees of freedom; with bOneSided dP is first replaced by 2 dP - 1.
// 0 when the probability used lies outside [0, 1]; the missing value -99
// when it is 1 (no finite t covers everything). Non-decreasing in dP below 1.
double GetStudentsT(double dP, double dDF, bool bOneSided);

// Upper-tail probability of Hotelling's T2 for iA components and iN
// observations; -99 for a missing T2 or impossible counts.
double T2prob(double dT2, int iA, int iN);

// (before - after) / reference; 0 when the reference is 0, -99 when any
// argument is missing.
double CalculateR2(double dRef, double dBefore, double dAfter);

// Hypergeometric probability of the table [[a, b], [c, d]] given its margins.
long double GetTableProbability(int a, int b, int c, int d);

// Binomial coefficient n over k, rounded to the nearest integer.
long double BinomialCoefficient(int n, int k);

// Fisher's exact test of independence. pTable holds nRows x nCols counts row
// after row. 2 x 2 tables are tested directly with the given sidedness; any
// other shape goes to the network algorithm (fexact.h), two-sided, with the
// chi-square shortcut when bHybrid is set and iWorkspace (in int units)
// bounding its memory. Throws NCError for tables the test cannot take.
double GetFisherExactProbability(int const* pTable, int nRows, int nCols, bool bHybrid, SidedNess eSidedness,
                                 int iWorkspace);

namespace detail
{
// ln Gamma(z) for z > 0 by the six-term Lanczos series.
double LnGamma(double z);
// ln k!
double LnFactorial(double k);
// Regularised incomplete beta I_x(a, b), 0 <= x <= 1.
double betai(double a, double b, double x);
} // namespace detail

} // namespace Sta
