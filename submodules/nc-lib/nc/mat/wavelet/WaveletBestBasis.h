// Wavelet packets: the entropy tree of a full packet decomposition, the
// cheapest (best) basis chosen bottom-up, and the forward and inverse
// transforms in a given basis. Nodes are numbered in heap order (root 1);
// a basis holds one flag per node of levels 1..J (true: split). Every
// function pads to a power of two first. Refused input gives null.
#pragma once

#include "nc/mat/BoolVector.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/wavelet/WaveletFilters.h"

namespace Wavelet
{
// 2^(iLevel-1) + iPosition - 1.
int Node(int iLevel, int iPosition);
// Sum of -p ln p, p = (v / dNorm)^2, over iLength positions from iStart.
double CalcEntropy(const NCDataVector<float>& rVector, int iStart, int iLength, double dNorm);
// Costs of every node of the full packet tree of a padded signal (2N - 1).
NCDataVector<float>* MakeEntropyTree(const NCDataVector<float>& rPadded, WaveletFilters pair);
// Fills the flags (true where the children are cheaper) and overwrites the
// tree with the best costs.
void GetBestBasisTree(NCDataVector<float>& rTree, BoolVector& rBasis);
// The best basis of a signal (interpolated, detrended, padded); pBasis is
// filled when given (it must have N - 1 flags), else a new one is made.
BoolVector* FindBestBasis(const NCDataVector<float>* pSignal, const WaveletFilters& rPair, int eMode,
                          BoolVector* pBasis);
// As FindBestBasis for row iRow of the matrix; row 0 is the mean observation.
BoolVector* FindBestBasisObswise(const NCDataMatrix<float>* pMatrix, int iRow, WaveletFilters pair, int eMode,
                                 BoolVector* pBasis);

void SubForwardTransFormBestBasis(NCDataVector<float>& rWork, NCDataVector<float>& rResult, const BoolVector& rBasis,
                                  const WaveletFilters& rPair, int iLevel, int iPosition, bool bOrdered);
void SubBackwardTransFormBestBasis(NCDataVector<float>& rWork, NCDataVector<float>& rResult, const BoolVector& rBasis,
                                   const WaveletFilters& rPair, int iLevel, int iPosition, bool bOrdered);

NCDataVector<float>* ForwardTransformBestBasis(const NCDataVector<float>* pSignal, const BoolVector* pBasis,
                                               WaveletFilters pair, int eMode, long double& rIntercept,
                                               long double& rSlope, NCDataVector<float>* pOutput);
NCDataVector<float>* BackwardTransformBestBasis(const NCDataVector<float>* pCoefficients, const BoolVector* pBasis,
                                                WaveletFilters pair, int eMode, int iOrigLength, double dIntercept,
                                                double dSlope, NCDataVector<float>* pOutput);
NCDataMatrix<float>* ForwardTransformBestBasisObswise(const NCDataMatrix<float>* pMatrix, const BoolVector* pBasis,
                                                      WaveletFilters pair, int eMode,
                                                      NCDataVector<float>*& rpIntercepts,
                                                      NCDataVector<float>*& rpSlopes, NCDataMatrix<float>* pOutput);
NCDataMatrix<float>* ForwardTransformBestBasisVarwise(const NCDataMatrix<float>* pMatrix, const BoolVector* pBasis,
                                                      WaveletFilters pair, int eMode,
                                                      NCDataVector<float>*& rpIntercepts,
                                                      NCDataVector<float>*& rpSlopes, NCDataMatrix<float>* pOutput);
} // namespace Wavelet
