// Fit and summary statistics of a model handle. Each function checks the
// handle (9), the fitted state (17), the model kind and its arguments in
// that order, asks a result accessor made for the call on the model's
// project (no predictions) for one table, and hands the table out through
// the caller's slot; a failed call leaves the slot as it was.
#include "KRModelStatistics.h"

#include <cmath>
#include <memory>
#include <vector>
#include <utility>

#include "handles/InternalHelpFunctions.h"
#include "handles/KRConversions.h"
#include "handles/KRFittedModel.h"
#include "handles/KRFrame.h"
#include "handles/KRHandleBase.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRModelClass.h"
#include "handles/KRModelServices.h"
#include "handles/KRModelStatisticsRecord.h"
#include "handles/KRPredictionRules.h"
#include "handles/KRResultQuantities.h"
#include "handles/KRSlot.h"
#include "nc/mat/statistics.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/PredictiveModel.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataMatrix.h"
#include "nc/results/ProjectData.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"

namespace
{
using KRFrame::Require;

// Fixes the error code for a missing result slot, so the functions below report it alike. It is
// called before the table is asked for, which saves the computation when there is nowhere to put
// the result. KRFrame::RequireSlot is a different function that takes its own code and argument
// name.
void RequireSlot(const void* p)
{
    Require(p != nullptr, KR_E_INVALID_PARAMETER);
}

// Takes ownership of the table and hands it straight back, so it can wrap an accessor call inside
// the StoreTable argument. A null table becomes an exception here, which means StoreTable is not
// reached and the slot is not touched.
std::unique_ptr<ProjectData> Checked(std::unique_ptr<ProjectData> p)
{
    if (!p)
        throw NCError(ExceptionMessage("Could not create data."));
    return p;
}

// A one-row table of a model.
using ModelTableGetter = std::unique_ptr<ProjectData> (GetProjectData::*)(int) const;

// A progression of an OPLS-family model.
KR_ErrorCode Progression(const char* szName, KR_Model hModel, KR_VectorData* pResult, ModelTableGetter get)
{
    // The shared body for progressions that need nothing but the model; KR_GetRMSEcvProgression
    // also takes Y terms and so has its own.
    return KRFrame::Call(szName, [&] {
        const FittedModel m = Fitted(hModel);
        // Called for its check alone, its result being unused. It stands before the slot test, so
        // a model of the wrong kind is reported even when pResult is null as well.
        m.OPLS21();
        RequireSlot(pResult);
        const GetProjectData accessor = m.Accessor();
        // The getter is a pointer to a const member of GetProjectData. The brackets around
        // accessor.*get are needed because a call binds tighter than the .* operator. The accessor
        // is a local that lives until the table has been stored.
        StoreTable(Checked((accessor.*get)(m.miModel)), pResult);
    });
}

// The model's Y term iYTerm (1-based); 8 outside the terms.
const ColumnTerm& YTermOf(const FittedModel& m, int iYTerm)
{
    // A handle without a model and a model without Y terms both give a null list, which is then
    // counted as zero terms.
    const ColumnTerms* pTerms = m.mpHandle->GetModel() ? m.mpHandle->GetModel()->GetYTerms() : nullptr;
    const int n = pTerms ? pTerms->Size() : 0;
    // This check is what protects the dereference below: with a null list n is 0, so no 1-based
    // index is valid and the check must throw. With three terms, 1 to 3 pass while 0 and 4 do not.
    CheckColumnTermIndex(iYTerm, n);
    // The reference points into the model's own term list and is usable only as long as the model
    // keeps that list. The index is used as it stands, without taking off 1.
    return (*pTerms)[iYTerm];
}
} // namespace

// ---- per component --------------------------------------------------------------------------------------

extern "C" KR_ErrorCode KR_GetR2X(KR_Model hModel, KR_VectorData* pResult)
{
    // The functions of this group hand a Summary value, the handle and the slot to one shared
    // call. They take no component argument, so a caller who wants the figure of one component has
    // to pick it out of the returned table.
    return KRResultQuantities::Summary(KR_FN(KR_GetR2X), ResultCatalogue::Summary::R2X, hModel, pResult);
}

extern "C" KR_ErrorCode KR_GetR2XCum(KR_Model hModel, KR_VectorData* pResult)
{
    return KRResultQuantities::Summary(KR_FN(KR_GetR2XCum), ResultCatalogue::Summary::R2XCum, hModel, pResult);
}

extern "C" KR_ErrorCode KR_GetR2XAdj(KR_Model hModel, KR_VectorData* pResult)
{
    return KRResultQuantities::Summary(KR_FN(KR_GetR2XAdj), ResultCatalogue::Summary::R2XAdj, hModel, pResult);
}

extern "C" KR_ErrorCode KR_GetR2XAdjCum(KR_Model hModel, KR_VectorData* pResult)
{
    return KRResultQuantities::Summary(KR_FN(KR_GetR2XAdjCum), ResultCatalogue::Summary::R2XAdjCum, hModel, pResult);
}

extern "C" KR_ErrorCode KR_GetQ2(KR_Model hModel, KR_VectorData* pResult)
{
    return KRResultQuantities::Summary(KR_FN(KR_GetQ2), ResultCatalogue::Summary::Q2, hModel, pResult);
}

extern "C" KR_ErrorCode KR_GetQ2Cum(KR_Model hModel, KR_VectorData* pResult)
{
    return KRResultQuantities::Summary(KR_FN(KR_GetQ2Cum), ResultCatalogue::Summary::Q2Cum, hModel, pResult);
}

extern "C" KR_ErrorCode KR_GetS2X(KR_Model hModel, KR_VectorData* pResult)
{
    return KRResultQuantities::Summary(KR_FN(KR_GetS2X), ResultCatalogue::Summary::S2X, hModel, pResult);
}

extern "C" KR_ErrorCode KR_GetSDT(KR_Model hModel, KR_VectorData* pResult)
{
    return KRResultQuantities::Summary(KR_FN(KR_GetSDT), ResultCatalogue::Summary::SDT, hModel, pResult);
}

extern "C" KR_ErrorCode KR_GetSSX(KR_Model hModel, KR_VectorData* pResult)
{
    return KRResultQuantities::Summary(KR_FN(KR_GetSSX), ResultCatalogue::Summary::SSX, hModel, pResult);
}

// The Y-side quantities take the same road as the X-side ones. No test for a model with Y is made
// at this level, so such a rule cannot be found or changed here.
extern "C" KR_ErrorCode KR_GetR2Y(KR_Model hModel, KR_VectorData* pResult)
{
    return KRResultQuantities::Summary(KR_FN(KR_GetR2Y), ResultCatalogue::Summary::R2Y, hModel, pResult);
}

extern "C" KR_ErrorCode KR_GetR2YCum(KR_Model hModel, KR_VectorData* pResult)
{
    return KRResultQuantities::Summary(KR_FN(KR_GetR2YCum), ResultCatalogue::Summary::R2YCum, hModel, pResult);
}

extern "C" KR_ErrorCode KR_GetR2YAdj(KR_Model hModel, KR_VectorData* pResult)
{
    return KRResultQuantities::Summary(KR_FN(KR_GetR2YAdj), ResultCatalogue::Summary::R2YAdj, hModel, pResult);
}

extern "C" KR_ErrorCode KR_GetR2YAdjCum(KR_Model hModel, KR_VectorData* pResult)
{
    return KRResultQuantities::Summary(KR_FN(KR_GetR2YAdjCum), ResultCatalogue::Summary::R2YAdjCum, hModel, pResult);
}

extern "C" KR_ErrorCode KR_GetS2Y(KR_Model hModel, KR_VectorData* pResult)
{
    return KRResultQuantities::Summary(KR_FN(KR_GetS2Y), ResultCatalogue::Summary::S2Y, hModel, pResult);
}

extern "C" KR_ErrorCode KR_GetSDU(KR_Model hModel, KR_VectorData* pResult)
{
    return KRResultQuantities::Summary(KR_FN(KR_GetSDU), ResultCatalogue::Summary::SDU, hModel, pResult);
}

extern "C" KR_ErrorCode KR_GetSSY(KR_Model hModel, KR_VectorData* pResult)
{
    return KRResultQuantities::Summary(KR_FN(KR_GetSSY), ResultCatalogue::Summary::SSY, hModel, pResult);
}

// ---- tables by component list ---------------------------------------------------------------------------

// Explained and residual variation per variable.
extern "C" KR_ErrorCode KR_GetR2VX(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    // The type of the quantity is part of the call: Explained here, Variable for KR_GetR and
    // KR_GetS, and Error for the RMSE and MBE functions. A new quantity therefore has to go into
    // the enum that fits its kind, not just into any of them.
    return KRResultQuantities::ListTable(KR_FN(KR_GetR2VX), ResultCatalogue::Explained::R2VX, hModel, pComponents,
                                         pResult);
}

extern "C" KR_ErrorCode KR_GetR2VXCum(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    return KRResultQuantities::ListTable(KR_FN(KR_GetR2VXCum), ResultCatalogue::Explained::R2VXCum, hModel, pComponents,
                                         pResult);
}

extern "C" KR_ErrorCode KR_GetR2VXAdj(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    return KRResultQuantities::ListTable(KR_FN(KR_GetR2VXAdj), ResultCatalogue::Explained::R2VXAdj, hModel, pComponents,
                                         pResult);
}

extern "C" KR_ErrorCode KR_GetR2VXAdjCum(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    return KRResultQuantities::ListTable(KR_FN(KR_GetR2VXAdjCum), ResultCatalogue::Explained::R2VXAdjCum, hModel,
                                         pComponents, pResult);
}

// The Y tables use the same enum as the X tables and the list is again one of components. Y terms
// cannot be selected through this function.
extern "C" KR_ErrorCode KR_GetR2VY(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    return KRResultQuantities::ListTable(KR_FN(KR_GetR2VY), ResultCatalogue::Explained::R2VY, hModel, pComponents,
                                         pResult);
}

extern "C" KR_ErrorCode KR_GetR2VYCum(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    return KRResultQuantities::ListTable(KR_FN(KR_GetR2VYCum), ResultCatalogue::Explained::R2VYCum, hModel, pComponents,
                                         pResult);
}

extern "C" KR_ErrorCode KR_GetR2VYAdj(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    return KRResultQuantities::ListTable(KR_FN(KR_GetR2VYAdj), ResultCatalogue::Explained::R2VYAdj, hModel, pComponents,
                                         pResult);
}

extern "C" KR_ErrorCode KR_GetR2VYAdjCum(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    return KRResultQuantities::ListTable(KR_FN(KR_GetR2VYAdjCum), ResultCatalogue::Explained::R2VYAdjCum, hModel,
                                         pComponents, pResult);
}

extern "C" KR_ErrorCode KR_GetQ2VX(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    return KRResultQuantities::ListTable(KR_FN(KR_GetQ2VX), ResultCatalogue::Explained::Q2VX, hModel, pComponents,
                                         pResult);
}

extern "C" KR_ErrorCode KR_GetQ2VXCum(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    return KRResultQuantities::ListTable(KR_FN(KR_GetQ2VXCum), ResultCatalogue::Explained::Q2VXCum, hModel, pComponents,
                                         pResult);
}

extern "C" KR_ErrorCode KR_GetQ2VY(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    return KRResultQuantities::ListTable(KR_FN(KR_GetQ2VY), ResultCatalogue::Explained::Q2VY, hModel, pComponents,
                                         pResult);
}

extern "C" KR_ErrorCode KR_GetQ2VYCum(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    return KRResultQuantities::ListTable(KR_FN(KR_GetQ2VYCum), ResultCatalogue::Explained::Q2VYCum, hModel, pComponents,
                                         pResult);
}

extern "C" KR_ErrorCode KR_GetS2VX(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    return KRResultQuantities::ListTable(KR_FN(KR_GetS2VX), ResultCatalogue::Explained::S2VX, hModel, pComponents,
                                         pResult);
}

extern "C" KR_ErrorCode KR_GetS2VY(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    return KRResultQuantities::ListTable(KR_FN(KR_GetS2VY), ResultCatalogue::Explained::S2VY, hModel, pComponents,
                                         pResult);
}

// Modelling power of the X terms.
extern "C" KR_ErrorCode KR_GetMPowX(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    return KRResultQuantities::ListTable(KR_FN(KR_GetMPowX), ResultCatalogue::Explained::MPowX, hModel, pComponents,
                                         pResult);
}

// Stored orthogonal rows of OPLS and O2PLS models.
extern "C" KR_ErrorCode KR_GetR(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    // Here the quantity is a Variable value, which sets this call apart from the Explained tables
    // above. The restriction to certain model kinds is not tested at this level.
    return KRResultQuantities::ListTable(KR_FN(KR_GetR), ResultCatalogue::Variable::R, hModel, pComponents, pResult);
}

extern "C" KR_ErrorCode KR_GetS(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    return KRResultQuantities::ListTable(KR_FN(KR_GetS), ResultCatalogue::Variable::S, hModel, pComponents, pResult);
}

// Errors of estimation and cross-validation.
extern "C" KR_ErrorCode KR_GetRMSEE(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    // The list argument holds components, as in the tables above. KR_GetRMSEcvProgression, in
    // contrast, takes a list of Y terms, and both arguments have the same C type, so the compiler
    // does not notice a mix-up.
    return KRResultQuantities::ListTable(KR_FN(KR_GetRMSEE), ResultCatalogue::Error::RMSEE, hModel, pComponents,
                                         pResult);
}

extern "C" KR_ErrorCode KR_GetRMSEcv(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    return KRResultQuantities::ListTable(KR_FN(KR_GetRMSEcv), ResultCatalogue::Error::RMSEcv, hModel, pComponents,
                                         pResult);
}

extern "C" KR_ErrorCode KR_GetMBEE(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    return KRResultQuantities::ListTable(KR_FN(KR_GetMBEE), ResultCatalogue::Error::MBEE, hModel, pComponents, pResult);
}

extern "C" KR_ErrorCode KR_GetMBEcv(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    return KRResultQuantities::ListTable(KR_FN(KR_GetMBEcv), ResultCatalogue::Error::MBEcv, hModel, pComponents,
                                         pResult);
}

// ---- progressions ----------------------------------------------------------------------------------------

extern "C" KR_ErrorCode KR_GetRMSEcvProgression(KR_Model hModel, KR_IntVector* pYTerms, KR_VectorData* pResult)
{
    // Follows the same order as Progression, with the conversion of the Y terms put in between.
    return KRFrame::Call(KR_FN(KR_GetRMSEcvProgression), [&] {
        const FittedModel m = Fitted(hModel);
        m.OPLS21();
        const GetProjectData accessor = m.Accessor();
        // The converted list is owned here and only lent to the accessor through get(), so it must
        // stay in scope until the table has been made. The conversion runs before the slot test: a
        // bad term list is reported ahead of a null pResult.
        const std::unique_ptr<ColumnTerms> pTerms = GetColumnTerms(pYTerms, *m.mpHandle, 1);
        RequireSlot(pResult);
        // Checked runs before StoreTable, so a missing table raises an error and the caller's slot
        // keeps its content.
        StoreTable(Checked(accessor.GetRMSEcvProgression(m.miModel, pTerms.get())), pResult);
    });
}

extern "C" KR_ErrorCode KR_GetQ2CumProgression(KR_Model hModel, KR_VectorData* pResult)
{
    // The getter has to match ModelTableGetter exactly: it takes the model number alone, is const
    // and returns an owned table. One with further arguments cannot be passed this way.
    return Progression(KR_FN(KR_GetQ2CumProgression), hModel, pResult, &GetProjectData::GetQ2CumProgression);
}

extern "C" KR_ErrorCode KR_GetR2CumProgression(KR_Model hModel, KR_VectorData* pResult)
{
    return Progression(KR_FN(KR_GetR2CumProgression), hModel, pResult, &GetProjectData::GetR2CumProgression);
}

// ---- validation -----------------------------------------------------------------------------------------

extern "C" KR_ErrorCode KR_GetCVAnovaTable(KR_Model hModel, KR_VectorData* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetCVAnovaTable), [&] {
        const FittedModel m = Fitted(hModel);
        // The test is for this one kind and comes before the slot test. It throws a plain
        // Exception and not a KRErrorException, so no error code is picked here, only the text.
        if (m.Kind() == 1)
            throw Exception(ExceptionMessage("This is not possible for PCA."));
        RequireSlot(pResult);
        const GetProjectData accessor = m.Accessor();
        // The table comes from the accessor function named GetManovaTable, which is the place to
        // look when its content is in question.
        StoreTable(Checked(accessor.GetManovaTable(m.miModel)), pResult);
    });
}

extern "C" KR_ErrorCode KR_GetCorrelationMatrix(KR_Model hModel, KR_VectorData* pResult)
{
    // No test of the model kind here, in contrast to KR_GetCVAnovaTable: a fitted model and a
    // result slot are all this function itself asks for.
    return KRFrame::Call(KR_FN(KR_GetCorrelationMatrix), [&] {
        const FittedModel m = Fitted(hModel);
        RequireSlot(pResult);
        const GetProjectData accessor = m.Accessor();
        StoreTable(Checked(accessor.GetWSCorrelation(m.miModel)), pResult);
    });
}

// The result slot stands before the significance here, while the limit functions of
// KRModelResults.cpp have it last.
extern "C" KR_ErrorCode KR_GetcvSEPercentile(KR_Model hModel, float* pResult, float fSignificance)
{
    return KRFrame::Call(KR_FN(KR_GetcvSEPercentile), [&] {
        const FittedModel m = Fitted(hModel);
        const GetProjectData accessor = m.Accessor();
        // Component 0 is passed because the function has no component argument; KR_GetTcvSEDF
        // passes a real component number to the same call.
        const float fDF = accessor.GetMatrix().GetcvSEDF(m.miModel, 0);
        // Zero degrees of freedom is read as a model without cross-validation. The test has to
        // come before the t value is computed, since a t distribution with zero degrees of freedom
        // is not defined.
        if (fDF == 0.0f)
            throw Exception(ExceptionMessage("The model is not cross validated"));
        float fLevel = fSignificance;
        // The marker -1 is replaced by the second confidence level from the model's options. The
        // replacement happens before the range test, so a stored level outside 0 to 1 is refused
        // just like one from the caller.
        if (fLevel == -1.0f)
            fLevel = m.mpHandle->GetModel()->GetModelOptions().mfSecondConfidenceLevel;
        // Written as a range test so that a NaN fails it as well.
        if (!(fLevel > 0.0f && fLevel < 1.0f))
            throw Exception(ExceptionMessage("Invalid fSignificance"));
        // The slot is tested last, so a model without cross-validation or a bad significance is
        // reported first. The level then goes to GetStudentsT as it is, without being turned into
        // 1 - p: 0.95 stays 0.95.
        RequireSlot(pResult);
        *pResult = static_cast<float>(Sta::GetStudentsT(static_cast<double>(fLevel), static_cast<double>(fDF), false));
    });
}

extern "C" KR_ErrorCode KR_GetPermutationTest(KR_Model hModel, int iYTerm, int iPermutations, KR_FloatMatrix* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetPermutationTest), [&] {
        const FittedModel m = Fitted(hModel);
        // Both cross-validation rounds and at least one component are needed. This test comes
        // before that of the model kind, so a model failing both gets KR_E_NO_VALID_COMPONENTS. A
        // model with seven rounds and no component fails just as one with two components and no
        // rounds does.
        if (m.mpInfo->miCVRounds <= 0 || m.Components() < 1)
            throw KRErrorException(KR_E_NO_VALID_COMPONENTS,
                                   ExceptionMessage("The model doesn't have any valid components."));
        m.Predictive18();
        RequireSlot(pResult);
        // YTermOf is evaluated as an argument, so an index outside the Y terms throws before the
        // test starts. Both the term and its 1-based number are passed on. iPermutations is not
        // checked here.
        KRModelServices::PermutationTest(m, YTermOf(m, iYTerm), iYTerm, iPermutations, pResult);
    });
}

// ---- OPLS overview, leverages, risks, modelling power ---------------------------------------------------

extern "C" KR_ErrorCode KR_GetOPLSR2Q2Overview(KR_Model hModel, KR_VectorData* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetOPLSR2Q2Overview), [&] {
        const FittedModel m = Fitted(hModel);
        // The same order as in Progression: fitted model, model kind, slot, then the table. The
        // accessor is made only after these checks have passed.
        m.OPLS21();
        RequireSlot(pResult);
        const GetProjectData accessor = m.Accessor();
        StoreTable(Checked(accessor.GetOPLSR2Q2Overview(m.miModel)), pResult);
    });
}

extern "C" KR_ErrorCode KR_GetOLevX(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    // Leverages are served by the same Observation call as the scores KR_GetT and KR_GetU, so a
    // change made there for scores affects them too.
    return KRResultQuantities::Observation(KR_FN(KR_GetOLevX), ResultCatalogue::Observation::OLevX, hModel, pComponents,
                                           pResult);
}

extern "C" KR_ErrorCode KR_GetOLevY(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    return KRResultQuantities::Observation(KR_FN(KR_GetOLevY), ResultCatalogue::Observation::OLevY, hModel, pComponents,
                                           pResult);
}

extern "C" KR_ErrorCode KR_GetORiskPooled(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    // The pooled form takes no Y term. This is another overload than the one used by
    // KR_GetTCorrelation, which also passes a vector of flags.
    return KRResultQuantities::ObservationStatistic(
        KR_FN(KR_GetORiskPooled), ResultCatalogue::ObservationStatistic::ORiskPooled, hModel, pComponents, pResult);
}

extern "C" KR_ErrorCode KR_GetORisk(KR_Model hModel, int iYTerm, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    // The Y term number stands before the component list and selects a third overload. It is
    // passed on unchecked, without going through YTermOf.
    return KRResultQuantities::ObservationStatistic(KR_FN(KR_GetORisk), ResultCatalogue::ObservationStatistic::ORisk,
                                                    hModel, iYTerm, pComponents, pResult);
}

// ---- descriptive statistics of the workset's columns ----------------------------------------------------

namespace
{
// Turns the opaque handle into the record behind it, or throws with KR_E_INVALID_HANDLE. The
// reference does not own the record, so it must not be kept beyond the call:
// KR_ClearModelStatistics may end the record's life.
const KRModelStatistics& Record(KR_ModelStatistics hStatistics)
{
    return *KRFrame::Check<KRModelStatistics>(hStatistics, KR_E_INVALID_HANDLE, "hStatistics");
}

// Shared body of the functions that read one column of figures from a statistics record. The
// caller names only the Vector class; Handle and T follow from the slot and from the member
// pointer, so a member of the wrong element type shows up when compiling.
template <class Vector, class Handle, class T>
KR_ErrorCode Getter(const char* szName, KR_ModelStatistics hStatistics, Handle* pResult,
                    std::vector<T> KRModelStatistics::*member)
{
    return KRFrame::Call(szName, [&] {
        const KRModelStatistics& r = Record(hStatistics);
        RequireSlot(pResult);
        auto pNew = std::make_unique<Vector>(0);
        // The values are copied, not lent. The caller's vector is thus independent of the record
        // and stays usable after the record has been cleared. The size of 0 given at construction
        // does not matter, as the assignment replaces the whole content.
        pNew->mValues = r.*member;
        // Until this point pNew owns the vector and frees it if the copy throws. release() gives
        // up that ownership in the same step that makes the handle, after which the vector is the
        // caller's to clear.
        Vector::ToHandle(pNew.release(), pResult);
    });
}
} // namespace

extern "C" KR_ErrorCode KR_GetStatistics(KR_Model hModel, KR_IntVector* pColumnXIndices, KR_IntVector* pColumnYIndices,
                                         KR_ModelStatistics* pStatistics)
{
    return KRFrame::Call(KR_FN(KR_GetStatistics), [&] {
        // The handle is checked as a plain model and not through Fitted, so this function does not
        // itself ask for a fitted model. The figures describe the columns of the workset, not
        // results of a fit.
        const KRModel* pModel = KRFrame::Check<KRModel>(hModel, KR_E_INVALID_MODEL_HANDLE, "hModel");
        const auto pInfo = pModel->GetNCModelInfo();
        // A handle can be valid while its model information is gone; this gets its own code, and
        // the test is needed because pInfo is dereferenced below.
        Require(pInfo != nullptr, KR_E_MODEL_NOT_FOUND);
        // A record already in the slot is the caller's to clear: it is not
        // freed here, so a copy of its handle the caller kept stays readable.
        *pStatistics = ToOpaque<KR_ModelStatistics>(
            KRModelServices::Statistics(*pModel, *pInfo, pColumnXIndices, pColumnYIndices, pStatistics).release());
    });
}

extern "C" KR_ErrorCode KR_ClearModelStatistics(KR_ModelStatistics* pStatistics)
{
    return KRFrame::Call(KR_FN(KR_ClearModelStatistics), [&] {
        // A null slot counts as an invalid handle here, not as an invalid parameter as it does for
        // the result slots above.
        KRFrame::RequireSlot(pStatistics, KR_E_INVALID_HANDLE, "pStatistics");
        // Takes the address of the slot and not the handle in it, so it works on the caller's
        // variable. The type argument must name the class that KR_GetStatistics put behind the
        // handle. Vectors read from the record earlier are copies and are not affected.
        KRSlot::Clear<KRModelStatistics>(pStatistics);
    });
}

extern "C" KR_ErrorCode KR_GetObservationsFromStatistics(KR_ModelStatistics hStatistics, KR_IntVector* pResult)
{
    // The observation numbers go out as an integer vector, so this function is written out by
    // hand; the macro below is tied to KR_FloatVector.
    return Getter<KRIntVector>(KR_FN(KR_GetObservationsFromStatistics), hStatistics, pResult,
                               &KRModelStatistics::mObservations);
}

// The macro makes one exported function per use. With KR_GetMinFromStatistics and mMin it yields a
// function of that name which copies KRModelStatistics::mMin into a new float vector. The member
// has to be a std::vector, as Getter takes a pointer to one.
#define KR_STATISTICS_GETTER(fn, member)                                                                               \
    extern "C" KR_ErrorCode fn(KR_ModelStatistics hStatistics, KR_FloatVector* pResult)                                \
    {                                                                                                                  \
        return Getter<KRFloatVector>(KR_FN(fn), hStatistics, pResult, &KRModelStatistics::member);                     \
    }

// The uses need no semicolon, since the expansion ends with the closing brace of a function. Name
// and member are paired by hand, and because the members used here all fit the same macro, a wrong
// pairing would compile and silently return another statistic.
KR_STATISTICS_GETTER(KR_GetMissingFromStatistics, mMissing)
KR_STATISTICS_GETTER(KR_GetMinFromStatistics, mMin)
KR_STATISTICS_GETTER(KR_GetMaxFromStatistics, mMax)
KR_STATISTICS_GETTER(KR_GetMinMaxFromStatistics, mMinMax)
KR_STATISTICS_GETTER(KR_GetMeanFromStatistics, mMean)
KR_STATISTICS_GETTER(KR_GetMedianFromStatistics, mMedian)
KR_STATISTICS_GETTER(KR_GetStdDevFromStatistics, mStdDev)
KR_STATISTICS_GETTER(KR_GetStdDevMeanFromStatistics, mStdDevMean)
KR_STATISTICS_GETTER(KR_GetSkewnessFromStatistics, mSkewness)
KR_STATISTICS_GETTER(KR_GetSkewnessTestFromStatistics, mSkewnessTest)
KR_STATISTICS_GETTER(KR_GetKurtosisFromStatistics, mKurtosis)

#undef KR_STATISTICS_GETTER
