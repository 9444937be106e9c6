/*
 * Smooths spectra with a moving polynomial by handing the matrix and four stored settings (degree,
 * window length, edge choice and index list) to DerivateModel::Filter. The settings come from a
 * constructor, usually through a Create overload that forwards to it, or from the stream, and
 * Transform reads them without changing them. Writing and reading must agree on the entry numbers
 * 0 to 3 and on the type stored under each. The summary and the filter definitions report the
 * stored values, not anything computed during a Transform.
 */
#include "nc/spectral/SavitzkyGolayTransform.h"

#include <sstream>

#include <boost/any.hpp>
#include <boost/format.hpp>

#include "dvstream/Factory.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamRecord.h"
#include "nc/spectral/ChainedFilterSettings.h"
#include "utl/Exception.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"

DV_USTREAMABLE_DEFINE_DATA(SavitzkyGolayTransform, 1, "SavitzkyGolayTransform");
KR_SPECTRAL_FILTER_CREATOR(SavitzkyGolayTransform);

// The settings keep their member initialisers: quadratic, 15 points, edges excluded.
SavitzkyGolayTransform::SavitzkyGolayTransform(const SpectralProjectPtr& pProject) : SpectralModel(pProject, {}, true)
{}

// Takes the settings as given; a window longer than the data shows up only in Transform, which
// throws.
SavitzkyGolayTransform::SavitzkyGolayTransform(const SpectralProjectPtr& pProject, PolynomialOrder eOrder,
                                               int iSubModelLength, bool bIncludeEdges, const NCIntVector& indexes)
    : SpectralModel(pProject, {}, true),
      meOrder(eOrder),
      miSubModelLength(iSubModelLength),
      mbIncludeEdges(bIncludeEdges),
      mIndexes(indexes)
{}

// Short form that fixes the degree to quadratic and excludes the edges, by delegating to the full
// constructor.
SavitzkyGolayTransform::SavitzkyGolayTransform(const SpectralProjectPtr& pProject, int iSubModelLength,
                                               const NCIntVector& indexes)
    : SavitzkyGolayTransform(pProject, Derivate<float>::Quadratic, iSubModelLength, false, indexes)
{}

// Copies the four settings but binds the new filter to the given project, which need not be the
// one other belongs to.
SavitzkyGolayTransform::SavitzkyGolayTransform(const SpectralProjectPtr& pProject, const SavitzkyGolayTransform& other)
    : SpectralModel(pProject, other),
      meOrder(other.meOrder),
      miSubModelLength(other.miSubModelLength),
      mbIncludeEdges(other.mbIncludeEdges),
      mIndexes(other.mIndexes)
{}

SavitzkyGolayTransform::~SavitzkyGolayTransform() = default;

std::shared_ptr<SavitzkyGolayTransform> SavitzkyGolayTransform::Create(const SpectralProjectPtr& pProject)
{
    return std::make_shared<SavitzkyGolayTransform>(pProject);
}

std::shared_ptr<SavitzkyGolayTransform> SavitzkyGolayTransform::Create(const SpectralProjectPtr& pProject,
                                                                       PolynomialOrder eOrder, int iSubModelLength,
                                                                       bool bIncludeEdges, const NCIntVector& indexes)
{
    return std::make_shared<SavitzkyGolayTransform>(pProject, eOrder, iSubModelLength, bIncludeEdges, indexes);
}

std::shared_ptr<SavitzkyGolayTransform> SavitzkyGolayTransform::Create(const SpectralProjectPtr& pProject,
                                                                       int iSubModelLength, const NCIntVector& indexes)
{
    return std::make_shared<SavitzkyGolayTransform>(pProject, iSubModelLength, indexes);
}

std::shared_ptr<SavitzkyGolayTransform> SavitzkyGolayTransform::Create(const SpectralProjectPtr& pProject,
                                                                       const SavitzkyGolayTransform& other)
{
    return std::make_shared<SavitzkyGolayTransform>(pProject, other);
}

bool SavitzkyGolayTransform::UStreamableWrite(std::ostream& os)
{
    // The 4 is the number of entries written below, so it has to change together with them.
    return StreamRecord::WriteDirectory(os, 4, [&](OutputStreamDirectory& dir) {
        WriteToStreamDir(meOrder, dir, 0);
        // Stored as a 32-bit integer, the type the reader uses for entry 1, so the stored width
        // does not follow the platform's int.
        WriteToStreamDir(static_cast<std::int32_t>(miSubModelLength), dir, 1);
        WriteToStreamDir(mbIncludeEdges, dir, 2);
        WriteToStreamDir(mIndexes, dir, 3);
    });
}

bool SavitzkyGolayTransform::UStreamableRead(std::istream& is, unsigned short)
{
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        // Everything is read into locals and assigned only after the degree check, so a refused
        // degree leaves the filter's settings as they were.
        PolynomialOrder eOrder = Derivate<float>::Quadratic;
        std::int32_t iLength = 0;
        bool bEdges = true;
        NCIntVector indexes;
        ReadFromStreamDir(eOrder, dir, 0, true);
        ReadFromStreamDir(iLength, dir, 1, true);
        // A stream without the edge entry means edges included, the opposite of the default for a
        // newly made filter (false). Changing this would alter the number of columns such a stored
        // filter produces.
        if (!ReadFromStreamDir(bEdges, dir, 2, false))
            bEdges = true;
        // The result is not looked at: without this entry the index list stays as default
        // constructed.
        ReadFromStreamDir(indexes, dir, 3, false);
        // The stored settings are taken as they are, but for a negative
        // degree, which no polynomial has.
        if (static_cast<int>(eOrder) < 0)
            return false;
        meOrder = eOrder;
        miSubModelLength = iLength;
        mbIncludeEdges = bEdges;
        mIndexes = indexes;
        return true;
    });
}

NCDataMatrix<float> SavitzkyGolayTransform::Transform(const NCDataMatrix<float>* pX, const ObservationInfoVector&, bool,
                                                      NCProgress*) const
{
    DV_PRECONDITION(pX != nullptr);
    // A window as long as the row is still accepted: 15 points need at least 15 columns, and 14
    // columns throw with both numbers in the message.
    if (pX->SizeColumns() < miSubModelLength)
        throw Exception(ExceptionMessage("The data can not be derivated since the sub-model length is {1}\nbut the "
                                         "data to derivate only contains {2} variables.\nIt has to contain at least as "
                                         "many variables as the sub-model.") %
                        miSubModelLength % pX->SizeColumns());
    // The 0 is the derivative order: the shared core then returns the fitted polynomial's own
    // value instead of a slope.
    return DerivateModel::Filter(*pX, meOrder, miSubModelLength, 0, 1.0f, mbIncludeEdges, mIndexes);
}

std::string SavitzkyGolayTransform::GetModelSummary(const SpectralProjectPtr&, SummaryFormat eFormat, bool) const
{
    std::ostringstream os;
    SpectralModelUtils::BeginSummary(os, eFormat);
    // The numbered placeholders let a translation put the degree and the window length in a
    // different order.
    os << boost::format(dv3::gettext("The filter was calculated from moving %1% each %2% data points long.")) %
              DerivateModel::DegreeText(meOrder) % miSubModelLength;
    os << (eFormat == eHtml ? "<br>" : "\n");
    // Only the exclusion is mentioned; with edges kept the sentence is left out, while the line
    // ends around it are still written.
    if (!mbIncludeEdges)
        os << dv3::gettext("Edge effects are excluded.");
    os << (eFormat == eHtml ? "<br></p>" : "\n");
    return os.str();
}

std::string SavitzkyGolayTransform::GetTransformedVariablePreefix(int) const
{
    return "S-G:";
}

std::string SavitzkyGolayTransform::GetTransformName(FilterNameType eType) const
{
    // Any name type other than the abbreviation gets the long name.
    return eType == eAbbreviation ? dv3::pgettext("Filter type", "S-G")
                                  : dv3::pgettext("Filter type", "Savitzky-Golay");
}

std::string SavitzkyGolayTransform::GetXamlHelpText() const
{
    return "Removes noise by applying a moving polynomial to the data. Specify the polynomial order and sub-model "
           "size. The number of points in each sub-model must be odd and at least 5.";
}

SpectralFilterDefines SavitzkyGolayTransform::GetSpectralFilterDefines() const
{
    // The base class fills the structure first; the degree and window length then replace whatever
    // it put in those two fields.
    SpectralFilterDefines d = SpectralModel::GetSpectralFilterDefines();
    d.mePolynomialOrder = meOrder;
    d.miSubModelPoints = miSubModelLength;
    return d;
}
