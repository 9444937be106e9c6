/* Parameter vectors of a fitted model, variable by variable: X loadings p,
 * weights w and w*, Y weights c, the orthogonal vectors of OPLS-family
 * models (po, wo, co, qo, so), the Y loadings q, the joined X-and-Y vectors
 * (pc, w*c, pq, poso) and the regression coefficients.
 *
 * Common form: 9 for an invalid model handle, 17 for a model that is not
 * fitted, then each function's own model test (18 a model without Y; 21 not
 * an OPLS-family model; 33 and 34 no X-side or Y-side orthogonal
 * component), then the components: a list (null address, null handle or
 * empty vector: all of the kind; 43 none exists, 25 a 0, 26 out of range,
 * 15 a slot that holds no live integer vector) or one component (25, 26).
 * 8 for a null result address. A result table is a new KR_VectorData with
 * one result vector per component (or Y term, or round) and one item per
 * variable; it replaces a live table in the slot, and the slot keeps
 * what it held on failure. Row names carry "P" or "O" for the predictive
 * and orthogonal components of the OPLS models of releases before 12.
 * Reconstruct switches: 0 no, 1 yes, any other value the model's default;
 * on a model fitted on wavelet-compressed spectra, reconstruction gives the
 * vectors and their items over the spectral variables the compression
 * came from. */
#ifndef KALTRA_R_KRMODELPARAMETERS_H
#define KALTRA_R_KRMODELPARAMETERS_H

#include "KREnums.h"
#include "KRErrorCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Form of rotated coefficients: 1 centred, 2 centred and scaled, 3 MLR
 * form; any other value the coefficients of the raw variables. */
typedef enum KR_CoefficientsRotatedTypeEnum KR_ENUM_INT
{
    KR_CoefficientsRotated_Unscaled = 0,
    KR_CoefficientsRotated_Centered = 1,
    KR_CoefficientsRotated_CenteredScaled = 2,
    KR_CoefficientsRotated_MLR = 3
} KR_CoefficientsRotatedTypeEnum;

/* ---- X loadings --------------------------------------------------------------------------------
 * p ("M1.p[2]"), p(corr), and p followed by c (pc, 18 without Y; c rotated
 * for OPLS and O2PLS models) with its correlation form. */
KR_API KR_ErrorCode KR_GetP(KR_Model hModel, KR_IntVector* pComponents, KR_TriStateReconstructState eReconstruct,
                            KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetPCorrelation(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetPc(KR_Model hModel, KR_IntVector* pComponents, KR_TriStateReconstructState eReconstruct,
                             KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetPcCorr(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
/* Degrees of freedom of the jack-knife errors: rounds - 1, 0 without
 * cross-validation; written on success only. */
KR_API KR_ErrorCode KR_GetPcvSEDF(KR_Model hModel, int iComponent, float* pResult);

/* ---- regression coefficients (component rule: the last component of OPLS-family
 * models, 28 otherwise; 1..A for the others) ---------------------------------------------------
 * One result vector per selected Y term (1-based positions in the model's
 * Y terms; 8 outside them), items "$constant" then the X terms. The
 * constant of each form:
 * - KR_GetCoefficients (X and Y in the data's units, uncentred): the
 *   intercept, y = $constant + sum of b x;
 * - KR_GetCoefficientsCenterd (X centred, not scaled; Y in its units): the
 *   Y offset (the centre the workset takes off y), y = $constant + sum of
 *   b (x - its centre);
 * - KR_GetCoefficientsMLR (X terms as the workset's single-term scaling
 *   leaves them; Y in its units): the intercept of that regression;
 * - KR_GetCoefficientsCS (X and Y scaled and centred): the Y offset times
 *   the Y scaling weight, a row kept for the form's sake (the scaled model
 *   itself has no intercept: y scaled = sum of b x scaled). */
KR_API KR_ErrorCode KR_GetCoefficients(KR_Model hModel, int iComponent, KR_IntVector* pYTerms,
                                       KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetCoefficientsCenterd(KR_Model hModel, int iComponent, KR_IntVector* pYTerms,
                                              KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetCoefficientsMLR(KR_Model hModel, int iComponent, KR_IntVector* pYTerms,
                                          KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetCoefficientsCS(KR_Model hModel, int iComponent, KR_IntVector* pYTerms,
                                         KR_TriStateReconstructState eReconstruct,
                                         KR_TriStateResolveHierachicalState eResolve, KR_VectorData* pResult);
/* Half-widths t * jack-knife error of the CS coefficients at the model's
 * confidence level; code 1 without cross-validation; -99 where no t value
 * exists (fewer than two rounds) or the error is missing. */
KR_API KR_ErrorCode KR_GetCoefficientsCSCI(KR_Model hModel, int iComponent, KR_IntVector* pYTerms,
                                           KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetCoefficientsRotated(KR_Model hModel, int iComponent, KR_IntVector* pYTerms,
                                              KR_TriStateReconstructState eReconstruct,
                                              KR_CoefficientsRotatedTypeEnum eType, KR_VectorData* pResult);
/* CS coefficients of one Y term in every cross-validation round, and their
 * jack-knife standard error. The coefficients of round r after a components
 * are those of the matrices made of round r's rows of each component's
 * weights, loadings and Y weights (components 1..a): each component's
 * round was refitted on its own, on the full model's residuals without the
 * round's group (KRMModel.h), not as an a-component model of those rows. */
KR_API KR_ErrorCode KR_GetCoefficientsCScv(KR_Model hModel, int iComponent, int iYTerm,
                                           KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetCoefficientsCScvSE(KR_Model hModel, int iComponent, int iYTerm,
                                             KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetCoefficientsCScvSEDF(KR_Model hModel, int iComponent, float* pResult);

/* ---- Y weights (18 without Y) -------------------------------------------------------------------
 * c (rotated for OPLS and O2PLS models) and c(corr); co of the Y-side
 * orthogonal components (21, 34). */
KR_API KR_ErrorCode KR_GetC(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetCCorrelation(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetCcvStdDevDF(KR_Model hModel, int iComponent, float* pResult);
KR_API KR_ErrorCode KR_GetCo(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);

/* ---- orthogonal X loadings (21; 33 without X-side orthogonal components) --------------------------
 * po, po(corr); po followed by so, and its correlation form (43 without
 * X-side orthogonal components). */
KR_API KR_ErrorCode KR_GetPo(KR_Model hModel, KR_IntVector* pComponents, KR_TriStateReconstructState eReconstruct,
                             KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetPoCorrelation(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetPoSo(KR_Model hModel, KR_IntVector* pComponents, KR_TriStateReconstructState eReconstruct,
                               KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetPoSoCorr(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);

/* ---- joined X and Y loadings of OPLS-family models (21) -----------------------------------------
 * p then the rotated q of the predictive components; the correlation form
 * takes c(corr) as its Y part. */
KR_API KR_ErrorCode KR_GetPq(KR_Model hModel, KR_IntVector* pComponents, KR_TriStateReconstructState eReconstruct,
                             KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetPqCorr(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);

/* ---- Y loadings of OPLS-family models (21) --------------------------------------------------------
 * The rotated q, q(corr) (equal to c(corr)) and qo (34). */
KR_API KR_ErrorCode KR_GetQ(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetQCorrelation(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetQo(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);

/* ---- X weights (18) and the orthogonal weights wo (21, 33) --------------------------------------- */
KR_API KR_ErrorCode KR_GetW(KR_Model hModel, KR_IntVector* pComponents, KR_TriStateReconstructState eReconstruct,
                            KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetWcvSEDF(KR_Model hModel, int iComponent, float* pResult);
KR_API KR_ErrorCode KR_GetWo(KR_Model hModel, KR_IntVector* pComponents, KR_TriStateReconstructState eReconstruct,
                             KR_VectorData* pResult);

/* ---- W* weights (18): w*, and w* followed by c ----------------------------------------------------- */
KR_API KR_ErrorCode KR_GetWStar(KR_Model hModel, KR_IntVector* pComponents, KR_TriStateReconstructState eReconstruct,
                                KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetWStarC(KR_Model hModel, KR_IntVector* pComponents, KR_TriStateReconstructState eReconstruct,
                                 KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetWStarcvSEDF(KR_Model hModel, int iComponent, float* pResult);

/* ---- cross-validation rounds -----------------------------------------------------------------------
 * The vectors of one component from every cross-validation round ("M1.p[2]cv[3]"),
 * code 1 when the model keeps none; their jack-knife standard errors,
 * sqrt((n-1)/n sum (v - mean)^2) over the n rounds ("M1.p[2]cvSE"). The
 * component is checked against the model's components of its kind (po, wo:
 * X-side orthogonal, 21 and 33; co, qo: Y-side orthogonal, 21 and 34; q and
 * pq: 21). The joined forms put the Y part (c, rotated for OPLS and O2PLS
 * models, or q) after the X part. */
KR_API KR_ErrorCode KR_GetPcv(KR_Model hModel, int iComponent, KR_TriStateReconstructState eReconstruct,
                              KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetPcvSE(KR_Model hModel, int iComponent, KR_TriStateReconstructState eReconstruct,
                                KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetPccvSE(KR_Model hModel, int iComponent, KR_TriStateReconstructState eReconstruct,
                                 KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetPocv(KR_Model hModel, int iComponent, KR_TriStateReconstructState eReconstruct,
                               KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetPocvSE(KR_Model hModel, int iComponent, KR_TriStateReconstructState eReconstruct,
                                 KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetPqcvSE(KR_Model hModel, int iComponent, KR_TriStateReconstructState eReconstruct,
                                 KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetCcv(KR_Model hModel, int iComponent, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetCcvSE(KR_Model hModel, int iComponent, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetCocv(KR_Model hModel, int iComponent, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetCocvSE(KR_Model hModel, int iComponent, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetQcv(KR_Model hModel, int iComponent, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetQcvSE(KR_Model hModel, int iComponent, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetQocv(KR_Model hModel, int iComponent, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetQocvSE(KR_Model hModel, int iComponent, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetWcv(KR_Model hModel, int iComponent, KR_TriStateReconstructState eReconstruct,
                              KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetWcvSE(KR_Model hModel, int iComponent, KR_TriStateReconstructState eReconstruct,
                                KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetWocv(KR_Model hModel, int iComponent, KR_TriStateReconstructState eReconstruct,
                               KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetWocvSE(KR_Model hModel, int iComponent, KR_TriStateReconstructState eReconstruct,
                                 KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetWStarcv(KR_Model hModel, int iComponent, KR_TriStateReconstructState eReconstruct,
                                  KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetWStarcvSE(KR_Model hModel, int iComponent, KR_TriStateReconstructState eReconstruct,
                                    KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetWStarCcvSE(KR_Model hModel, int iComponent, KR_TriStateReconstructState eReconstruct,
                                     KR_VectorData* pResult);

/* ---- VIP (18) ------------------------------------------------------------------------------------
 * VIP over components 1..a ("M1.VIP[2]"); OPLS and O2PLS models have one
 * total VIP, for their last predictive component only (28 otherwise; no
 * list: that component), named "M3.VIP[1+1+1]" by the predictive, X-side and
 * Y-side orthogonal counts. VIPcv, VIPcvSE and VIPCI (t * VIPcvSE at the
 * model's confidence level; code 1 without cross-validation, -99 where no
 * t value exists). The predictive and orthogonal parts of OPLS and O2PLS
 * models (code 1 for other models). */
KR_API KR_ErrorCode KR_GetVIP(KR_Model hModel, KR_IntVector* pComponents, KR_TriStateReconstructState eReconstruct,
                              KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetVIPCI(KR_Model hModel, int iComponent, KR_TriStateReconstructState eReconstruct,
                                KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetVIPcv(KR_Model hModel, int iComponent, KR_TriStateReconstructState eReconstruct,
                                KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetVIPcvSE(KR_Model hModel, int iComponent, KR_TriStateReconstructState eReconstruct,
                                  KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetVIPPredictive(KR_Model hModel, KR_TriStateReconstructState eReconstruct,
                                        KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetVIPOrthogonal(KR_Model hModel, KR_TriStateReconstructState eReconstruct,
                                        KR_VectorData* pResult);

/* ---- lag profiles ----------------------------------------------------------------------------------
 * One result vector for the X term at 1-based position iXTerm (8 outside
 * the X terms), named after it ("M1.pLag[1](x1)"), with one item per lagged
 * version of its variable that the model holds ("Lag[0]", "Lag[1]" ...).
 * Components as the plain functions; the coefficient lags look up the Y
 * term (iYTerm, 8 outside the Y terms) before the X term. */
KR_API KR_ErrorCode KR_GetPLag(KR_Model hModel, int iComponent, int iXTerm, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetWLag(KR_Model hModel, int iComponent, int iXTerm, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetWStarLag(KR_Model hModel, int iComponent, int iXTerm, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetVIPLag(KR_Model hModel, int iComponent, int iXTerm, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetVIPPredictiveLag(KR_Model hModel, int iXTerm, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetVIPOrthogonalLag(KR_Model hModel, int iXTerm, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetCoefficientsCSLag(KR_Model hModel, int iComponent, int iXTerm, int iYTerm,
                                            KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetCoefficientsCScvSELag(KR_Model hModel, int iComponent, int iXTerm, int iYTerm,
                                                KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);

/* ---- preprocessing parameters ---------------------------------------------------------------------
 * The scaling weights and centring offsets of the X terms ("M1.Xws",
 * "M1.Xavg") and of the Y terms ("M1.Yws", "M1.Yavg"; 18 without Y), and
 * the Y-related profiles of OPLS-family models over the X terms, one per
 * selected Y term ("M1.YRelatedProfile(y1)"; 21, then 8 for a Y-term
 * index outside the Y terms). */
KR_API KR_ErrorCode KR_GetXWeights(KR_Model hModel, KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetXOffsets(KR_Model hModel, KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetYWeights(KR_Model hModel, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetYOffsets(KR_Model hModel, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetYRelatedProfile(KR_Model hModel, KR_IntVector* pYTerms, KR_VectorData* pResult);

#ifdef __cplusplus
}
#endif

#endif
