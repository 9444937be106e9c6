/*
 * Fits an orthogonal signal correction to X and Y and applies it to new rows. Both matrices are
 * transformed and scaled, a Y-orthogonal PLS core is built on them, and components are then added
 * or removed one at a time. New data take the same transformation and the fitted scaling before
 * the core takes out its components. With A components the model holds A angles, A eigenvalues and
 * A + 1 remaining sums of squares, the first being that of the prepared X; adding, removing and
 * reading all keep to these lengths. The residual's sum of squares is cached between additions and
 * marked unknown whenever the core changes in another way.
 */
#include "nc/spectral/oscmodel.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include <boost/any.hpp>

#include "dvstream/Factory.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamRecord.h"
#include "nc/mat/scale.h"
#include "nc/mat/transform.h"
#include "nc/mat/yopls.h"
#include "nc/spectral/WaveletFilterStreams.h"
#include "nc/spectral/WaveletSummaryText.h"
#include "nc/util/MissingValue.h"
#include "utl/Exception.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"

using NCMissing::kMis;

DV_USTREAMABLE_DEFINE_DATA(OSCModel, 2, "OSCMODEL");
KR_SPECTRAL_FILTER_CREATOR(OSCModel);

namespace
{
constexpr int kMaxIterations = 20;
// The share of the prepared X's sum of squares below which a component
// removes nothing.
constexpr long double kNothingRemoved = 1e-12L;
const char* const kInternal = "Internal error in OSC-Model.";

std::string Messages(const Exception& e)
{
    return e.GetMessageList().ToString(std::locale());
}

// The name at a 1-based position, empty outside the list.
std::string NameAt(const NCStringVector& names, int iPos)
{
    return (iPos >= 1 && iPos <= names.Size()) ? names[iPos] : std::string();
}

// Transformation (when one is set), then scaling fitted on the data; errors
// name the variables and observations.
void Prepare(NCDataMatrix<float>& M, const NCTransform& transform, NCScale& scale, const NCStringVector& obsNames,
             const NCStringVector& varNames)
{
    // The scaling is fitted on transformed values, so the order matters, and Transform has to
    // repeat it for new rows.
    try {
        if (transform.Size() > 0)
            transform.TransformMatrix(M);
    } catch (const NCTransformError& e) {
        // ThrowPlainTextError throws on every path, so a matrix that failed half-way is not used
        // further.
        OSCModel::ThrowPlainTextError(e, obsNames, varNames);
    }
    try {
        scale.ScaleMatrix(M, true);
    } catch (const NCScaleError& e) {
        OSCModel::ThrowPlainTextError(e, varNames);
    }
}

// A part that is absent stays absent in the copy; otherwise the copy gets an object of its own.
template <class T>
std::unique_ptr<T> CopyOf(const std::unique_ptr<T>& p)
{
    return p ? std::make_unique<T>(*p) : nullptr;
}
} // namespace

// No parts are created here: GetComponents answers 0, and getters such as GetOSC fail their
// preconditions until a stream has been read.
OSCModel::OSCModel(const SpectralProjectPtr& pProject) : SpectralModel(pProject, {}, true) {}

OSCModel::OSCModel(const SpectralProjectPtr& pProject, std::istream& is) : OSCModel(pProject)
{
    is >> *this;
}

OSCModel::OSCModel(const SpectralProjectPtr& pProject, const NCDataMatrix<float>& X, const NCDataMatrix<float>& Y,
                   const NCStringVector& xNames, const NCStringVector& yNames, const NCStringVector& obsNames,
                   const NCTransform& xTransform, const NCTransform& yTransform, const NCScale& xScale,
                   const NCScale& yScale, int iMaxPLSComponents)
    : SpectralModel(pProject, {}, true),
      mXVarNames(xNames),
      mYVarNames(yNames),
      mObsNames(obsNames),
      mpXTransform(std::make_unique<NCTransform>(xTransform)),
      mpYTransform(std::make_unique<NCTransform>(yTransform)),
      mpXScale(std::make_unique<NCScale>(xScale)),
      mpYScale(std::make_unique<NCScale>(yScale)),
      mpTAngle(std::make_unique<NCDataVector<float>>()),
      mpRemainingSS(std::make_unique<NCDataVector<float>>(1, kMis)),
      mpEigenValue(std::make_unique<NCDataVector<float>>())
{
    try {
        // Transformation and scaling change the matrices in place, so they run on copies of the
        // caller's data.
        NCDataMatrix<float> x(X);
        NCDataMatrix<float> y(Y);
        Prepare(x, *mpXTransform, *mpXScale, mObsNames, mXVarNames);
        Prepare(y, *mpYTransform, *mpYScale, mObsNames, mYVarNames);
        // The prepared X's sum of squares later divides the eigenvalues and the remaining
        // percentages, so it must not be practically zero.
        if (x.GetSS() < 1e-30L)
            throw NCError(
                ExceptionMessage("The X-matrix has close to zero variance after transformation and scaling."));
        if (y.GetSS() < 1e-30L)
            throw NCError(
                ExceptionMessage("The Y-matrix has close to zero variance after transformation and scaling."));
        mpOSC = std::make_unique<NCYOrthogonalPLS>(&x, &y, kMaxIterations, iMaxPLSComponents);
        // Before any component the residual is the prepared X itself. Its sum of squares becomes
        // the first entry of mpRemainingSS, the reference for every later share.
        mResidualSS = mpOSC->mpXRes->GetSS();
        mbResidualSSKnown = true;
        (*mpRemainingSS)(1, static_cast<float>(mResidualSS));
    } catch (const NCError&) {
        Clear();
        throw;
    }
}

// Parts are duplicated rather than shared, so the two models do not own a part in common. The
// cached sum of squares goes along with its flag, and the copy can go on adding components without
// summing the residual again.
OSCModel::OSCModel(const SpectralProjectPtr& pProject, const OSCModel& other)
    : SpectralModel(pProject, other),
      mXVarNames(other.mXVarNames),
      mYVarNames(other.mYVarNames),
      mObsNames(other.mObsNames),
      mpXTransform(CopyOf(other.mpXTransform)),
      mpYTransform(CopyOf(other.mpYTransform)),
      mpXScale(CopyOf(other.mpXScale)),
      mpYScale(CopyOf(other.mpYScale)),
      mpOSC(CopyOf(other.mpOSC)),
      mpTAngle(CopyOf(other.mpTAngle)),
      mpRemainingSS(CopyOf(other.mpRemainingSS)),
      mpEigenValue(CopyOf(other.mpEigenValue)),
      mResidualSS(other.mResidualSS),
      mbResidualSSKnown(other.mbResidualSSKnown)
{
    mXVarNames.Unlink();
    mYVarNames.Unlink();
    mObsNames.Unlink();
}

OSCModel::~OSCModel() = default;

std::shared_ptr<OSCModel> OSCModel::Create(const SpectralProjectPtr& pProject)
{
    return std::make_shared<OSCModel>(pProject);
}

std::shared_ptr<OSCModel> OSCModel::Create(const SpectralProjectPtr& pProject, std::istream& is)
{
    return std::make_shared<OSCModel>(pProject, is);
}

std::shared_ptr<OSCModel> OSCModel::Create(const SpectralProjectPtr& pProject, const NCDataMatrix<float>& X,
                                           const NCDataMatrix<float>& Y, const NCStringVector& xNames,
                                           const NCStringVector& yNames, const NCStringVector& obsNames,
                                           const NCTransform& xTransform, const NCTransform& yTransform,
                                           const NCScale& xScale, const NCScale& yScale, int iMaxPLSComponents)
{
    return std::make_shared<OSCModel>(pProject, X, Y, xNames, yNames, obsNames, xTransform, yTransform, xScale, yScale,
                                      iMaxPLSComponents);
}

std::shared_ptr<OSCModel> OSCModel::Create(const SpectralProjectPtr& pProject, const OSCModel& other)
{
    return std::make_shared<OSCModel>(pProject, other);
}

// Creates empty parts so that the stream reader has objects to read into. The remaining sums of
// squares start without an entry, and NextComponent refuses to run until there is one.
void OSCModel::Init()
{
    mpXTransform = std::make_unique<NCTransform>();
    mpYTransform = std::make_unique<NCTransform>();
    mpXScale = std::make_unique<NCScale>();
    mpYScale = std::make_unique<NCScale>();
    mpOSC = std::make_unique<NCYOrthogonalPLS>();
    mpTAngle = std::make_unique<NCDataVector<float>>();
    mpRemainingSS = std::make_unique<NCDataVector<float>>();
    mpEigenValue = std::make_unique<NCDataVector<float>>();
    mbResidualSSKnown = false;
}

// Unlike Init this leaves the part pointers null, so the model counts as having no components and
// its part getters fail their preconditions.
void OSCModel::Clear()
{
    mXVarNames.Clear();
    mYVarNames.Clear();
    mObsNames.Clear();
    mpXTransform.reset();
    mpYTransform.reset();
    mpXScale.reset();
    mpYScale.reset();
    mpOSC.reset();
    mpTAngle.reset();
    mpRemainingSS.reset();
    mpEigenValue.reset();
    mbResidualSSKnown = false;
}

int OSCModel::GetMaxComponents()
{
    DV_PRECONDITION(mpOSC && mpOSC->mpXRes && mpXScale);
    // The Y PCA is set up on first need, because its number of score columns enters the limit.
    if (!mpOSC->mpYPCAScores)
        mpOSC->SetupYPCA();
    // With 20 observations, centred columns and 2 Y PCA components the limit is 20 - 1 - 2 = 17.
    // Very few observations can make it zero or negative, which NextComponent shows as 0 in its
    // message.
    return mpOSC->mpXRes->SizeRows() - CentringRank() - mpOSC->mpYPCAScores->SizeColumns();
}

int OSCModel::CentringRank() const
{
    // Columns centred each: every score, a combination of them, sums to 0.
    const int n = mpXScale->GetCount();
    // A single column of type None is enough to break that zero sum, so the one lost dimension is
    // counted only when no column has that type. A scaling without columns counts as 0 too.
    for (int k = 1; k <= n; ++k)
        if (mpXScale->GetType(k) == NCScale::None)
            return 0;
    return n > 0 ? 1 : 0;
}

void OSCModel::NextComponent()
{
    DV_PRECONDITION(mpOSC && mpOSC->mpXRes && mpRemainingSS && mpRemainingSS->Size() >= 1);
    const int a = GetComponents();
    // The limit is this filter's own: past it, or where a component removes
    // nothing, the core would go on forming components from the rounding
    // of the residual (eigenvalues of 1e-27 and less) until the inner PCA
    // fails, and the filter would remove every signal of the data.
    const int iMax = GetMaxComponents();
    if (a >= iMax)
        throw NCError(ExceptionMessage("OSC can take at most {1} components of these data ({2} observations, less "
                                       "{3} for the centring and {4} for the Y PCA components).") %
                          std::max(iMax, 0) % mpOSC->mpXRes->SizeRows() % CentringRank() %
                          mpOSC->mpYPCAScores->SizeColumns(),
                      NCError::Level2);
    // The cached sum spares a pass over the residual. It is unknown after a component was removed
    // or a model was read, and is then computed afresh.
    const long double ssBefore = mbResidualSSKnown ? mResidualSS : mpOSC->mpXRes->GetSS();
    // The residual as it was (its rows shared until the deflation makes its
    // own): a refused component leaves the core exactly as it found it.
    const NCDataMatrix<float> residual = *mpOSC->mpXRes;
    const auto restore = [&] {
        // The core may fail before or after it has counted the new component, so one is taken back
        // only if the count really rose. The saved residual then overwrites whatever the removal
        // left, rounding included.
        if (mpOSC->miNumComponents > a)
            mpOSC->RemoveComponent();
        *mpOSC->mpXRes = residual;
        mResidualSS = ssBefore;
        mbResidualSSKnown = true;
    };
    long double ss = 0;
    try {
        // Any exception, not just NCError, has to pass through the restore, or the core would be
        // one step ahead of the three statistics vectors.
        mpOSC->NextComponent(true, &ssBefore, &ss);
    } catch (...) {
        restore();
        throw;
    }
    // Below what single precision holds: a value's rounding is 6e-8 of it,
    // the square of that 3.6e-15 of its share of the sum of squares.
    if (!((ssBefore - ss) >= kNothingRemoved * static_cast<long double>((*mpRemainingSS)[1]))) {
        restore();
        throw NCError(
            ExceptionMessage("OSC component {1} removes nothing from X: these data hold {2} OSC components.") %
                (a + 1) % a,
            NCError::Level2);
    }
    mResidualSS = ss;
    mbResidualSSKnown = true;
    // The new component's scores are the last row of mpT, which holds one row per component.
    const NCDataVector<float> t = (*mpOSC->mpT)[mpOSC->mpT->SizeRows()];
    // The vectors grow only now that the component is accepted. The sums of squares have the
    // starting value in front, so component a + 1 goes to position a + 2 there: the first
    // component fills angle 1 and remaining sum 2.
    mpTAngle->InsertValues(a + 1, 1, kMis);
    mpRemainingSS->InsertValues(a + 2, 1, kMis);
    mpEigenValue->InsertValues(a + 1, 1, kMis);
    (*mpTAngle)(a + 1, mpOSC->GetYAngle(&t));
    (*mpRemainingSS)(a + 2, static_cast<float>(ss));
    // The eigenvalue is the removed share of the starting sum of squares times the smaller matrix
    // dimension. For 20 observations by 50 variables and a drop from 1000 to 900 it is 20 * 100 /
    // 1000 = 2.
    const float fN = static_cast<float>(std::min(mpOSC->mpXRes->SizeRows(), mpOSC->mpXRes->SizeColumns()));
    const float fRemoved = (*mpRemainingSS)[a + 1] - (*mpRemainingSS)[a + 2];
    (*mpEigenValue)(a + 1, fN * fRemoved / (*mpRemainingSS)[1]);
}

void OSCModel::RemoveComponent()
{
    // The count is read before the core lowers it, because it gives the positions to delete: with
    // two components, angle 2, remaining sum 3 and eigenvalue 2.
    const int iComp = GetComponents();
    DV_PRECONDITION(iComp > 0);
    // The core's residual changes with the removal, so the cached sum no longer describes it; the
    // next NextComponent computes it again.
    mbResidualSSKnown = false;
    mpOSC->RemoveComponent();
    mpTAngle->RemoveValues(iComp, 1);
    mpRemainingSS->RemoveValues(iComp + 1, 1);
    mpEigenValue->RemoveValues(iComp, 1);
}

int OSCModel::GetComponents() const
{
    return mpOSC ? mpOSC->miNumComponents : 0;
}

float OSCModel::GetTAngle(int a) const
{
    DV_PRECONDITION(mpTAngle && a >= 1 && a <= mpTAngle->Size());
    return (*mpTAngle)[a];
}

float OSCModel::GetRemainingSS(int i) const
{
    // The index is the number of components taken out, so 0 is valid and gives the starting sum,
    // whereas angles and eigenvalues count from 1.
    DV_PRECONDITION(mpRemainingSS && i >= 0 && i < mpRemainingSS->Size());
    return (*mpRemainingSS)[i + 1];
}

float OSCModel::GetEigenValue(int a) const
{
    DV_PRECONDITION(mpEigenValue && a >= 1 && a <= mpEigenValue->Size());
    return (*mpEigenValue)[a];
}

const NCYOrthogonalPLS& OSCModel::GetOSC() const
{
    DV_PRECONDITION(mpOSC != nullptr);
    return *mpOSC;
}

const NCScale& OSCModel::GetXScale() const
{
    DV_PRECONDITION(mpXScale != nullptr);
    return *mpXScale;
}

const NCTransform& OSCModel::GetXTransform() const
{
    DV_PRECONDITION(mpXTransform != nullptr);
    return *mpXTransform;
}

std::shared_ptr<const OSCModel> OSCModel::GetOSCModel() const
{
    // The model must be owned by a shared_ptr, as the Create functions arrange; a model on the
    // stack, like the temporary in UStreamableRead, must not call this.
    return std::static_pointer_cast<const OSCModel>(shared_from_this());
}

void OSCModel::ThrowPlainTextError(const NCScaleError& error, const NCStringVector& varNames)
{
    // Kinds 2 to 4 are reported with the variable's name, 5 and 6 as internal errors with their
    // own text, and any other kind with the general message alone. A column outside the names
    // yields an empty name.
    switch (static_cast<int>(error.GetKind())) {
    case 2:
    case 3:
    case 4:
        throw NCError(ExceptionMessage("{1}\nVariable '{2}'") % Messages(error) % NameAt(varNames, error.GetColumn()));
    case 5:
    case 6:
        throw NCError(ExceptionMessage("Internal error in OSC-Model.\n{1}") % Messages(error));
    default:
        throw NCError(ExceptionMessage(kInternal));
    }
}

void OSCModel::ThrowPlainTextError(const NCTransformError& error, const NCStringVector& obsNames,
                                   const NCStringVector& varNames)
{
    // Only a failed value has a row and column worth naming; every other kind becomes the general
    // internal error.
    if (error.GetKind() == NCTransformError::ValueFailed)
        throw NCError(ExceptionMessage("{1}\nVariable '{2}'\nObservation '{3}'") % Messages(error) %
                      NameAt(varNames, error.GetColumn()) % NameAt(obsNames, error.GetRow()));
    throw NCError(ExceptionMessage(kInternal));
}

NCDataMatrix<float> OSCModel::Transform(const NCDataMatrix<float>* pX, const ObservationInfoVector& observations, bool,
                                        NCProgress*) const
{
    DV_PRECONDITION(pX != nullptr && mpOSC && mpXScale && mpXTransform);
    // The correction works on a copy, so the caller's matrix is untouched and the result has the
    // same rows.
    NCDataMatrix<float> copy(*pX);
    try {
        if (mpXTransform->Size() > 0)
            mpXTransform->TransformMatrix(copy);
    } catch (const NCTransformError& e) {
        // The failing observation is one of the new rows, named by its
        // first identifier.
        const int r = e.GetRow();
        const ObservationInfo* pInfo = (r >= 1 && r <= observations.Size()) ? observations[r] : nullptr;
        // NameAt looks the name up by row number, so the list is filled up to that row: a failure
        // in row 3 gives three equal entries, of which the third is read. The lower bound of 0
        // keeps a negative row from becoming a huge size.
        const NCStringVector obs(
            std::vector<std::string>(static_cast<size_t>(std::max(r, 0)), pInfo ? pInfo->GetUserID(1) : std::string()));
        ThrowPlainTextError(e, obs, mXVarNames);
    }
    // The centring and scaling fitted on the original data are applied here without a new fit, so
    // a row's result does not depend on the rows that come with it.
    mpXScale->ScaleWithCurrentModel(copy);
    if (copy.SizeColumns() != mpOSC->mpP->SizeColumns() && GetComponents() > 0)
        throw NCError(ExceptionMessage(kInternal));
    // The residuals replace the copy's contents and are returned in transformed and scaled units;
    // nothing is scaled back.
    mpOSC->CalculateResiduals(&copy);
    return copy;
}

std::string OSCModel::GetModelSummary(const SpectralProjectPtr&, SummaryFormat eFormat, bool) const
{
    return GetModelSummaryBody(eFormat == eHtml);
}

std::string OSCModel::GetModelSummaryBody(bool bHtml) const
{
    auto list = [](std::ostringstream& os, const NCStringVector& names) {
        // Names are separated by commas and the last is followed by a full stop; an empty list
        // writes nothing at all.
        for (int k = 1; k <= names.Size(); ++k)
            os << names[k] << (k < names.Size() ? ", " : ".");
    };
    const char* const kContext = "OSC = short for 'Orthogonal Signal Correction'";
    std::ostringstream os;
    if (bHtml)
        os << "<p>";
    os << dv3::pgettext(kContext, "The OSC filter used the following X-variables:\n");
    if (bHtml)
        os << "<br>";
    list(os, mXVarNames);
    if (bHtml)
        os << "</p><p>";
    os << dv3::gettext("and the following Y-variables:");
    if (bHtml)
        os << "<br>";
    list(os, mYVarNames);
    if (bHtml)
        os << "</p><h3>";
    os << dv3::pgettext(kContext, "OSC-model summary");
    if (bHtml)
        os << "</h3>"
           << "<table border=\"1\" cellspacing=\"0\" cellpading=\"0\">\n"
           << dv3::gettext(
                  "<tr bgcolor=silver><th>Component<th>Angle in Degrees<th>Remaining SS in %<th>EigenValue</tr>")
           << "\n";
    else
        os << dv3::gettext("\"Angle in Degrees\" \"Remaining SS in %<th>EigenValue\"") << "\n";
    for (int k = 1; k <= GetComponents(); ++k) {
        const std::string angle = WaveletSummaryText::Fixed2((*mpTAngle)[k]);
        // Position k + 1 is the sum left after component k, shown as a percentage of the starting
        // sum: 900 of 1000 gives 90.00.
        const std::string remaining = WaveletSummaryText::Fixed2(100.0 * (*mpRemainingSS)[k + 1] / (*mpRemainingSS)[1]);
        std::ostringstream eig;
        // Eigenvalues use the stream's default format, not two decimals, so small ones do not all
        // appear as 0.00.
        eig << static_cast<double>((*mpEigenValue)[k]);
        if (bHtml)
            os << "<tr><th>" << k << "<td>" << angle << "<td>" << remaining << "<td>" << eig.str() << "</tr>\n";
        else
            os << k << "  " << angle << " " << remaining << " " << eig.str() << "\n";
    }
    if (bHtml)
        os << "</table>";
    return os.str();
}

std::string OSCModel::GetTransformedVariablePreefix(int) const
{
    return "OSC:";
}

std::string OSCModel::GetTransformName(FilterNameType) const
{
    return dv3::pgettext("Filter type", "OSC");
}

std::string OSCModel::GetXamlHelpText() const
{
    return {};
}

bool OSCModel::IsConsistent() const
{
    // The parts that correct the data must have one width, the X scaling's:
    // a core or transformation of another would be read past its rows. The
    // names serve the messages and the summary only and may be any number.
    const int K = mpXScale->GetCount();
    const NCYOrthogonalPLS& core = *mpOSC;
    const int A = core.miNumComponents;
    if (K < 1 || !core.mpXRes || !core.mpP || !core.mpW || !core.mpT || A < 0)
        return false;
    // With K = 50 and two components, loadings and weights must be 2 by 50 and the scores must
    // have 2 rows.
    if (core.mpXRes->SizeColumns() != K || core.mpP->SizeColumns() != K || core.mpW->SizeColumns() != K ||
        core.mpP->SizeRows() != A || core.mpW->SizeRows() != A || core.mpT->SizeRows() != A)
        return false;
    // Size 0 stands for no transformation and fits any width, just as Prepare and Transform skip
    // it.
    if (mpXTransform->Size() != 0 && mpXTransform->Size() != K)
        return false;
    // Two components need two angles, two eigenvalues and three remaining sums; the getters and
    // the summary index by these lengths.
    return mpTAngle->Size() == A && mpEigenValue->Size() == A && mpRemainingSS->Size() == A + 1;
}

bool OSCModel::UStreamableWrite(std::ostream& os)
{
    DV_PRECONDITION(mpOSC != nullptr);
    return StreamRecord::WriteDirectory(os, 14, [&](OutputStreamDirectory& dir) {
        // The numbers identify the entries and must match those in UStreamableRead. The cached
        // residual sum is not written, as it can be computed from the core.
        WriteToStreamDir(mXVarNames, dir, 3);
        WriteToStreamDir(mYVarNames, dir, 4);
        WriteToStreamDir(mObsNames, dir, 5);
        WriteToStreamDir(*mpXTransform, dir, 6);
        WriteToStreamDir(*mpYTransform, dir, 7);
        WriteToStreamDir(*mpXScale, dir, 8);
        WriteToStreamDir(*mpYScale, dir, 9);
        WriteToStreamDir(*mpOSC, dir, 10);
        WriteToStreamDir(*mpTAngle, dir, 11);
        WriteToStreamDir(*mpRemainingSS, dir, 12);
        WriteToStreamDir(*mpEigenValue, dir, 13);
    });
}

// Version 1 belongs to the old project format, converted before any reader
// sees it: meeting one throws "The dkp should have been converted"; any
// other version but 2 answers false.
bool OSCModel::UStreamableRead(std::istream& is, unsigned short nVersion)
{
    if (!StreamRecord::ReadableConverted(nVersion, 2))
        return false;
    // Reading goes into a temporary model, so a stream that fails or is inconsistent leaves this
    // one unchanged. Init has to come first, since the entries are read into existing parts.
    OSCModel read(SpectralProjectPtr{});
    read.Init();
    const bool bOk = WaveletFilterStreams::RefusingUnreadableNames([&] {
        return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
            ReadFromStreamDir(read.mXVarNames, dir, 3, true);
            ReadFromStreamDir(read.mYVarNames, dir, 4, true);
            ReadFromStreamDir(read.mObsNames, dir, 5, true);
            ReadFromStreamDir(*read.mpXTransform, dir, 6, true);
            ReadFromStreamDir(*read.mpYTransform, dir, 7, true);
            ReadFromStreamDir(*read.mpXScale, dir, 8, true);
            ReadFromStreamDir(*read.mpYScale, dir, 9, true);
            ReadFromStreamDir(*read.mpOSC, dir, 10, true);
            ReadFromStreamDir(*read.mpTAngle, dir, 11, true);
            ReadFromStreamDir(*read.mpRemainingSS, dir, 12, true);
            ReadFromStreamDir(*read.mpEigenValue, dir, 13, true);
            // The check runs once all entries are in, and its answer is the callback's result.
            return read.IsConsistent();
        });
    });
    if (!bOk)
        return false;
    // Only a complete and consistent model gets this far. The parts change owner and are not
    // copied, and the parts held before are freed.
    mXVarNames = read.mXVarNames;
    mYVarNames = read.mYVarNames;
    mObsNames = read.mObsNames;
    mpXTransform = std::move(read.mpXTransform);
    mpYTransform = std::move(read.mpYTransform);
    mpXScale = std::move(read.mpXScale);
    mpYScale = std::move(read.mpYScale);
    mpOSC = std::move(read.mpOSC);
    mpTAngle = std::move(read.mpTAngle);
    mpRemainingSS = std::move(read.mpRemainingSS);
    mpEigenValue = std::move(read.mpEigenValue);
    // The stream carries no cached residual sum, and the old one belonged to the replaced core.
    mbResidualSSKnown = false;
    return true;
}
