/*
 * Smooths each row on its own with a moving average or a moving median. The two settings, kind and
 * width, come from a constructor or from the stream, and nothing is fitted to data. The matrix
 * Transform hands its rows one by one to the row Transform, which picks the average or the median
 * routine. The settings are also copied into the filter's definition, so it describes the same
 * smoothing.
 */
#include "nc/spectral/MovingAverageModel.h"

#include <istream>
#include <sstream>

#include <boost/any.hpp>

#include "dvstream/Factory.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamRecord.h"
#include "nc/mat/DataVectorUtilities.h"
#include "nc/spectral/ChainedFilterSettings.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"

DV_USTREAMABLE_DEFINE_DATA(MovingAverageModel, 2, "MAMODEL");
KR_SPECTRAL_FILTER_CREATOR(MovingAverageModel);

// Without further settings the filter is a moving average of width 5, from the member defaults.
MovingAverageModel::MovingAverageModel(const SpectralProjectPtr& pProject) : SpectralModel(pProject, {}, true) {}

// The width is stored as given. An unusable one shows only in the output of Transform, not as an
// error here.
MovingAverageModel::MovingAverageModel(const SpectralProjectPtr& pProject, bool bMedian, int iWindowSize)
    : SpectralModel(pProject, {}, true), mbMedian(bMedian), miWindowSize(iWindowSize)
{}

// Takes the settings of the other filter but is bound to pProject, which may differ from the
// other's project.
MovingAverageModel::MovingAverageModel(const SpectralProjectPtr& pProject, const MovingAverageModel& other)
    : SpectralModel(pProject, other), mbMedian(other.mbMedian), miWindowSize(other.miWindowSize)
{}

// Delegating first gives the members their defaults, and the stream then replaces them.
MovingAverageModel::MovingAverageModel(const SpectralProjectPtr& pProject, std::istream& is)
    : MovingAverageModel(pProject)
{
    is >> *this;
}

MovingAverageModel::~MovingAverageModel() = default;

std::shared_ptr<MovingAverageModel> MovingAverageModel::Create(const SpectralProjectPtr& pProject)
{
    return std::make_shared<MovingAverageModel>(pProject);
}

std::shared_ptr<MovingAverageModel> MovingAverageModel::Create(const SpectralProjectPtr& pProject, bool bMedian,
                                                               int iWindowSize)
{
    return std::make_shared<MovingAverageModel>(pProject, bMedian, iWindowSize);
}

std::shared_ptr<MovingAverageModel> MovingAverageModel::Create(const SpectralProjectPtr& pProject,
                                                               const MovingAverageModel& other)
{
    return std::make_shared<MovingAverageModel>(pProject, other);
}

std::shared_ptr<MovingAverageModel> MovingAverageModel::Create(const SpectralProjectPtr& pProject, std::istream& is)
{
    return std::make_shared<MovingAverageModel>(pProject, is);
}

// The width is written as a 32-bit integer, so the stored size does not depend on int. Entry 0 is
// the kind and entry 1 the width, and UStreamableRead must use the same positions and types.
bool MovingAverageModel::UStreamableWrite(std::ostream& os)
{
    return StreamRecord::WriteDirectory(os, 2, [&](OutputStreamDirectory& dir) {
        WriteToStreamDir(mbMedian, dir, 0);
        WriteToStreamDir(static_cast<std::int32_t>(miWindowSize), dir, 1);
    });
}

bool MovingAverageModel::UStreamableRead(std::istream& is, unsigned short nVersion)
{
    if (nVersion != 2)
        return false;
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        // Both entries are read into locals first, so the members change together once both reads
        // have returned.
        bool bMedian = false;
        std::int32_t iWidth = 0;
        ReadFromStreamDir(bMedian, dir, 0, true);
        ReadFromStreamDir(iWidth, dir, 1, true);
        mbMedian = bMedian;
        miWindowSize = iWidth;
        return true;
    });
}

std::string MovingAverageModel::GetModelSummary(const SpectralProjectPtr&, SummaryFormat eFormat, bool) const
{
    std::ostringstream os;
    SpectralModelUtils::BeginSummary(os, eFormat);
    os << (mbMedian ? dv3::gettext("Moving median with window size ")
                    : dv3::gettext("Moving average with window size "))
       << miWindowSize << ".";
    // The closing paragraph tag is inside the translated text, so a translation has to keep it.
    if (eFormat == eHtml)
        os << "<br>" << dv3::gettext("See the help file for further information about Moving window.</p>");
    else
        os << "\n";
    return os.str();
}

std::string MovingAverageModel::GetTransformedVariablePreefix(int) const
{
    return "MW:";
}

std::string MovingAverageModel::GetTransformName(FilterNameType eType) const
{
    // Only the abbreviation is short; the long and the short name give the same text.
    return eType == eAbbreviation ? dv3::pgettext("Filter type", "MW") : dv3::pgettext("Filter type", "Moving window");
}

std::string MovingAverageModel::GetXamlHelpText() const
{
    return "Removes noise by applying a moving average, or median, window to the data.";
}

// With width 5 the window takes two values on each side of the point; with width 4 it takes one
// before and two after.
NCDataVector<float> MovingAverageModel::Transform(const NCDataVector<float>& row) const
{
    return mbMedian ? NCDataVectorUtilities::Median(row, miWindowSize)
                    : NCDataVectorUtilities::Average(row, miWindowSize);
}

NCDataMatrix<float> MovingAverageModel::Transform(const NCDataMatrix<float>* pX, const ObservationInfoVector&, bool,
                                                  NCProgress*) const
{
    DV_PRECONDITION(pX != nullptr);
    // Results go into a new matrix of the same shape, so the windows read original values, not
    // smoothed ones. The observations, the prediction flag and the progress object have no
    // influence on the outcome.
    NCDataMatrix<float> result(pX->SizeRows(), pX->SizeColumns());
    for (int i = 1; i <= pX->SizeRows(); ++i)
        result.SetRow(i, Transform((*pX)[i]));
    return result;
}

SpectralFilterDefines MovingAverageModel::GetSpectralFilterDefines() const
{
    // The base class fills in the common part first, and the two settings are then laid over it.
    SpectralFilterDefines d = SpectralModel::GetSpectralFilterDefines();
    d.mbIsMovingMedian = IsMedian();
    d.SetWindowSize(miWindowSize);
    return d;
}
