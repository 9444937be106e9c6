/*
 * Smooths each row of a matrix as its own series: the row goes through an EWMA control chart, and
 * the chart's series comes back at the row's length. Settings arrive from arguments, a filter
 * definition, another transform or a stream and stay in the members. The matrix Transform hands
 * each row to the row Transform, which builds a fresh chart from those members, so rows share no
 * changing state. A target, standard deviation or lambda equal to the missing value is not passed
 * on, which leaves it to the chart.
 */
#include "nc/spectral/EWMATransform.h"

#include <sstream>

#include <boost/any.hpp>
#include <boost/format.hpp>

#include "dvstream/Factory.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamRecord.h"
#include "nc/spectral/ChainedFilterSettings.h"
#include "nc/util/MissingValue.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"

using NCMissing::kMis;
using NCMissing::kMisDouble;

DV_USTREAMABLE_DEFINE_DATA(EWMATransform, 1, "EWMATransform");
KR_SPECTRAL_FILTER_CREATOR(EWMATransform);

EWMATransform::EWMATransform(const SpectralProjectPtr& pProject) : SpectralModel(pProject, {}, true) {}

// The cast selects the private double constructor; without it this one would delegate to itself. A
// lambda of -99 widens exactly, so it still compares equal to kMisDouble.
EWMATransform::EWMATransform(const SpectralProjectPtr& pProject, float fLambda, EWMAType eType)
    : EWMATransform(pProject, static_cast<double>(fLambda), eType)
{}

// Lambda, type and the two flags come from the definition; target and standard deviation stay
// missing and the subgroup size stays 1.
EWMATransform::EWMATransform(const SpectralProjectPtr& pProject, const SpectralFilterDefines& definition)
    : EWMATransform(pProject, definition.mdLambda, definition.meEWMAType)
{
    mbSymmetric = definition.mbSymmetricEWMA;
    mbFirstValueAsTarget = definition.mbFirstValueAsTarget;
}

EWMATransform::EWMATransform(const SpectralProjectPtr& pProject, double dLambda, EWMAType eType)
    : SpectralModel(pProject, {}, true), meEWMAType(eType), mdLambda(dLambda)
{}

// Takes the settings from the other transform but the project from the argument, including the
// target and standard deviation that the definition constructor does not set.
EWMATransform::EWMATransform(const SpectralProjectPtr& pProject, const EWMATransform& other)
    : SpectralModel(pProject, other),
      meEWMAType(other.meEWMAType),
      mdTarget(other.mdTarget),
      mdStdDev(other.mdStdDev),
      mdLambda(other.mdLambda),
      mbSymmetric(other.mbSymmetric),
      mbFirstValueAsTarget(other.mbFirstValueAsTarget),
      miSubgroupSize(other.miSubgroupSize)
{}

// Delegates first so that the members hold their defaults; a read that UStreamableRead refuses
// assigns none of them.
EWMATransform::EWMATransform(const SpectralProjectPtr& pProject, std::istream& is) : EWMATransform(pProject)
{
    is >> *this;
}

EWMATransform::~EWMATransform() = default;

std::shared_ptr<EWMATransform> EWMATransform::Create(const SpectralProjectPtr& pProject)
{
    return std::make_shared<EWMATransform>(pProject);
}

std::shared_ptr<EWMATransform> EWMATransform::Create(const SpectralProjectPtr& pProject, float fLambda, EWMAType eType)
{
    return std::make_shared<EWMATransform>(pProject, fLambda, eType);
}

std::shared_ptr<EWMATransform> EWMATransform::Create(const SpectralProjectPtr& pProject,
                                                     const SpectralFilterDefines& definition)
{
    return std::make_shared<EWMATransform>(pProject, definition);
}

std::shared_ptr<EWMATransform> EWMATransform::Create(const SpectralProjectPtr& pProject, const EWMATransform& other)
{
    return std::make_shared<EWMATransform>(pProject, other);
}

std::shared_ptr<EWMATransform> EWMATransform::Create(const SpectralProjectPtr& pProject, std::istream& is)
{
    return std::make_shared<EWMATransform>(pProject, is);
}

// The entry numbers are shared with UStreamableRead and must stay in step with it; 4 to 6 are not
// used.
bool EWMATransform::UStreamableWrite(std::ostream& os)
{
    return StreamRecord::WriteDirectory(os, 7, [&](OutputStreamDirectory& dir) {
        WriteToStreamDir(mdTarget, dir, 0);
        WriteToStreamDir(mdStdDev, dir, 1);
        WriteToStreamDir(mdLambda, dir, 2);
        WriteToStreamDir(static_cast<std::int32_t>(miSubgroupSize), dir, 3);
        WriteToStreamDir(meEWMAType, dir, 7);
        WriteToStreamDir(mbSymmetric, dir, 8);
        WriteToStreamDir(mbFirstValueAsTarget, dir, 9);
    });
}

// Reads into locals and assigns the members only after the subgroup check, so a refused stream
// leaves these settings as they were.
bool EWMATransform::UStreamableRead(std::istream& is, unsigned short)
{
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        double dTarget = kMisDouble, dStdDev = kMisDouble, dLambda = kMisDouble;
        std::int32_t iSubgroup = 0;
        EWMAType eType = ControlChartEnum::Predictive;
        bool bSymmetric = false, bFirst = false;
        ReadFromStreamDir(dTarget, dir, 0, true);
        ReadFromStreamDir(dStdDev, dir, 1, true);
        ReadFromStreamDir(dLambda, dir, 2, true);
        ReadFromStreamDir(iSubgroup, dir, 3, true);
        // A stream without entry 7 gets Predictive, whatever the failed read left in eType.
        if (!ReadFromStreamDir(eType, dir, 7, false))
            eType = ControlChartEnum::Predictive;
        ReadFromStreamDir(bSymmetric, dir, 8, false);
        ReadFromStreamDir(bFirst, dir, 9, false);
        // One value per subgroup keeps the row's length: the chart's series of
        // larger subgroups is shorter than the row the result must fill.
        if (iSubgroup != 1)
            return false;
        mdTarget = dTarget;
        mdStdDev = dStdDev;
        mdLambda = dLambda;
        miSubgroupSize = iSubgroup;
        meEWMAType = eType;
        mbSymmetric = bSymmetric;
        mbFirstValueAsTarget = bFirst;
        return true;
    });
}

NCDataVector<float> EWMATransform::Transform(const NCDataVector<float>& row) const
{
    ControlChart chart(ControlChartEnum::EWMA, row, miSubgroupSize, meEWMAType);
    // Only the exact missing value counts as unset, so a target of 0 is a real target. The
    // settings go in before GetEWMA is asked for the series.
    if (mdTarget != kMisDouble)
        chart.SetTarget(mdTarget);
    if (mdStdDev != kMisDouble)
        chart.SetStdDevSubgroup(mdStdDev);
    if (mdLambda != kMisDouble)
        chart.SetEWMALambda(mdLambda);
    chart.SetSymmetric(mbSymmetric);
    chart.SetFirstValueAsTarget(mbFirstValueAsTarget);
    // Starts out all missing, so positions the series does not reach stay missing: for a row of 5
    // values, a series of 5 fills positions 1 to 5, while an empty one leaves five missing values.
    NCDataVector<float> out(row.Size(), kMis);
    const NCDataVector<float>& z = chart.GetEWMA();
    for (int k = 1; k <= std::min(z.Size(), out.Size()); ++k)
        out(k, z[k]);
    return out;
}

// The result is as wide as the input. Rows may run in parallel, so the row Transform must go on
// writing to nothing but its own locals.
NCDataMatrix<float> EWMATransform::Transform(const NCDataMatrix<float>* pX, const ObservationInfoVector&, bool,
                                             NCProgress*) const
{
    DV_PRECONDITION(pX != nullptr);
    return SpectralModelUtils::TransformRows(
        *pX, pX->SizeColumns(), [this](int, const NCDataVector<float>& row) { return Transform(row); }, nullptr);
}

std::string EWMATransform::GetModelSummary(const SpectralProjectPtr&, SummaryFormat eFormat, bool) const
{
    const char* lb = eFormat == eHtml ? "<br>" : "\n";
    std::ostringstream os;
    // Keeps the decimal point in the lambda written below, as in 0.2, whatever the global locale.
    os.imbue(std::locale::classic());
    if (mbSymmetric)
        os << dv3::gettext("Using symmetric EWMA") << lb;
    // At most one start value is named, in the order target, first value, standard deviation. With
    // default settings none is, and the untranslated text is "Lambda: Estimated" followed by
    // "Type: Predictive".
    if (mdTarget != kMisDouble)
        os << boost::format("Using target(%1%) as start value") % mdTarget << lb;
    else if (mbFirstValueAsTarget)
        os << dv3::gettext("Using first value as start") << lb;
    else if (mdStdDev != kMisDouble)
        os << boost::format("Using standard dev (%1%) as start value") % mdStdDev << lb;
    os << dv3::gettext("Lambda: ");
    if (mdLambda == kMisDouble)
        os << dv3::gettext("Estimated");
    else
        os << mdLambda;
    os << lb
       << "Type: " << (meEWMAType == ControlChartEnum::Predictive ? dv3::gettext("Predictive") : dv3::gettext("Filter"))
       << lb;
    return os.str();
}

std::string EWMATransform::GetTransformedVariablePreefix(int) const
{
    return "EWMA:";
}

std::string EWMATransform::GetTransformName(FilterNameType eType) const
{
    return eType == eLongName ? dv3::pgettext("Filter type", "Exponentially weighted moving average")
                              : dv3::pgettext("Filter type", "EWMA");
}

std::string EWMATransform::GetXamlHelpText() const
{
    return "Removes noise by applying an exponentially weighted moving average to the data. Two versions are "
           "available: <LineBreak/><LineBreak/> <Bold>Symmetric</Bold> weighting estimates the value at every position "
           "by considering the values on both sides of the position.<LineBreak/><LineBreak/><Bold>Traditional</Bold> "
           "weighting only takes into account values on the left hand side of the position to be estimated.";
}

// Fills the fields the definition constructor reads. Target and standard deviation are not added
// here; copying or streaming the transform keeps them.
SpectralFilterDefines EWMATransform::GetSpectralFilterDefines() const
{
    SpectralFilterDefines d = SpectralModel::GetSpectralFilterDefines();
    d.SetLambda(mdLambda);
    d.meEWMAType = meEWMAType;
    d.mbSymmetricEWMA = mbSymmetric;
    d.mbFirstValueAsTarget = mbFirstValueAsTarget;
    return d;
}
