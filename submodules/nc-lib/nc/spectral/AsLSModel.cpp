#include "nc/spectral/AsLSModel.h"

#include <locale>
#include <sstream>

#include <boost/any.hpp>

#include "dvstream/Factory.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamRecord.h"
#include "nc/mat/matutilities.h"
#include "nc/spectral/ChainedFilterSettings.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"

using NCMissing::kMis;

DV_USTREAMABLE_DEFINE_DATA(AsLSModel, 2, "ASLSMODEL");
KR_SPECTRAL_FILTER_CREATOR(AsLSModel);

AsLSModel::AsLSModel(const SpectralProjectPtr& pProject) : SpectralModel(pProject, {}, true) {}

AsLSModel::AsLSModel(const SpectralProjectPtr& pProject, std::istream& is) : AsLSModel(pProject)
{
    is >> *this;
}

AsLSModel::AsLSModel(const SpectralProjectPtr& pProject, const AsLSModel& other)
    : SpectralModel(pProject, {}, true),
      mulLambdaAsLS(other.mulLambdaAsLS),
      mfP(other.mfP),
      meModelType(other.meModelType)
{}

AsLSModel::AsLSModel(const SpectralProjectPtr& pProject, SpectralModelType eType, std::uint64_t ulLambda, float fP)
    : SpectralModel(pProject, {}, true), mulLambdaAsLS(ulLambda), mfP(fP), meModelType(eType)
{
    if (eType > AsLSSmoothing)
        throw Exception(ExceptionMessage("Unknown AsLS type {1}.") % static_cast<int>(eType));
}

AsLSModel::~AsLSModel() = default;

std::shared_ptr<AsLSModel> AsLSModel::Create(const SpectralProjectPtr& pProject)
{
    return std::make_shared<AsLSModel>(pProject);
}

std::shared_ptr<AsLSModel> AsLSModel::Create(const SpectralProjectPtr& pProject, std::istream& is)
{
    return std::make_shared<AsLSModel>(pProject, is);
}

std::shared_ptr<AsLSModel> AsLSModel::Create(const SpectralProjectPtr& pProject, const AsLSModel& other)
{
    return std::make_shared<AsLSModel>(pProject, other);
}

std::shared_ptr<AsLSModel> AsLSModel::Create(const SpectralProjectPtr& pProject, SpectralModelType eType,
                                             std::uint64_t ulLambda, float fP)
{
    return std::make_shared<AsLSModel>(pProject, eType, ulLambda, fP);
}

bool AsLSModel::UStreamableWrite(std::ostream& os)
{
    return StreamRecord::WriteDirectory(os, 3, [&](OutputStreamDirectory& dir) {
        WriteToStreamDir(static_cast<std::uint16_t>(meModelType), dir, 0);
        WriteToStreamDir(mulLambdaAsLS, dir, 1);
        WriteToStreamDir(mfP, dir, 2);
    });
}

bool AsLSModel::UStreamableRead(std::istream& is, unsigned short nVersion)
{
    if (nVersion != 2)
        return false;
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        std::uint16_t nType = 0;
        std::uint64_t ulLambda = 0;
        float fP = 0.0f;
        ReadFromStreamDir(nType, dir, 0, true);
        ReadFromStreamDir(ulLambda, dir, 1, true);
        ReadFromStreamDir(fP, dir, 2, true);
        if (nType > AsLSOther)
            return false;
        meModelType = static_cast<SpectralModelType>(nType);
        mulLambdaAsLS = ulLambda;
        mfP = fP;
        return true;
    });
}

NCDataVector<float> AsLSModel::Transform(const NCDataVector<float>& v) const
{
    const int n = v.Size();
    NCDataVector<float> z;
    try {
        z = NCMatUtilities::AsLSValues(v, mulLambdaAsLS, mfP);
    } catch (const NCError&) {
        return NCDataVector<float>(n, kMis); // the system of the row is singular
    }
    if (!IsBaseline())
        return z;
    NCDataVector<float> out(n, kMis);
    NCDataVector<float>::Subtract(out, v, z);
    return out;
}

NCDataMatrix<float> AsLSModel::Transform(const NCDataMatrix<float>* pX, const ObservationInfoVector&, bool,
                                         NCProgress* pProgress) const
{
    DV_PRECONDITION(pX != nullptr);
    return SpectralModelUtils::TransformRows(
        *pX, pX->SizeColumns(), [this](int, const NCDataVector<float>& row) { return Transform(row); }, pProgress);
}

SpectralModel::EFilterType AsLSModel::GetFilterType() const
{
    switch (meModelType) {
    case AsLSCorrection:
        return eAsLSCorrection;
    case AsLSSmoothing:
        return eAsLSSmoothing;
    default:
        return eAsLSOther;
    }
}

std::string AsLSModel::GetModelSummary(const SpectralProjectPtr&, SummaryFormat eFormat, bool) const
{
    const bool bHtml = eFormat == eHtml;
    std::ostringstream os;
    os.imbue(std::locale::classic());
    // Unlike the other filters' summaries this one opens no paragraph; its
    // HTML text still ends with "</p>".
    const char* lb = bHtml ? "<br>" : "\n";
    os << dv3::gettext(" has been used with:") << lb << dv3::gettext("Smoothing factor = ") << mulLambdaAsLS << lb
       << dv3::gettext("Asymmetry factor = ") << mfP;
    if (bHtml)
        os << dv3::gettext("<br><br>See the help file for further information about AsLS.</p>");
    else
        os << "\n";
    return os.str();
}

std::string AsLSModel::GetTransformedVariablePreefix(int) const
{
    switch (meModelType) {
    case AsLSCorrection:
        return dv3::pgettext("Filter type", "AsLS_C:");
    case AsLSSmoothing:
        return dv3::pgettext("Filter type", "AsLS_S:");
    default:
        return "AsLS:";
    }
}

std::string AsLSModel::GetTransformName(FilterNameType eType) const
{
    if (eType == eShortName)
        return IsBaseline() ? dv3::pgettext("Filter type", "AsLS correction")
                            : dv3::pgettext("Filter type", "AsLS smoothing");
    const bool bLong = eType == eLongName;
    switch (meModelType) {
    case AsLSCorrection:
        return bLong ? dv3::pgettext("Filter type", "Asymmetric least square (AsLS) correction")
                     : dv3::pgettext("Filter type", "AsLS-C");
    case AsLSSmoothing:
        return bLong ? dv3::pgettext("Filter type", "Asymmetric least square (AsLS) smoothing")
                     : dv3::pgettext("Filter type", "AsLS-S");
    default:
        return bLong ? dv3::pgettext("Filter type", "Asymmetric least square (AsLS)") : "AsLS";
    }
}

std::string AsLSModel::GetXamlHelpText() const
{
    return std::string(IsBaseline() ? "A non-linear baseline is calculated for each spectrum using an asymmetric least "
                                      "squares algorithm and then this baseline is subtracted from the spectrum."
                                    : "Removes noise by applying an asymmetric least squares algorithm.") +
           "<LineBreak/><LineBreak/><Bold>Smoothing factor</Bold> regulates the effect of noise in the spectrum "
           "(larger than > 1)<LineBreak/><Bold>Asymmetry factor</Bold> regulates the effect of the derivative of the "
           "spectrum (between 0 and 1)";
}

SpectralFilterDefines AsLSModel::GetSpectralFilterDefines() const
{
    SpectralFilterDefines d = SpectralModel::GetSpectralFilterDefines();
    d.mulLambdaAsLS = mulLambdaAsLS;
    d.mfP = mfP;
    return d;
}
