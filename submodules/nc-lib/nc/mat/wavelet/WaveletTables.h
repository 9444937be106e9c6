// Constant coefficient lists of the wavelet families (generated source).
#pragma once

namespace Wavelet::Tables
{
struct OrthoList
{
    const double* mpTaps;
    int miLength;
};
struct BiorList
{
    const double* mpD;
    const double* mpR;
    int miLength;
};
// Lists of orthogonal family 0..3 and biorthogonal family 4..9, by order.
const OrthoList* OrthoLists(int iFamily);
const BiorList* BiorLists(int iFamily);
} // namespace Wavelet::Tables
