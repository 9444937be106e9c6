/*
 * Divides each row of a data matrix by a factor measured in that same row, either at one position
 * or over a range of positions. The settings hold positions as variable identifiers, and Transform
 * turns them into column indices once per call, so the list of original identifiers has to be set
 * beforehand for them to take effect. Each row then goes through an optional baseline estimate and
 * on to TransformVector, which measures the factor and scales the row. The summary, the names and
 * the stream record are built from the same few settings, with the model type choosing between the
 * height and area wording.
 */
#include "nc/spectral/PeakNormalizationModel.h"

#include <sstream>

#include <boost/any.hpp>
#include <boost/format.hpp>

#include "dvstream/Factory.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamRecord.h"
#include "nc/mat/DataVectorUtilities.h"
#include "nc/mat/matutilities.h"
#include "nc/spectral/BaselineCorrectionModel.h"
#include "nc/spectral/ChainedFilterSettings.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"

using NCMissing::kMis;

DV_USTREAMABLE_DEFINE_DATA(PeakNormalizationModel, 4, "PEAKNORMALIZATIONMODEL");
KR_SPECTRAL_FILTER_CREATOR(PeakNormalizationModel);

// Leaves the in-class defaults in place: peak height at identifier 1, with no baseline. The stream
// constructor starts from this state too and reads over it.
PeakNormalizationModel::PeakNormalizationModel(const SpectralProjectPtr& pProject) : SpectralModel(pProject, {}, true)
{}

PeakNormalizationModel::PeakNormalizationModel(const SpectralProjectPtr& pProject, std::istream& is)
    : PeakNormalizationModel(pProject)
{
    is >> *this;
}

// Takes over the settings, but builds the base with an empty dataset list, so the copy is not tied
// to the datasets of the other filter.
PeakNormalizationModel::PeakNormalizationModel(const SpectralProjectPtr& pProject, const PeakNormalizationModel& other)
    : SpectralModel(pProject, {}, true),
      mSpectralID1(other.mSpectralID1),
      mSpectralID2(other.mSpectralID2),
      mbAsLSBaseline(other.mbAsLSBaseline),
      mulLambdaAsLS(other.mulLambdaAsLS),
      mfP(other.mfP),
      meModelType(other.meModelType)
{}

PeakNormalizationModel::PeakNormalizationModel(const SpectralProjectPtr& pProject, NormalizationModelType eType,
                                               const std::vector<int>& datasets, int iSpectralID1, int iSpectralID2)
    : SpectralModel(pProject, datasets, true),
      mSpectralID1(iSpectralID1),
      mSpectralID2(iSpectralID2),
      meModelType(eType)
{
    // The second position is tested only when the type uses it: peak height with positions 5 and 0
    // is accepted, while peak area with the same positions throws.
    if (iSpectralID1 < 1 || (eType != PeakHeight && iSpectralID2 < 1))
        throw Exception(ExceptionMessage("The peak positions must be at least 1."));
}

PeakNormalizationModel::~PeakNormalizationModel() = default;

std::shared_ptr<PeakNormalizationModel> PeakNormalizationModel::Create(const SpectralProjectPtr& pProject)
{
    return std::make_shared<PeakNormalizationModel>(pProject);
}

std::shared_ptr<PeakNormalizationModel> PeakNormalizationModel::Create(const SpectralProjectPtr& pProject,
                                                                       std::istream& is)
{
    return std::make_shared<PeakNormalizationModel>(pProject, is);
}

std::shared_ptr<PeakNormalizationModel> PeakNormalizationModel::Create(const SpectralProjectPtr& pProject,
                                                                       const PeakNormalizationModel& other)
{
    return std::make_shared<PeakNormalizationModel>(pProject, other);
}

std::shared_ptr<PeakNormalizationModel> PeakNormalizationModel::Create(const SpectralProjectPtr& pProject,
                                                                       NormalizationModelType eType,
                                                                       const std::vector<int>& datasets,
                                                                       int iSpectralID1, int iSpectralID2)
{
    return std::make_shared<PeakNormalizationModel>(pProject, eType, datasets, iSpectralID1, iSpectralID2);
}

// Lambda and p are kept even when bOn is false. They are still written to the stream and passed on
// in the filter defines, but Transform and the summary use them only with the switch on.
void PeakNormalizationModel::SetAsLSBaseline(bool bOn, std::uint64_t ulLambda, float fP)
{
    mbAsLSBaseline = bOn;
    mulLambdaAsLS = ulLambda;
    mfP = fP;
}

// The entry numbers are the stored layout that UStreamableRead relies on. A new value needs a new
// number at the end and a higher version, or existing streams would be read wrongly.
bool PeakNormalizationModel::UStreamableWrite(std::ostream& os)
{
    return StreamRecord::WriteDirectory(os, 7, [&](OutputStreamDirectory& dir) {
        // The casts fix the width of each stored integer, so the record does not depend on the
        // size of int.
        WriteToStreamDir(static_cast<std::int32_t>(mSpectralID1), dir, 0);
        WriteToStreamDir(static_cast<std::int32_t>(mSpectralID2), dir, 1);
        WriteToStreamDir(static_cast<std::uint16_t>(meModelType), dir, 2);
        WriteToStreamDir(static_cast<std::int32_t>(mSpectralID), dir, 3);
        WriteToStreamDir(mulLambdaAsLS, dir, 4);
        WriteToStreamDir(mfP, dir, 5);
        WriteToStreamDir(mbAsLSBaseline, dir, 6);
    });
}

// Everything is read into locals first and assigned together at the end, so a read that breaks off
// part-way leaves the members as they were.
bool PeakNormalizationModel::UStreamableRead(std::istream& is, unsigned short nVersion)
{
    if (nVersion < 2)
        return false;
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        std::int32_t id1 = 0, id2 = 0, iSeries = -1;
        std::uint16_t nType = 0;
        // These starting values stand in for entries that older records lack. A version 2 record
        // gets lambda 10000, p 0.01 and no baseline; a version 3 record brings its own lambda and
        // p, but the switch stays off.
        std::uint64_t ulLambda = 10000;
        float fP = 0.01f;
        bool bAsLS = false;
        ReadFromStreamDir(id1, dir, 0, true);
        ReadFromStreamDir(id2, dir, 1, true);
        ReadFromStreamDir(nType, dir, 2, true);
        ReadFromStreamDir(iSeries, dir, 3, true);
        if (nVersion >= 3) {
            ReadFromStreamDir(ulLambda, dir, 4, true);
            ReadFromStreamDir(fP, dir, 5, true);
        }
        if (nVersion >= 4)
            ReadFromStreamDir(bAsLS, dir, 6, true);
        mSpectralID1 = id1;
        mSpectralID2 = id2;
        meModelType = static_cast<NormalizationModelType>(nType);
        mSpectralID = iSeries;
        mulLambdaAsLS = ulLambda;
        mfP = fP;
        mbAsLSBaseline = bAsLS;
        return true;
    });
}

// Writes only to its two arguments; the filter itself is not changed. Without a list of original
// identifiers both results are 1.
void PeakNormalizationModel::SetTransformParameters(int& rFirst, int& rSecond) const
{
    const bool bList = GetOriginalIDs() != nullptr;
    rFirst = bList ? DatasetVarIndexToModelVarIndex(static_cast<unsigned int>(mSpectralID1)) : 1;
    rSecond = bList ? DatasetVarIndexToModelVarIndex(static_cast<unsigned int>(mSpectralID2)) : 1;
    // Identifiers need not rise with the column order. If 40 sits in column 2 and 10 in column 7,
    // the pair 10, 40 gives 7, 2 and is turned into 2, 7. Peak height is left alone because it
    // reads only rFirst, and a swap would move the measurement to the other position.
    if (meModelType != PeakHeight && rFirst > rSecond)
        std::swap(rFirst, rSecond);
}

void PeakNormalizationModel::InterpolateGaps(NCDataVector<float>& v) const
{
    NCDataVectorUtilities::FillGaps(v);
}

NCDataVector<float> PeakNormalizationModel::TransformVector(const NCDataVector<float>& v, int iFirst, int iSecond,
                                                            const NCDataVector<float>& baseline) const
{
    const int n = v.Size();
    NCDataVector<float> w(v);
    if (mbAsLSBaseline) {
        // Subtract works element by element, so a baseline of another length cannot belong to this
        // row.
        DV_PRECONDITION(baseline.Size() == n);
        w = NCDataVector<float>(n, kMis);
        NCDataVector<float>::Subtract(w, v, baseline);
    }
    // The factor is measured on w, which is the row less its baseline when the switch is on. The
    // -1 in place of an end index marks the measurement at a single position.
    const double factor = NCDataVectorUtilities::PeakNormal(w, iFirst, meModelType == PeakHeight ? -1 : iSecond,
                                                            meModelType == PeakAbsArea);
    NCDataVector<float> out(n, kMis);
    // A factor this small would blow the values up or divide by zero, so the row is returned with
    // nothing but missing values.
    if (factor <= 1e-6)
        return out;
    const double f = 1.0 / factor;
    // The original values are scaled, not the baseline-corrected ones. With 12 at the peak and a
    // baseline of 2 there, the factor is 10 and the peak becomes 1.2. Missing cells are skipped
    // and stay missing, because out starts filled with kMis.
    for (int k = 1; k <= n; ++k)
        if (v[k] != kMis)
            out(k, static_cast<float>(v[k] * f));
    return out;
}

NCDataMatrix<float> PeakNormalizationModel::Transform(const NCDataMatrix<float>* pX, const ObservationInfoVector&, bool,
                                                      NCProgress* pProgress) const
{
    DV_PRECONDITION(pX != nullptr);
    int iFirst = 1, iSecond = 1;
    // The positions are the same for the whole matrix, so they are resolved once here and only
    // read inside the row function, which may run on several threads.
    SetTransformParameters(iFirst, iSecond);
    const int n = pX->SizeColumns();
    return SpectralModelUtils::TransformRows(
        *pX, n,
        [&](int, const NCDataVector<float>& row) {
            NCDataVector<float> baseline;
            // With the switch off the baseline stays empty, which TransformVector accepts because
            // it then does not look at it.
            if (mbAsLSBaseline) {
                try {
                    baseline = NCMatUtilities::AsLSValues(row, mulLambdaAsLS, mfP);
                } catch (const NCError&) {
                    return NCDataVector<float>(n, kMis); // a singular system: no baseline, no row
                }
            }
            return TransformVector(row, iFirst, iSecond, baseline);
        },
        pProgress);
}

// Both area kinds report the same filter type. Code that must tell the absolute area from the
// plain one has to ask GetModelType.
SpectralModel::EFilterType PeakNormalizationModel::GetFilterType() const
{
    return meModelType == PeakHeight ? ePeakHeightNormalization : ePeakAreaNormalization;
}

std::string PeakNormalizationModel::GetModelSummary(const SpectralProjectPtr&, SummaryFormat eFormat, bool) const
{
    const bool bHtml = eFormat == eHtml;
    std::ostringstream os;
    const char* lb = SpectralModelUtils::BeginSummary(os, eFormat);
    if (mbAsLSBaseline)
        os << "Baseline correction with: " << lb << "Smoothing factor = " << mulLambdaAsLS << lb
           << dv3::gettext("Asymmetry factor = ") << mfP << lb;
    // The labels are escaped for the chosen format before they are put into the text, so a
    // character with a meaning in HTML cannot break the markup.
    const std::string axis = SpectralModelUtils::Escaped(eFormat, BaselineCorrectionModel::AxisLabel(*this));
    const std::string first =
        SpectralModelUtils::Escaped(eFormat, BaselineCorrectionModel::PositionLabel(*this, mSpectralID, mSpectralID1));
    // Peak height names one position. The area kinds name both in the order they were set, without
    // the swap that SetTransformParameters makes.
    if (meModelType == PeakHeight)
        os << boost::format(dv3::gettext("%1% used: %2%.")) % axis % first;
    else
        os << boost::format(dv3::gettext("%1% used: %2% to %3%.")) % axis % first %
                  SpectralModelUtils::Escaped(eFormat,
                                              BaselineCorrectionModel::PositionLabel(*this, mSpectralID, mSpectralID2));
    if (bHtml)
        os << "<br>" << dv3::gettext("See the help file for further information about Peak normalization.") << "</p>";
    os << "\n";
    return os.str();
}

// The index is not used: all variables of one filter share the same prefix.
std::string PeakNormalizationModel::GetTransformedVariablePreefix(int) const
{
    return meModelType == PeakHeight ? dv3::pgettext("Filter type", "PH-N:") : dv3::pgettext("Filter type", "PA-N:");
}

std::string PeakNormalizationModel::GetTransformName(FilterNameType eType) const
{
    const bool bHeight = meModelType == PeakHeight;
    switch (eType) {
    case eLongName:
        return bHeight ? dv3::pgettext("Filter type", "Peak height normalization")
                       : dv3::pgettext("Filter type", "Peak area normalization");
    case eShortName:
        return bHeight ? dv3::pgettext("Filter type", "Peak height") : dv3::pgettext("Filter type", "Peak area");
    default:
        return bHeight ? dv3::pgettext("Filter type", "PH-N") : dv3::pgettext("Filter type", "PA-N");
    }
}

std::string PeakNormalizationModel::GetXamlHelpText() const
{
    if (meModelType == PeakHeight)
        return "Each spectral value in the spectrum is divided by the intensity at a specified position in that "
               "spectrum resulting in a spectra where the intensity at the specified position is 1 for all spectra.";
    return "Each spectral value in the spectrum is divided by the sum of the signal intensities over a specified "
           "spectral ID range. The resulting spectra shows the same signal intensity for that specified spectral ID "
           "range.";
}

// Extends the defines of the base class, so the settings filled in there are kept and only those
// of this filter are added.
SpectralFilterDefines PeakNormalizationModel::GetSpectralFilterDefines() const
{
    SpectralFilterDefines d = SpectralModel::GetSpectralFilterDefines();
    d.SetSpectralIDIndices(mSpectralID1, mSpectralID2);
    d.SetSpectralID(mSpectralID);
    d.mbAsLSBaseline = mbAsLSBaseline;
    d.SetNormalizationType(meModelType);
    d.SetLambdaAsLS(mulLambdaAsLS);
    d.SetP(mfP);
    return d;
}
