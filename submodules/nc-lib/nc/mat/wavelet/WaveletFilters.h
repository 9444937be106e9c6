// Wavelet families and their orders, and the decomposition and
// reconstruction filter pairs built from the constant coefficient lists.
// Pure computation on constant tables: callable from any thread.
#pragma once

#include "nc/mat/DataVector.h"

namespace Wavelet
{
// A fixed underlying type: a stored value outside the families is read as it
// is and refused by the checks, not undefined.
enum WaveletFunctionType : int
{
    Beylkin = 0,
    Coiflet = 1,
    Daubechies = 2,
    Symmlet = 3,
    Biorthogonal1 = 4,
    Biorthogonal2 = 5,
    Biorthogonal3 = 6,
    Biorthogonal4 = 7,
    Biorthogonal5 = 8,
    Biorthogonal6 = 9
};

// A high-pass and a low-pass filter. Copies share the vectors; the
// destructor frees nothing: whoever obtained the pair calls CleanUp on
// exactly one copy. Complete when both are set.
struct WaveletFilters
{
    NCDataVector<float>* mpHighPass = nullptr;
    NCDataVector<float>* mpLowPass = nullptr;

    WaveletFilters() = default;
    WaveletFilters(const WaveletFilters&) = default;
    WaveletFilters& operator=(const WaveletFilters&) = default;
    ~WaveletFilters() = default;
    bool IsComplete() const { return mpHighPass && mpLowPass; }
    void CleanUp();
};

// Family name for 0..9, else null.
const char* WaveletFunctionStr(int eFamily);
// The family named exactly pName, else eFallback.
WaveletFunctionType WaveletFunction(const char* pName, WaveletFunctionType eFallback);
// Number of orders of the family, 0 for an unknown family.
int GetNumFunctionOrder(int eFamily);
// Name of a 1-based order, null when family or order is unknown.
const char* GetFunctionOrderName(int eFamily, int iOrder);
// 1-based number of the order named exactly pName, 0 when none.
int GetFunctionOrderIndex(int eFamily, const char* pName);
// Orthogonal families (0..3): the scaling filter at unit length; caller owns.
NCDataVector<float>* GetWaveletFunction(int eFamily, int iOrder);
// Biorthogonal families (4..9): the stored decomposition / reconstruction
// scaling lists (sum 1); caller owns.
NCDataVector<float>* GetWaveletFunctionD(int eFamily, int iOrder);
NCDataVector<float>* GetWaveletFunctionR(int eFamily, int iOrder);
// Filter pairs; incomplete (both null) for an unknown family or order.
WaveletFilters GetDecompositionFilter(int eFamily, int iOrder);
WaveletFilters GetReconstructionFilter(int eFamily, int iOrder);
} // namespace Wavelet
