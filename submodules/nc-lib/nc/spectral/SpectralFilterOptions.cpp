/*
 * Carries out setting and query calls on filters under construction and turns down, by exception,
 * those that do not fit the filter. OSC calls work on a model the caller passes in, while wavelet
 * calls work on the definition's own options and the calculator it holds. A change of detrend,
 * wavelet family or target keeps a copy of the old options, alters the current ones and calls
 * Recalculate, which hands them to the calculator or puts the copy back. Coefficient and
 * detail-level calls instead cast the calculator to the kind they need and use it directly.
 */
#include "nc/spectral/SpectralFilterOptions.h"

#include "nc/mat/wavelet/WaveletTransform.h"
#include "nc/spectral/WaveletFilterCalc.h"
#include "nc/spectral/oscmodel.h"
#include "utl/Exception.h"

namespace
{
// The first 1-based position of the variable in the list; 0 when absent.
int PositionOf(const NCIntVector& list, int iVariable)
{
    // Positions start at 1, which leaves 0 free to mean absent: in the list 7, 4, 7 the variable 7
    // gives 1 and the variable 9 gives 0.
    for (int i = 1; i <= list.Size(); ++i)
        if (list[i] == iVariable)
            return i;
    return 0;
}

// The filter's model; a filter without one is refused (a model without
// components fails the model's own component check when it is read).
const OSCModel& Fitted(const std::shared_ptr<const OSCModel>& pModel)
{
    if (!pModel)
        throw Exception(ExceptionMessage("The OSC filter has no components."));
    return *pModel;
}
} // namespace

void FilterOptions::Throw() const
{
    // A name that is still empty after both lookups goes into the message as a blank.
    std::string strName =
        meFilterType == Plugin ? mstrPluginName : GetTransformName(meFilterType, SpectralModel::eShortName);
    // The time-series wavelet filters have no prototype to name them.
    if (strName.empty())
        strName = meFilterType == WCTS ? "WCTS" : meFilterType == WDTS ? "WDTS" : "";
    throw Exception(ExceptionMessage("This function cannot be used for {1} filters.") % strName);
}

// ---- OSC ------------------------------------------------------------------------------------------

void OSCFilterOptions::SetNumComponents(int n, const std::shared_ptr<OSCModel>& pModel)
{
    // Both arguments are checked before the model is touched, so these refusals leave it
    // unchanged.
    if (n < 1)
        throw Exception(ExceptionMessage("The number of components must be 1 or more."));
    if (!pModel)
        throw Exception(ExceptionMessage("Set components failed."));
    // At most one of the two loops runs: going from 2 components to 4 calls NextComponent twice,
    // going from 5 to 3 calls RemoveComponent twice. The loops count calls rather than results, so
    // they end even if a call achieves nothing.
    for (int c = pModel->GetComponents(); c < n; ++c)
        pModel->NextComponent();
    for (int c = pModel->GetComponents(); c > n; --c)
        pModel->RemoveComponent();
    // Reading the count again catches a step that added or removed nothing.
    if (pModel->GetComponents() != n)
        throw Exception(ExceptionMessage("Set components failed."));
}

float OSCFilterOptions::GetRemainingSS(const std::shared_ptr<const OSCModel>& pModel) const
{
    // Defined at every count, 0 included (100 %): the sums of squares start
    // with the one before any component.
    if (!pModel)
        throw Exception(ExceptionMessage("The OSC filter has no components."));
    const OSCModel& model = *pModel;
    const double ss0 = model.GetRemainingSS(0);
    // With 200 before the first component and 50 after the last, this gives 25. Without components
    // both reads use index 0 and the ratio is 1.
    return static_cast<float>(100.0 * model.GetRemainingSS(model.GetComponents()) / ss0);
}

float OSCFilterOptions::GetAngle(const std::shared_ptr<const OSCModel>& pModel) const
{
    const OSCModel& model = Fitted(pModel);
    // Components are numbered from 1, so the count is also the index of the last one.
    return model.GetTAngle(model.GetComponents());
}

float OSCFilterOptions::GetEigenvalue(const std::shared_ptr<const OSCModel>& pModel)
{
    const OSCModel& model = Fitted(pModel);
    return model.GetEigenValue(model.GetComponents());
}

// ---- wavelets -------------------------------------------------------------------------------------

namespace
{
WaveletVarianceFilterCalc& VarianceCalc(const std::shared_ptr<WaveletCalcBase>& pCalc, const char* szOperation)
{
    // The cast also gives null for an empty pointer, so a missing calculator and one of the wrong
    // kind are refused with the same message. The returned reference is valid only while the
    // shared pointer's owner keeps the calculator.
    auto* p = dynamic_cast<WaveletVarianceFilterCalc*>(pCalc.get());
    if (!p)
        throw Exception(ExceptionMessage("{1} is only applicable on Wavelet variance filters.") % szOperation);
    return *p;
}

WaveletDetailsFilterCalc& DetailsCalc(const std::shared_ptr<WaveletCalcBase>& pCalc, const char* szOperation)
{
    auto* p = dynamic_cast<WaveletDetailsFilterCalc*>(pCalc.get());
    if (!p)
        throw Exception(ExceptionMessage("{1} is only applicable on Wavelet detail levels filters.") % szOperation);
    return *p;
}

void CheckLevel(const WaveletDetailsFilterCalc& calc, int i)
{
    // Callers run this before they use the level as an index; with 5 levels, 0 and 6 are refused.
    if (i < 1 || i > calc.GetNumLevels())
        throw Exception(ExceptionMessage("Detail level index is out of range."));
}
} // namespace

void WaveletFilterOptions::Recalculate(const WaveletOptions& previous)
{
    // Without a calculator there is nothing to recompute, and the new options simply stay in the
    // definition.
    if (!mpWaveletCalc)
        return;
    try {
        mpWaveletCalc->SetWaveletOptions(mWaveletOptions);
        mpWaveletCalc->DoCalculations();
    } catch (...) {
        // Back to the options (and figures) of before the call.
        mWaveletOptions = previous;
        // The old options must be back in the calculator before it runs again, so that its figures
        // match them. A second failure is swallowed, and the rethrow below passes on the first
        // error.
        mpWaveletCalc->SetWaveletOptions(previous);
        try {
            mpWaveletCalc->DoCalculations();
        } catch (...) {
        }
        throw;
    }
}

void WaveletFilterOptions::SetDetrend(Wavelet::DetrendMode eMode)
{
    // The copy has to be taken before the next line changes the options, since Recalculate
    // restores from it.
    const WaveletOptions previous = mWaveletOptions;
    mWaveletOptions.SetDetrend(eMode);
    Recalculate(previous);
}

void WaveletFilterOptions::SetWaveletFunction(Wavelet::WaveletFunctionType eType, int iOrder)
{
    const WaveletOptions previous = mWaveletOptions;
    // Family and order are both set before the single recalculation, so the calculator never runs
    // with the new family and the old order.
    mWaveletOptions.SetWaveletFunction(eType);
    mWaveletOptions.SetWaveletOrder(iOrder);
    Recalculate(previous);
}

void WaveletFilterOptions::SetNumCoefficients(int n)
{
    auto& calc = VarianceCalc(mpWaveletCalc, "SetNumCoefficients");
    // The accepted range is 2 up to the available count: with 64 available, 1 and 65 are refused.
    // Both checks come before the calculator is changed.
    if (n < 2)
        throw Exception(ExceptionMessage("The number of coefficients should be > 1."));
    if (n > calc.GetNumAvailableCoefficients())
        throw Exception(ExceptionMessage("The number of coefficients is higher then the available coefficients."));
    calc.SetNumCoefficients(n);
    // The selection changes but the options do not, so the statistics are refreshed without going
    // through Recalculate.
    calc.UpdateStats();
}

int WaveletFilterOptions::GetAvailableCoefficients()
{
    return VarianceCalc(mpWaveletCalc, "SetVarianceCoeffs").GetNumAvailableCoefficients();
}

void WaveletFilterOptions::SetSelectedDetails(const std::vector<int>& levels)
{
    auto& calc = DetailsCalc(mpWaveletCalc, "GetDetailLevelNumOfIndexes");
    calc.SetSelectedDetails(levels);
    calc.UpdateStats();
}

int WaveletFilterOptions::GetNumDetailLevels() const
{
    return DetailsCalc(mpWaveletCalc, "GetDetailLevelNumOfIndexes").GetNumLevels();
}

float WaveletFilterOptions::GetDetailLevelEnergy(int i) const
{
    const auto& calc = DetailsCalc(mpWaveletCalc, "GetDetailLevelEnergy");
    CheckLevel(calc, i);
    // The calculator's value is scaled by 100, so 0.25 is returned as 25.
    return static_cast<float>(100.0 * calc.GetLevelEnergy(i));
}

int WaveletFilterOptions::GetDetailLevelSize(int i) const
{
    const auto& calc = DetailsCalc(mpWaveletCalc, "GetDetailLevelData");
    CheckLevel(calc, i);
    // The sizes of the levels are worked out from the coefficient and level counts, and the entry
    // for this level is picked.
    return Wavelet::GetNumInDetails(calc.GetNumCoefficients(), calc.GetNumLevels())[i];
}

float WaveletFilterOptions::GetRetainedEnergy() const
{
    if (!mpWaveletCalc)
        throw Exception(ExceptionMessage("Filter not set up correctly."));
    // Unlike the energy of a single level, this value is passed on without scaling.
    return static_cast<float>(mpWaveletCalc->GetRetainedVariance());
}

void WaveletFilterOptions::SetTarget(const NCIntVector& list, int iVariable, const char* szRefusal)
{
    // The search comes before any change, so a refused variable leaves the options alone. What is
    // stored is the position, not the variable number: in the list 12, 15, 20 the variable 15 is
    // stored as 2.
    const int p = PositionOf(list, iVariable);
    if (p == 0)
        throw Exception(ExceptionMessage(szRefusal));
    const WaveletOptions previous = mWaveletOptions;
    mWaveletOptions.SetTargetVariable(p);
    Recalculate(previous);
}

void WCTSFilterOptions::SetTargetVariable(int iVariable, const PreprocessDataSelection& selection)
{
    SetTarget(selection.mY, iVariable, "The target variable is not an Y-variable.");
}

void WDTSFilterOptions::SetTargetVariable(int iVariable, const PreprocessDataSelection& selection)
{
    SetTarget(selection.mX, iVariable, "The target variable is not included.");
}

void WDTSFilterOptions::SetDecimationNumber(int n, const PreprocessDataSelection& selection)
{
    // Finds the smallest power of two that is not below n: 8 for both 6 and 8, so only 8 passes
    // the equality test. The wide type keeps the doubling from overflowing when n is near the int
    // limit. For n below 1, p stays 1 and the test refuses it.
    long long p = 1;
    if (n > 1) {
        p = 2;
        while (p < n)
            p *= 2;
    }
    // The halving drops the remainder: 33 rows give 16, so 8 is accepted and 16 is refused. Even a
    // decimation number of 1 needs at least 4 rows.
    if (n != p || n >= selection.mObs.Size() / 2)
        throw Exception(ExceptionMessage(
            "The decimation number must be a power of 2 and less than the number of observations / 2."));
    miDecimationNumber = n;
}
