/*
 * Replaces each observation's spectrum by a chosen set of wavelet coefficients and turns vectors
 * over those coefficients back into vectors over the original variables. Transform runs the
 * variable transformation, then the wavelet transform, then picks the coefficients;
 * BackwardTransform undoes these steps in the opposite order. Both directions read the same
 * coefficient numbers, best-basis tree, family and order, so these must change together, as the
 * stream reader does. Positions and coefficient numbers count from 1 throughout. The naming,
 * summary and definition methods read the same members.
 */
#include "nc/spectral/WCSModel.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <vector>

#include <boost/any.hpp>

#include "dvstream/Factory.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamRecord.h"
#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/Variables.h"
#include "nc/mat/wavelet/WaveletBestBasis.h"
#include "nc/mat/wavelet/WaveletCompression.h"
#include "nc/mat/wavelet/WaveletTransform.h"
#include "nc/mat/wavelet/WaveletTrend.h"
#include "nc/spectral/ChainedFilterSettings.h"
#include "nc/spectral/SpectralModelUtils.h"
#include "nc/spectral/WaveletSummaryText.h"
#include "nc/util/MissingValue.h"
#include "utl/Exception.h"
#include "utl/Locales.h"
#include "utl/UserComm.h"

using NCMissing::kMis;
using NCMissing::kMisDouble;

// The 3 here and the 3 that UStreamableRead accepts have to be raised together, or the model could
// not read its own streams.
DV_USTREAMABLE_DEFINE_DATA(WCSModel, 3, "WCSMODEL");
KR_SPECTRAL_FILTER_CREATOR(WCSModel);

// The index, the basis and the transform start empty but never null, because the other methods
// dereference them without a test. The variable count stays 0, which IsConsistent would refuse, so
// it is not called here.
WCSModel::WCSModel(const SpectralProjectPtr& pProject)
    : SpectralModel(pProject, {}, true),
      mpCompressedIndex(std::make_shared<NCIntVector>()),
      mpBestBasis(std::make_unique<BoolVector>()),
      mpTransform(std::make_unique<NCTransform>())
{}

// Delegating first matters: reading copies the old basis and assigns through the basis and
// transform pointers, so these must already exist.
WCSModel::WCSModel(const SpectralProjectPtr& pProject, std::istream& is) : WCSModel(pProject)
{
    is >> *this;
}

// All vectors and the transform are copied, so the caller keeps its own. A null index means no
// kept coefficients, a null basis the plain transform, and null details that the coefficients were
// not chosen by detail level.
WCSModel::WCSModel(const SpectralProjectPtr& pProject, int iNumOrigVars, const NCIntVector* pCompressedIndex,
                   const BoolVector* pBestBasis, const WaveletOptions* pOptions, const NCTransform* pTransform,
                   const NCIntVector* pSelectedDetails, double dRetainedVariance)
    : SpectralModel(pProject, {}, pOptions ? pOptions->GetUsePadding() : true),
      miNumOrigVars(iNumOrigVars),
      mpCompressedIndex(std::make_shared<NCIntVector>(pCompressedIndex ? *pCompressedIndex : NCIntVector())),
      mpBestBasis(std::make_unique<BoolVector>(pBestBasis ? *pBestBasis : BoolVector())),
      mpSelectedDetails(pSelectedDetails ? std::make_unique<NCIntVector>(*pSelectedDetails) : nullptr),
      mdRetainedVariance(dRetainedVariance),
      mpTransform(pTransform ? std::make_unique<NCTransform>(*pTransform) : std::make_unique<NCTransform>(iNumOrigVars))
{
    // Without options the defaults of the class stay in force: Daubechies, order 1, mean
    // detrending, and padding switched on through the base.
    if (pOptions) {
        meWaveletFunction = pOptions->GetWaveletFunction();
        miWaveletOrder = pOptions->GetWaveletOrder();
        meDetrend = pOptions->GetDetrend();
    }
    // This check comes last because it needs the padding choice of the base as well as the index
    // and the tree.
    if (!IsConsistent())
        throw Exception(ExceptionMessage("The wavelet compression settings do not fit the data."));
}

WCSModel::~WCSModel() = default;

// The Create functions give the object a shared owner, which shared_from_this in GetWCSModel
// depends on.
std::shared_ptr<WCSModel> WCSModel::Create(const SpectralProjectPtr& pProject)
{
    return std::make_shared<WCSModel>(pProject);
}

std::shared_ptr<WCSModel> WCSModel::Create(const SpectralProjectPtr& pProject, std::istream& is)
{
    return std::make_shared<WCSModel>(pProject, is);
}

std::shared_ptr<WCSModel> WCSModel::Create(const SpectralProjectPtr& pProject, int iNumOrigVars,
                                           const NCIntVector* pCompressedIndex, const BoolVector* pBestBasis,
                                           const WaveletOptions* pOptions, const NCTransform* pTransform,
                                           const NCIntVector* pSelectedDetails, double dRetainedVariance)
{
    return std::make_shared<WCSModel>(pProject, iNumOrigVars, pCompressedIndex, pBestBasis, pOptions, pTransform,
                                      pSelectedDetails, dRetainedVariance);
}

std::shared_ptr<const WCSModel> WCSModel::GetWCSModel() const
{
    return std::static_pointer_cast<const WCSModel>(shared_from_this());
}

namespace
{
// Spectra longer than this cannot be padded to a power of two in an int.
constexpr int kMaxSignalLength = 1 << 30;
} // namespace

// The length of a full transform, and so the highest valid coefficient number. A best basis needs
// a power of two even when padding is off: 700 variables give 1024 coefficients with padding or a
// basis, and 700 with neither.
int WCSModel::CoefficientCount() const
{
    return (GetUsePadding() || (mpBestBasis->Size() > 0)) ? Wavelet::NextPowerOfTwo(miNumOrigVars) : miNumOrigVars;
}

// What the transforms index by: the variable count sizes the signals, the
// tree and the coefficient numbers address them, and a coefficient kept
// twice would make two new variables of one name. Family, order and detrend
// mode are taken as given: a family and order without filters fail the
// transform, an unknown detrend mode removes no trend.
bool WCSModel::IsConsistent() const
{
    // The range test stands before CoefficientCount, so that rounding up to a power of two cannot
    // overflow an int.
    if (miNumOrigVars < 1 || miNumOrigVars > kMaxSignalLength)
        return false;
    const int K = CoefficientCount();
    // The tree holds one flag fewer than there are coefficients: 700 variables round up to 1024,
    // so 1023 flags are required. An empty tree is valid and selects the plain transform.
    if ((mpBestBasis->Size() > 0) && mpBestBasis->Size() != Wavelet::NextPowerOfTwo(miNumOrigVars) - 1)
        return false;
    // One slot more than the count, since the numbers start at 1 and slot 0 stays unused.
    std::vector<bool> seen(static_cast<size_t>(K) + 1, false);
    for (int v : *mpCompressedIndex) {
        // The range tests must precede the lookup in seen, which they keep within bounds. Order is
        // not tested: with K = 8, {5, 3} passes, while {3, 3}, {0} and {9} fail. An empty index
        // passes too.
        if (v < 1 || v > K || seen[static_cast<size_t>(v)])
            return false;
        seen[static_cast<size_t>(v)] = true;
    }
    return true;
}

// The returned vector still belongs to the model, so a caller should not hold the pointer across a
// new read or a call that sets the unique variables.
const WCSModel::IDVector* WCSModel::GetWCSOriginalVarVec(bool bUnique) const
{
    if (bUnique && mpUniqieOriginalVars)
        return mpUniqieOriginalVars.get();
    return mpOrigVarIDsStored ? mpOrigVarIDsStored.get() : GetOriginalIDs();
}

bool WCSModel::CanBackTransform() const
{
    // Every kept coefficient needs its transformed variable for the inverse. Only the counts are
    // compared: with 40 coefficients and 39 remaining IDs the answer is false.
    const IDVector* pIDs = GetTransformedIDs();
    return pIDs && pIDs->Size() == mpCompressedIndex->Size();
}

// The result has one row per observation and one column per kept coefficient, in the order of the
// index.
NCDataMatrix<float> WCSModel::Transform(const NCDataMatrix<float>* pX, const ObservationInfoVector&, bool,
                                        NCProgress*) const
{
    if (!pX || pX->SizeColumns() != miNumOrigVars)
        throw Exception(ExceptionMessage("The data do not have the variables of the wavelet compression."));
    // The variable transformation writes into the matrix it is given, so it works on a copy and
    // the caller's data stay as they were.
    NCDataMatrix<float> copy(*pX);
    if (mpTransform->Size() > 0) {
        // Values that cannot be transformed are reported; the rest goes on.
        const std::unique_ptr<NCTransformErrors> pErrors = mpTransform->TransformMatrixNoBreak(copy);
        UserComm* pSink = pErrors && !pErrors->mErrors.empty() ? UserComm::GetUserComm() : nullptr;
        if (pSink) {
            ExceptionMessageList list;
            for (const ExceptionMessage& m : pErrors->GetErrorMessage())
                list.Add(m);
            pSink->InformUser(UserCommMessage(list),
                              UserCommMessage(ExceptionMessage("Transform data", "Transforming")), 0);
        }
    }
    Wavelet::WaveletFilters pair = Wavelet::GetDecompositionFilter(meWaveletFunction, miWaveletOrder);
    const int n = mpCompressedIndex->Size();
    std::unique_ptr<NCDataMatrix<float>> wc;
    // The shortcut applies to the plain transform only. A best basis takes the full transform
    // below, and so does an empty index, which then yields a matrix without columns.
    if (mpBestBasis->Size() == 0 && n > 0) {
        // The kept coefficients alone, the rest of each transform left out.
        wc.reset(Wavelet::ForwardTransformObswiseAt(&copy, pair, meDetrend, *mpCompressedIndex, GetUsePadding()));
    } else {
        // What comes back through these two pointers is freed unused. Nothing about the removed
        // trend is kept with the model, which is why BackwardTransform passes DetrendNone and
        // zeros.
        NCDataVector<float>* pI = nullptr;
        NCDataVector<float>* pS = nullptr;
        wc.reset((mpBestBasis->Size() == 0)
                     ? Wavelet::ForwardTransformObswise(&copy, pair, meDetrend, pI, pS, nullptr, GetUsePadding())
                     : Wavelet::ForwardTransformBestBasisObswise(&copy, mpBestBasis.get(), pair, meDetrend, pI, pS,
                                                                 nullptr));
        delete pI;
        delete pS;
        if (wc) {
            // Gathers the kept coefficients into neighbouring columns: with the index {2, 5},
            // coefficient 2 becomes column 1 and coefficient 5 becomes column 2.
            NCDataMatrix<float> kept(pX->SizeRows(), n);
            for (int r = 1; r <= pX->SizeRows(); ++r)
                for (int j = 1; j <= n; ++j)
                    kept(r, j, (*wc)[r][(*mpCompressedIndex)[j]]);
            *wc = kept;
        }
    }
    // The filters are released before the test for a result, so that they are also freed when the
    // exception below is thrown.
    pair.CleanUp();
    if (!wc)
        throw Exception(ExceptionMessage("One or more observations contain only missing values."));
    return *wc;
}

NCDataVector<float>* WCSModel::BackwardTransform(const NCDataVector<float>* pVector) const
{
    // The vector must have one value per kept coefficient, in index order. Otherwise the answer is
    // null, as it is when a later step yields nothing, so callers have to test for it.
    if (!pVector || pVector->Size() != mpCompressedIndex->Size())
        return nullptr;
    // This must follow the same rule as CoefficientCount, or the coefficient numbers would address
    // a vector of another length. With 700 variables and a basis, the kept values are spread over
    // 1024 places.
    const bool bRoundUp = GetUsePadding() || (mpBestBasis->Size() > 0);
    std::unique_ptr<NCDataVector<float>> full(
        Wavelet::UncompressVector(pVector, mpCompressedIndex.get(), miNumOrigVars, nullptr, bRoundUp));
    if (!full)
        return nullptr;
    Wavelet::WaveletFilters pair = Wavelet::GetReconstructionFilter(meWaveletFunction, miWaveletOrder);
    // The inverse has to use the same kind of transform as the forward step, since a coefficient
    // number means something else in a best basis than in the plain transform.
    NCDataVector<float>* pResult =
        (mpBestBasis->Size() == 0)
            ? Wavelet::BackwardTransform(full.get(), pair, Wavelet::DetrendNone, miNumOrigVars, 0, 0, nullptr)
            : Wavelet::BackwardTransformBestBasis(full.get(), mpBestBasis.get(), pair, Wavelet::DetrendNone,
                                                  miNumOrigVars, 0, 0, nullptr);
    pair.CleanUp();
    if (!pResult)
        return nullptr;
    bool bFailed = false;
    // The variable transformation is undone last because Transform applied it first. An empty one
    // leaves the values as the wavelet inverse gave them.
    for (int k = 1; k <= std::min(mpTransform->Size(), pResult->Size()); ++k) {
        float v = (*pResult)[k];
        // A failure costs only this variable its value; the loop goes on with the others.
        if ((*mpTransform)[k].BackTransformValue(&v) != NCTransformError::NoError) {
            v = kMis;
            bFailed = true;
        }
        (*pResult)(k, v);
    }
    // Told once per vector, however many values were lost.
    if (UserComm* pSink = bFailed ? UserComm::GetUserComm() : nullptr)
        pSink->InformUser(UserCommMessage(ExceptionMessage("Unable to back-transform wavelet compressed vector. This "
                                                           "data will be replaced by 'Missing'.")),
                          UserCommMessage(ExceptionMessage("WCS=Wavelet Compression Spectral. Used as dialog caption",
                                                           "WSC Back-Transform")),
                          0);
    return pResult;
}

NCDataVector<float>* WCSModel::GetTransformedVector(const NCDataVector<float>* pVector, const IDVector* pIDs) const
{
    const IDVector* pMine = GetTransformedIDs();
    if (!pVector || !pIDs || !pMine)
        return nullptr;
    auto* pOut = new NCDataVector<float>(pMine->Size(), kMis);
    for (int k = 1; k <= pMine->Size(); ++k) {
        // The first match counts if an ID occurs twice in pIDs. The search is linear for each
        // compressed variable, so the cost grows with the product of both lengths.
        const auto* pAt = std::find(pIDs->begin(), pIDs->end(), (*pMine)[k]);
        // Turns the iterator offset into a position from 1: in {10, 20, 30}, ID 20 has offset 1
        // and position 2. A position beyond the end of pVector gives 0, like an absent ID.
        const int p = static_cast<int>(pAt - pIDs->begin()) + 1;
        (*pOut)(k, (pAt != pIDs->end() && p <= pVector->Size()) ? (*pVector)[p] : 0.0f);
    }
    return pOut;
}

NCStringVector* WCSModel::GetOriginalVarIDs(const NCVariables* pVariables, int iAlias, const IDVector* pIDs,
                                            const NCStringVector* pNames) const
{
    if (!pVariables || !pIDs)
        return nullptr;
    const AliasAccess access(*pVariables, GetVarAliases());
    // An ID without information gets an empty name instead of being skipped, so the names stay
    // aligned with the IDs.
    auto nameOf = [&](unsigned int uID) {
        const VarObsInfo* pInfo = pVariables->GetInfo(uID);
        return pInfo ? access.GetAlias(iAlias, *pInfo) : std::string();
    };
    const IDVector* pOrig = GetWCSOriginalVarVec(true);
    const NCIntVector positions = GetTransformedIndexVector(pIDs, true);
    const int m = positions.Size();
    std::vector<std::string> out;
    // With no way back, no compressed variable among pIDs, or no known originals, the plain names
    // of pIDs are returned, and pNames is not used.
    if (!CanBackTransform() || m == 0 || !pOrig) {
        for (unsigned int uID : *pIDs)
            out.push_back(nameOf(uID));
        return new NCStringVector(out);
    }
    // The compressed variables are treated as one block from first to last. With six IDs,
    // positions {2, 3, 4} and five originals, the result is entry 1, the five originals, then
    // entries 5 and 6: eight names.
    const int first = positions[1];
    const int last = positions[m];
    if (pNames) {
        // The block of m names at the first compressed position gives way to
        // the original variables' names (cut where the list ends early).
        for (int k = 1; k < first && k <= pNames->Size(); ++k)
            out.push_back((*pNames)[k]);
        for (unsigned int uID : *pOrig)
            out.push_back(nameOf(uID));
        // The block in pNames is measured by its count m, so the rest starts at first + m. For
        // positions {2, 3, 4} that is 5, the same as last + 1 in the branch below.
        for (int k = first + m; k <= pNames->Size(); ++k)
            out.push_back((*pNames)[k]);
        return new NCStringVector(out);
    }
    for (int k = 1; k < first; ++k)
        out.push_back(nameOf((*pIDs)[k]));
    for (unsigned int uID : *pOrig)
        out.push_back(nameOf(uID));
    for (int k = last + 1; k <= pIDs->Size(); ++k)
        out.push_back(nameOf((*pIDs)[k]));
    return new NCStringVector(out);
}

SpectralFilterDefines WCSModel::GetSpectralFilterDefines() const
{
    SpectralFilterDefines d = SpectralModel::GetSpectralFilterDefines();
    d.mWaveletOptions.SetDetrend(meDetrend);
    d.mWaveletOptions.SetUsePadding(GetUsePadding());
    d.mWaveletOptions.SetWaveletFunction(meWaveletFunction);
    d.mWaveletOptions.SetWaveletOrder(miWaveletOrder);
    // Only the fact that a best basis was used is set here, not the tree itself.
    d.mWaveletOptions.SetIsBestBasis(mpBestBasis->Size() > 0);
    // How the coefficients were chosen, so that a chain rebuilt from the
    // definition keeps the same ones: the detail levels, or the count.
    d.mWaveletOptions.SetIsCoefficientsByDetails(mpSelectedDetails != nullptr);
    if (mpSelectedDetails)
        d.mSelectedDetails = *mpSelectedDetails;
    else
        d.miNumCoefficients = mpCompressedIndex->Size();
    return d;
}

std::string WCSModel::GetTransformedVariablePreefix(int iIndex) const
{
    // The names are made at the first request and then kept; UStreamableRead drops them when the
    // index changes.
    if (!mpVarNames) {
        mpVarNames.reset((mpBestBasis->Size() == 0)
                             ? Wavelet::MakeVarNames("$WC", *mpCompressedIndex)
                             : Wavelet::MakeVarNames("$WC", *mpCompressedIndex, mpBestBasis.get()));
    }
    // iIndex is a coefficient number, not a position in the index. With {2, 5}, asking for 5 gives
    // the second name, while asking for 3, which is not kept, gives "$WC_3".
    const auto* pAt = std::find(mpCompressedIndex->begin(), mpCompressedIndex->end(), iIndex);
    if (!mpVarNames || pAt == mpCompressedIndex->end())
        return "$WC_" + std::to_string(iIndex);
    return (*mpVarNames)[static_cast<int>(pAt - mpCompressedIndex->begin()) + 1];
}

std::string WCSModel::GetTransformName(FilterNameType eType) const
{
    return eType == eLongName ? dv3::gettext("Wavelet Compression") : dv3::pgettext("Wavelet Compression", "WCS");
}

std::string WCSModel::GetXamlHelpText() const
{
    return {};
}

std::string WCSModel::GetModelSummary(const SpectralProjectPtr&, SummaryFormat eFormat, bool) const
{
    return GetModelSummaryBody(eFormat == eHtml);
}

std::string WCSModel::GetModelSummaryBody(bool bHtml) const
{
    using SpectralModelUtils::AddTableEntry;
    using WaveletSummaryText::Fill;
    const auto percent = WaveletSummaryText::Fixed2;
    std::ostringstream os;
    if (bHtml)
        os << "<table border=\"1\" cellspacing=\"0\" cellpading=\"0\">\n";
    // A stored mode without a name (it removes no trend) leaves the row empty.
    const std::string detrend = WaveletSummaryText::DetrendName(meDetrend);
    // Family and order are not checked when a model is made or read, so either name may be null;
    // an empty text is shown then.
    const char* pFamily = Wavelet::WaveletFunctionStr(meWaveletFunction);
    const char* pOrder = Wavelet::GetFunctionOrderName(meWaveletFunction, miWaveletOrder);
    os << AddTableEntry(bHtml, dv3::gettext("Detrend mode"), detrend)
       << AddTableEntry(bHtml, dv3::gettext("Wavelet function"), pFamily ? pFamily : "")
       << AddTableEntry(bHtml, dv3::gettext("Wavelet order"), pOrder ? pOrder : "")
       << AddTableEntry(bHtml, dv3::pgettext("DWT = Short for 'Discrete wavelet transform'", "Compression method"),
                        (mpBestBasis->Size() == 0) ? "DWT\n" : "Best basis\n");
    // A missing retained variance means that it is unknown, and the row is left out.
    if (mdRetainedVariance != kMisDouble)
        os << AddTableEntry(bHtml, dv3::gettext("Energy retained"),
                            mpSelectedDetails ? dv3::gettext("By detail") : dv3::gettext("By variance"));
    if (bHtml)
        os << "</table>";
    os << "\n";
    if (bHtml)
        os << "<p>";
    const std::string count = std::to_string(mpCompressedIndex->Size());
    if (mpSelectedDetails) {
        os << dv3::gettext("The following detail levels were used:\n");
        if (bHtml)
            os << "<br>";
        // Levels {3, 4} are written as "D3, D4", the separator coming before each level but the
        // first.
        for (int k = 1; k <= mpSelectedDetails->Size(); ++k)
            os << (k > 1 ? ", " : "") << "D" << (*mpSelectedDetails)[k];
        if (bHtml)
            os << ".</br>";
        os << "\n"
           << Fill(dv3::gettext("These detail levels contained %1% wavelet coefficients that retained %2%%% of the "
                                "total energy (sum of squares).\n"),
                   count, percent(mdRetainedVariance));
    } else {
        // The tail ends the sentence in both cases: an unknown variance gives only the full stop,
        // a known one adds the percentage. The empty last argument stands for the second value,
        // which this text does not use.
        const std::string tail = mdRetainedVariance == kMisDouble
                                     ? std::string(".\n")
                                     : Fill(dv3::gettext(" retaining %1%%% of the total energy (sum of squares).\n"),
                                            percent(mdRetainedVariance), "");
        os << Fill(dv3::gettext("%1% wavelet coefficients were used%2%"), count, tail);
    }
    os << (bHtml ? "</p>" : "\n");
    return os.str();
}

bool WCSModel::UStreamableWrite(std::ostream& os)
{
    // The slot numbers are the stream format and must match those in UStreamableRead. Slots 7, 9
    // and 10 are written only when their member is set. The cached names are left out, since they
    // can be made again from the index and the basis.
    return StreamRecord::WriteDirectory(os, 11, [&](OutputStreamDirectory& dir) {
        // Numbers and enumerations are cast to fixed widths, so the stream does not depend on the
        // size of an int or enum.
        WriteToStreamDir(static_cast<std::int32_t>(miNumOrigVars), dir, 0);
        WriteToStreamDir(*mpCompressedIndex, dir, 1);
        WriteToStreamDir(static_cast<std::int16_t>(meDetrend), dir, 2);
        WriteToStreamDir(static_cast<std::int16_t>(meWaveletFunction), dir, 3);
        WriteToStreamDir(static_cast<std::int32_t>(miWaveletOrder), dir, 4);
        WriteToStreamDir(*mpBestBasis, dir, 5);
        WriteToStreamDir(*mpTransform, dir, 6);
        if (mpOrigVarIDsStored)
            WriteToStreamDir(*mpOrigVarIDsStored, dir, 7);
        WriteToStreamDir(mdRetainedVariance, dir, 8);
        if (mpSelectedDetails)
            WriteToStreamDir(*mpSelectedDetails, dir, 9);
        if (mpUniqieOriginalVars)
            WriteToStreamDir(*mpUniqieOriginalVars, dir, 10);
    });
}

// Versions 1 and 2 belong to the old project format, converted before any
// reader sees it: meeting one throws "The dkp should have been converted";
// any other version but 3 answers false.
bool WCSModel::UStreamableRead(std::istream& is, unsigned short nVersion)
{
    if (!StreamRecord::ReadableConverted(nVersion, 3))
        return false;
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        // Everything is read into locals first, so a read that breaks off halfway leaves these
        // members unchanged.
        std::int32_t nOrig = 0, nOrder = 0;
        std::int16_t nDetrend = 0, nFamily = 0;
        NCIntVector index;
        BoolVector basis;
        NCTransform transform;
        double dRetained = 0.0;
        ReadFromStreamDir(nOrig, dir, 0, true);
        ReadFromStreamDir(index, dir, 1, true);
        ReadFromStreamDir(nDetrend, dir, 2, true);
        ReadFromStreamDir(nFamily, dir, 3, true);
        ReadFromStreamDir(nOrder, dir, 4, true);
        ReadFromStreamDir(basis, dir, 5, true);
        ReadFromStreamDir(transform, dir, 6, true);
        std::unique_ptr<IDVector> pOrig;
        SafeReadPointerFromStreamDir(pOrig, dir, 7, true);
        ReadFromStreamDir(dRetained, dir, 8, true);
        std::unique_ptr<NCIntVector> pDetails;
        SafeReadPointerFromStreamDir(pDetails, dir, 9, true);
        std::shared_ptr<IDVector> pUnique;
        SafeReadPointerFromStreamDir(pUnique, dir, 10, true);
        // IsConsistent looks at the members, so the new values must be put in place to be tested.
        // The old ones are saved here for the case that they fail.
        const int iOldOrig = miNumOrigVars, iOldOrder = miWaveletOrder;
        const auto eOldFamily = meWaveletFunction;
        const auto eOldDetrend = meDetrend;
        // Keeping the old pointer is enough for the index, as a new vector is put in its place.
        // The basis is overwritten in place and needs a real copy.
        auto pOldIndex = mpCompressedIndex;
        BoolVector oldBasis = *mpBestBasis;
        miNumOrigVars = nOrig;
        miWaveletOrder = nOrder;
        meWaveletFunction = static_cast<Wavelet::WaveletFunctionType>(nFamily);
        meDetrend = static_cast<Wavelet::DetrendMode>(nDetrend);
        // A new vector is made instead of changing the old one, because GetCompressedIndex shares
        // it: whoever holds the earlier index keeps it unchanged.
        mpCompressedIndex = std::make_shared<NCIntVector>(index);
        *mpBestBasis = basis;
        if (!IsConsistent()) {
            miNumOrigVars = iOldOrig;
            miWaveletOrder = iOldOrder;
            meWaveletFunction = eOldFamily;
            meDetrend = eOldDetrend;
            mpCompressedIndex = pOldIndex;
            *mpBestBasis = oldBasis;
            return false;
        }
        *mpTransform = transform;
        // The remaining members play no part in the check, so they are replaced only once it has
        // passed and need no restoring.
        mpOrigVarIDsStored = std::move(pOrig);
        mdRetainedVariance = dRetained;
        mpSelectedDetails = std::move(pDetails);
        mpUniqieOriginalVars = pUnique;
        // The cached names belong to the previous index and basis; without this,
        // GetTransformedVariablePreefix would go on giving them out.
        mpVarNames.reset();
        return true;
    });
}
