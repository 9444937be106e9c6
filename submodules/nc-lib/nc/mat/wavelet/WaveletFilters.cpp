/*
 * Builds wavelet filter pairs from constant tap lists and translates families and orders to and
 * from their names. Both numbers are checked before a table is read, so a bad one gives null, 0 or
 * an incomplete pair. Orthogonal families derive all four filters from a single list, biorthogonal
 * ones from a D and an R list. Filters are new vectors on each call, while names point to
 * constants that must not be freed.
 */
#include "nc/mat/wavelet/WaveletFilters.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "nc/mat/wavelet/WaveletTables.h"

namespace Wavelet
{
namespace
{
const char* const kFamilyNames[] = {"Beylkin",       "Coiflet",       "Daubechies",    "Symmlet",
                                    "Biorthogonal1", "Biorthogonal2", "Biorthogonal3", "Biorthogonal4",
                                    "Biorthogonal5", "Biorthogonal6"};
const char* const kBeylkinOrders[] = {"N/A"};
const char* const kCoifletOrders[] = {"2", "3", "4", "5"};
const char* const kDaubechiesOrders[] = {"4", "6", "8", "10", "12", "20", "50"};
const char* const kSymmletOrders[] = {"4", "6", "8", "10"};
const char* const kBior1Orders[] = {"1", "3", "5"};
const char* const kBior2Orders[] = {"2", "4", "6", "8"};
const char* const kBior3Orders[] = {"1", "3", "5", "7", "9"};
const char* const kBior4Orders[] = {"4"};
const char* const kBior5Orders[] = {"5"};
const char* const kBior6Orders[] = {"8"};
// Rows follow the enum values, and kNumOrders must match each row's length because ValidOrder
// bounds the lookups with it. A name is not the order number: Daubechies order 5 is "12".
const char* const* const kOrderNames[] = {kBeylkinOrders, kCoifletOrders, kDaubechiesOrders, kSymmletOrders,
                                          kBior1Orders,   kBior2Orders,   kBior3Orders,      kBior4Orders,
                                          kBior5Orders,   kBior6Orders};
const int kNumOrders[] = {1, 4, 7, 4, 3, 4, 5, 1, 1, 1};

bool ValidFamily(int eFamily)
{
    return eFamily >= 0 && eFamily <= 9;
}
bool ValidOrder(int eFamily, int iOrder)
{
    return ValidFamily(eFamily) && iOrder >= 1 && iOrder <= kNumOrders[eFamily];
}

NCDataVector<float>* ToVector(const double* pValues, int iLength, double dScale)
{
    auto* pOut = new NCDataVector<float>(iLength);
    for (int k = 1; k <= iLength; ++k)
        (*pOut)(k, static_cast<float>(pValues[k - 1] * dScale));
    return pOut;
}

// Coefficient k (1-based) of a list of length L, optionally reversed, times
// dScale and a sign: +1 everywhere, or alternating from iFirstSign at k = 1.
NCDataVector<float>* Signed(const double* pValues, int iLength, bool bReverse, double dScale, int iFirstSign)
{
    auto* pOut = new NCDataVector<float>(iLength);
    for (int k = 1; k <= iLength; ++k) {
        const double v = bReverse ? pValues[iLength - k] : pValues[k - 1];
        // The sign follows the output position, not the tap's place in the list: taps a, b, c, d
        // reversed with iFirstSign -1 give -d, c, -b, a.
        const int iSign = iFirstSign == 0 ? 1 : ((k % 2 == 1) ? iFirstSign : -iFirstSign);
        (*pOut)(k, static_cast<float>(iSign * v * dScale));
    }
    return pOut;
}

double Sum(const double* pValues, int iLength)
{
    double s = 0.0;
    for (int k = 0; k < iLength; ++k)
        s += pValues[k];
    return s;
}

// Unit-length copy of an orthogonal list in double precision.
std::vector<double> UnitOrtho(int eFamily, int iOrder)
{
    // Nothing is checked here: callers must have passed ValidOrder, as iOrder - 1 indexes the
    // lists directly.
    const Tables::OrthoList& rList = Tables::OrthoLists(eFamily)[iOrder - 1];
    double ss = 0.0;
    for (int k = 0; k < rList.miLength; ++k)
        ss += rList.mpTaps[k] * rList.mpTaps[k];
    const double dScale = 1.0 / std::sqrt(ss);
    std::vector<double> h(static_cast<size_t>(rList.miLength));
    for (int k = 0; k < rList.miLength; ++k)
        h[static_cast<size_t>(k)] = rList.mpTaps[k] * dScale;
    return h;
}

WaveletFilters MakePair(bool bDecomposition, int eFamily, int iOrder)
{
    WaveletFilters pair;
    if (!ValidOrder(eFamily, iOrder))
        return pair;
    if (eFamily <= Symmlet) {
        const std::vector<double> h = UnitOrtho(eFamily, iOrder);
        const int L = static_cast<int>(h.size());
        if (bDecomposition) {
            // The analysis step runs its taps backwards over the samples, so the reversed list
            // lines h up with them in order. For h = a, b, c, d the decomposition pair is d, c, b,
            // a and a, -b, c, -d; the reconstruction pair is a, b, c, d and -d, c, -b, a, each the
            // mirror image of its counterpart.
            pair.mpLowPass = Signed(h.data(), L, true, 1.0, 0);
            pair.mpHighPass = Signed(h.data(), L, false, 1.0, 1);
        } else {
            pair.mpLowPass = Signed(h.data(), L, false, 1.0, 0);
            pair.mpHighPass = Signed(h.data(), L, true, 1.0, -1);
        }
        return pair;
    }
    const Tables::BiorList& rList = Tables::BiorLists(eFamily)[iOrder - 1];
    const int L = rList.miLength;
    // Scales each low-pass to a sum of sqrt(2): a list that sums to 1 is multiplied by about
    // 1.414. Each list keeps its own factor when it serves as a high-pass.
    const double tD = std::sqrt(2.0) / Sum(rList.mpD, L);
    const double tR = std::sqrt(2.0) / Sum(rList.mpR, L);
    if (bDecomposition) {
        pair.mpLowPass = Signed(rList.mpD, L, true, tD, 0);
        // The lists cross over: each high-pass comes from the list behind the other direction's
        // low-pass, with signs starting opposite to the orthogonal case. Changing one sign or
        // reversal alone breaks reconstruction.
        pair.mpHighPass = Signed(rList.mpR, L, false, tR, -1);
    } else {
        pair.mpLowPass = Signed(rList.mpR, L, false, tR, 0);
        pair.mpHighPass = Signed(rList.mpD, L, true, tD, 1);
    }
    return pair;
}
} // namespace

void WaveletFilters::CleanUp()
{
    delete mpHighPass;
    delete mpLowPass;
    // Nulling makes a repeat call on this copy harmless. Other copies still hold the freed
    // addresses and must not be used afterwards.
    mpHighPass = nullptr;
    mpLowPass = nullptr;
}

const char* WaveletFunctionStr(int eFamily)
{
    return ValidFamily(eFamily) ? kFamilyNames[eFamily] : nullptr;
}

WaveletFunctionType WaveletFunction(const char* pName, WaveletFunctionType eFallback)
{
    if (!pName)
        return eFallback;
    for (int f = 0; f <= 9; ++f) {
        if (std::strcmp(pName, kFamilyNames[f]) == 0)
            return static_cast<WaveletFunctionType>(f);
    }
    return eFallback;
}

int GetNumFunctionOrder(int eFamily)
{
    return ValidFamily(eFamily) ? kNumOrders[eFamily] : 0;
}

const char* GetFunctionOrderName(int eFamily, int iOrder)
{
    return ValidOrder(eFamily, iOrder) ? kOrderNames[eFamily][iOrder - 1] : nullptr;
}

int GetFunctionOrderIndex(int eFamily, const char* pName)
{
    if (!ValidFamily(eFamily) || !pName)
        return 0;
    for (int o = 1; o <= kNumOrders[eFamily]; ++o) {
        if (std::strcmp(pName, kOrderNames[eFamily][o - 1]) == 0)
            return o;
    }
    // 0 is no valid order, so a failed lookup passed on to the filter functions is refused by
    // ValidOrder.
    return 0;
}

NCDataVector<float>* GetWaveletFunction(int eFamily, int iOrder)
{
    if (!ValidOrder(eFamily, iOrder) || eFamily > Symmlet)
        return nullptr;
    const std::vector<double> h = UnitOrtho(eFamily, iOrder);
    return ToVector(h.data(), static_cast<int>(h.size()), 1.0);
}

NCDataVector<float>* GetWaveletFunctionD(int eFamily, int iOrder)
{
    if (!ValidOrder(eFamily, iOrder) || eFamily < Biorthogonal1)
        return nullptr;
    const Tables::BiorList& rList = Tables::BiorLists(eFamily)[iOrder - 1];
    // Returned as stored, unlike the filter pairs, which multiply the same taps by tD or tR.
    return ToVector(rList.mpD, rList.miLength, 1.0);
}

NCDataVector<float>* GetWaveletFunctionR(int eFamily, int iOrder)
{
    if (!ValidOrder(eFamily, iOrder) || eFamily < Biorthogonal1)
        return nullptr;
    const Tables::BiorList& rList = Tables::BiorLists(eFamily)[iOrder - 1];
    return ToVector(rList.mpR, rList.miLength, 1.0);
}

WaveletFilters GetDecompositionFilter(int eFamily, int iOrder)
{
    return MakePair(true, eFamily, iOrder);
}

// Undoes a decomposition only when family and order are the same as there.
WaveletFilters GetReconstructionFilter(int eFamily, int iOrder)
{
    return MakePair(false, eFamily, iOrder);
}
} // namespace Wavelet
