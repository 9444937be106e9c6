/*
 * Filters one dataset through a handle, either with an ordered chain of members or by wavelet
 * denoising of a time series. A caller first adds chain members and options, then SetData copies
 * the chosen indices into mDataSelection and drops rows and columns with too little to work on.
 * StartFiltering fits what the caller may still tune, an OSC model or a wavelet calculator, and
 * sets mbStarted, which later getters and steps check. FinishFiltering builds the definitions
 * again from the current settings, takes over the fitted objects and keeps the writer's result in
 * miFilteredDataset.
 */
#include "handles/KRMFilterClass.h"

#include <algorithm>
#include <set>

#include "CInterface/KREnums.h"
#include "CInterface/KRTypes.h"
#include "handles/GlobalInitializer.h"
#include "handles/KRErrorException.h"
#include "handles/KRMFilterExecutors.h"
#include "handles/KRProject.h"
#include "handles/KRSlot.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/mat/wavelet/WaveletFilters.h"
#include "nc/mat/wavelet/WaveletTransform.h"
#include "nc/spectral/ChainedFilterSettings.h"
#include "nc/spectral/FilterDataSourceAdapter.h"
#include "nc/spectral/FilterKinds.h"
#include "nc/spectral/SpectralFilterLoader.h"
#include "nc/spectral/oscmodel.h"
#include "nc/spectral/WaveletFilterCalc.h"
#include "utl/UserComm.h"

namespace
{
// The checks below compare with this marker by == and !=, so a value counts as missing only when
// it equals the marker exactly.
constexpr float kMissing = NCMissing::kMis;

// Being noreturn lets a caller use a pointer right after its null check, as DetailsCalc and
// VarianceCalc do. Messages with {1} places build their exception themselves.
[[noreturn]] void Refuse(const char* szText)
{
    throw Exception(ExceptionMessage(szText));
}

std::shared_ptr<FullCompoundDataset> MakeSource(const std::shared_ptr<KRXProject>& pProject, int iDataset)
{
    return std::make_shared<FullCompoundDataset>(pProject, std::vector<int>{iDataset}, std::set<int>{-5});
}

// The framework kind of a member kind; eChained for one that cannot be a
// member.
SpectralModel::EFilterType MemberType(int eKind)
{
    return FilterKinds::ModelTypeOfMember(eKind);
}

// Expects a percentage, not a fraction: 12.5 becomes 12.50%. snprintf cuts the text at the
// buffer's size.
std::string Percent(double d)
{
    char sz[64];
    std::snprintf(sz, sizeof sz, "%.2f%%", d);
    return sz;
}
} // namespace

// The refusals below throw from the constructor, so no handle of a refused kind comes to exist.
// The project is held through a shared pointer, which keeps the object alive but not its file
// open; Project() checks that.
KRMFilter::KRMFilter(KRProject& project, int eKind, int iDataset)
    : meFilterType(static_cast<KRI_FilterType>(eKind)), mpProject(project.GetSharedProject()), miDataset(iDataset)
{
    ShareProjectLock(project);
    // Member-only kinds and the denoising kind without a set-up are never
    // handles.
    if (eKind == KRMI_FilterMSC || eKind == KRMI_FilterOSC || eKind == KRMI_FilterSNV ||
        eKind == KRMI_FilterDerivative || eKind == KRMI_FilterSavitzkyGolay || eKind == KRMI_FilterWDS)
        Refuse("A filter of this type cannot be created.");
    if (eKind == KRMI_FilterWDTS && project.GetProject().IsBatch())
        Refuse("Wavelet denoise is not applicable on batch projects");
    // The registry has to be loaded before a chain is used: the plug-in lookup, the default
    // dataset name and the checks in StartFiltering read it.
    SpectralFilterLoader::InitInstance(GlobalInitializer::Instance().GetPluginPath().c_str());
    mpCompoundDataset = MakeSource(mpProject, iDataset);
    mWaveletOptions.SetDetrend(Wavelet::DetrendNone);
    // These minima are applied by SetData and the checks it runs. A chained filter gets its Y
    // minima only in SetData, since they depend on whether the chain holds OSC.
    switch (eKind) {
    case KRMI_FilterWCS:
        mstrFilterName = "WCS";
        miMinObservations = 3;
        miMinXVariables = 3;
        miMinValuesPerObservation = 1;
        miMinValuesPerXVariable = 3;
        break;
    case KRMI_FilterWDTS:
        mstrFilterName = "WDTS";
        miMinObservations = 3;
        miMinXVariables = 1;
        miMinValuesPerObservation = 1;
        miMinValuesPerXVariable = 3;
        break;
    case KRMI_FilterChained:
        mstrFilterName = "Chained-Filters";
        miMinObservations = 3;
        miMinXVariables = 3;
        miMinValuesPerObservation = 3;
        miMinValuesPerXVariable = 3;
        break;
    default:
        break;
    }
}

KRMFilter::~KRMFilter() = default;

// The project object can outlive its open file, so the file is checked on each call. Some callers
// drop the result and want only this check.
KRXProject& KRMFilter::Project() const
{
    if (!mpProject->HasOpenFile())
        throw KRErrorException(KR_E_OPEN_PROJECT, ExceptionMessage("The project of the filter has no open file."));
    return *mpProject;
}

KR_Filter KRMFilter::ToHandle(KRMFilter* pFilter, KR_Filter* pSlot)
{
    return KRSlot::Store(pFilter, pSlot);
}

bool KRMFilter::Has(SpectralModel::EFilterType eType) const
{
    return std::any_of(mChainOrder.begin(), mChainOrder.end(),
                       [eType](const tagFilterDefs& d) { return d.meType == eType; });
}

// The first of the two members found in the chain decides: WCS, SNV, OSC gives true, and OSC, WCS
// gives false. The order settles when OSC is fitted: at start, or at finish if it follows the
// compression.
bool KRMFilter::IsWOSC() const
{
    if (!IsOSC() || !IsWCS())
        return false;
    for (const auto& d : mChainOrder)
        if (d.meType == SpectralModel::eWCS || d.meType == SpectralModel::eOSC)
            return d.meType == SpectralModel::eWCS;
    return false;
}

// The opposite order, OSC before the compression. Here an OSC step changes the data the wavelet
// calculator was made from, which is why RecalculateWavelet asks this.
bool KRMFilter::IsOSCW() const
{
    return IsOSC() && IsWCS() && !IsWOSC();
}

// A chained handle counts only once its chain holds WCS, so that member has to be added before the
// wavelet setters are called.
bool KRMFilter::IsWavelet() const
{
    if (meFilterType == KRMI_FilterWCS || meFilterType == KRMI_FilterWDS || meFilterType == KRMI_FilterWDTS)
        return true;
    return meFilterType == KRMI_FilterChained && IsWCS();
}

// ---- settings ----

void KRMFilter::SetChainOrder(int eKind, int iPluginIndex)
{
    if (meFilterType != KRMI_FilterChained)
        Refuse("SetChainOrder is only applicable on Chained filters");
    if (mbStarted)
        Refuse("SetChainOrder is only applicable before StartFiltering");
    // A kind that cannot be a member maps to eChained, so one comparison refuses them.
    const SpectralModel::EFilterType eType = MemberType(eKind);
    if (eType == SpectralModel::eChained)
        Refuse("Cannot set this type of filter for a chained filter");
    // The searches by type in RequireSelectionFor, RequireDataFor and RecalculateWavelet rely on
    // this rule: they take the first match as the only one.
    if (Has(eType))
        Refuse("Cannot have two of the same filter");
    // The order of the calls is the order of the members in the chain. The index matters only for
    // a plug-in member.
    mChainOrder.push_back({eType, iPluginIndex});
}

void KRMFilter::SetDetrendMode(int eMode)
{
    if (!IsWavelet())
        Refuse("SetDetrendMode is only applicable on some kind of Wavelet or a combination of that filter.");
    if (eMode < 0 || eMode > 2)
        Refuse("Unknown detrend mode");
    mWaveletOptions.SetDetrend(static_cast<Wavelet::DetrendMode>(eMode));
}

// Chooses the variance calculator, whose number of kept coefficients SetVarianceCoeffs sets. It
// has to come before the start because CreateWDTSFilter picks the calculator's class from this
// flag. A method other than KR_FilterCompressionBestBasis is not refused; it turns best basis off.
void KRMFilter::SetEnergyRetainedByVariance(int eMethod)
{
    if (mbStarted)
        Refuse("SetEnergyRetainedByVariance must be called before StartFiltering");
    if (!IsWavelet())
        Refuse("SetEnergyRetainedByVariance is only applicable on some kind of Wavelet or a combination of that "
               "filter.");
    mWaveletOptions.SetIsCoefficientsByDetails(false);
    mWaveletOptions.SetIsBestBasis(eMethod == KR_FilterCompressionBestBasis);
}

// Chooses the detail-level calculator, which the detail level calls need after the start. The best
// basis flag keeps its last value.
void KRMFilter::SetEnergyRetainedByDetailLevel()
{
    if (mbStarted)
        Refuse("SetEnergyRetainedByDetailLevel must be called before StartFiltering");
    if (!IsWavelet())
        Refuse("SetEnergyRetainedByDetailLevel is only applicable on some kind of Wavelet or a combination of that "
               "filter.");
    mWaveletOptions.SetIsCoefficientsByDetails(true);
}

void KRMFilter::SetWaveletFunction(int eFunction, int iOrder)
{
    if (!IsWavelet())
        Refuse("SetWaveletFunction is only applicable on some kind of Wavelet or a combination of that filter.");
    // Functions with an entry here have one fixed order and ignore iOrder: function 7 looks up 4
    // whatever the caller passes. Where the entry is null the caller's number is used, so function
    // 2 with iOrder 6 looks up 6. The table is indexed by the function's number, so it needs an
    // entry for each function that has a name.
    static const char* const fixedOrders[] = {"N/A",   nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, "4",     "5",     "8"};
    // Comes before the table is indexed, so that a number without a name is refused first.
    const char* szName = Wavelet::WaveletFunctionStr(eFunction);
    if (!szName)
        Refuse("Unknown wavelet function");
    mWaveletOptions.SetWaveletFunction(static_cast<Wavelet::WaveletFunctionType>(eFunction));
    const std::string strOrder = fixedOrders[eFunction] ? fixedOrders[eFunction] : std::to_string(iOrder);
    // The options take the position of the order in the function's list, not the order itself. A
    // position of 0 means that the order was not found.
    const int iPosition = Wavelet::GetFunctionOrderIndex(eFunction, strOrder.c_str());
    if (iPosition == 0)
        throw Exception(ExceptionMessage("Not a correct order specified for function '{1}'") % std::string(szName));
    mWaveletOptions.SetWaveletOrder(iPosition);
}

// The value is a position among the selected X variables, not a dataset index. It is checked
// against them only in FinishWDTSFiltering, so it can be set before SetData.
void KRMFilter::SetTargetVariable(int iVariable)
{
    if (meFilterType != KRMI_FilterWDTS)
        Refuse("SetTargetVariable is only applicable on WDTS filters");
    mWaveletOptions.SetTargetVariable(iVariable);
}

void KRMFilter::SetDecimationNumber(int iDecimation)
{
    // Only a started detail-level calculator takes a decimation; what is
    // left must still hold the minimum of observations.
    DetailsCalc("SetDetailLevelDecimation is only applicable on Wavelet detail levels filters");
    // Integer division drops the remainder. With a minimum of 3, every second observation needs at
    // least 6 of them (5 / 2 is 2, refused) and every fourth needs at least 12 (11 / 4 is 2,
    // refused). The size is the one left after SetData has dropped observations.
    const int n = mDataSelection.mObs.Size();
    if (iDecimation == 2 && n / 2 < miMinObservations)
        Refuse("SetDetailLevelDecimation: Every second observation cannot be used. The minimum total number of "
               "observations can not be less than 3");
    if (iDecimation == 4 && n / 4 < miMinObservations)
        Refuse("SetDetailLevelDecimation: Every fourth observation cannot be used. The minimum total number of "
               "observations can not be less than 3");
    if (iDecimation != 1 && iDecimation != 2 && iDecimation != 4)
        Refuse("The decimation number must be 1, 2 or 4");
    // Read by FinishWDTSFiltering, so the last value set before the finish counts.
    miDecimation = iDecimation;
}

void KRMFilter::SetDerivateOrder(int eOrder)
{
    // The constructor refuses a handle of the derivative kind itself, so what counts here is that
    // the chain already holds a derivative member.
    if (meFilterType != KRMI_FilterDerivative && !(meFilterType == KRMI_FilterChained && IsDerivate()))
        Refuse("SetDerivateOrder is only applicable on Derivate or a combination of that filter.");
    if (eOrder < 1 || eOrder > 3)
        Refuse("Unknown derivate order");
    miDerivativeOrder = eOrder;
}

void KRMFilter::SetDeltaX(float fDistance)
{
    if (meFilterType != KRMI_FilterDerivative && !(meFilterType == KRMI_FilterChained && IsDerivate()))
        Refuse("SetDeltaX is only applicable on Derivate or a combination of that filter.");
    // Written as a negated comparison so that NaN is refused along with zero and negative
    // distances.
    if (!(fDistance > 0.0f))
        Refuse("SetDeltaX: The distance between each point must be larger than 0.");
    mfDeltaX = fDistance;
}

void KRMFilter::SetPolynomialOrder(int eOrder, bool bDerivative)
{
    // Derivative and Savitzky-Golay members keep separate settings, and bDerivative picks the one
    // to set. One of the two members is enough to pass; MakeFilterList reads a setting only for a
    // member that is in the chain.
    const bool bKind = meFilterType == KRMI_FilterDerivative || meFilterType == KRMI_FilterSavitzkyGolay ||
                       (meFilterType == KRMI_FilterChained && (IsDerivate() || IsSavitzky()));
    if (!bKind)
        Refuse("SetPolynomialOrder is only applicable on Derivate, Savitzky-Golay or a combination of that filter.");
    if (eOrder != 2 && eOrder != 3)
        Refuse("Unknown polynomial order");
    (bDerivative ? miDerivPolynomialOrder : miSGPolynomialOrder) = eOrder;
}

void KRMFilter::SetSubModelPoints(int iPoints, bool bDerivative)
{
    const bool bKind = meFilterType == KRMI_FilterDerivative || meFilterType == KRMI_FilterSavitzkyGolay ||
                       (meFilterType == KRMI_FilterChained && (IsDerivate() || IsSavitzky()));
    if (!bKind)
        Refuse("SetSubModelPoints is only applicable on Derivate, Savitzky-Golay or a combination of that filter.");
    if (iPoints % 2 == 0 || iPoints < 5)
        Refuse("SetSubModelPoints: You must select an odd number of points and at least 5 for each sub-model.");
    // The count is compared with the X variables left by SetData, so SetData has to come first:
    // with none selected every count is refused. Seven points need at least eight variables.
    if (iPoints >= mDataSelection.mX.Size())
        Refuse("SetSubModelPoints: The number of points can not be larger than / equal to the number of variables.");
    (bDerivative ? miDerivSubModelPoints : miSGSubModelPoints) = iPoints;
}

namespace
{
// Lists count from 1, which leaves 0 free to mean not found, and callers use the result directly
// as a condition. A value listed twice gives its first position.
int Position(const NCIntVector& list, int v)
{
    for (int i = 1; i <= list.Size(); ++i)
        if (list[i] == v)
            return i;
    return 0;
}

[[noreturn]] void NotSelected(int v)
{
    throw Exception(ExceptionMessage("Variable with index {1} is not included in SetData, or SetData is not called "
                                     "before") %
                    v);
}
} // namespace

// The selection the started filter works with for a member of that kind.
PreprocessDataSelection* KRMFilter::StartedSelection(SpectralModel::EFilterType eType) const
{
    // Null until a start has made an adapter; the callers then work on the handle's own selection
    // alone.
    return mpDataSourceAdapter
               ? mpDataSourceAdapter->GetDataSelected(SpectralFilterLoader::Instance().GetFilterIndex(eType, ""))
               : nullptr;
}

void KRMFilter::SetScale(const std::vector<int>& variables, int n, int eScaling)
{
    if (meFilterType != KRMI_FilterOSC && !(meFilterType == KRMI_FilterChained && IsOSC()))
        Refuse("SetScale is only applicable on OSC or a combination of that filter.");
    // An empty request is no error, whatever its scaling type.
    if (n <= 0)
        return;
    if (eScaling < 1 || eScaling > 4)
        Refuse("Unknown scaling type");
    const auto eScale = static_cast<NCScale::Scaling>(eScaling);
    // The scaling of v in a selection; false when v is not selected there.
    const auto scaleIn = [&](PreprocessDataSelection& rSelection, int v) {
        // X is searched first, so a variable selected in both blocks is scaled in X only. Scales
        // are set by position in the selection, not by variable index.
        if (const int t = Position(rSelection.mX, v))
            rSelection.mXScale.SetType(t, eScale);
        else if (const int u = Position(rSelection.mY, v))
            rSelection.mYScale.SetType(u, eScale);
        else
            return false;
        return true;
    };
    // After start the running OSC member scales by its own selection too.
    PreprocessDataSelection* pStarted = StartedSelection(SpectralModel::eOSC);
    // Variables are handled one at a time: when one is refused, those before it in the list keep
    // their new scale.
    for (int k = 0; k < n; ++k) {
        const int v = variables[static_cast<std::size_t>(k)];
        if (!Position(mDataSelection.mX, v) && !Position(mDataSelection.mY, v))
            NotSelected(v);
        // Both selections are kept in step, the running one for this start and the handle's own
        // for a later one. The pointer test avoids setting the same object twice.
        if (pStarted && pStarted != &mDataSelection)
            scaleIn(*pStarted, v);
        scaleIn(mDataSelection, v);
    }
}

void KRMFilter::SetTransformation(const std::vector<int>& variables, int n, const KR_WSTransformInfoStruct& r)
{
    if (meFilterType != KRMI_FilterOSC && meFilterType != KRMI_FilterWCS &&
        !(meFilterType == KRMI_FilterChained && (IsOSC() || IsWCS())))
        Refuse("SetTransformation is only applicable on OSC, WCS or a combination of those filters.");
    // Indexed by iExponent from 0 to 7, and used only for transform type 6: iExponent 5 gives the
    // power 0.5.
    static const float exponents[] = {-2.0f, -1.0f, -0.5f, -0.25f, 0.25f, 0.5f, 1.0f, 2.0f};
    // After start only the running filter's selection changes (of its OSC
    // member, else of its wavelet compression); the handle's own is kept
    // for a later start.
    PreprocessDataSelection* pStarted = StartedSelection(IsOSC() ? SpectralModel::eOSC : SpectralModel::eWCS);
    PreprocessDataSelection& chosen = pStarted ? *pStarted : mDataSelection;
    for (int k = 0; k < n; ++k) {
        const int v = variables[static_cast<std::size_t>(k)];
        // X is tried first, then Y. pList moves along with the search, so that t is a position in
        // the transforms of the block where the variable was found.
        NCTransform* pList = &chosen.mXTransform;
        int t = Position(chosen.mX, v);
        if (!t) {
            pList = &chosen.mYTransform;
            t = Position(chosen.mY, v);
        }
        if (!t)
            NotSelected(v);
        if (r.iTransformType < 0 || r.iTransformType > 6)
            Refuse("Unknown transform type.");
        // The exponent is checked only for type 6, because only that type uses it as an index into
        // the table.
        if (r.iTransformType == 6 && (r.iExponent < 0 || r.iExponent > 7))
            Refuse("Invalid exponent for power transform.");
        TransformStruct entry;
        // The caller's types count from 0 and the stored ones from 1: type 0 is stored as 1 and
        // type 6 as 7.
        entry.meType = static_cast<TransformE::Transform>(r.iTransformType + 1);
        entry.mfConstants[1] = r.fC1;
        entry.mfConstants[2] = r.fC2;
        // Types without an exponent store the missing marker here.
        entry.mfConstants[3] = r.iTransformType == 6 ? exponents[r.iExponent] : kMissing;
        (*pList)[t] = entry;
    }
}

// ---- data ----

void KRMFilter::CheckSelected(const std::vector<int>* pList, int iMin, int iMax, const char* szTooFew,
                              const char* szOutOfRange) const
{
    // A null list counts as empty, so it passes when the minimum is 0, as for Y in a chain without
    // OSC. The size is judged first, then each index against 1 to iMax. Duplicates are not looked
    // for.
    const int n = pList ? static_cast<int>(pList->size()) : 0;
    if (n < iMin)
        throw Exception(ExceptionMessage(szTooFew) % iMin);
    if (pList)
        for (int v : *pList)
            if (v < 1 || v > iMax)
                Refuse(szOutOfRange);
}

// Reads the dataset on first use and keeps it. Rows and columns are therefore the dataset's own
// indices, not positions in the selection, and callers go through the selection lists to reach a
// value. The reference holds until SetDataset drops the matrix.
const NCDataMatrix<float>& KRMFilter::Data()
{
    if (!mpFullData)
        mpFullData = std::make_shared<NCDataMatrix<float>>(mpCompoundDataset->DoGetData(false, nullptr));
    return *mpFullData;
}

// Reports an exclusion if there is a sink to report to. The reply is not read: the checks below
// remove the item either way, so a run without a sink gives the same selection.
void KRMFilter::Ask(const ExceptionMessage& information)
{
    if (UserComm* pSink = UserComm::GetUserComm())
        pSink->AskUserYesYesToAllCancel(ExceptionMessage("Do you want to exclude it?"), information,
                                        ExceptionMessage(mstrFilterName.c_str()), UserComm::Yes);
}

void KRMFilter::SetData(const std::vector<int>* pX, const std::vector<int>* pY, const std::vector<int>* pObs)
{
    // Read from the chain as it stands now, so an OSC member has to be added before SetData for
    // its Y minimum to apply.
    if (meFilterType == KRMI_FilterChained) {
        miMinYVariables = IsOSC() ? 1 : 0;
        miMinValuesPerYVariable = IsOSC() ? 3 : 0;
    }
    const int nVariables = mpCompoundDataset->SizeVariables();
    // The three lists are checked before Allocate, so refused input leaves the earlier selection
    // as it was.
    CheckSelected(pX, miMinXVariables, nVariables, "There are too few x-variables defined, the minimum is {1}",
                  "XVariable index out of range.");
    CheckSelected(pY, miMinYVariables, nVariables, "There are too few y-variables defined, the minimum is {1}",
                  "YVariable index out of range.");
    CheckSelected(pObs, miMinObservations, mpCompoundDataset->SizeObservations(),
                  "There are too few observations defined, the minimum is {1}", "Observation index out of range.");
    const auto size = [](const std::vector<int>* p) { return p ? static_cast<int>(p->size()) : 0; };
    mDataSelection.Allocate(size(pX), size(pY), size(pObs));
    // The caller's lists count from 0 and the selection from 1. A null list copies nothing, which
    // matches the size 0 it was allocated with.
    const auto copy = [](const std::vector<int>* p, NCIntVector& out) {
        for (int i = 0; p && i < static_cast<int>(p->size()); ++i)
            out(i + 1) = (*p)[static_cast<std::size_t>(i)];
    };
    copy(pX, mDataSelection.mX);
    copy(pY, mDataSelection.mY);
    copy(pObs, mDataSelection.mObs);
    if (miMinObservations > 1) {
        // Missing values are handled first, so that the variance is judged on the observations
        // that remain.
        CheckMissingValues();
        CheckVariance();
        // The defaults come after the removals because transforms and scales are held by position,
        // and a removal shifts positions. SetTransformation and SetScale belong after SetData for
        // the same reason.
        mDataSelection.SetDefaultTransform();
        mDataSelection.SetDefaultScaling(NCScale::Center, NCScale::UnitVariance);
    }
}

namespace
{
// Removes the 1-based position p of the list.
void RemoveAt(NCIntVector& list, int p)
{
    // p must lie within the list: otherwise no item is left out and the copy writes one element
    // more than out holds.
    NCIntVector out(list.Size() - 1);
    for (int i = 1, j = 1; i <= list.Size(); ++i)
        if (i != p)
            out(j++) = list(i);
    list = out;
}
} // namespace

void KRMFilter::CheckMissingValues()
{
    // A filter with OSC judges by the shares in the project's options, the others by the fixed
    // counts of the filter kind.
    if (meFilterType == KRMI_FilterOSC || (meFilterType == KRMI_FilterChained && IsOSC()))
        CheckMissingByTolerance();
    else
        CheckMissingByCount();
}

void KRMFilter::CheckMissingByTolerance()
{
    const NCDataMatrix<float>& data = Data();
    const auto& options = Project().GetProjectOptions();
    // The options hold fractions while the shares below are percentages, so 0.5 becomes a limit of
    // 50.
    const double dVarTolerance = 100.0 * options.mfVarMissingTolerance;
    const double dObsTolerance = 100.0 * options.mfObsMissingTolerance;
    NCIntVector& obs = mDataSelection.mObs;
    // Variables of one block: positions noted in a pass, excluded highest
    // first.
    const auto variables = [&](NCIntVector& list) {
        std::vector<int> noted;
        // The test on obs keeps the share below from being divided by zero.
        for (int p = 1; p <= list.Size() && obs.Size() > 0; ++p) {
            int nMissing = 0;
            for (int r = 1; r <= obs.Size(); ++r)
                nMissing += data[obs(r)][list(p)] == kMissing;
            const double d = nMissing * 100.0 / obs.Size();
            // A share equal to the limit still passes. With a limit of 50, 5 missing of 10 gives
            // 50 and stays, while 6 gives 60 and is noted.
            if (d > dVarTolerance) {
                Ask(ExceptionMessage("Variable {1} contains {2} missing values. This is more than allowed by the "
                                     "project options. ") %
                    mpCompoundDataset->GetVariableID(list(p), 1) % Percent(d));
                noted.push_back(p);
            }
        }
        // Going from the back keeps the remaining positions right: with 2 and 5 noted, removing 2
        // first would move the item at 5 to 4.
        for (auto it = noted.rbegin(); it != noted.rend(); ++it)
            RemoveAt(list, *it);
    };
    variables(mDataSelection.mX);
    variables(mDataSelection.mY);
    // The share of one observation's missing values in one block; an empty
    // block is skipped.
    const auto blockShare = [&](int iRow, const NCIntVector& list, double* pd) {
        if (list.Size() == 0)
            return false;
        int nMissing = 0;
        for (int c = 1; c <= list.Size(); ++c)
            nMissing += data[iRow][list[c]] == kMissing;
        *pd = nMissing * 100.0 / list.Size();
        return *pd > dObsTolerance;
    };
    // Runs after both variable passes, so the shares count only variables that were kept. The
    // blocks are judged separately, but an observation over the limit in both is noted once; a
    // second note would make the removal loop take out another row as well.
    std::vector<int> noted;
    for (int p = 1; p <= obs.Size(); ++p) {
        bool bNote = false;
        double d = 0;
        if (blockShare(obs(p), mDataSelection.mX, &d)) {
            Ask(ExceptionMessage("Observation {1} in the X-block contains {2} missing values. This is more than "
                                 "allowed by the project options. ") %
                mpCompoundDataset->GetObservationID(obs(p), 1) % Percent(d));
            bNote = true;
        }
        if (blockShare(obs(p), mDataSelection.mY, &d)) {
            Ask(ExceptionMessage("Observation {1} in the Y-block contains {2} missing values. This is more than "
                                 "allowed by the project options. ") %
                mpCompoundDataset->GetObservationID(obs(p), 1) % Percent(d));
            bNote = true;
        }
        if (bNote)
            noted.push_back(p);
    }
    for (auto it = noted.rbegin(); it != noted.rend(); ++it)
        RemoveAt(obs, *it);
}

void KRMFilter::CheckMissingByCount()
{
    const NCDataMatrix<float>& data = Data();
    NCIntVector& obs = mDataSelection.mObs;
    const auto variables = [&](NCIntVector& list, int iMin) {
        // There is no step forward after a removal: the next item has moved to position p, and
        // advancing would skip it.
        for (int p = 1; p <= list.Size();) {
            int n = 0;
            // Counting stops at iMin, which saves reading the rest of a well-filled column. A loop
            // that ends below iMin has seen every selected observation, so the n in the message is
            // the true count. A minimum of 0 lets every variable through.
            for (int r = 1; r <= obs.Size() && n < iMin; ++r)
                n += data[obs(r)][list(p)] != kMissing;
            if (n >= iMin) {
                ++p;
                continue;
            }
            const std::string& strID = mpCompoundDataset->GetVariableID(list(p), 1);
            if (n == 0)
                Ask(ExceptionMessage("Variable {1} ({2}) has 100.0% missing values. At least {3} values are "
                                     "needed. ") %
                    list(p) % strID % iMin);
            else
                Ask(ExceptionMessage("Variable {1} ({2}) has only {3} values. At least {4} values are needed. ") %
                    list(p) % strID % n % iMin);
            RemoveAt(list, p);
        }
    };
    variables(mDataSelection.mX, miMinValuesPerXVariable);
    variables(mDataSelection.mY, miMinValuesPerYVariable);
    // The variables were reduced first, so an observation is judged only on those still selected.
    const int iMin = miMinValuesPerObservation;
    for (int p = 1; p <= obs.Size();) {
        int n = 0;
        // X and Y are counted together here, unlike in the tolerance check: with a minimum of 3,
        // two values in X and one in Y are enough.
        for (const NCIntVector* pList : {&mDataSelection.mX, &mDataSelection.mY})
            for (int c = 1; c <= pList->Size() && n < iMin; ++c)
                n += data[obs(p)][(*pList)[c]] != kMissing;
        if (n >= iMin) {
            ++p;
            continue;
        }
        const std::string& strID = mpCompoundDataset->GetObservationID(obs(p), 1);
        if (n > 0)
            Ask(ExceptionMessage("Observation {1} ({2}) has only {3} values. At least {4} values are needed. ") %
                obs(p) % strID % n % iMin);
        else if (iMin == 1)
            Ask(ExceptionMessage("Observation {1} ({2}) has 100.0% missing values. At least 1 value is needed. ") %
                obs(p) % strID);
        else
            Ask(ExceptionMessage("Observation {1} ({2}) has 100.0% missing values. At least {3} values are "
                                 "needed. ") %
                obs(p) % strID % iMin);
        RemoveAt(obs, p);
    }
}

void KRMFilter::CheckVariance()
{
    const NCDataMatrix<float>& data = Data();
    const NCIntVector& obs = mDataSelection.mObs;
    for (NCIntVector* pList : {&mDataSelection.mX, &mDataSelection.mY}) {
        for (int p = 1; p <= pList->Size();) {
            const int c = (*pList)(p);
            // The first value present serves as the reference, and one different value is enough
            // to keep the variable. The comparison is exact, with no tolerance. The values 4,
            // missing, 4 have no variance, and neither has a variable with a single value or none.
            bool bFirst = false, bVaries = false;
            float fFirst = 0;
            for (int r = 1; r <= obs.Size() && !bVaries; ++r) {
                const float v = data[obs[r]][c];
                if (v == kMissing)
                    continue;
                if (!bFirst) {
                    bFirst = true;
                    fFirst = v;
                } else if (v != fFirst) {
                    bVaries = true;
                }
            }
            if (bVaries) {
                ++p;
                continue;
            }
            Ask(ExceptionMessage("Variable {1} has no variance. ") % mpCompoundDataset->GetVariableID(c, 1));
            RemoveAt(*pList, p);
        }
    }
}

void KRMFilter::SetDataset(int iDataset)
{
    // The selection holds indices into the current dataset, so the dataset cannot be exchanged
    // once a selection exists.
    if (mbStarted || mDataSelection.mX.Size() > 0 || mDataSelection.mObs.Size() > 0 || mDataSelection.mY.Size() > 0)
        Refuse("SetDataset is only applicable before StartFiltering and SetData");
    if (meFilterType != KRMI_FilterWDTS)
        Refuse("Selecting dataset is forbidden when not doing WDTS filtering.");
    const KRXProject& project = Project();
    const int iState = project.GetTransformState();
    // In these two states a number up to 1 is accepted and changes nothing, and a higher one is
    // refused. In the other states it is the reverse: the number must be above 1 and the dataset
    // must exist.
    if (iState == 0 || iState == 2) {
        if (iDataset > 1)
            Refuse("Can not change to the requested dataset.");
        return;
    }
    if (iDataset <= 1)
        Refuse("Primary dataset is already transformed.");
    if (iDataset > project.GetNumDataSets() || !project.GetDataSetInfo(iDataset))
        Refuse("Could not find the dataset.");
    mpCompoundDataset = MakeSource(mpProject, iDataset);
    // The kept values belong to the old source; left in place, Data() would return them for the
    // new dataset.
    mpFullData.reset();
    miDataset = iDataset;
}

// ---- start, steps, finish ----

void KRMFilter::CheckStarted(const char* szOperation) const
{
    if (!mbStarted)
        throw Exception(ExceptionMessage("StartFiltering must be called before {1}") % std::string(szOperation));
}

std::shared_ptr<SpectralFilterList> KRMFilter::MakeFilterList() const
{
    using D = SpectralFilterDefines;
    // Start and finish each build new definitions from the handle's present settings. These hold
    // no fitted OSC model or wavelet calculator yet; StartFiltering makes them and FinishFiltering
    // carries them over.
    auto pList = std::make_shared<SpectralFilterList>();
    pList->mDataSelection = mDataSelection;
    pList->mvecXDatasets = {miDataset};
    SpectralFilterList::Chain chain;
    const auto& registry = SpectralFilterLoader::Instance().mFilters;
    for (const tagFilterDefs& member : mChainOrder) {
        D d(D::FromModelType(member.meType));
        switch (member.meType) {
        case SpectralModel::eDerivative:
            d.SetPolynomialOrder(static_cast<D::PolynomialOrder>(miDerivPolynomialOrder));
            d.SetDerivativeOrder(static_cast<D::EDerivativeOrder>(miDerivativeOrder));
            d.SetSubModelPoints(miDerivSubModelPoints);
            d.SetDistanceBetweenPoints(mfDeltaX);
            break;
        case SpectralModel::eSavitzkyGolay:
            d.SetPolynomialOrder(static_cast<D::PolynomialOrder>(miSGPolynomialOrder));
            d.SetSubModelPoints(miSGSubModelPoints);
            break;
        case SpectralModel::eWCS:
            d.mWaveletOptions = mWaveletOptions;
            break;
        case SpectralModel::eEWMA:
            d.SetLambda(mfEWMALambda);
            d.SetEWMAType(static_cast<ControlChartEnum::EWMAType>(miEWMAType));
            break;
        case SpectralModel::ePlugin:
            // A position outside the registry is a standard out-of-range
            // error.
            d.SetPluginName(registry.at(static_cast<std::size_t>(member.miPluginIndex))
                                ->GetTransformName(SpectralModel::eLongName));
            break;
        // The remaining kinds have no settings in the handle and go in as their definition is
        // constructed.
        default:
            break;
        }
        chain.push_back(d);
    }
    // There is one chain per list, which is why the callers read mlstFilters.front().
    pList->mlstFilters = {chain};
    return pList;
}

std::string KRMFilter::DefaultDatasetName() const
{
    std::string strName;
    const auto& registry = SpectralFilterLoader::Instance().mFilters;
    for (const tagFilterDefs& member : mChainOrder) {
        // A plug-in is found by the index the caller gave, other kinds by their type. A member
        // outside the registry adds nothing, not even the underscore: short names A and B give
        // A_B, and with B not found just A.
        const int i = member.meType == SpectralModel::ePlugin
                          ? member.miPluginIndex
                          : SpectralFilterLoader::Instance().GetFilterIndex(member.meType, "");
        if (i < 0 || i >= static_cast<int>(registry.size()))
            continue;
        if (!strName.empty())
            strName += "_";
        strName += registry[static_cast<std::size_t>(i)]->GetTransformName(SpectralModel::eShortName);
    }
    return strName;
}

// The selection entering a member follows the last member before it that
// makes new variables: of a wavelet compression its coefficients, of a
// plug-in nothing the chain can follow.
void KRMFilter::RequireSelectionFor(SpectralModel::EFilterType eTarget) const
{
    // If the chain lacks the kind, the search gives end() and the whole chain is examined.
    RequireSelectionBefore(std::find_if(mChainOrder.begin(), mChainOrder.end(),
                                        [&](const tagFilterDefs& m) { return m.meType == eTarget; }));
}

void KRMFilter::RequireSelectionBefore(std::vector<tagFilterDefs>::const_iterator target) const
{
    const auto& registry = SpectralFilterLoader::Instance().mFilters;
    // Walks back from the target and stops at the nearest compression or plug-in. For plug-in,
    // WCS, OSC with target OSC it stops at WCS and does not look at the plug-in; for plug-in, OSC
    // it asks the plug-in whether it makes new variables. There is at most one plug-in, since
    // SetChainOrder refuses a second member of a type.
    for (auto it = target; it != mChainOrder.begin();) {
        --it;
        if (it->meType == SpectralModel::eWCS)
            return;
        if (it->meType == SpectralModel::ePlugin) {
            const auto i = static_cast<std::size_t>(it->miPluginIndex);
            if (it->miPluginIndex >= 0 && i < registry.size() && registry[i]->TransformsToNewVariables())
                Refuse("Plug-in that transforms to new variables is not supported.");
            return;
        }
    }
}

// The data entering a member are those after the last OSC or wavelet
// compression member before it, with the plain members between re-applied;
// a plug-in is none of those.
void KRMFilter::RequireDataFor(SpectralModel::EFilterType eTarget) const
{
    const auto target = std::find_if(mChainOrder.begin(), mChainOrder.end(),
                                     [&](const tagFilterDefs& m) { return m.meType == eTarget; });
    // start becomes the member after the last OSC or compression before the target. For plug-in,
    // OSC, MSC with target MSC it is MSC itself, so the plug-in is accepted; for OSC, plug-in, MSC
    // it is the plug-in, which the second loop refuses.
    auto start = mChainOrder.begin();
    for (auto it = mChainOrder.begin(); it != target; ++it)
        if (it->meType == SpectralModel::eOSC || it->meType == SpectralModel::eWCS)
            start = it + 1;
    for (auto it = start; it != target; ++it)
        if (it->meType == SpectralModel::ePlugin)
            Refuse("Illegal filter in chained filters");
}

void KRMFilter::StartFiltering()
{
    // A start that fails leaves the handle not started, also one started
    // before: what it fitted then belongs to an earlier selection.
    mbStarted = false;
    if (meFilterType == KRMI_FilterWDTS) {
        CreateWDTSFilter();
        mbStarted = true;
        return;
    }
    if (meFilterType != KRMI_FilterChained)
        Refuse("Unknown filter type");
    // From here on the new objects are held in locals and stored in the handle only at the end, so
    // a failure cannot pair a new list with an old adapter or model.
    auto pList = MakeFilterList();
    auto pProject = mpProject;
    // Called only for its check that the project's file is open.
    Project();
    auto pAdapter =
        std::make_shared<FilterDataSourceAdapter>(mpCompoundDataset, pList, 0, DefaultDatasetName(), pProject);
    // Kinds the registry does not hold are refused here, before the handle
    // counts as started.
    for (const auto& d : pList->mlstFilters.front()) {
        const auto eType = SpectralFilterDefines::ToModelType(d.meFilterType);
        // A plug-in needs no lookup by type: MakeFilterList has already found it by its index, or
        // thrown.
        if (eType == SpectralModel::ePlugin)
            continue;
        const int i = SpectralFilterLoader::Instance().GetFilterIndex(eType, "");
        if (i < 0)
            Refuse("Illegal filter in chained filters");
    }
    // An OSC member is fitted now, with its first component, so that the
    // caller can step its components; after a wavelet compression it is
    // fitted at finish, on the kept coefficients.
    // A wavelet compression member gets its calculator now, in chain order,
    // so that it sees the data after the members before it.
    std::shared_ptr<OSCModel> pOSC;
    std::shared_ptr<WaveletCalcBase> pCalc;
    // Taken by reference, because the calculator and the model are to stay in the list that
    // pAdapter was given. A member made later in the loop can then build on those before it.
    for (auto& d : pList->mlstFilters.front()) {
        if (d.meFilterType == SpectralFilterDefines::WCS) {
            RequireDataFor(SpectralModel::eWCS);
            pCalc = d.CreateWaveletFilter(pProject, *pAdapter, false);
        }
        if (d.meFilterType == SpectralFilterDefines::OSC && !IsWOSC()) {
            RequireSelectionFor(SpectralModel::eOSC);
            pOSC = FitOSCMember(d, pProject, *pAdapter);
        }
    }
    // Stored only after the steps above have succeeded, with mbStarted last.
    mpFilterList = pList;
    mpDataSourceAdapter = pAdapter;
    mpOSCModel = pOSC;
    mpWaveletCalc = pCalc;
    mbStarted = true;
}

// Called at start when no compression comes before OSC, and at finish when one does. Both callers
// run RequireSelectionFor first, since the selection entering the member is read here.
std::shared_ptr<OSCModel> KRMFilter::FitOSCMember(SpectralFilterDefines& member,
                                                  const std::shared_ptr<KRXProject>& pProject,
                                                  PreprocessDataSourceAdapter& adapter)
{
    // Y is counted in the selection that enters this member, not in the handle's own.
    if (member.CreateDataSelected(adapter)->mY.Size() == 0)
        Refuse("At least one Y variable must be selected to use OSC or wavelet combination with OSC");
    RequireDataFor(SpectralModel::eOSC);
    return member.CreateChainedOSModel(pProject, adapter, *mpCompoundDataset, true, false);
}

// Leaves mbStarted set, so a caller can tune further and finish again; a later result replaces
// miFilteredDataset.
void KRMFilter::FinishFiltering()
{
    if (!mbStarted)
        Refuse("StartFiltering must be called before FinishFiltering");
    if (meFilterType == KRMI_FilterWDTS) {
        FinishWDTSFiltering();
        return;
    }
    if (meFilterType != KRMI_FilterChained)
        Refuse("Unknown wavelet filter");
    // The members fitted now, in chain order: the OSC member that follows a
    // wavelet compression, and the MSC member, whose reference is the data
    // entering it.
    for (const tagFilterDefs& member : mChainOrder) {
        if (member.meType == SpectralModel::eOSC && IsWOSC())
            RequireSelectionFor(SpectralModel::eOSC);
        if (member.meType == SpectralModel::eMSC)
            RequireDataFor(SpectralModel::eMSC);
    }
    // A name set by the caller wins over the one joined from the members' short names.
    const std::string strName = mstrDatasetName.empty() ? DefaultDatasetName() : mstrDatasetName;
    // Made again rather than taken from the start, so that settings changed in between are used.
    auto pList = MakeFilterList();
    const NCIntVector& x = pList->mDataSelection.mX;
    const NCIntVector& obs = pList->mDataSelection.mObs;
    auto pProject = mpProject;
    Project();
    // The OSC member keeps the components the caller stepped to, a wavelet
    // member the calculator of the data it follows now (made at start and
    // made again by every OSC step).
    const SpectralFilterList::Chain& started = mpFilterList->mlstFilters.front();
    auto& chain = pList->mlstFilters.front();
    // Members are paired by position. This holds because both lists come from mChainOrder, which
    // SetChainOrder refuses to change while the handle is started. When OSC follows the
    // compression, mpOSCModel is null here and the member is fitted below.
    for (std::size_t i = 0; i < chain.size() && i < started.size(); ++i) {
        if (chain[i].meFilterType == SpectralFilterDefines::OSC)
            chain[i].mpOSCModel = mpOSCModel;
        if (chain[i].meFilterType == SpectralFilterDefines::WCS)
            chain[i].mpWaveletCalc = started[i].mpWaveletCalc;
    }
    // After a wavelet compression the OSC member is fitted now, on the kept
    // coefficients.
    if (IsWOSC()) {
        // The adapter is given pList, whose compression member received its calculator in the loop
        // above, so this fit has to come after that loop and before the executor runs.
        FilterDataSourceAdapter adapter(mpCompoundDataset, pList, 0, DefaultDatasetName(), pProject);
        for (auto& member : chain)
            if (member.meFilterType == SpectralFilterDefines::OSC)
                FitOSCMember(member, pProject, adapter);
    }
    KRMFilterChained executor(mpCompoundDataset, pList, *pProject, strName);
    executor.InitFiltering(obs.Size(), x.Size(), pList->mDataSelection.mY.Size());
    // The selection after the whole chain, which the filtered dataset is
    // written with.
    executor.RequireBeforeWriting([this] { RequireSelectionBefore(mChainOrder.end()); });
    // The check registered above runs through this handle's chain, so mChainOrder must stay
    // unchanged during the call.
    miFilteredDataset = executor.Execute();
}

OSCModel& KRMFilter::FittedOSC(const char* szOperation, bool bComponent) const
{
    CheckStarted(szOperation);
    // The model is also null when OSC follows a compression, because it is then fitted only at
    // finish. The OSC getters and the component steps are refused for such a chain.
    if (!mpOSCModel)
        throw Exception(ExceptionMessage("{1} is only applicable on OSC filters") % std::string(szOperation));
    // Callers that read or remove the last component set bComponent, since they need at least one.
    if (bComponent && mpOSCModel->GetComponents() < 1)
        throw Exception(ExceptionMessage("{1}: the OSC filter has no component.") % std::string(szOperation));
    return *mpOSCModel;
}

float KRMFilter::GetAngle()
{
    const OSCModel& osc = FittedOSC("GetAngle", true);
    return osc.GetTAngle(osc.GetComponents());
}

float KRMFilter::GetRemainingSS()
{
    const OSCModel& osc = FittedOSC("GetRemainingSS", false);
    // The part of the starting sum of squares that is left, in percent: 30 left of 120 gives 25.
    // With no component yet, both terms are the same and the result is 100, so no component is
    // required.
    return static_cast<float>(100.0 * osc.GetRemainingSS(osc.GetComponents()) / osc.GetRemainingSS(0));
}

float KRMFilter::GetEigenvalue()
{
    const OSCModel& osc = FittedOSC("GetEigenvalue", true);
    return osc.GetEigenValue(osc.GetComponents());
}

void KRMFilter::NextComponent()
{
    StepComponent("NextComponent", false, &OSCModel::NextComponent, &OSCModel::RemoveComponent);
}

void KRMFilter::RemoveComponent()
{
    StepComponent("RemoveComponent", true, &OSCModel::RemoveComponent, &OSCModel::NextComponent);
}

// Keeps the OSC model and the wavelet calculator in step. The model moves first, because the
// calculator is made from the data after it; if the rebuild throws, the opposite step takes the
// model back and the error goes on to the caller. NextComponent and RemoveComponent are each
// other's undo.
void KRMFilter::StepComponent(const char* szOperation, bool bComponent, void (OSCModel::*step)(),
                              void (OSCModel::*undo)())
{
    OSCModel& osc = FittedOSC(szOperation, bComponent);
    (osc.*step)();
    try {
        RecalculateWavelet();
    } catch (...) {
        (osc.*undo)();
        throw;
    }
}

void KRMFilter::RecalculateWavelet()
{
    // Only a compression that follows OSC depends on the components, so other chains have nothing
    // to rebuild.
    if (!IsOSCW() || !mpFilterList)
        return;
    auto& chain = mpFilterList->mlstFilters.front();
    const auto it = std::find_if(chain.begin(), chain.end(), [](const SpectralFilterDefines& d) {
        return d.meFilterType == SpectralFilterDefines::WCS;
    });
    if (it == chain.end() || !it->mpWaveletCalc)
        return;
    SpectralFilterDefines& wcs = *it;
    // The caller's choice of coefficients or detail levels carries over.
    if (const auto* pVariance = dynamic_cast<const WaveletVarianceFilterCalc*>(wcs.mpWaveletCalc.get())) {
        wcs.miNumCoefficients = pVariance->GetNumCoefficients();
    } else if (const auto pLevels = wcs.mpWaveletCalc->GetSelectedDetails()) {
        wcs.mSelectedDetails = *pLevels;
    }
    // Kept so that a failed rebuild can put it back. Together with the undo in StepComponent this
    // returns the handle to the step it was on.
    const std::shared_ptr<WaveletCalcBase> pBefore = wcs.mpWaveletCalc;
    wcs.mpWaveletCalc.reset();
    // A new adapter: the data after the OSC member have changed.
    const auto pAdapter =
        std::make_shared<FilterDataSourceAdapter>(mpCompoundDataset, mpFilterList, 0, DefaultDatasetName(), mpProject);
    try {
        mpWaveletCalc = wcs.CreateWaveletFilter(mpProject, *pAdapter, false);
    } catch (...) {
        wcs.mpWaveletCalc = pBefore;
        throw;
    }
    // Exchanged only after the rebuild has succeeded, so the adapter and the calculator belong to
    // the same component count.
    mpDataSourceAdapter = pAdapter;
}

// ---- the time-series denoising filter ----

void KRMFilter::CreateWDTSFilter()
{
    if (mDataSelection.mY.Size() > 0)
        Refuse("KRMFilter WDTS: No Y is permitted.");
    // Counted after SetData has dropped variables, so a list that was long enough there can still
    // be refused here.
    if (mDataSelection.mX.Size() < 3)
        Refuse("KRMFilter WDTS: The number of selected X variables must be at least 3");
    Project();
    // The callback holds this handle by plain pointer, so the adapter must not be used after the
    // handle is gone. It returns the kept matrix by reference, without another copy of the
    // dataset.
    auto pAdapter = std::make_shared<KRMDataSourceAdapter>(mDataSelection,
                                                           [this]() -> const NCDataMatrix<float>& { return Data(); });
    mpDataSourceAdapter = pAdapter;
    // Dropped before the calculation, so that a calculation that throws leaves no calculator from
    // an earlier start.
    mpWaveletCalc.reset();
    NCDataMatrix<float> X, Y;
    pAdapter->TransformData(X, Y, -1, nullptr);
    std::shared_ptr<WaveletCalcBase> pCalc;
    // The class chosen here decides which later calls are accepted: DetailsCalc and VarianceCalc
    // test for it at run time.
    if (mWaveletOptions.GetIsCoefficientsByDetails())
        pCalc = std::make_shared<WaveletDetailsFilterCalc>(mWaveletOptions, SpectralModel::eWDTS, X, Y);
    else
        pCalc = std::make_shared<WaveletVarianceFilterCalc>(mWaveletOptions, SpectralModel::eWDTS, X, Y, -1);
    pCalc->DoCalculations();
    mpWaveletCalc = pCalc;
}

void KRMFilter::FinishWDTSFiltering()
{
    // The target names the series the model records; it must be selected.
    const int iTarget = mWaveletOptions.GetTargetVariable();
    // A position in the selection as SetData left it: with 5 variables given and 1 dropped, 1 to 4
    // are valid.
    if (iTarget < 1 || iTarget > mDataSelection.mX.Size())
        Refuse("The target variable must be one of the selected X variables.");
    if (!mpWaveletCalc)
        Refuse("Filter not set up correctly.");
    WaveletCalcBase& calc = *mpWaveletCalc;
    // Compression and statistics are brought up to date before the kept coefficients are asked
    // for. The refusals come before the writer is made, so a refused finish writes nothing.
    calc.CalcBaseCompress();
    calc.UpdateStats();
    if (!calc.GetSelectedWCIndex())
        Refuse("No wavelet coefficient is kept.");
    // The framework's session writes it: one definition with the handle's
    // options, decimation and calculator.
    auto pList = std::make_shared<SpectralFilterList>();
    pList->mDataSelection = mDataSelection;
    pList->mvecXDatasets = {miDataset};
    SpectralFilterDefines definition(SpectralFilterDefines::WDTS);
    definition.mWaveletOptions = mWaveletOptions;
    definition.miDecimationNumber = miDecimation;
    // The calculator is shared with the handle, not made again, so the caller's choice of levels
    // or coefficients goes into the result.
    definition.mpWaveletCalc = mpWaveletCalc;
    pList->mlstFilters = {{definition}};
    // The name is passed on as it is; the default name of the chained filter is not used here.
    KRMFilterWDTS writer(mpCompoundDataset, pList, Project(), mstrDatasetName);
    miFilteredDataset = writer.Execute();
}

// With no calculator this refuses as well, since dynamic_cast of a null pointer gives null. The
// reference points into the object mpWaveletCalc holds, so it must not be kept across a new start
// or an OSC step, which can replace that object.
WaveletDetailsFilterCalc& KRMFilter::DetailsCalc(const char* szRefusal) const
{
    auto* pCalc = dynamic_cast<WaveletDetailsFilterCalc*>(mpWaveletCalc.get());
    if (!pCalc)
        Refuse(szRefusal);
    return *pCalc;
}

// The counterpart of DetailsCalc: mpWaveletCalc is typed by the common base class, so the kind is
// known only at run time.
WaveletVarianceFilterCalc& KRMFilter::VarianceCalc(const char* szRefusal) const
{
    auto* pCalc = dynamic_cast<WaveletVarianceFilterCalc*>(mpWaveletCalc.get());
    if (!pCalc)
        Refuse(szRefusal);
    return *pCalc;
}

int KRMFilter::GetDetailLevelNumOfIndexes()
{
    CheckStarted("GetDetailLevelNumOfIndexes");
    return DetailsCalc("GetDetailLevelNumOfIndexes is only applicable on Wavelet detail levels filters").GetNumLevels();
}

void KRMFilter::SetDetailLevelIndexes(const std::vector<int>& levels)
{
    CheckStarted("SetDetailLevelIndexes");
    WaveletDetailsFilterCalc& calc =
        DetailsCalc("SetDetailLevelIndexes is only applicable on Wavelet detail levels filters");
    // The whole list is checked before it is set, so a refused one leaves the selected levels as
    // they were.
    for (const int l : levels)
        if (l < 1 || l > calc.GetNumLevels())
            Refuse("Detail level index is out of range");
    calc.SetSelectedDetails(levels);
    // Has to follow the new selection, or the statistics would still describe the old one.
    calc.UpdateStats();
}

// Levels count from 1. A level's energy is a fraction and goes out in percent: 0.25 gives 25. Both
// outputs are written only after the checks have passed, and neither pointer may be null.
void KRMFilter::GetDetailLevelData(int iLevel, int* piCount, float* pfPercent)
{
    CheckStarted("GetDetailLevelData");
    const WaveletDetailsFilterCalc& calc =
        DetailsCalc("GetDetailLevelData is only applicable on Wavelet detail levels filters");
    const int L = calc.GetNumLevels();
    if (iLevel < 1 || iLevel > L)
        Refuse("Detail level index is out of range");
    *piCount = Wavelet::GetNumInDetails(calc.GetNumCoefficients(), L)[iLevel];
    *pfPercent = 100.0f * calc.GetLevelEnergy(iLevel);
}

float KRMFilter::GetDetailLevelTotalRetained()
{
    CheckStarted("GetDetailLevelTotalRetained");
    return static_cast<float>(
        DetailsCalc("GetDetailLevelTotalRetained is only applicable on Wavelet detail levels filters")
            .GetRetainedVariance());
}

float KRMFilter::SetVarianceCoeffs(int iCoefficients)
{
    CheckStarted("SetVarianceCoeffs");
    WaveletVarianceFilterCalc& calc = VarianceCalc("SetVarianceCoeffs is only applicable on Wavelet variance filters");
    // The count is the caller's: more than the calculator has keeps them all,
    // none keeps nothing and retains no variance.
    calc.SetNumCoefficients(iCoefficients);
    // Brings the statistics in line with the new count before the retained variance is read.
    calc.UpdateStats();
    // The result is the retained variance less 0.005: 98.5 goes out as 98.495. The count stays in
    // the calculator, and RecalculateWavelet hands it to the next one after an OSC step.
    return static_cast<float>(calc.GetRetainedVariance() - 0.005);
}
