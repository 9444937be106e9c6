#include "nc/spectral/BaselineCorrectionModel.h"

#include <sstream>
#include <stdexcept>

#include <boost/any.hpp>
#include <boost/format.hpp>

#include "dvstream/Factory.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamRecord.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/mat/DataVectorUtilities.h"
#include "nc/mat/matutilities.h"
#include "nc/spectral/ChainedFilterSettings.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/Exception.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"

using NCMissing::kMis;

DV_USTREAMABLE_DEFINE_DATA(BaselineCorrectionModel, 2, "BASELINECORRECTIONMODEL");
KR_SPECTRAL_FILTER_CREATOR(BaselineCorrectionModel);

BaselineCorrectionModel::BaselineCorrectionModel(const SpectralProjectPtr& pProject) : SpectralModel(pProject, {}, true)
{}

BaselineCorrectionModel::BaselineCorrectionModel(const SpectralProjectPtr& pProject, std::istream& is)
    : BaselineCorrectionModel(pProject)
{
    is >> *this;
}

BaselineCorrectionModel::BaselineCorrectionModel(const SpectralProjectPtr& pProject,
                                                 const BaselineCorrectionModel& other)
    : SpectralModel(pProject, {}, true),
      mSpectralID1(other.mSpectralID1),
      mSpectralID2(other.mSpectralID2),
      mSpectralID(other.mSpectralID),
      meModelType(other.meModelType)
{}

BaselineCorrectionModel::BaselineCorrectionModel(const SpectralProjectPtr& pProject, SpectralModelType eType,
                                                 const std::vector<int>& datasets, int iSpectralID1, int iSpectralID2)
    : SpectralModel(pProject, datasets, true),
      mSpectralID1(iSpectralID1),
      mSpectralID2(iSpectralID2),
      meModelType(eType)
{}

BaselineCorrectionModel::~BaselineCorrectionModel() = default;

std::shared_ptr<BaselineCorrectionModel> BaselineCorrectionModel::Create(const SpectralProjectPtr& pProject)
{
    return std::make_shared<BaselineCorrectionModel>(pProject);
}

std::shared_ptr<BaselineCorrectionModel> BaselineCorrectionModel::Create(const SpectralProjectPtr& pProject,
                                                                         std::istream& is)
{
    return std::make_shared<BaselineCorrectionModel>(pProject, is);
}

std::shared_ptr<BaselineCorrectionModel> BaselineCorrectionModel::Create(const SpectralProjectPtr& pProject,
                                                                         const BaselineCorrectionModel& other)
{
    return std::make_shared<BaselineCorrectionModel>(pProject, other);
}

std::shared_ptr<BaselineCorrectionModel> BaselineCorrectionModel::Create(const SpectralProjectPtr& pProject,
                                                                         SpectralModelType eType,
                                                                         const std::vector<int>& datasets,
                                                                         int iSpectralID1, int iSpectralID2)
{
    return std::make_shared<BaselineCorrectionModel>(pProject, eType, datasets, iSpectralID1, iSpectralID2);
}

bool BaselineCorrectionModel::UStreamableWrite(std::ostream& os)
{
    return StreamRecord::WriteDirectory(os, 4, [&](OutputStreamDirectory& dir) {
        WriteToStreamDir(static_cast<std::int32_t>(mSpectralID1), dir, 0);
        WriteToStreamDir(static_cast<std::int32_t>(mSpectralID2), dir, 1);
        WriteToStreamDir(static_cast<std::uint16_t>(meModelType), dir, 2);
        WriteToStreamDir(static_cast<std::int32_t>(mSpectralID), dir, 3);
    });
}

bool BaselineCorrectionModel::UStreamableRead(std::istream& is, unsigned short nVersion)
{
    if (nVersion != 2)
        return false;
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        std::int32_t id1 = 0, id2 = 0, iSeries = 0;
        std::uint16_t nType = 0;
        ReadFromStreamDir(id1, dir, 0, true);
        ReadFromStreamDir(id2, dir, 1, true);
        ReadFromStreamDir(nType, dir, 2, true);
        ReadFromStreamDir(iSeries, dir, 3, true);
        mSpectralID1 = id1;
        mSpectralID2 = id2;
        meModelType = static_cast<SpectralModelType>(nType);
        mSpectralID = iSeries;
        return true;
    });
}

void BaselineCorrectionModel::SetTransformParameters(int& rFirst, int& rSecond) const
{
    const bool bList = GetOriginalIDs() != nullptr;
    rFirst = bList ? DatasetVarIndexToModelVarIndex(static_cast<unsigned int>(mSpectralID1)) : 1;
    rSecond = bList ? DatasetVarIndexToModelVarIndex(static_cast<unsigned int>(mSpectralID2)) : 1;
    if (meModelType == LinearCorrection && rFirst > rSecond)
        std::swap(rFirst, rSecond);
}

NCDataVector<float> BaselineCorrectionModel::Axis(int n) const
{
    NCDataVector<float> positions(n, 0.0f);
    for (int i = 1; i <= n; ++i)
        positions(i, static_cast<float>(i));
    const IDVector* pIDs = GetOriginalIDs();
    if (!GetProject() || !pIDs || pIDs->Size() != n)
        return positions;
    const NCDataVector<float> numeric = GetAliasAccess(0).GetNumeralValues(mSpectralID, *pIDs);
    return numeric.GetNumMisVal() > 0 ? positions : numeric;
}

NCDataVector<float> BaselineCorrectionModel::TransformVector(const NCDataVector<float>& v, int iFirst,
                                                             int iSecond) const
{
    // A type value that no correction has (a stored filter may carry one).
    if (meModelType > LinearCorrection)
        throw std::logic_error("Not implemented");
    const int n = v.Size();
    NCDataVector<float> out(n, kMis);
    if (v.GetNumMisVal() == n)
        return out;
    auto subtract = [&](const std::function<float(int)>& base) {
        for (int k = 1; k <= n; ++k)
            if (v[k] != kMis)
                out(k, v[k] - base(k));
    };
    switch (meModelType) {
    case LowestOffset: {
        float lo = 0.0f, hi = 0.0f;
        v.GetMinMax(lo, hi);
        subtract([lo](int) { return lo; });
        break;
    }
    case ManualOffset: {
        if (iFirst < 1 || iFirst > n)
            throw NCError(ExceptionMessage("The baseline position {1} lies outside the {2} values of the spectrum.") %
                          iFirst % n);
        NCDataVector<float> filled(v);
        NCDataVectorUtilities::FillGaps(filled);
        const float offset = filled[iFirst];
        subtract([offset](int) { return offset; });
        break;
    }
    case LinearCorrection: {
        if (iFirst < 1 || iSecond < 1 || iFirst > n || iSecond > n)
            throw NCError(ExceptionMessage("The baseline positions {1} and {2} lie outside the {3} values of the "
                                           "spectrum.") %
                          iFirst % iSecond % n);
        const NCDataVector<float> x = Axis(n);
        // No line runs through two points of one abscissa: refused, so that
        // the user learns why rather than finding every row missing.
        if (iFirst != iSecond && x[iFirst] == x[iSecond])
            throw Exception(ExceptionMessage("The linear baseline cannot be drawn through positions {1} and {2} of "
                                             "the spectrum: both lie at {3} on the spectral axis.") %
                            iFirst % iSecond % x[iFirst]);
        const NCDataVector<float> line = NCMatUtilities::Linear(v, x, iFirst, iSecond);
        subtract([&line](int k) { return line[k]; });
        break;
    }
    default:
        throw std::logic_error("Not implemented");
    }
    return out;
}

NCDataVector<float> BaselineCorrectionModel::Transform(const NCDataVector<float>& v) const
{
    int iFirst = 1, iSecond = 1;
    SetTransformParameters(iFirst, iSecond);
    return TransformVector(v, iFirst, iSecond);
}

NCDataMatrix<float> BaselineCorrectionModel::Transform(const NCDataMatrix<float>* pX, const ObservationInfoVector&,
                                                       bool, NCProgress*) const
{
    DV_PRECONDITION(pX != nullptr);
    int iFirst = 1, iSecond = 1;
    SetTransformParameters(iFirst, iSecond);
    NCDataMatrix<float> result(pX->SizeRows(), pX->SizeColumns());
    for (int i = 1; i <= pX->SizeRows(); ++i)
        result.SetRow(i, TransformVector((*pX)[i], iFirst, iSecond));
    return result;
}

SpectralModel::EFilterType BaselineCorrectionModel::GetFilterType() const
{
    return meModelType == LinearCorrection ? eLinearCorrection : eOffsetCorrection;
}

std::string BaselineCorrectionModel::AxisLabel(const SpectralModel& filter)
{
    if (const SpectralProjectPtr pProject = filter.GetProject())
        for (const int n : filter.GetDatasetNumbers())
            if (const auto pInfo = pProject->GetDataSetInfo(n))
                if (!pInfo->GetSpectralIDName().empty())
                    return pInfo->GetSpectralIDName();
    return "Spectral ID";
}

std::string BaselineCorrectionModel::PositionLabel(const SpectralModel& filter, int iSeries, int iVarID)
{
    const SpectralProjectPtr pProject = filter.GetProject();
    if (!pProject || !pProject->GetVariables().GetInfo(static_cast<unsigned int>(iVarID)))
        return {};
    return filter.GetVarAlias(iSeries, static_cast<unsigned int>(iVarID));
}

std::string BaselineCorrectionModel::GetModelSummary(const SpectralProjectPtr&, SummaryFormat eFormat, bool) const
{
    const bool bHtml = eFormat == eHtml;
    const char* lb = bHtml ? "<br>" : "\n";
    std::ostringstream os;
    os.imbue(std::locale::classic());
    static const char* const kinds[] = {"manual offset.", "lowest offset.", "linear correction."};
    // A stored type value without a correction names none.
    os << dv3::gettext("Variables have been translated with ")
       << (meModelType <= LinearCorrection ? dv3::gettext(kinds[meModelType]) : std::string()) << lb;
    if (bHtml)
        os << "<p>";
    const std::string axis = SpectralModelUtils::Escaped(eFormat, AxisLabel(*this));
    const std::string first = SpectralModelUtils::Escaped(eFormat, PositionLabel(*this, mSpectralID, mSpectralID1));
    if (meModelType == LinearCorrection)
        os << boost::format(dv3::gettext("%1% used: %2% to %3%.")) % axis % first %
                  SpectralModelUtils::Escaped(eFormat, PositionLabel(*this, mSpectralID, mSpectralID2));
    else if (meModelType == ManualOffset)
        os << boost::format(dv3::gettext("%1% used: %2%.")) % axis % first;
    if (bHtml)
        os << dv3::gettext("<br>See the help file for further information about Baseline correction.</p>");
    os << lb;
    return os.str();
}

std::string BaselineCorrectionModel::GetTransformedVariablePreefix(int) const
{
    return meModelType == LinearCorrection ? dv3::pgettext("Filter type", "Lin-C:")
                                           : dv3::pgettext("Filter type", "Off-C:");
}

std::string BaselineCorrectionModel::GetTransformName(FilterNameType eType) const
{
    const bool bLinear = meModelType == LinearCorrection;
    switch (eType) {
    case eLongName:
        return bLinear ? dv3::gettext("Linear correction") : dv3::gettext("Offset correction");
    case eShortName:
        return bLinear ? dv3::pgettext("Filter type", "Linear") : dv3::pgettext("Filter type", "Offset");
    default:
        return bLinear ? dv3::pgettext("Filter type", "Lin-C") : dv3::pgettext("Filter type", "Off-C");
    }
}

std::string BaselineCorrectionModel::GetXamlHelpText() const
{
    if (meModelType == LinearCorrection)
        return "A linear slope is calculated between two indicated positions in the spectrum and then this slope is "
               "subtracted from the spectrum.";
    return "Shifts the level of the complete spectrum according to the intensity value at a specified position. Two "
           "versions are available. <LineBreak/><LineBreak/> <Bold>Lowest</Bold> shifts each spectrum so that the "
           "lowest intensity of the spectrum is set to zero.<LineBreak/><LineBreak/><Bold>Manual</Bold> shifts each "
           "spectrum so that the intensity at the indicated position is set to zero in all spectra.";
}

SpectralFilterDefines BaselineCorrectionModel::GetSpectralFilterDefines() const
{
    SpectralFilterDefines d = SpectralModel::GetSpectralFilterDefines();
    d.SetBaselineCorrectionType(meModelType);
    d.SetSpectralID(mSpectralID);
    d.SetSpectralIDIndices(mSpectralID1, mSpectralID2);
    return d;
}
