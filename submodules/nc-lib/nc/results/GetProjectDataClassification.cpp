// Classification tables of class and PLS-DA models over a prediction set:
// the ROC curve of one class ("FPR", "TPR", "Threshold" by curve point) and
// the misclassification table (observed classes by assigned classes).
#include <algorithm>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include <boost/format.hpp>

#include "nc/mat/Combinatorics.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/STRVEC.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelUtilities.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/project/Project.h"
#include "nc/results/ProjectData.h"
#include "nc/results/RowIDs.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/WSSpec.h"
#include "utl/Locales.h"

using NCMissing::kMis;

namespace
{
// A float in the default stream format (six significant digits), with the
// classic locale so that no digit grouping enters a name.
std::string FloatText(float f)
{
    // For example 0.65 gives "0.65" and 1234567 gives "1.23457e+06".
    std::ostringstream os;
    os.imbue(std::locale::classic());
    os << f;
    return os.str();
}

// The format must hold the placeholder %1%, since boost::format throws by default when given more
// arguments than it has places for. Percent signs inside the value are not interpreted.
std::string FillValue(const std::string& strFormat, const std::string& strValue)
{
    return (boost::format(strFormat) % strValue).str();
}

// The low byte is masked off, so types 0x500 to 0x5FF all count: 0x512 does, 0x612 does not.
bool IsDA(const ModelInfo& info)
{
    return (static_cast<unsigned int>(info.meModelType) & ~0xFFu) == 0x500u;
}
} // namespace

std::unique_ptr<ProjectData> GetProjectData::GetROC(int iModel, int iYVar) const
{
    // The values first: every check runs before anything is named.
    const auto pValues = mMatrix.GetROCMatrix(iModel, iYVar);
    const auto pInfo = mrProject.GetModelInfo(iModel);
    if (!pInfo)
        throw NCError(ExceptionMessage("Model {1} could not be loaded.") % iModel);
    // The names follow the row order of the ROC matrix; row 3 holds the thresholds, which also
    // name the columns below.
    const NCStringVector rowNames(std::vector<std::string>{dv3::pgettext("False Positive Rate (statistics)", "FPR"),
                                                           dv3::pgettext("True Positive Rate (statistics)", "TPR"),
                                                           dv3::pgettext("Statistical limit", "Threshold")});
    // The pattern is translated before it is filled, so the number never becomes part of the text
    // to look up. A threshold of 0.65 gives "Threshold = 0.65" in the untranslated text.
    const std::string strPoint = dv3::gettext("Threshold = %1%");
    std::vector<std::string> names;
    for (int j = 1; j <= pValues->SizeColumns(); ++j)
        names.push_back(FillValue(strPoint, FloatText((*pValues)[3][j])));
    // The matrix step checked iYVar against the workset classes.
    const int iClass = pInfo->miClassNumber > 0 ? pInfo->miClassNumber : pInfo->mClassNumbers[iYVar];
    const auto pSpec = mrProject.GetWSSpec(iModel);
    // The name in the workset specification comes first; the model's own descriptor serves when
    // there is no specification.
    const std::string strClass = pSpec ? pSpec->GetClassPhaseName(iClass) : pInfo->GetClassPhaseName(iClass);
    const std::string strHeader =
        dv3::pgettext("ROC=Radio operating characteristic (statistics), class = class of observations", "ROC class=") +
        strClass;
    const ColumnIDs columns(NCStringVector(names), strHeader.c_str(), mrProject, ColumnIDs::String, iModel);
    const RowIDs rows(rowNames, mrProject, nullptr, nullptr, nullptr);
    return std::make_unique<ProjectData>(rows, columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetMissClassification(int iModel, bool bCombinations, float fLimit) const
{
    const auto pValues = mMatrix.GetMissClassificationMatrix(iModel, bCombinations, fLimit);
    const auto pInfo = mrProject.GetModelInfo(iModel);
    if (!pInfo)
        throw NCError(ExceptionMessage("Model {1} could not be loaded.") % iModel);
    const bool bDA = IsDA(*pInfo);
    // The classes of the rows, with the descriptor that names them.
    std::vector<std::pair<int, std::shared_ptr<const ModelInfo>>> classes;
    // One model covers all classes here, so each entry shares its descriptor. The loop ends at the
    // shorter of the class list and the Y variables.
    if (bDA) {
        for (int i = 1; i <= pInfo->mClassNumbers.Size() && i <= pInfo->miNumYVariables; ++i)
            classes.emplace_back(pInfo->mClassNumbers[i], pInfo);
    } else {
        // Each class has its own model here, so the rows come from the whole group, in group
        // order. Models that are not fitted or have no descriptor give no row.
        const auto group = ModelUtilities::FindMatchingModels(mrProject, iModel, true, ModelUtilities::ClassModels);
        for (int i = 1; i <= group.Size(); ++i)
            if (mrProject.IsModelFitted(group[i]))
                if (const auto p = mrProject.GetModelInfo(group[i]))
                    classes.emplace_back(p->miClassNumber, p);
    }
    // The table has one row per class and a last one for "No class": three classes need four rows.
    // The check stops names from being put on the wrong rows when the class list and the matrix
    // disagree.
    const int C = static_cast<int>(classes.size());
    if (pValues->SizeRows() != C + 1)
        throw NCError(ExceptionMessage("Model {1} counts {2} classes but its table has {3} rows.") % iModel % C %
                      pValues->SizeRows());
    // A given limit is used as it is, and kMis means that none was given. The default is then 0.65
    // for discriminant models and 0.1 for class models with combinations, and 0 without them. The
    // value only enters a column name here; the matrix step received fLimit itself.
    const float limit = fLimit != kMis ? fLimit : bCombinations ? (bDA ? 0.65f : 0.1f) : 0.0f;
    // The column order is the member count, the classes, "No class" and then any combinations. Two
    // classes without combinations give four columns.
    std::vector<std::string> rowNames, columnNames{dv3::pgettext("Class members", "Members")};
    std::vector<std::string> classNames;
    for (const auto& [c, p] : classes)
        classNames.push_back(p->GetClassPhaseName(c));
    for (const std::string& s : classNames) {
        rowNames.push_back(s);
        columnNames.push_back(s);
    }
    rowNames.push_back(dv3::gettext("No class"));
    columnNames.push_back(
        FillValue(dv3::gettext(bDA ? "No class (YPred <= %1%)" : "No class (PModX+ <= %1%)"), FloatText(limit)));
    if (bCombinations) {
        // The combinations in metadrome order after the single classes.
        std::vector<std::vector<int>> sequence;
        DvCombinatorics::GenerateMetadromeSequence(C + 1, sequence);
        const std::string strMore = dv3::gettext(" & %1%");
        // The first C entries are the single classes, which already have their columns, so the
        // loop starts behind them.
        for (std::size_t p = static_cast<std::size_t>(C); p < sequence.size(); ++p) {
            std::vector<int> set = sequence[p];
            // Sorting puts the names in class order: for classes A, B and C the set {3, 1} gives
            // "A & C". The set counts classes from 1 and classNames from 0, hence the subtraction.
            std::sort(set.begin(), set.end());
            std::string s = classNames[static_cast<std::size_t>(set.front() - 1)];
            for (std::size_t k = 1; k < set.size(); ++k)
                s += FillValue(strMore, classNames[static_cast<std::size_t>(set[k] - 1)]);
            columnNames.push_back(s);
        }
    }
    // The names were built independently of the matrix, so their number is compared with its
    // columns before they are joined.
    if (static_cast<int>(columnNames.size()) != pValues->SizeColumns())
        throw NCError(ExceptionMessage("Could not create data."));
    const RowIDs rows(NCStringVector(rowNames), mrProject, nullptr, nullptr, nullptr);
    const ColumnIDs columns(NCStringVector(columnNames), dv3::gettext("Classes").c_str(), mrProject, ColumnIDs::String,
                            iModel);
    return std::make_unique<ProjectData>(rows, columns, *pValues);
}

void GetProjectData::GetMissClassificationCaption(int iModel, std::string& rCaption) const
{
    const auto pInfo = mrProject.GetModelInfo(iModel);
    if (!pInfo)
        throw NCError(ExceptionMessage("Model {1} could not be loaded.") % iModel);
    // A discriminant model, or one without matching models, is named by its own number alone.
    std::string strModels = std::to_string(iModel);
    if (!IsDA(*pInfo)) {
        const auto group = ModelUtilities::FindMatchingModels(mrProject, iModel, true, ModelUtilities::ClassModels);
        if (group.Size() > 0) {
            // The first number is written without a separator and the others follow it, as in "2,
            // 3, 5".
            strModels = std::to_string(group[1]);
            for (int i = 2; i <= group.Size(); ++i)
                strModels += ", " + std::to_string(group[i]);
        }
    }
    rCaption = FillValue(dv3::gettext("Misclassification Table for Model %1%"), strModels);
}
