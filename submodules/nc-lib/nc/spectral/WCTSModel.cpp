/*
 * Holds the outcome of a wavelet compression of time series and presents it as a filter that can
 * be applied, described, stored and rebuilt. The settings come from the constructor's arguments or
 * from a stream; Transform, the summary and the filter definition then only read them. Transform
 * does no wavelet work: it centres columns, and the row count decides whose means it uses. Whether
 * mpSelectedDetails is null tells the summary, the stream and the definition if coefficients were
 * chosen by detail level or by number. A filter made from the project alone has no target variable
 * and cannot be written until a read supplies one.
 */
#include "nc/spectral/WCTSModel.h"

#include <sstream>

#include <boost/any.hpp>

#include "dvstream/Factory.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamRecord.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/mat/wavelet/WaveletCompression.h"
#include "nc/spectral/ChainedFilterSettings.h"
#include "nc/spectral/WaveletFilterStreams.h"
#include "nc/spectral/WaveletSummaryText.h"
#include "nc/util/MissingValue.h"
#include "utl/Exception.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"

using NCMissing::kMis;
using NCMissing::kMisDouble;

// The 2 here is also the version that UStreamableRead accepts; the two have to change together, or
// the filter could not read back what it writes.
DV_USTREAMABLE_DEFINE_DATA(WCTSModel, 2, "WCTSMODEL");

using WaveletSummaryText::Fill;
using WaveletSummaryText::Fixed2;

WCTSModel::WCTSModel(const SpectralProjectPtr& pProject) : SpectralModel(pProject, {}, true) {}

// The delegated constructor puts each member in its empty state first, so the extraction works on
// a complete object and UStreamableRead has only to replace values.
WCTSModel::WCTSModel(const SpectralProjectPtr& pProject, std::istream& is) : WCTSModel(pProject)
{
    is >> *this;
}

// The detail levels and the target are copied into objects this filter owns, so the caller keeps
// its own. A null pSelectedDetails stays null rather than becoming an empty vector, because null
// is what marks a selection by variance.
WCTSModel::WCTSModel(const SpectralProjectPtr& pProject, const NCDataVector<float>& means,
                     const WaveletOptions& options, const NCIntVector* pSelectedDetails, float fRetainedEnergy,
                     int iNumCoefficients, const VariableInfo* pTarget, const std::vector<int>& observations)
    : SpectralModel(pProject, observations, options.GetUsePadding()),
      mMeans(means),
      mOptions(options),
      mpSelectedDetails(pSelectedDetails ? std::make_unique<NCIntVector>(*pSelectedDetails) : nullptr),
      mfRetainedEnergy(fRetainedEnergy),
      miNumCoefficients(iNumCoefficients),
      mpTargetVarInfo(pTarget ? pTarget->Clone() : nullptr)
{
    mMeans.ForceUnlink();
    // Checked after Clone, so it covers a null argument as well as a clone that yields nothing.
    // The project-only constructor skips this check, which is why the other methods still test the
    // pointer.
    if (!mpTargetVarInfo)
        throw Exception(ExceptionMessage("Target variable is not set."));
}

WCTSModel::~WCTSModel() = default;

std::shared_ptr<WCTSModel> WCTSModel::Create(const SpectralProjectPtr& pProject)
{
    return std::make_shared<WCTSModel>(pProject);
}

std::shared_ptr<WCTSModel> WCTSModel::Create(const SpectralProjectPtr& pProject, std::istream& is)
{
    return std::make_shared<WCTSModel>(pProject, is);
}

std::shared_ptr<WCTSModel> WCTSModel::Create(const SpectralProjectPtr& pProject, const NCDataVector<float>& means,
                                             const WaveletOptions& options, const NCIntVector* pSelectedDetails,
                                             float fRetainedEnergy, int iNumCoefficients, const VariableInfo* pTarget,
                                             const std::vector<int>& observations)
{
    return std::make_shared<WCTSModel>(pProject, means, options, pSelectedDetails, fRetainedEnergy, iNumCoefficients,
                                       pTarget, observations);
}

// A basis without flags counts as no basis: both give the plain names, so an index of 1 and 5
// yields "$WTS_1" and "$WTS_5".
NCStringVector* WCTSModel::MakeObsNames(const NCIntVector& index, const BoolVector* pBasis)
{
    return (pBasis && pBasis->Size() > 0) ? Wavelet::MakeVarNames("$WTS", index, pBasis)
                                          : Wavelet::MakeVarNames("$WTS", index);
}

NCDataMatrix<float> WCTSModel::Transform(const NCDataMatrix<float>* pX, const ObservationInfoVector&, bool,
                                         NCProgress*) const
{
    if (!pX)
        return {};
    const int N = pX->SizeRows();
    const int J = pX->SizeColumns();
    // Up to 10 rows are too few for a mean of their own: the stored means
    // centre them, and the caller gives no column beyond them.
    DV_PRECONDITION(N > 10 || J <= mMeans.Size());
    NCDataMatrix<float> result(*pX);
    for (int j = 1; j <= J; ++j) {
        NCDataVector<float> column = pX->GetColumn(j);
        float centre = kMis;
        bool bAllMissing = false;
        if (N > 10) {
            const long double mean = column.GetMean();
            // The result began as a copy of the input, so skipping the column leaves its missing
            // values in place.
            if (column.GetNumMisVal() == N)
                continue;
            centre = mean == kMisDouble ? -99.00001f : static_cast<float>(static_cast<double>(mean));
        } else {
            // A variable whose stored mean is missing has nothing to be centred by, so its whole
            // column becomes missing. Subtracting the missing-value marker instead would give
            // numbers that look like real data.
            centre = mMeans[j];
            bAllMissing = centre == kMis;
        }
        for (int r = 1; r <= N; ++r) {
            const float v = column[r];
            // The missing test has to come before the subtraction: kMis is an ordinary number that
            // compares equal to itself, and shifting it by the centre would hide it from later
            // tests.
            result(r, j, (v == kMis || bAllMissing) ? kMis : v - centre);
        }
    }
    return result;
}

std::string WCTSModel::GetTransformedVariablePreefix(int) const
{
    return {};
}

std::string WCTSModel::GetTransformName(FilterNameType eType) const
{
    return eType == eLongName ? dv3::gettext("Wavelet Compression Time Series")
                              : dv3::pgettext("Wavelet Compression Time Series", "WCTS");
}

std::string WCTSModel::GetXamlHelpText() const
{
    return {};
}

std::string WCTSModel::GetModelSummary(const SpectralProjectPtr&, SummaryFormat eFormat, bool) const
{
    using SpectralModelUtils::AddTableEntry;
    const bool bHtml = eFormat == eHtml;
    std::ostringstream os;
    // The fitted observations are listed when their records are at hand; the
    // summary never looks them up (one may have left the project since).
    const auto pInfos = GetCachedObservationInfoVector();
    if (pInfos) {
        if (bHtml)
            os << "<p>";
        os << dv3::gettext("The following observations were compressed:\n");
        // An observation without a record still takes its place in the list with an empty name, so
        // the separators keep matching the positions.
        for (int k = 1; k <= pInfos->Size(); ++k)
            os << (k > 1 ? ", " : "") << ((*pInfos)[k] ? (*pInfos)[k]->GetUserID(1) : std::string());
        if (bHtml)
            os << ".</p>\n";
    }
    if (bHtml)
        os << "<table border=\"1\" cellspacing=\"0\" cellpading=\"0\">\n";
    const auto eFamily = mOptions.GetWaveletFunction();
    // Both name lookups may return null for a family or order they do not know; the table then
    // shows an empty cell, since a null must not reach a string.
    const char* pFamily = Wavelet::WaveletFunctionStr(eFamily);
    const char* pOrder = Wavelet::GetFunctionOrderName(eFamily, mOptions.GetWaveletOrder());
    os << AddTableEntry(bHtml, dv3::gettext("Detrend mode"), WaveletSummaryText::DetrendName(mOptions.GetDetrend()))
       << AddTableEntry(bHtml, dv3::gettext("Wavelet function"), pFamily ? pFamily : "")
       << AddTableEntry(bHtml, dv3::gettext("Wavelet order"), pOrder ? pOrder : "")
       << AddTableEntry(bHtml, dv3::gettext("Compression method"), mOptions.GetIsBestBasis() ? "Best basis\n" : "DWT\n")
       << AddTableEntry(bHtml, dv3::gettext("Energy retained"),
                        mpSelectedDetails ? dv3::gettext("By detail") : dv3::gettext("By variance"))
       << AddTableEntry(bHtml, dv3::gettext("Target variable"),
                        mpTargetVarInfo ? mpTargetVarInfo->GetUserID(1) : std::string());
    if (bHtml)
        os << "</table>\n";
    const std::string n = std::to_string(miNumCoefficients);
    const std::string E = Fixed2(mfRetainedEnergy);
    // The pointer decides, not the vector's length: levels 2 and 3 are listed as "D2, D3", and a
    // vector that is present but empty still takes this branch. The energy gets no scaling here
    // before it is set in front of the percent sign.
    if (mpSelectedDetails) {
        if (bHtml)
            os << "<p>";
        os << dv3::gettext("The following detail levels were used:\n");
        if (bHtml)
            os << "<br>";
        for (int k = 1; k <= mpSelectedDetails->Size(); ++k)
            os << (k > 1 ? ", " : "") << "D" << (*mpSelectedDetails)[k];
        if (bHtml)
            os << ".</br>\n";
        os << Fill(dv3::gettext("These detail levels contained %1% wavelet coefficients that retained %2%%% of the "
                                "total energy (sum of squares).\n"),
                   n, E);
    } else {
        os << Fill(dv3::gettext("%1% wavelet coefficients were used retaining %2%%% of the total energy (sum of "
                                "squares).\n"),
                   n, E);
    }
    if (bHtml)
        os << "</p>";
    return os.str();
}

bool WCTSModel::UStreamableWrite(std::ostream& os)
{
    // Only empty filters, which are never stored, lack a target.
    if (!mpTargetVarInfo)
        return false;
    // The entry numbers are the format: UStreamableRead fetches each value by the same number.
    // Entry 2 is left out for a selection by variance, and the result of writing the target
    // decides whether the whole write succeeds.
    return StreamRecord::WriteDirectory(os, 6, [&](OutputStreamDirectory& dir) {
        WriteToStreamDir(mMeans, dir, 0);
        WriteToStreamDir(mOptions, dir, 1);
        if (mpSelectedDetails)
            WriteToStreamDir(*mpSelectedDetails, dir, 2);
        WriteToStreamDir(mfRetainedEnergy, dir, 3);
        WriteToStreamDir(static_cast<std::int32_t>(miNumCoefficients), dir, 4);
        return WriteObjectToStream(mpTargetVarInfo.get(), dir.GetOutput(5));
    });
}

// Version 1 belongs to the old project format: "The dkp should have been
// converted"; any other version but 2 answers false.
bool WCTSModel::UStreamableRead(std::istream& is, unsigned short nVersion)
{
    if (!StreamRecord::ReadableConverted(nVersion, 2))
        return false;
    return WaveletFilterStreams::RefusingUnreadableNames([&] {
        return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
            // Everything is read into locals first, so that a record refused halfway cannot leave
            // new means beside old options.
            NCDataVector<float> means;
            WaveletOptions options;
            float fEnergy = 0.0f;
            std::int32_t nCoefficients = 0;
            ReadFromStreamDir(means, dir, 0, true);
            ReadFromStreamDir(options, dir, 1, true);
            std::unique_ptr<NCIntVector> pDetails;
            SafeReadPointerFromStreamDir(pDetails, dir, 2, true);
            ReadFromStreamDir(fEnergy, dir, 3, true);
            ReadFromStreamDir(nCoefficients, dir, 4, true);
            std::unique_ptr<VariableInfo> pTarget = WaveletFilterStreams::ReadVariable(dir, 5);
            if (!pTarget)
                return false;
            // From here on the record is accepted. Moving pDetails also clears levels held from
            // before when the record has none, which keeps null meaning "by variance".
            mpTargetVarInfo = std::move(pTarget);
            mMeans = means;
            mOptions = options;
            mpSelectedDetails = std::move(pDetails);
            mfRetainedEnergy = fEnergy;
            miNumCoefficients = nCoefficients;
            return true;
        });
    });
}

SpectralFilterDefines WCTSModel::GetSpectralFilterDefines() const
{
    // Just one of the two selections is filled in: the detail levels when there are some to go by,
    // otherwise the number of coefficients. The means, the energy and the target are not part of
    // the definition.
    SpectralFilterDefines d = SpectralModel::GetSpectralFilterDefines();
    d.mWaveletOptions = mOptions;
    if (mpSelectedDetails)
        d.mSelectedDetails = *mpSelectedDetails;
    else
        d.miNumCoefficients = miNumCoefficients;
    return d;
}
