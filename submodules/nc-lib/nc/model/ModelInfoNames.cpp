// The names and texts of a model descriptor as the user sees them.
#include <cstdlib>
#include <string>

#include "nc/dataset/DatasetText.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelProject.h"
#include "nc/workset/ModelType.h"
#include "utl/Locales.h"

namespace
{
// Builds the texts shown for a model descriptor from its stored fields, without changing them.
// FormatName falls back on the short mother name when the model number is negative. It and
// GetModelType both turn a class number into text through GetClassPhaseName, which reads
// mClassNames. The project's variable names are put together from the same number and description.
int MotherNumber(const ModelInfo& rInfo)
{
    // A negative model number is itself the mother number and wins over miMotherModel. The sign is
    // dropped for display, so model -3 and a model 7 whose mother is -3 both give 3.
    return std::abs(rInfo.miModelNumber < 0 ? rInfo.miModelNumber : rInfo.miMotherModel);
}
} // namespace

std::string ModelInfo::FormatMotherName() const
{
    return DatasetText::Fill(mbIsBatchModel ? "BM%1%" : "CM%1%", {std::to_string(MotherNumber(*this))});
}

std::string ModelInfo::FormatMotherNameLong() const
{
    return DatasetText::Fill(mbIsBatchModel ? "Batch model %1%" : "Class model %1%",
                             {std::to_string(MotherNumber(*this))});
}

std::string ModelInfo::FormatName() const
{
    std::string strName =
        miModelNumber < 0 ? FormatMotherName() : DatasetText::Fill("M%1%", {std::to_string(miModelNumber)});
    // Model 5 of a batch with class 2 named "Dry" becomes "M5:Dry"; with class number 0 it stays
    // "M5".
    if (mbIsBatchModel && miClassNumber > 0)
        strName = DatasetText::Fill("%1%:%2%", {strName, GetClassPhaseName(miClassNumber)});
    return strName;
}

std::string ModelInfo::GetModelType() const
{
    if (miModelNumber < 0)
        return {};
    std::string strName = ModelTypeE::GetModelTypeName(static_cast<ModelTypeE::CombinedType>(meModelType));
    if (ModelTypeE::WorksetType(meModelType) != ModelTypeE::Class)
        return strName;
    if (mbHierarchicalClassModel && mObservationClasses.Size() == 0) {
        // Never destroyed: calls made while the process exits use them.
        static const std::string& kClass = *new std::string("-Class");
        static const std::string& kHierarchical = *new std::string("-Hierarchical");
        // The search resumes behind the inserted text, so replaced parts are not scanned again.
        for (std::size_t pos = strName.find(kClass); pos != std::string::npos;
             pos = strName.find(kClass, pos + kHierarchical.size()))
            strName.replace(pos, kClass.size(), kHierarchical);
    }
    return DatasetText::Fill("%1%(%2%)", {strName, GetClassPhaseName(miClassNumber)});
}

std::string ModelInfo::GetClassPhaseName(int n) const
{
    if (n == 0)
        return "-";
    // Class numbers start at 1 but the vector at 0: with two names, 2 reads index 1, while 3 falls
    // through to the plain number.
    if (n >= 1 && n <= static_cast<int>(mClassNames.size()))
        return mClassNames[static_cast<std::size_t>(n - 1)];
    return DatasetText::IntegerText(n);
}

std::string ModelInfo::GetDescription() const
{
    if (!mstrDescription.empty())
        return mstrDescription;
    // The text follows the global locale, so it can differ from the literal that
    // GetCleanDescription compares with.
    return dv3::pgettext<char>("Model with no description", "Untitled", std::locale());
}

std::string ModelInfo::GetCleanDescription() const
{
    return mstrDescription == "Untitled" ? std::string() : mstrDescription;
}

std::string ModelProject::GetHierarchicalFormattedVarName(const ModelInfo& rInfo, bool bShortForm,
                                                          const std::string& strName)
{
    const std::string strNumber = std::to_string(rInfo.miModelNumber);
    // A stored "Untitled" counts as empty here, so the long form gets no empty or meaningless
    // parentheses: "$M4.t1" rather than "$M4.t1(Untitled)".
    if (bShortForm || rInfo.GetCleanDescription().empty())
        return DatasetText::Fill("$M%1%.%2%", {strNumber, strName});
    return DatasetText::Fill("$M%1%.%2%(%3%)", {strNumber, strName, rInfo.GetDescription()});
}
