/*
 * Splits one signal's wavelet coefficients into bands and rebuilds a table row from each band.
 * GetWaveletStructure first refuses unusable arguments, then creates the filter pair, and sends
 * each band, padded with zeros to the full coefficient count, through the inverse transform. The
 * selected levels are walked from 1 upwards, and the border left by one is the upper end of the
 * next one's details, so their order matters. Two static helpers make default labels.
 */
#include "nc/results/ProjectDataWavelet.h"

#include <cmath>
#include <string>

#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>

#include "nc/mat/wavelet/WaveletTransform.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/ProjectData.h"
#include "nc/results/RowIDs.h"
#include "nc/spectral/WaveletOptions.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"

using NCMissing::kMis;

std::unique_ptr<ProjectData>
ProjectDataWavelet::GetWaveletStructure(const NCDataVector<float>* pCoefficients, const WaveletOptions* pOptions,
                                        const bool* pSelected, const NCDataVector<float>* pLevelShares,
                                        const ColumnIDs* pColumns, long double dIntercept, long double dSlope) const
{
    if (!pCoefficients || !pOptions || !pSelected || !pLevelShares || !pColumns)
        throw NCError(ExceptionMessage("The wavelet structure needs coefficients, options, a level selection, "
                                       "level shares and columns."));
    const NCDataVector<float>& coefficients = *pCoefficients;
    const WaveletOptions& options = *pOptions;
    const NCDataVector<float>& levelShares = *pLevelShares;
    const ColumnIDs& columns = *pColumns;
    const int levels = levelShares.Size();
    const int N = columns.Size();
    const int C = coefficients.Size();
    // The inverse transform needs a power of two of coefficients, or exactly
    // one per column, and at least one per column; anything else would give
    // rows of missing values under their names.
    const bool bPowerOfTwo = C > 0 && (C & (C - 1)) == 0;
    // C = 8 with N = 6 passes and so does C = 6 with N = 6; C = 6 with N = 5 and C = 4 with N = 6
    // are refused.
    if ((!bPowerOfTwo && C != N) || C < N)
        throw NCError(ExceptionMessage("The wavelet coefficients cannot rebuild a signal of the column count."));
    int chosen = 0;
    for (int L = 1; L <= levels; ++L)
        chosen += pSelected[L] ? 1 : 0;
    NCDataMatrix<float> values(2 * (1 + chosen), N, kMis);
    std::vector<std::string> names(static_cast<size_t>(2 * (1 + chosen)));

    Wavelet::WaveletFilters pair =
        Wavelet::GetReconstructionFilter(options.GetWaveletFunction(), options.GetWaveletOrder());
    // The pair is freed on every way out, the index check of a level past
    // the columns included.
    struct FreePair
    {
        Wavelet::WaveletFilters& rPair;
        ~FreePair() { rPair.CleanUp(); }
    } freePair{pair};
    // Tested once the guard exists, so an incomplete pair is cleaned up as well.
    if (!pair.IsComplete())
        throw NCError(ExceptionMessage("The wavelet options name no wavelet."));
    const double a = static_cast<double>(dIntercept), b = static_cast<double>(dSlope);
    NCDataVector<float> rebuilt(N);
    // The calls share the buffer rebuilt, so each result goes into the table before the next call.
    // When the transform returns null, the row keeps kMis.
    auto setRow = [&](int r, const NCDataVector<float>& v, const std::string& name) {
        NCDataVector<float>* pOut = Wavelet::BackwardTransform(&v, pair, Wavelet::DetrendNone, N, a, b, &rebuilt);
        if (pOut)
            values.SetRow(r, *pOut);
        names[static_cast<size_t>(r - 1)] = name;
    };
    setRow(1, coefficients, "A0");
    for (int L = 1; L <= levels; ++L)
        values(2, L, levelShares[L] * 100.0f);
    names[1] = "SS (%)";

    NCDataVector<float> work(C, 0.0f);
    // One past the last coefficient not yet given to a detail row.
    int U = C + 1;
    int r = 2;
    for (int L = 1; L <= levels; ++L) {
        if (!pSelected[L])
            continue;
        // C / 2^L; a level whose 2^L exceeds C (and any int) gives 0.
        const double k = std::ldexp(1.0, L);
        // With C = 8 the border i is 5, 3 and 2 for levels 1, 2 and 3: the details take
        // coefficients 5..8, 3..4 and 2, the approximations 1..4, 1..2 and 1. Level 4 gives i = 1,
        // which leaves its approximation without coefficients.
        int i = k > static_cast<double>(C) ? 0 : C / static_cast<int>(k);
        if (i % 2 == 0 || i == 1)
            ++i;
        work = NCDataVector<float>(C, 0.0f);
        for (int k = i; k < U && k <= C; ++k)
            work(k, coefficients[k]);
        setRow(r + 2, work, 'D' + std::to_string(L));
        work = NCDataVector<float>(C, 0.0f);
        for (int k = 1; k < i && k <= C; ++k)
            work(k, coefficients[k]);
        setRow(r + 1, work, 'A' + std::to_string(L));
        // A skipped level does not move U: with C = 8 and level 2 alone selected, its details run
        // over 3..8.
        U = i;
        r += 2;
    }
    const RowIDs rows(NCStringVector(names), mrProject, nullptr, nullptr, nullptr);
    return std::make_unique<ProjectData>(rows, columns, values);
}

NCStringVector ProjectDataWavelet::CreateWSStrings(int n)
{
    std::vector<std::string> out;
    // The number is written as a stream writes it, in the global locale
    // like the block positions below.
    for (int i = 1; i <= n; ++i)
        out.push_back((boost::format("WC_%1%") % i).str());
    return NCStringVector(out);
}

NCStringVector ProjectDataWavelet::CreateNumStrings(int n, int w)
{
    std::vector<std::string> out;
    // Width 5 gives 3, 8, 13; width 4 gives 2, 6, 10.
    for (int i = 1; i <= n; ++i)
        out.push_back(boost::lexical_cast<std::string>((w - w / 2) + (i - 1) * w));
    return NCStringVector(out);
}
