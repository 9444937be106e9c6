#include "nc/model/OnionModel.h"

#include <cmath>
#include <istream>
#include <ostream>
#include <string>

#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamRecord.h"
#include "dvstream/StreamSource.h"
#include "nc/mat/statistics.h"
#include "nc/model/ModelProject.h"
#include "nc/model/NCModelSignals.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/PSData.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

DV_USTREAMABLE_DEFINE_RECORD(OnionModel, 1, 1, "OnMo");

namespace
{
using NCMissing::kMis;
using NCMissing::kMisDouble;

// Verdicts at which automatic fitting stops: NS, N3, N4, NA, NB1.
bool StopsAutoFit(int iVerdict)
{
    return iVerdict == 3 || iVerdict == 4 || iVerdict == 5 || iVerdict == 7 || iVerdict == 10;
}
constexpr int kOnionVerdictNA = 7;

// Every value times f, -99 everywhere when f is missing.
void ScaleBy(NCDataVector<float>& v, float f)
{
    for (int i = 1; i <= v.Size(); ++i)
        if (v[i] != kMis)
            v(i, f == kMis ? kMis : v[i] * f);
    if (f == kMis)
        v.SetAllValues(kMis);
}
} // namespace

OnionModel::OnionModel(int iModelNumber, std::shared_ptr<ModelProject> pProject, const NCModelOptions* pOptions,
                       bool bDeferSave)
    : ProjectionModel(iModelNumber, std::move(pProject), pOptions), mbDeferSave(bDeferSave)
{}

void OnionModel::Clear()
{
    ProjectionModel::Clear();
    miComputedComponents = 0;
    mDModX.Clear();
}

void OnionModel::LoadData(const PSData& rData)
{
    ProjectionModel::LoadData(rData);
    const NCDataVector<float> d =
        CalculateDMod(rData.GetXBlock()->mMatrix, 0, mbCentered, SizeObservations(), nullptr, nullptr);
    mDModX = NCDataMatrix<float>(0, d.Size());
    mDModX.InsertRow(1, d);
}

void OnionModel::PostComponent(int a, const NCDataMatrix<float>& T, const NCDataMatrix<float>* pLoadingsCV,
                               const NCDataMatrix<float>* pScoresCV, float fQ2, float fQ2Cum, float fQ2Lim,
                               int iIterations)
{
    ProjectionModel::PostComponent(a, T, pLoadingsCV, pScoresCV, fQ2, fQ2Cum, fQ2Lim, iIterations);
    CalcDModX();
}

void OnionModel::CalcDModX()
{
    const int a = miComputedComponents;
    const NCDataMatrix<float> E = GetXResiduals(a, false, false, TriState::No, TriState::No);
    const NCDataVector<float> d = CalculateDMod(E, GetDFDueToComp(a), mbCentered, SizeObservations(), nullptr, nullptr);
    if (mDModX.SizeRows() == 0)
        mDModX = NCDataMatrix<float>(0, d.Size());
    mDModX.InsertRow(mDModX.SizeRows() + 1, d);
}

void OnionModel::SetZeroComponentModel()
{
    SetNumberOfComponents(0);
}

void OnionModel::SetNumberOfComponents(int n)
{
    DV_PRECONDITION_MSG(n <= miNumComponents, "iComp <= miNumComponents");
    PrivateSetNumberOfComponents(n, false);
}

void OnionModel::PrivateSetNumberOfComponents(int n, bool bNoSave)
{
    if (n == miNumComponents && n != 0)
        return;
    miNumComponents = n;
    ClearCache();
    if (bNoSave)
        return;
    SaveToProject();
    GetProject()->ComponentsChanged(miModelNumber);
}

void OnionModel::PostFitSave(bool bNoNotify)
{
    // A store that fails leaves the record as it was (none for a model never
    // stored), so the project reads the model back.
    SaveToProject();
    if (!bNoNotify)
        GetProject()->ComponentsChanged(miModelNumber);
}

void OnionModel::AutoFit(NCProgress* pProgress)
{
    const bool bDeferBefore = mbDeferSave;
    mbDeferSave = true;
    std::unique_ptr<NCProgress> pLocal;
    if (!pProgress) {
        pLocal = std::make_unique<NCProgress>("", 0.0f, 1.0f, false, false, false, "");
        pProgress = pLocal.get();
    }
    scope_exit restore([&] { mbDeferSave = bDeferBefore; });

    const int iStart = GetComponents();
    // Whether a stored model exists before this fit: a failed first store
    // must not leave a partly written record where there was none.
    const bool bStoredBefore = GetProject()->ReadIsModelFitted(miModelNumber);
    const int Amax = SizeObservations() - (mbCentered ? 1 : 0);
    const bool bCanGrow = GetComponents() < 1 || GetComponents() < Amax;
    bool bFirstPass = true;
    bool bSave = false;
    // An error of the first fitting step or of the query whether the model
    // is fitted passes on alone; every other one tells the project first.
    bool bNotifyOnError = false;
    std::unique_ptr<NCSignals::ModelChangedBlocker> pBlocker;
    try {
        for (;;) {
            bool bFitted = true;
            if (bCanGrow)
                bFitted = NextComponent(pProgress, false, false);
            bNotifyOnError = true;
            if (!bFitted) {
                // No further component could be fitted.
                if (!bFirstPass) {
                    pBlocker = std::make_unique<NCSignals::ModelChangedBlocker>();
                    SetNumberOfComponents(GetComponents());
                    bSave = true;
                } else {
                    bNotifyOnError = false;
                    const bool bModelFitted = GetProject()->IsModelFitted(miModelNumber);
                    bNotifyOnError = true;
                    if (!bModelFitted)
                        SetNumberOfComponents(GetComponents());
                }
                break;
            }
            if (pProgress->IsBreakPressed()) {
                // Back to the components in use when the call began, which
                // the stored model and its descriptor hold: the components
                // fitted since stay computed (a later fit re-activates them)
                // and the caller hears of a cancel, not of success.
                PrivateSetNumberOfComponents(iStart, true);
                throw CancelException();
            }
            int iFirstStop = 0;
            for (int a = 1; a <= GetComponents() && a <= mSignificance.Size(); ++a)
                if (StopsAutoFit(mSignificance[a])) {
                    iFirstStop = a;
                    break;
                }
            bFirstPass = false;
            if (iFirstStop == 0) {
                if (bCanGrow)
                    continue;
                pBlocker = std::make_unique<NCSignals::ModelChangedBlocker>();
                SetNumberOfComponents(GetComponents());
                bSave = true;
                break;
            }
            pBlocker = std::make_unique<NCSignals::ModelChangedBlocker>();
            const int A = GetComponents();
            if (A <= mSignificance.Size() && mSignificance[A] == kOnionVerdictNA)
                SetNumberOfComponents(GetComponents());
            else
                SetNumberOfComponents(iFirstStop - 1);
            bSave = true;
            break;
        }
    } catch (const NCError&) {
        pBlocker.reset();
        BackToStoredComponents(iStart, bStoredBefore);
        if (bNotifyOnError)
            GetProject()->ComponentsChanged(miModelNumber);
        throw;
    }
    pBlocker.reset();
    if (!bSave)
        return;
    try {
        PostFitSave(false);
    } catch (const NCError&) {
        BackToStoredComponents(iStart, bStoredBefore);
        GetProject()->ComponentsChanged(miModelNumber);
        throw;
    }
}

void OnionModel::BackToStoredComponents(int iStart, bool bStoredBefore)
{
    // The components fitted since stay computed for a later call. Stores of
    // the fit may have replaced the record: a model that was stored is
    // stored again with its components where the disk takes it now (a store
    // that fails leaves the record whole); the record of a model never
    // stored before is removed, so that the model is read from its workset
    // data again, unfitted. The caller tells the project.
    const bool bChanged = iStart != miNumComponents || iStart == 0;
    PrivateSetNumberOfComponents(iStart, true);
    if (!bStoredBefore) {
        RemoveModelRecord();
        return;
    }
    if (!bChanged)
        return;
    try {
        SaveToProject();
    } catch (const NCError&) {
    }
}

void OnionModel::RemoveModelRecord() const
{
    const auto pProject = GetProject();
    if (!pProject)
        return;
    const std::string strStream =
        pProject->GetStreamName(ModelProject::ModelStream, static_cast<unsigned int>(miModelNumber));
    if (DvStreamSource* pSource = pProject->GetDataSource(); pSource && pSource->StreamExists(strStream))
        pSource->DeleteSource(strStream);
}

NCDataVector<float> OnionModel::GetDModX(int a, TriState::State eWeighted, TriState::State eNormalised) const
{
    const bool bNormalised = TriState::Resolve(eNormalised, mModelOptions.mbNormalizedDModX);
    const bool bWeighted = TriState::Resolve(eWeighted, mModelOptions.mbDModXWeighted);
    if (!bWeighted) {
        DV_PRECONDITION(a + 1 >= 1 && a + 1 <= mDModX.SizeRows());
        NCDataVector<float> d = mDModX[a + 1];
        d.ForceUnlink();
        if (bNormalised) {
            const float s0 = GetXResidualVariance(a);
            ScaleBy(d, s0 == kMis || !(s0 > 0) ? kMis : 1.0f / std::sqrt(s0));
        }
        return d;
    }
    const NCDataVector<float> w = GetModelingPower(a);
    const NCDataMatrix<float> E = GetXResiduals(a, false, false, TriState::No, TriState::No);
    NCDataVector<float> d = CalculateDMod(E, GetDFDueToComp(a), mbCentered, SizeObservations(), nullptr, &w);
    if (bNormalised) {
        const float s = GetMpowWeightedXResidualVariance(a, &w, &E);
        ScaleBy(d, s == kMis || !(s > 0) ? kMis : 1.0f / std::sqrt(s));
    }
    return d;
}

NCDataVector<float> OnionModel::GetPModX(int a) const
{
    const NCDataMatrix<float> E = GetXResiduals(a, false, false, TriState::No, TriState::No);
    NCDataVector<float> p(E.SizeRows(), kMis);
    const float v = GetDModModelDF(a);
    const float s0 = GetXResidualVariance(a);
    if (s0 == kMis || v == kMis || !(v > 0))
        return p;
    DV_PRECONDITION(a + 1 >= 1 && a + 1 <= mDModX.SizeRows());
    const NCDataVector<float>& dm = mDModX[a + 1];
    const int N = SizeObservations();
    for (int k = 1; k <= E.SizeRows(); ++k) {
        const float d = dm[k];
        const int nPresent = E.SizeColumns() - E[k].GetNumMisVal();
        const float f = GetDModDF_F(a, nPresent, true, N, mbCentered, v);
        if (d == kMis || !(f > 0))
            continue;
        const double pf = Sta::PFTest(static_cast<double>(d) * d, f, s0, v);
        p(k, pf == kMisDouble ? kMis : static_cast<float>(pf));
    }
    return p;
}

NCDataMatrix<float> OnionModel::GetXPred(int a, TriState::State eUnscaled, TriState::State eBackTransformed,
                                         TriState::State eReconstruct) const
{
    const bool bUnscaled = TriState::Resolve(eUnscaled, !mModelOptions.mbKeepScaled);
    const bool bBack = TriState::Resolve(eBackTransformed, mModelOptions.mbBackTransform);
    NCDataMatrix<float> X =
        CalcXPred(a, bUnscaled, bBack, GetT(), GetP(TriState::No), GetProject(), miModelNumber, mpXTerms.get());
    if (ReconstructWavelets(eReconstruct))
        X = ReconstructMatrix(X, 1, false, false);
    return X;
}

void OnionModel::SetOldMembersToDerivedClass(OldMembers& rOld)
{
    miComputedComponents = rOld.miComputedComponents;
    mDModX = rOld.mDModX;
}

bool OnionModel::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 2);
    WriteToStreamDir(static_cast<std::int32_t>(miComputedComponents), dir, 0);
    WriteToStreamDir(mDModX, dir, 1);
    dir.Close();
    return os.good();
}

bool OnionModel::UStreamableRead(std::istream& is)
{
    if (!UStreamableReadBases(is))
        return false;
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) -> bool {
        std::int32_t n = 0;
        ReadFromStreamDir(n, dir, 0, true);
        ReadFromStreamDir(mDModX, dir, 1, true);
        dir.Close();
        // The computed count sizes the DModX table's use: it must match.
        if (n < miNumComponents || mDModX.SizeRows() != n + 1)
            return false;
        miComputedComponents = n;
        return true;
    });
}
