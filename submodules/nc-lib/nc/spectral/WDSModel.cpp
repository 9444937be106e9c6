/*
 * Smooths signals by turning each into wavelet coefficients, keeping the listed ones and
 * transforming those back. WDSModel::DenoiseRows does this for both filters: WDSModel hands it the
 * matrix as it is, so rows are the signals, while WDTSModel transposes before and after, so
 * columns are. WDTSModel adds a decimation number and a target variable, and extends the base
 * class's summary and definition. Settings are accepted unchecked from constructors and streams
 * and are checked against the data on each DenoiseRows call, because the valid range depends on
 * the signal length. mpCompressedIndex and mpBestBasis are dereferenced without a test, so they
 * must never be null; empty objects stand for "none".
 */
#include "nc/spectral/WDSModel.h"

#include <algorithm>
#include <string>
#include <sstream>

#include <boost/any.hpp>

#include "dvstream/Factory.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamRecord.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/mat/wavelet/WaveletBestBasis.h"
#include "nc/mat/wavelet/WaveletTransform.h"
#include "nc/spectral/ChainedFilterSettings.h"
#include "nc/spectral/SpectralModelUtils.h"
#include "nc/spectral/WaveletFilterStreams.h"
#include "nc/spectral/WaveletSummaryText.h"
#include "nc/util/MissingValue.h"
#include "utl/Exception.h"
#include "utl/Locales.h"

using NCMissing::kMis;

// The versions 3 and 2 given here are the ones the two UStreamableRead methods accept; each pair
// has to change together.
DV_USTREAMABLE_DEFINE_DATA(WDSModel, 3, "WDSMODEL");
DV_USTREAMABLE_DEFINE_DATA(WDTSModel, 2, "WDTSMODEL");
KR_SPECTRAL_FILTER_CREATOR(WDSModel);

namespace
{
// Shared by several failures: a null matrix, a family and order without complete filters, and a
// transform that yields nothing in either direction.
const char* const kOnlyMissing = "One or more observations contain only missing values.";
} // namespace

using WaveletSummaryText::Fill;
using WaveletSummaryText::Fixed2;

// ---- WDSModel ---------------------------------------------------------------------------------------

WDSModel::WDSModel(const SpectralProjectPtr& pProject)
    : SpectralModel(pProject, {}, true),
      mpCompressedIndex(std::make_shared<NCIntVector>()),
      mpBestBasis(std::make_unique<BoolVector>())
{}

// Delegation creates the empty index and basis before the extraction, and the read relies on that:
// it assigns the basis through the existing pointer.
WDSModel::WDSModel(const SpectralProjectPtr& pProject, std::istream& is) : WDSModel(pProject)
{
    is >> *this;
}

// Null arguments are allowed. A null index or basis becomes an empty object and null options
// become default options with padding on, while null detail levels stay null to mark a selection
// by variance. The padding flag goes to the base class, and DenoiseRows asks GetUsePadding() for
// it, not mOptions.
WDSModel::WDSModel(const SpectralProjectPtr& pProject, const NCIntVector* pCompressedIndex,
                   const BoolVector* pBestBasis, const WaveletOptions* pOptions, float fRetainedEnergy,
                   const NCIntVector* pSelectedDetails, const std::vector<int>& observations)
    : SpectralModel(pProject, observations, pOptions ? pOptions->GetUsePadding() : true),
      mpCompressedIndex(std::make_shared<NCIntVector>(pCompressedIndex ? *pCompressedIndex : NCIntVector())),
      mpBestBasis(std::make_unique<BoolVector>(pBestBasis ? *pBestBasis : BoolVector())),
      mOptions(pOptions ? *pOptions : WaveletOptions()),
      mfRetainedEnergy(fRetainedEnergy),
      mpSelectedDetails(pSelectedDetails ? std::make_unique<NCIntVector>(*pSelectedDetails) : nullptr)
{}

WDSModel::~WDSModel() = default;

std::shared_ptr<WDSModel> WDSModel::Create(const SpectralProjectPtr& pProject)
{
    return std::make_shared<WDSModel>(pProject);
}

std::shared_ptr<WDSModel> WDSModel::Create(const SpectralProjectPtr& pProject, std::istream& is)
{
    return std::make_shared<WDSModel>(pProject, is);
}

std::shared_ptr<WDSModel> WDSModel::Create(const SpectralProjectPtr& pProject, const NCIntVector* pCompressedIndex,
                                           const BoolVector* pBestBasis, const WaveletOptions* pOptions,
                                           float fRetainedEnergy, const NCIntVector* pSelectedDetails,
                                           const std::vector<int>& observations)
{
    return std::make_shared<WDSModel>(pProject, pCompressedIndex, pBestBasis, pOptions, fRetainedEnergy,
                                      pSelectedDetails, observations);
}

// Returns a matrix of the same shape, one denoised signal per row. It throws Exception when the
// settings do not fit the row length, when the wavelet names no filters, or when a row cannot be
// transformed.
NCDataMatrix<float> WDSModel::DenoiseRows(const NCDataMatrix<float>& rX) const
{
    const int N = rX.SizeRows();
    const int J = rX.SizeColumns();
    // A basis without flags means the plain transform; its size selects the forward and backward
    // functions further down, which have to match.
    const bool bBasis = mpBestBasis->Size() > 0;
    // L is the number of coefficients per row. With padding or a best basis, 100 columns give L =
    // 128; with neither, L stays 100.
    const int L = (GetUsePadding() || bBasis) ? Wavelet::NextPowerOfTwo(J) : J;
    // The settings are kept as made or stored, in any order. Settings that
    // cannot run on these signals (a coefficient number outside 1 .. L, a
    // basis of another size) are refused here, before the rows are spread
    // over the threads: an index check failing inside the parallel loop
    // would end the process. A detrend mode without a name removes no trend.
    int iLow = 1, iHigh = 0;
    // The starting values let an empty index pass the check: the lowest stays 1 and the highest 0.
    // Such a filter keeps no coefficient, so each row is rebuilt from zeros alone.
    for (int c : *mpCompressedIndex) {
        iLow = std::min(iLow, c);
        iHigh = std::max(iHigh, c);
    }
    // For L = 128 the coefficient numbers must lie in 1 to 128 and a best basis must hold 127
    // flags. An index of 3 and 130 is refused, since 130 would reach past the end of both
    // coefficient vectors in the row loop.
    if (iLow < 1 || iHigh > L || (bBasis && mpBestBasis->Size() != L - 1))
        throw Exception(ExceptionMessage("The wavelet denoising settings do not fit the data."));
    // This comes after the check, so settings that do not fit are refused even for a matrix
    // without rows. No filters are fetched for it.
    if (N == 0)
        return NCDataMatrix<float>(N, J, kMis);
    // Ties CleanUp of both filters to the scope, so it also runs when an exception leaves the
    // method. The object must not be copied, because each copy would clean up the same filters
    // again.
    struct Filters
    {
        Wavelet::WaveletFilters decomposition, reconstruction;
        ~Filters()
        {
            decomposition.CleanUp();
            reconstruction.CleanUp();
        }
    } filters{Wavelet::GetDecompositionFilter(mOptions.GetWaveletFunction(), mOptions.GetWaveletOrder()),
              Wavelet::GetReconstructionFilter(mOptions.GetWaveletFunction(), mOptions.GetWaveletOrder())};
    // A family and order that name no filters: every row's forward
    // transform would fail.
    if (!filters.decomposition.IsComplete() || !filters.reconstruction.IsComplete())
        throw Exception(ExceptionMessage(kOnlyMissing));
    const int eDetrend = mOptions.GetDetrend();
    const bool bPad = GetUsePadding();
    // Each row on its own, spread over the threads (the same bits for any
    // thread count): its coefficients, the retained ones alone transformed
    // back.
    return SpectralModelUtils::TransformRowsInPlace(rX, J, [&](const NCDataVector<float>& row, float* out) {
        // These vectors and the trend values belong to one call, since calls run on several
        // threads at once. What the rows share, such as the filters, the basis and the index, is
        // only read.
        NCDataVector<float> F;
        long double a = 0, b = 0;
        const NCDataVector<float>* pOut =
            bBasis
                ? Wavelet::ForwardTransformBestBasis(&row, mpBestBasis.get(), filters.decomposition, eDetrend, a, b, &F)
                : Wavelet::ForwardTransform(&row, filters.decomposition, eDetrend, a, b, &F, bPad);
        // The size test protects the copy loop: the coefficient numbers were checked against L,
        // not against the length the transform returned.
        if (!pOut || pOut->Size() < L)
            throw Exception(ExceptionMessage(kOnlyMissing));
        // Starting from zeros is what drops the unlisted coefficients. With L = 8 and an index of
        // 1, 2 and 5, positions 3, 4, 6, 7 and 8 stay zero. A number listed twice writes the same
        // value again and changes nothing here.
        NCDataVector<float> C(L, 0.0f);
        for (int c : *mpCompressedIndex)
            C(c, (*pOut)[c]);
        NCDataVector<float> B(J);
        // The way back uses the reconstruction filters and the same kind of transform as the way
        // in. It is given DetrendNone and zeros in place of a and b, so a trend removed by the
        // forward call is not put back into the result.
        const NCDataVector<float>* pBack =
            bBasis ? Wavelet::BackwardTransformBestBasis(&C, mpBestBasis.get(), filters.reconstruction,
                                                         Wavelet::DetrendNone, J, 0, 0, &B)
                   : Wavelet::BackwardTransform(&C, filters.reconstruction, Wavelet::DetrendNone, J, 0, 0, &B);
        if (!pBack)
            throw Exception(ExceptionMessage(kOnlyMissing));
        // Library vectors count from 1 and the raw output row from 0, hence the shift. Only J
        // values are copied, so padding never reaches the result.
        for (int j = 1; j <= J; ++j)
            out[j - 1] = (*pBack)[j];
    });
}

NCDataMatrix<float> WDSModel::Transform(const NCDataMatrix<float>* pX, const ObservationInfoVector&, bool,
                                        NCProgress*) const
{
    // A null matrix is an error here, whereas WCTSModel::Transform answers it with an empty
    // matrix.
    if (!pX)
        throw Exception(ExceptionMessage(kOnlyMissing));
    return DenoiseRows(*pX);
}

SpectralFilterDefines WDSModel::GetSpectralFilterDefines() const
{
    // The definition tells how to select coefficients, not which ones were kept: an index of 40
    // numbers goes out as the count 40, and the numbers themselves stay behind.
    SpectralFilterDefines d = SpectralModel::GetSpectralFilterDefines();
    d.mWaveletOptions = mOptions;
    if (mpSelectedDetails)
        d.mSelectedDetails = *mpSelectedDetails;
    else // the count a selection by variance keeps: a chain rebuilt from
         // this definition would otherwise keep one coefficient
        d.miNumCoefficients = mpCompressedIndex->Size();
    return d;
}

std::string WDSModel::GetTransformedVariablePreefix(int) const
{
    return "WDS:";
}

std::string WDSModel::GetTransformName(FilterNameType eType) const
{
    return eType == eLongName ? dv3::pgettext("Filter type", "Wavelet denoise spectral")
                              : dv3::pgettext("Filter type", "WDS");
}

std::string WDSModel::GetXamlHelpText() const
{
    return "Wavelet denoise spectral is used to transform spectra into wavelet coefficients. High frequency "
           "coefficients are excluded and then the spectra are transformed back to the original domain resulting in "
           "smoothed spectra.";
}

std::string WDSModel::GetModelSummary(const SpectralProjectPtr&, SummaryFormat eFormat, bool) const
{
    return GetSummaryBody(eFormat == eHtml);
}

// Builds the part of the summary that both filters share; WDTSModel appends its own sentences to
// the returned text, so nothing here may depend on the decimation or the target.
std::string WDSModel::GetSummaryBody(bool bHtml) const
{
    using SpectralModelUtils::AddTableEntry;
    const auto eFamily = mOptions.GetWaveletFunction();
    // Either name may be null for an unknown family or order, and is then shown as an empty cell.
    const char* pFamily = Wavelet::WaveletFunctionStr(eFamily);
    const char* pOrder = Wavelet::GetFunctionOrderName(eFamily, mOptions.GetWaveletOrder());
    std::ostringstream os;
    if (bHtml)
        os << "<table border=\"1\" cellspacing=\"0\" cellpading=\"0\">\n";
    os << AddTableEntry(bHtml, dv3::gettext("Detrend mode"), WaveletSummaryText::DetrendName(mOptions.GetDetrend()))
       << AddTableEntry(bHtml, dv3::gettext("Wavelet function"), pFamily ? pFamily : "")
       << AddTableEntry(bHtml, dv3::gettext("Wavelet order"), pOrder ? pOrder : "")
       << AddTableEntry(bHtml, dv3::pgettext("DWT = Short for 'Discrete wavelet transform'", "Compression method"),
                        mpBestBasis->Size() == 0 ? "DWT" : "Best basis");
    // The row says how the coefficients were selected, yet it depends on a known energy: while
    // that is missing, the table leaves the row out.
    if (mfRetainedEnergy != kMis)
        os << AddTableEntry(bHtml, dv3::gettext("Energy retained"),
                            mpSelectedDetails ? dv3::gettext("By detail") : dv3::gettext("By variance"));
    if (bHtml)
        os << "</table>";
    os << "\n";
    // The count is the length of the index, so a number listed twice counts twice.
    const std::string n = std::to_string(mpCompressedIndex->Size());
    const std::string E = Fixed2(mfRetainedEnergy);
    if (bHtml)
        os << "<p>";
    // Detail levels have their own wording and an early return; what follows the block is for a
    // selection by variance. Levels 1 and 4 are listed as "D1, D4".
    if (mpSelectedDetails) {
        os << (bHtml ? dv3::gettext("The following detail levels were used:<br>")
                     : dv3::gettext("The following detail levels were used:\n"));
        for (int k = 1; k <= mpSelectedDetails->Size(); ++k)
            os << (k > 1 ? ", " : "") << "D" << (*mpSelectedDetails)[k];
        if (bHtml)
            os << ".</br>";
        os << "\n"
           << Fill(dv3::gettext("These detail levels contained %1% wavelet coefficients that retained %2%%% of the "
                                "total energy (sum of squares)."),
                   n, E);
        if (bHtml)
            os << "</p>";
        return os.str();
    }
    if (bHtml)
        os << "<p>";
    // A missing energy selects the shorter sentence, so the missing-value marker is never printed
    // as a percentage here.
    if (mfRetainedEnergy != kMis)
        os << Fill(dv3::gettext("%1% wavelet coefficients were used retaining %2%%% of the total energy (sum of "
                                "squares)."),
                   n, E);
    else
        os << Fill(dv3::gettext("%1% wavelet coefficients were used."), n, "");
    if (bHtml)
        os << "</p>";
    os << "\n";
    if (bHtml)
        os << "</p>";
    return os.str();
}

bool WDSModel::UStreamableWrite(std::ostream& os)
{
    // Entries 0 to 3 are always written, even when the index or basis is empty; entry 4 exists
    // only for a selection by detail. The reader depends on these numbers.
    return StreamRecord::WriteDirectory(os, 5, [&](OutputStreamDirectory& dir) {
        WriteToStreamDir(*mpCompressedIndex, dir, 0);
        WriteToStreamDir(mOptions, dir, 1);
        WriteToStreamDir(*mpBestBasis, dir, 2);
        WriteToStreamDir(mfRetainedEnergy, dir, 3);
        if (mpSelectedDetails)
            WriteToStreamDir(*mpSelectedDetails, dir, 4);
    });
}

// Versions 1 and 2 belong to the old project format, converted before any
// reader sees it: meeting one throws "The dkp should have been converted";
// any other version but 3 answers false. The stored settings are taken as
// they are (Transform refuses what cannot run).
bool WDSModel::UStreamableRead(std::istream& is, unsigned short nVersion)
{
    if (!StreamRecord::ReadableConverted(nVersion, 3))
        return false;
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        // Locals take the values first, and the members change only once all five entries have
        // been read, so a read that fails on the way leaves the filter's settings as they were.
        NCIntVector index;
        WaveletOptions options;
        BoolVector basis;
        float fEnergy = 0.0f;
        ReadFromStreamDir(index, dir, 0, true);
        ReadFromStreamDir(options, dir, 1, true);
        ReadFromStreamDir(basis, dir, 2, true);
        ReadFromStreamDir(fEnergy, dir, 3, true);
        std::unique_ptr<NCIntVector> pDetails;
        SafeReadPointerFromStreamDir(pDetails, dir, 4, true);
        // A new object replaces the shared index instead of overwriting it, so anyone still
        // holding the earlier pointer keeps the list it had.
        mpCompressedIndex = std::make_shared<NCIntVector>(index);
        *mpBestBasis = basis;
        mOptions = options;
        mfRetainedEnergy = fEnergy;
        // A record without detail levels moves a null in here, which switches the summary and the
        // definition to the coefficient count.
        mpSelectedDetails = std::move(pDetails);
        return true;
    });
}

// ---- WDTSModel --------------------------------------------------------------------------------------

WDTSModel::WDTSModel(const SpectralProjectPtr& pProject) : WDSModel(pProject) {}

// Uses the base constructor that takes no stream: the one that does would extract by itself, and
// the extraction below would then start too far along.
WDTSModel::WDTSModel(const SpectralProjectPtr& pProject, std::istream& is) : WDSModel(pProject)
{
    is >> *this;
}

WDTSModel::WDTSModel(const SpectralProjectPtr& pProject, const NCIntVector* pCompressedIndex,
                     const BoolVector* pBestBasis, const WaveletOptions* pOptions, float fRetainedEnergy,
                     const NCIntVector* pSelectedDetails, int iDecimation, const VariableInfo* pTarget,
                     const std::vector<int>& observations)
    : WDSModel(pProject, pCompressedIndex, pBestBasis, pOptions, fRetainedEnergy, pSelectedDetails, observations),
      miDecimation(iDecimation),
      mpTargetVarInfo(pTarget ? pTarget->Clone() : nullptr)
{
    // By now the base part is complete and the target cloned; the exception undoes both, so no
    // filter comes out of this constructor without a target.
    if (!mpTargetVarInfo)
        throw Exception(ExceptionMessage("Target variable is not set."));
}

WDTSModel::~WDTSModel() = default;

std::shared_ptr<WDTSModel> WDTSModel::Create(const SpectralProjectPtr& pProject)
{
    return std::make_shared<WDTSModel>(pProject);
}

std::shared_ptr<WDTSModel> WDTSModel::Create(const SpectralProjectPtr& pProject, std::istream& is)
{
    return std::make_shared<WDTSModel>(pProject, is);
}

std::shared_ptr<WDTSModel> WDTSModel::Create(const SpectralProjectPtr& pProject, const NCIntVector* pCompressedIndex,
                                             const BoolVector* pBestBasis, const WaveletOptions* pOptions,
                                             float fRetainedEnergy, const NCIntVector* pSelectedDetails,
                                             int iDecimation, const VariableInfo* pTarget,
                                             const std::vector<int>& observations)
{
    return std::make_shared<WDTSModel>(pProject, pCompressedIndex, pBestBasis, pOptions, fRetainedEnergy,
                                       pSelectedDetails, iDecimation, pTarget, observations);
}

// Denoises each variable along the observations. A matrix of 200 observations by 3 variables
// becomes 3 rows of 200, so with padding L is 256 and the retained numbers may go up to 256. The
// number of observations therefore decides whether the settings fit: a best basis of 255 flags is
// refused for 300 observations, where L is 512.
NCDataMatrix<float> WDTSModel::Transform(const NCDataMatrix<float>* pX, const ObservationInfoVector&, bool,
                                         NCProgress*) const
{
    if (!pX)
        throw Exception(ExceptionMessage(kOnlyMissing));
    // Works on a separate matrix, as the input is const and must keep its orientation.
    NCDataMatrix<float> series(*pX);
    series.Transpose();
    NCDataMatrix<float> result = DenoiseRows(series);
    // Restores observations as rows. The decimation number is not used here, so there are as many
    // rows as came in.
    result.Transpose();
    return result;
}

std::string WDTSModel::GetTransformedVariablePreefix(int) const
{
    return "WDTS:";
}

std::string WDTSModel::GetTransformName(FilterNameType eType) const
{
    // Every name type but the abbreviation gives the long name, the reverse of WDSModel, where
    // every type but the long one gives the short name.
    return eType == eAbbreviation ? std::string("WDTS") : dv3::gettext("Wavelet Denoising Time Series");
}

std::string WDTSModel::GetModelSummary(const SpectralProjectPtr&, SummaryFormat eFormat, bool) const
{
    const bool bHtml = eFormat == eHtml;
    std::ostringstream os;
    os << GetSummaryBody(bHtml);
    if (bHtml)
        os << "<p>";
    // A decimation number of 1 means each observation was kept, so the sentence with numbers would
    // make no sense.
    if (miDecimation == 1) {
        os << dv3::gettext("The dataset was not decimated.");
    } else {
        // The two "%i" of the translated text take the numbers in turn; the
        // text is filled, never used as a format.
        std::string text = dv3::gettext("The dataset was decimated by removing %i out of every %i observations.");
        // For a decimation number of 4 the text reads "removing 3 out of every 4 observations".
        // Each search starts at the beginning, which works because the digits put in contain no
        // "%i", so the second pass finds the second marker. A translation with fewer markers ends
        // the loop early instead of failing.
        for (const int n : {miDecimation - 1, miDecimation}) {
            const size_t at = text.find("%i");
            if (at == std::string::npos)
                break;
            text.replace(at, 2, std::to_string(n));
        }
        os << text;
    }
    if (bHtml)
        os << "</p>";
    // The target is named only when coefficients were chosen by detail level; for a selection by
    // variance the summary leaves it out.
    if (GetSelectedDetails()) {
        if (bHtml)
            os << "<p>";
        os << Fill(dv3::gettext("The target variable used was %1%.\n"),
                   mpTargetVarInfo ? mpTargetVarInfo->GetUserID(1) : std::string(), "");
        if (bHtml)
            os << "</p>";
        os << "\n";
    }
    return os.str();
}

bool WDTSModel::UStreamableWrite(std::ostream& os)
{
    // Only empty filters, which are never stored, lack a target.
    if (!mpTargetVarInfo)
        return false;
    // Holds just the two values this class adds to WDSModel. Entry 0 has a fixed 32-bit width,
    // which the reader repeats, so the format does not depend on the size of int.
    return StreamRecord::WriteDirectory(os, 2, [&](OutputStreamDirectory& dir) {
        WriteToStreamDir(static_cast<std::int32_t>(miDecimation), dir, 0);
        return WriteObjectToStream(mpTargetVarInfo.get(), dir.GetOutput(1));
    });
}

// Version 1 belongs to the old project format: "The dkp should have been
// converted". The decimation number is taken as stored (one below 2
// decimates nothing).
bool WDTSModel::UStreamableRead(std::istream& is, unsigned short nVersion)
{
    if (!StreamRecord::ReadableConverted(nVersion, 2))
        return false;
    return WaveletFilterStreams::RefusingUnreadableNames([&] {
        return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
            std::int32_t nDecimation = 0;
            ReadFromStreamDir(nDecimation, dir, 0, true);
            // The target is read before any member changes: a record without one is refused while
            // the old decimation number and target are still in place.
            std::unique_ptr<VariableInfo> pTarget = WaveletFilterStreams::ReadVariable(dir, 1);
            if (!pTarget)
                return false;
            mpTargetVarInfo = std::move(pTarget);
            miDecimation = nDecimation;
            return true;
        });
    });
}

// The decimation number goes with the definition: a chain rebuilt from it
// decimates its filtered data as this filter did.
SpectralFilterDefines WDTSModel::GetSpectralFilterDefines() const
{
    // Starting from WDSModel's definition brings along the wavelet options and the detail levels
    // or coefficient count; the target variable is not passed on.
    SpectralFilterDefines d = WDSModel::GetSpectralFilterDefines();
    d.miDecimationNumber = miDecimation;
    return d;
}
