// Results of a model fitted on wavelet-compressed spectra mapped back to the
// spectral variables: vectors (loadings and weights divided by the pipe's
// term weights first, plain vectors as they are, VIP recomputed from the
// rebuilt weights) and the variables that label them. The compressed
// variables stand as one block in every list; the block is replaced by the
// inverse transform of its values (zeros for coefficients the lists lack).
//
// Static, stateless; every returned object is new and owned by the caller.
// Errors: lengths that disagree, a missing model or weights are caller
// errors (NCInternalError). When the filter cannot invert its compression,
// or no compressed variable is listed, the input comes back as it is.
#pragma once

#include <memory>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/IntegralVector.h"
#include "nc/workset/WSSpec.h"

class ColumnTerms;
class ModelBase;
class NCStringVector;
class NCVariables;
class PSPipe;
class SpectralModel;
class WCSModel;

class WaveletReconstructor
{
public:
    enum RecVecType : int
    {
        eWeighted = 0,
        ePlain = 1,
        eVIP = 2
    };

    WaveletReconstructor() = delete;

    // False (the user told once) when a term built on compressed variables
    // is not a single plain variable of the X block; false without a word
    // when the compression cannot be inverted.
    static bool IsReconstructableModel(const WCSModel& wcs, const WorksetSpec* pSpec);

    // Null for a kind outside 0..2.
    static NCDataVector<float>* ReconstructVector(const WCSModel& wcs, RecVecType eKind,
                                                  const NCDataVector<float>* pValues, const NCUIntVector* pIDs,
                                                  std::shared_ptr<const ModelBase> pModel,
                                                  const NCDataVector<float>* pWeights);
    static NCDataVector<float>* ReconstructVector(const WCSModel& wcs, RecVecType eKind,
                                                  const NCDataVector<float>* pValues, const ColumnTerms* pXTerms,
                                                  std::shared_ptr<const ModelBase> pModel,
                                                  std::shared_ptr<const PSPipe> pPipe, const ColumnTerms* pYTerms);
    // VIP over the rebuilt variables from the weights W (one row per
    // component, columns as pIDs) and SSY(0..A) (A + 1 values).
    static NCDataVector<float>* ReconstructVIP(const WCSModel& wcs, const NCDataMatrix<float>& W,
                                               const NCDataVector<float>& ssy, const NCUIntVector* pIDs,
                                               const NCDataVector<float>* pWeights);

    // Every vector of M (its rows, or its columns with bByColumns; the first
    // one set aside and put back unchanged with bKeepFirst) through the
    // wavelet filters in order. After a filter the terms are those it
    // rebuilt (named as the column labels name them: the filter's kept
    // copies of its variables where it has them) and the vector is plain,
    // so a later filter sees labels of the vector's new length. A filter
    // without a wavelet part is passed over.
    static NCDataMatrix<float> ReconstructMatrix(const NCDataMatrix<float>& M, RecVecType eKind, bool bByColumns,
                                                 bool bKeepFirst,
                                                 const std::vector<std::shared_ptr<const SpectralModel>>& filters,
                                                 const ColumnTerms* pXTerms, std::shared_ptr<const ModelBase> pModel,
                                                 std::shared_ptr<const PSPipe> pPipe);

    static NCUIntVector* ReconstructVariableNames(const WCSModel& wcs, const NCUIntVector* pIDs, bool bUnique);
    static ColumnTerms* ReconstructVariableNames(const WCSModel& wcs, const ColumnTerms* pXTerms,
                                                 const ColumnTerms* pYTerms, bool bUnique);
    static NCStringVector* ReconstructVariableNames(const WCSModel& wcs, const NCVariables* pVariables,
                                                    const NCUIntVector* pIDs, int iAlias, const NCStringVector* pNames);
};
