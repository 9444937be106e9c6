// Contributions at points of aligned batch trajectories through the C
// interface: of a batch evolution model (points on its batches) and of a
// batch prediction (points on the prediction's own batch, the reference
// optionally the model's average batch). Each Group function checks its
// slot and exchange vectors and calls its service (KRContributionServices:
// the handle, the fit, the weight, the component, the points and one
// contribution table); each plain function wraps its scalars into one-value
// vectors and returns its Group twin's code.
#include <memory>
#include <string>
#include <vector>

#include "KRContributions.h"
#include "handles/InternalHelpFunctions.h"
#include "handles/KRContributionRequests.h"
#include "handles/KRContributionServices.h"
#include "handles/KRConversions.h"
#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"

namespace
{
// The exchange vectors of one point of a plain function: its maturity, its
// batch index (or phase iteration) and, when given, its phase-iteration
// name.
struct OnePoint
{
    // Each exchange vector is created with one element, which the body then fills. The handles are
    // made from the addresses of this object's own members, so a OnePoint must stay where it was
    // built: a moved object would carry handles that still refer to the old one. That is why the
    // callers build it with make_unique and pass it around by pointer.
    OnePoint(float fMaturity, int iIndex, const char* szName) : maturity(1), index(1)
    {
        // Element 0 is the single slot that maturity(1) provided. A maturity of 2.5 with index 3
        // gives the vectors {2.5} and {3}, the same shape a Group caller would hand in for one
        // point.
        maturity.mValues[0] = fMaturity;
        index.mValues[0] = iIndex;
        // Constructing a std::string from a null pointer is undefined, so the null test has to
        // come first. Null alone counts as "no name"; a non-null string of zero length still
        // produces a vector with one entry.
        if (szName)
            pName = std::make_unique<KRStringVector>(std::vector<std::string>{szName});
        // Handles are taken after the vectors exist and refer to them rather than own them, so
        // nothing here has to be released separately.
        hMaturity = ToOpaque<KR_FloatVector>(&maturity);
        hIndex = ToOpaque<KR_IntVector>(&index);
        // Without a name hName keeps its null initial value, and Name() then withholds even the
        // address of that handle.
        if (pName)
            hName = ToOpaque<KR_StringVector>(pName.get());
    }

    // Returns the address of the handle, which is the form the Group functions take, or a null
    // pointer when no name was given. The test is on pName, not on hName, so an absent name
    // reaches the Group function as a missing argument instead of as a pointer to an empty handle.
    // The address is valid as long as this object lives.
    KR_StringVector* Name() { return pName ? &hName : nullptr; }

    // The vectors are held by value, so their lifetime is that of the point. Any handle made from
    // them must not be used after the point is destroyed.
    KRFloatVector maturity;
    KRIntVector index;
    // Held through a pointer because the name is optional: an empty pointer records that none was
    // given. It owns the vector that hName refers to.
    std::unique_ptr<KRStringVector> pName;
    // The handles are stored as members because the Group functions take pointers to handles; a
    // temporary returned by ToOpaque would have no address to pass.
    KR_FloatVector hMaturity = nullptr;
    KR_IntVector hIndex = nullptr;
    KR_StringVector hName = nullptr;
};

// Builds the points of a plain function in its own frame (a failure there
// is reported under szName) and returns the Group twin's code, called
// outside that frame so that its code and last error reach the caller.
template <class Make, class Group>
KR_ErrorCode CallWithPoints(const char* szName, Make&& make, Group&& group)
{
    // The points are owned here, in the scope that surrounds both steps, so they outlive the frame
    // that fills them and stay alive until the Group call has returned. Elements are pointers so
    // that growth of the vector moves the pointers and leaves each OnePoint, and thus the
    // addresses inside its handles, untouched.
    std::vector<std::unique_ptr<OnePoint>> points;
    // Building a point allocates memory and can throw, so it runs inside a frame. The lambda
    // yields no value of its own; the outcome is the code that the frame returns.
    const KR_ErrorCode eMade = KRFrame::Call(szName, [&] { make(points); });
    // Stopping here also protects the group step, which indexes points[0], and for two-point
    // functions points[1], without checking the size.
    if (eMade != KR_OK)
        return eMade;
    // No frame surrounds this call, so an exception thrown by the group lambda itself would leave
    // through an extern "C" function. Keep those lambdas to picking the points and making the
    // Group call; work that may throw belongs in the make step.
    return group(points);
}
} // namespace

// ---- batch evolution models ----------------------------------------------------------------------

extern "C" KR_ErrorCode
KR_GetAlignedContributionsDModXGroup(KR_Model hModel, KR_FloatVector* pMaturity, KR_IntVector* pBatchIndex,
                                     KR_StringVector* pPhaseIterationNames, KR_WeightTypeEnum eWeightType,
                                     int iComponent, KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    // The lambda captures by reference, which suits a body that runs before this function returns.
    // It returns nothing, so the code given to the caller comes from the frame.
    return KRFrame::Call(KR_FN(KR_GetAlignedContributionsDModXGroup), [&] {
        // The result slot is checked ahead of the service call, so an unusable slot is refused
        // with KR_E_INVALID_PARAMETER before any work on the model starts.
        KRFrame::RequireSlot(pResult, KR_E_INVALID_PARAMETER, "pResult");
        // The three pointers travel as one braced group in the order maturity, batch index, name.
        // The names pointer may be null: the plain twin passes null when its caller gave no name.
        KRContributionServices::AlignedDModX(hModel, {pMaturity, pBatchIndex, pPhaseIterationNames}, eWeightType,
                                             iComponent, eReconstruct, pResult);
    });
}

extern "C" KR_ErrorCode KR_GetAlignedContributionsDModX(KR_Model hModel, float fMaturity, int iBatchIndex,
                                                        const char* szPhaseIterationName, KR_WeightTypeEnum eWeightType,
                                                        int iComponent, KR_TriStateReconstructState eReconstruct,
                                                        KR_VectorData* pResult)
{
    // The two lambdas run one after the other inside CallWithPoints, so capturing this function's
    // parameters by reference is enough. The first uses the point's scalars, the second the
    // remaining arguments.
    return CallWithPoints(
        KR_FN(KR_GetAlignedContributionsDModX),
        [&](auto& points) {
            // For example, maturity 2.5, batch index 3 and a null name become {2.5}, {3} and a
            // null names pointer.
            points.push_back(std::make_unique<OnePoint>(fMaturity, iBatchIndex, szPhaseIterationName));
        },
        [&](auto& points) {
            OnePoint& p = *points[0];
            // The model handle, component and result slot are forwarded unchecked; the Group
            // function checks the slot, and does so in its own frame under its own name.
            return KR_GetAlignedContributionsDModXGroup(hModel, &p.hMaturity, &p.hIndex, p.Name(), eWeightType,
                                                        iComponent, eReconstruct, pResult);
        });
}

extern "C" KR_ErrorCode KR_GetAlignedContributionsDModYGroup(KR_Model hModel, KR_FloatVector* pMaturity,
                                                             KR_IntVector* pBatchIndex,
                                                             KR_StringVector* pPhaseIterationNames,
                                                             KR_WeightTypeEnum eWeightType, int iComponent,
                                                             KR_VectorData* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetAlignedContributionsDModYGroup), [&] {
        KRFrame::RequireSlot(pResult, KR_E_INVALID_PARAMETER, "pResult");
        // Unlike the DModX service, this one takes no reconstruct state, so neither this function
        // nor its plain twin has a parameter for it.
        KRContributionServices::AlignedDModY(hModel, {pMaturity, pBatchIndex, pPhaseIterationNames}, eWeightType,
                                             iComponent, pResult);
    });
}

extern "C" KR_ErrorCode KR_GetAlignedContributionsDModY(KR_Model hModel, float fMaturity, int iBatchIndex,
                                                        const char* szPhaseIterationName, KR_WeightTypeEnum eWeightType,
                                                        int iComponent, KR_VectorData* pResult)
{
    // A failure while the point is built is reported under this function's name; one from the
    // calculation is reported under the Group function's name.
    return CallWithPoints(
        KR_FN(KR_GetAlignedContributionsDModY),
        [&](auto& points) {
            points.push_back(std::make_unique<OnePoint>(fMaturity, iBatchIndex, szPhaseIterationName));
        },
        [&](auto& points) {
            OnePoint& p = *points[0];
            // The addresses passed here lie inside the point, which CallWithPoints keeps alive for
            // the whole call.
            return KR_GetAlignedContributionsDModYGroup(hModel, &p.hMaturity, &p.hIndex, p.Name(), eWeightType,
                                                        iComponent, pResult);
        });
}

extern "C" KR_ErrorCode KR_GetAlignedContributionsScoreSingleWeightGroup(
    KR_Model hModel, KR_FloatVector* pMaturity1, KR_IntVector* pBatchIndex1, KR_StringVector* pPhaseIterationNames1,
    KR_FloatVector* pMaturity2, KR_IntVector* pBatchIndex2, KR_StringVector* pPhaseIterationNames2,
    KR_WeightTypeEnum eWeightType, int iComponent, KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetAlignedContributionsScoreSingleWeightGroup), [&] {
        KRFrame::RequireSlot(pResult, KR_E_INVALID_PARAMETER, "pResult");
        // The first braced group holds the "1" arguments and the second the "2" arguments. Both
        // have the same types, so swapping them would compile and silently exchange the two sides.
        // The false before pResult is what separates this call from the combined variant, which
        // passes true to the same service.
        KRContributionServices::AlignedScoresSingleWeight(hModel, {pMaturity1, pBatchIndex1, pPhaseIterationNames1},
                                                          {pMaturity2, pBatchIndex2, pPhaseIterationNames2},
                                                          eWeightType, iComponent, eReconstruct, false, pResult);
    });
}

extern "C" KR_ErrorCode KR_GetAlignedContributionsScoreSingleWeight(KR_Model hModel, float fMaturity1, int iBatchIndex1,
                                                                    const char* szPhaseIterationName1, float fMaturity2,
                                                                    int iBatchIndex2, const char* szPhaseIterationName2,
                                                                    KR_WeightTypeEnum eWeightType, int iComponent,
                                                                    KR_TriStateReconstructState eReconstruct,
                                                                    KR_VectorData* pResult)
{
    return CallWithPoints(
        KR_FN(KR_GetAlignedContributionsScoreSingleWeight),
        [&](auto& points) {
            // The push order fixes the roles: element 0 is the first point and element 1 the
            // second, and the group step relies on that.
            points.push_back(std::make_unique<OnePoint>(fMaturity1, iBatchIndex1, szPhaseIterationName1));
            // This push may reallocate the vector. The first point stays at its address because
            // only its owning pointer moves. The two names are independent, so one point may have
            // a name while the other has none.
            points.push_back(std::make_unique<OnePoint>(fMaturity2, iBatchIndex2, szPhaseIterationName2));
        },
        [&](auto& points) {
            OnePoint &a = *points[0], &b = *points[1];
            return KR_GetAlignedContributionsScoreSingleWeightGroup(hModel, &a.hMaturity, &a.hIndex, a.Name(),
                                                                    &b.hMaturity, &b.hIndex, b.Name(), eWeightType,
                                                                    iComponent, eReconstruct, pResult);
        });
}

extern "C" KR_ErrorCode KR_GetAlignedContributionsScoreSingleWeightGroupCombined(
    KR_Model hModel, KR_FloatVector* pMaturity, KR_IntVector* pBatchIndex, KR_StringVector* pPhaseIterationNames,
    KR_WeightTypeEnum eWeightType, int iComponent, KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetAlignedContributionsScoreSingleWeightGroupCombined), [&] {
        KRFrame::RequireSlot(pResult, KR_E_INVALID_PARAMETER, "pResult");
        // There is one set of points here, passed in the second position, with an empty group in
        // the first and the flag set to true. A change to the argument order of the service must
        // be made here as well as in the two-set function.
        KRContributionServices::AlignedScoresSingleWeight(hModel, {}, {pMaturity, pBatchIndex, pPhaseIterationNames},
                                                          eWeightType, iComponent, eReconstruct, true, pResult);
    });
}

extern "C" KR_ErrorCode
KR_GetAlignedContributionsScoreMultiWeightGroup(KR_Model hModel, KR_FloatVector* pMaturity1, KR_IntVector* pBatchIndex1,
                                                KR_StringVector* pPhaseIterationNames1, KR_FloatVector* pMaturity2,
                                                KR_IntVector* pBatchIndex2, KR_StringVector* pPhaseIterationNames2,
                                                KR_IntVector* pWeightTypes, KR_IntVector* pComponents,
                                                KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetAlignedContributionsScoreMultiWeightGroup), [&] {
        CheckContributionResult(pResult);
        // Weight types and components arrive as vectors instead of one enum and one integer, and
        // are handed to the service as given; no relation between their lengths is checked in this
        // function.
        KRContributionServices::AlignedScoresMultiWeight(hModel, {pMaturity1, pBatchIndex1, pPhaseIterationNames1},
                                                         {pMaturity2, pBatchIndex2, pPhaseIterationNames2},
                                                         pWeightTypes, pComponents, eReconstruct, pResult);
    });
}

extern "C" KR_ErrorCode KR_GetAlignedContributionsScoreMultiWeight(
    KR_Model hModel, float fMaturity1, int iBatchIndex1, const char* szPhaseIterationName1, float fMaturity2,
    int iBatchIndex2, const char* szPhaseIterationName2, KR_IntVector* pWeightTypes, KR_IntVector* pComponents,
    KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    return CallWithPoints(
        KR_FN(KR_GetAlignedContributionsScoreMultiWeight),
        [&](auto& points) {
            // Only the points are turned into vectors here. The weight types and components are
            // already exchange vectors of the caller, so they need no wrapping.
            points.push_back(std::make_unique<OnePoint>(fMaturity1, iBatchIndex1, szPhaseIterationName1));
            points.push_back(std::make_unique<OnePoint>(fMaturity2, iBatchIndex2, szPhaseIterationName2));
        },
        [&](auto& points) {
            OnePoint &a = *points[0], &b = *points[1];
            // The caller's pWeightTypes and pComponents go through untouched and stay the
            // caller's; the temporary vectors behind a and b vanish once this call has returned.
            return KR_GetAlignedContributionsScoreMultiWeightGroup(hModel, &a.hMaturity, &a.hIndex, a.Name(),
                                                                   &b.hMaturity, &b.hIndex, b.Name(), pWeightTypes,
                                                                   pComponents, eReconstruct, pResult);
        });
}

// ---- batch predictions -----------------------------------------------------------------------------

extern "C" KR_ErrorCode KR_GetAlignedContributionsDModXGroupPS(KR_Prediction hPrediction, KR_FloatVector* pMaturity,
                                                               KR_IntVector* pPhaseIterations,
                                                               KR_WeightTypeEnum eWeightType, int iComponent,
                                                               KR_TriStateReconstructState eReconstruct,
                                                               KR_VectorData* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetAlignedContributionsDModXGroupPS), [&] {
        CheckContributionResult(pResult);
        // Predictions take maturity and phase iteration as two separate pointers, without the
        // braced group used for models, and have no names argument.
        KRContributionServices::AlignedPredictionDModX(hPrediction, pMaturity, pPhaseIterations, eWeightType,
                                                       iComponent, eReconstruct, pResult);
    });
}

extern "C" KR_ErrorCode KR_GetAlignedContributionsDModXPS(KR_Prediction hPrediction, float fMaturity,
                                                          KR_WeightTypeEnum eWeightType, int iComponent,
                                                          KR_TriStateReconstructState eReconstruct,
                                                          KR_VectorData* pResult)
{
    // This form has no phase-iteration parameter: the point is built with iteration 1 and no name.
    // A caller who needs another iteration has to use the Group function with its own vector.
    return CallWithPoints(
        KR_FN(KR_GetAlignedContributionsDModXPS),
        [&](auto& points) { points.push_back(std::make_unique<OnePoint>(fMaturity, 1, nullptr)); },
        [&](auto& points) {
            OnePoint& a = *points[0];
            // a.Name() is not used, as the prediction functions accept no names; hIndex fills the
            // phase-iteration argument, where the model functions use the same member for the
            // batch index.
            return KR_GetAlignedContributionsDModXGroupPS(hPrediction, &a.hMaturity, &a.hIndex, eWeightType, iComponent,
                                                          eReconstruct, pResult);
        });
}

extern "C" KR_ErrorCode KR_GetAlignedContributionsDModYGroupPS(KR_Prediction hPrediction, KR_FloatVector* pMaturity,
                                                               KR_IntVector* pPhaseIterations,
                                                               KR_WeightTypeEnum eWeightType, int iComponent,
                                                               KR_VectorData* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetAlignedContributionsDModYGroupPS), [&] {
        CheckContributionResult(pResult);
        // As with the model version, DModY has no reconstruct state to pass on.
        KRContributionServices::AlignedPredictionDModY(hPrediction, pMaturity, pPhaseIterations, eWeightType,
                                                       iComponent, pResult);
    });
}

extern "C" KR_ErrorCode KR_GetAlignedContributionsDModYPS(KR_Prediction hPrediction, float fMaturity,
                                                          KR_WeightTypeEnum eWeightType, int iComponent,
                                                          KR_VectorData* pResult)
{
    // The point is built with phase iteration 1, so the maturity is the single value by which the
    // caller selects it.
    return CallWithPoints(
        KR_FN(KR_GetAlignedContributionsDModYPS),
        [&](auto& points) { points.push_back(std::make_unique<OnePoint>(fMaturity, 1, nullptr)); },
        [&](auto& points) {
            OnePoint& a = *points[0];
            return KR_GetAlignedContributionsDModYGroupPS(hPrediction, &a.hMaturity, &a.hIndex, eWeightType, iComponent,
                                                          pResult);
        });
}

extern "C" KR_ErrorCode KR_GetAlignedContributionsScorePSSingleWeightGroup(
    KR_Prediction hPrediction, KR_FloatVector* pMaturity1, KR_IntVector* pPhaseIterations1,
    KR_BoolEnum bAverageReference, KR_FloatVector* pMaturity2, KR_IntVector* pPhaseIterations2,
    KR_WeightTypeEnum eWeightType, int iComponent, KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetAlignedContributionsScorePSSingleWeightGroup), [&] {
        CheckContributionResult(pResult);
        // GetBoolValue turns the interface's enum into the value the service takes, and is
        // evaluated inside the frame after the result check. The flag stands between the two
        // points in the argument list, directly after the reference point it concerns.
        KRContributionServices::AlignedPredictionScoresSingleWeight(
            hPrediction, pMaturity1, pPhaseIterations1, GetBoolValue(bAverageReference), pMaturity2, pPhaseIterations2,
            eWeightType, iComponent, eReconstruct, pResult);
    });
}

extern "C" KR_ErrorCode KR_GetAlignedContributionsScorePSSingleWeight(KR_Prediction hPrediction, float fMaturity1,
                                                                      KR_BoolEnum bAverageReference, float fMaturity2,
                                                                      KR_WeightTypeEnum eWeightType, int iComponent,
                                                                      KR_TriStateReconstructState eReconstruct,
                                                                      KR_VectorData* pResult)
{
    return CallWithPoints(
        KR_FN(KR_GetAlignedContributionsScorePSSingleWeight),
        [&](auto& points) {
            // The first point is built whatever bAverageReference says, so the Group function
            // receives a maturity vector for the reference in both cases and the choice is left to
            // the code behind the flag.
            points.push_back(std::make_unique<OnePoint>(fMaturity1, 1, nullptr));
            points.push_back(std::make_unique<OnePoint>(fMaturity2, 1, nullptr));
        },
        [&](auto& points) {
            // Both elements exist here because the group step is reached only after both pushes
            // succeeded.
            OnePoint &a = *points[0], &b = *points[1];
            return KR_GetAlignedContributionsScorePSSingleWeightGroup(hPrediction, &a.hMaturity, &a.hIndex,
                                                                      bAverageReference, &b.hMaturity, &a.hIndex,
                                                                      eWeightType, iComponent, eReconstruct, pResult);
        });
}

extern "C" KR_ErrorCode
KR_GetAlignedContributionsScorePSMultiWeightGroup(KR_Prediction hPrediction, KR_FloatVector* pMaturity1,
                                                  KR_IntVector* pPhaseIterations1, KR_BoolEnum bAverageReference,
                                                  KR_FloatVector* pMaturity2, KR_IntVector* pPhaseIterations2,
                                                  KR_IntVector* pWeightTypes, KR_IntVector* pComponents,
                                                  KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetAlignedContributionsScorePSMultiWeightGroup), [&] {
        CheckContributionResult(pResult);
        // The single-weight and multi-weight services share the same leading arguments, up to the
        // second point's iterations; they differ in taking vectors for weight types and
        // components.
        KRContributionServices::AlignedPredictionScoresMultiWeight(
            hPrediction, pMaturity1, pPhaseIterations1, GetBoolValue(bAverageReference), pMaturity2, pPhaseIterations2,
            pWeightTypes, pComponents, eReconstruct, pResult);
    });
}

extern "C" KR_ErrorCode
KR_GetAlignedContributionsScorePSMultiWeight(KR_Prediction hPrediction, float fMaturity1, KR_BoolEnum bAverageReference,
                                             float fMaturity2, KR_IntVector* pWeightTypes, KR_IntVector* pComponents,
                                             KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    return CallWithPoints(
        KR_FN(KR_GetAlignedContributionsScorePSMultiWeight),
        [&](auto& points) {
            // Maturities 1.5 and 4, for example, give two points with the vectors {1.5} and {4},
            // each with phase iteration 1. The order again matters: the reference comes first.
            points.push_back(std::make_unique<OnePoint>(fMaturity1, 1, nullptr));
            points.push_back(std::make_unique<OnePoint>(fMaturity2, 1, nullptr));
        },
        [&](auto& points) {
            // These are references to objects owned by the points vector; nothing is copied, so
            // the handles whose addresses are taken below are the stored ones.
            OnePoint &a = *points[0], &b = *points[1];
            return KR_GetAlignedContributionsScorePSMultiWeightGroup(hPrediction, &a.hMaturity, &a.hIndex,
                                                                     bAverageReference, &b.hMaturity, &a.hIndex,
                                                                     pWeightTypes, pComponents, eReconstruct, pResult);
        });
}
