// KRMFilter: the object behind a filter handle. A host builds one spectral
// filter chain (kind 10) or one time-series wavelet filter (kind 9) over a
// dataset of an open project: members, data, settings, start, steps and
// finish, which writes a filtered dataset and the fitted filter into the
// project.
//
// 1. The kind never changes. Only kinds 3, 9 and 10 and the kinds without
//    set-up (6, 7, 11) can be made; the member-only kinds 0, 1, 2, 4, 5 and
//    the denoising kind 8 are refused at construction.
// 2. A refused setting throws Exception with one message and changes
//    nothing (SetScale and SetTransformation keep the entries before the
//    failing one; SetWaveletFunction keeps the function when the order is
//    refused).
// 3. SetData checks every list before touching the selection; then its data
//    checks exclude variables and observations (each announced to the
//    calling thread's sink) and never throw for data reasons.
// 4. Finishing makes everything it writes from the selection and settings
//    of that moment; the handle keeps no finished state.
//
// A filter shares its project's lock: calls on it run one at a time with
// every other call on the project.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CInterface/KRTypes.h"
#include "handles/KRHandleBase.h"
#include "nc/mat/DataMatrix.h"
#include "nc/spectral/PreprocessDataSelection.h"
#include "nc/spectral/SpectralModel.h"
#include "nc/spectral/WaveletOptions.h"
#include "nc/util/MissingValue.h"
#include "utl/Exception.h"

class FullCompoundDataset;
class KRProject;
class KRXProject;
class OSCModel;
class PreprocessDataSourceAdapter;
class SpectralFilterDefines;
class SpectralFilterList;
class WaveletCalcBase;
class WaveletDetailsFilterCalc;
class WaveletVarianceFilterCalc;
struct KR_WSTransformInfoStruct;

enum KRI_FilterTypeEnum : int
{
    KRMI_FilterMSC = 0,
    KRMI_FilterOSC = 1,
    KRMI_FilterSNV = 2,
    KRMI_FilterWCS = 3,
    KRMI_FilterDerivative = 4,
    KRMI_FilterSavitzkyGolay = 5,
    KRMI_FilterEWMA = 6,
    KRMI_FilterRowCenter = 7,
    KRMI_FilterWDS = 8,
    KRMI_FilterWDTS = 9,
    KRMI_FilterChained = 10,
    KRMI_FilterPlugin = 11
};
using KRI_FilterType = KRI_FilterTypeEnum;

// One chain member: its framework kind and, for a plug-in, its registry
// position.
struct tagFilterDefs
{
    SpectralModel::EFilterType meType;
    int miPluginIndex;
};

class KRMFilter : public KRHandleBase
{
public:
    // Throws Exception for a kind that cannot be a handle and for kind 9
    // in a batch project.
    KRMFilter(KRProject& project, int eKind, int iDataset);
    ~KRMFilter() override;

    // The slot rule (KRSlot.h): a live filter in the slot other than this
    // one is released; the answer goes in the slot.
    static KR_Filter ToHandle(KRMFilter* pFilter, KR_Filter* pSlot);

    // ---- settings ----
    void SetChainOrder(int eKind, int iPluginIndex);
    void SetDetrendMode(int eMode);
    void SetEnergyRetainedByVariance(int eMethod);
    void SetEnergyRetainedByDetailLevel();
    void SetWaveletFunction(int eFunction, int iOrder);
    void SetTargetVariable(int iVariable);
    void SetDecimationNumber(int iDecimation);
    void SetDerivateOrder(int eOrder);
    void SetDeltaX(float fDistance);
    void SetPolynomialOrder(int eOrder, bool bDerivative);
    void SetSubModelPoints(int iPoints, bool bDerivative);
    void SetEWMALambda(float fLambda) { mfEWMALambda = fLambda; }
    void SetEWMAType(int eType) { miEWMAType = eType; }
    void SetUsePadding(bool bPadding) { mWaveletOptions.SetUsePadding(bPadding); }
    void SetDatasetName(std::string strName) { mstrDatasetName = std::move(strName); }
    // The first n entries of the list (which must hold them). After start
    // SetScale changes the running OSC member's selection as well as the
    // handle's; SetTransformation changes only the running filter's (of its
    // OSC member, else of its wavelet compression).
    void SetScale(const std::vector<int>& variables, int n, int eScaling);
    void SetTransformation(const std::vector<int>& variables, int n, const KR_WSTransformInfoStruct& transform);

    // ---- data ----
    // Null lists count as empty.
    void SetData(const std::vector<int>* pX, const std::vector<int>* pY, const std::vector<int>* pObs);
    void SetDataset(int iDataset);

    // ---- start, steps, finish ----
    // A start that fails leaves the handle not started, also when it was
    // started before; starting again is allowed.
    void StartFiltering();
    void FinishFiltering();
    float GetAngle();
    float GetRemainingSS();
    float GetEigenvalue();
    void NextComponent();
    void RemoveComponent();
    int GetDetailLevelNumOfIndexes();
    void SetDetailLevelIndexes(const std::vector<int>& levels);
    void GetDetailLevelData(int iLevel, int* piCount, float* pfPercent);
    float GetDetailLevelTotalRetained();
    float SetVarianceCoeffs(int iCoefficients);

    // ---- queries ----
    bool IsOSC() const { return Has(SpectralModel::eOSC); }
    bool IsWCS() const { return Has(SpectralModel::eWCS); }
    bool IsDerivate() const { return Has(SpectralModel::eDerivative); }
    bool IsSavitzky() const { return Has(SpectralModel::eSavitzkyGolay); }
    bool IsEWMA() const { return Has(SpectralModel::eEWMA); }
    bool IsRowCenter() const { return Has(SpectralModel::eRowCenter); }
    bool IsWOSC() const;
    bool IsOSCW() const;
    bool IsWavelet() const;
    bool IsStarted() const { return mbStarted; }
    int GetKind() const { return meFilterType; }
    const std::vector<tagFilterDefs>& GetChain() const { return mChainOrder; }
    const PreprocessDataSelection& GetSelection() const { return mDataSelection; }
    const WaveletOptions& GetWaveletOptions() const { return mWaveletOptions; }
    int GetDecimation() const { return miDecimation; }
    int GetSGPolynomialOrder() const { return miSGPolynomialOrder; }
    int GetSGSubModelPoints() const { return miSGSubModelPoints; }
    int GetDerivPolynomialOrder() const { return miDerivPolynomialOrder; }
    int GetDerivSubModelPoints() const { return miDerivSubModelPoints; }
    int GetDerivativeOrder() const { return miDerivativeOrder; }
    float GetDeltaX() const { return mfDeltaX; }
    float GetEWMALambda() const { return mfEWMALambda; }
    int GetEWMAType() const { return miEWMAType; }
    int GetMinYVariables() const { return miMinYVariables; }
    const std::string& GetDatasetName() const { return mstrDatasetName; }
    // The stepped OSC member of a started chain; null without one.
    const OSCModel* GetOSCModel() const { return mpOSCModel.get(); }
    // The number of the dataset the last finish wrote, 0 before.
    int GetFilteredDataset() const { return miFilteredDataset; }

private:
    bool Has(SpectralModel::EFilterType eType) const;
    // The project; code 3 when its file is no longer open.
    KRXProject& Project() const;
    void CheckStarted(const char* szOperation) const;
    void CheckSelected(const std::vector<int>* pList, int iMin, int iMax, const char* szTooFew,
                       const char* szOutOfRange) const;
    // The full data matrix of the source, made once per selection.
    const NCDataMatrix<float>& Data();
    void Ask(const ExceptionMessage& information);
    void CheckMissingValues();
    void CheckMissingByTolerance();
    void CheckMissingByCount();
    void CheckVariance();
    std::shared_ptr<SpectralFilterList> MakeFilterList() const;
    std::string DefaultDatasetName() const;
    void RequireSelectionFor(SpectralModel::EFilterType eTarget) const;
    void RequireSelectionBefore(std::vector<tagFilterDefs>::const_iterator target) const;
    void RequireDataFor(SpectralModel::EFilterType eTarget) const;
    PreprocessDataSelection* StartedSelection(SpectralModel::EFilterType eType) const;
    // The OSC member fitted with its first component on the data reaching
    // it, its Y variables required; the chain's minimum counts are held at
    // finish.
    std::shared_ptr<OSCModel> FitOSCMember(SpectralFilterDefines& member, const std::shared_ptr<KRXProject>& pProject,
                                           PreprocessDataSourceAdapter& adapter);
    // The time-series denoising filter: its calculator made and run at
    // start, its dataset written at finish.
    void CreateWDTSFilter();
    void FinishWDTSFiltering();
    // The wavelet calculator of either sort, refused with the text otherwise.
    WaveletDetailsFilterCalc& DetailsCalc(const char* szRefusal) const;
    WaveletVarianceFilterCalc& VarianceCalc(const char* szRefusal) const;
    // One OSC step, then the wavelet calculator after it made again; the
    // step is undone when that fails.
    void StepComponent(const char* szOperation, bool bComponent, void (OSCModel::*step)(), void (OSCModel::*undo)());
    // An OSC-then-WCS chain: the wavelet calculator made again on the data
    // after the OSC member's current components, keeping the caller's
    // coefficient count or detail levels; nothing changes when it fails.
    void RecalculateWavelet();
    // The fitted OSC member of a started chain (with a component when asked).
    OSCModel& FittedOSC(const char* szOperation, bool bComponent) const;

    KRI_FilterType meFilterType;
    // Shared, so that a filter outlives a closed project handle safely.
    std::shared_ptr<KRXProject> mpProject;
    std::string mstrDatasetName;
    PreprocessDataSelection mDataSelection;
    int miMinObservations = 0;
    int miMinXVariables = 0;
    int miMinYVariables = 0;
    int miMinValuesPerObservation = 0;
    int miMinValuesPerYVariable = 0;
    int miMinValuesPerXVariable = 0;
    // The source's full data matrix, read once per source.
    std::shared_ptr<NCDataMatrix<float>> mpFullData;
    std::string mstrFilterName;
    std::shared_ptr<FullCompoundDataset> mpCompoundDataset;
    std::shared_ptr<PreprocessDataSourceAdapter> mpDataSourceAdapter;
    std::shared_ptr<SpectralFilterList> mpFilterList;
    bool mbStarted = false;
    int miSGPolynomialOrder = 2;
    int miSGSubModelPoints = 5;
    int miDerivPolynomialOrder = 2;
    int miDerivSubModelPoints = 5;
    int miDerivativeOrder = 1;
    float mfDeltaX = 1.0f;
    WaveletOptions mWaveletOptions;
    int miDecimation = 1;
    float mfEWMALambda = NCMissing::kMis;
    int miEWMAType = 1;
    std::vector<tagFilterDefs> mChainOrder;
    // The wavelet calculator of a started time-series filter or of a
    // chain's wavelet compression member (shared with its definition).
    std::shared_ptr<WaveletCalcBase> mpWaveletCalc;
    // The OSC member of a started chain, stepped by the caller.
    std::shared_ptr<OSCModel> mpOSCModel;
    int miDataset = 1;
    int miFilteredDataset = 0;
};
