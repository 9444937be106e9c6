// Upgrade of shorthand batch-level recipe records of older project files.
#include "nc/batchlevel/OldDKPUtilities.h"

#include "nc/batchlevel/CreateBatchLevelComponents.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/project/Project.h"
#include "nc/workset/ColumnTerm.h"

namespace
{
// The model's simple X variables, without qualitative and '$' variables.
std::vector<unsigned int> DefaultVariables(const ModelInfo& rInfo, const NCProject& rProject)
{
    // Any missing link, such as a model that cannot be loaded or has no X terms, gives an empty
    // list and no error. The caller then puts nothing in the place of a record that stands for the
    // default variables.
    std::vector<unsigned int> out;
    const auto pModel = const_cast<NCProject&>(rProject).GetModel(rInfo.miModelNumber);
    const ColumnTerms* pTerms = pModel ? pModel->GetXTerms() : nullptr;
    const auto pSimple = pTerms ? pTerms->GetSimpleNonLaggedTerms(false) : nullptr;
    const NCVariables& variables = rProject.GetVariables();
    for (int i = 1; pSimple && i <= pSimple->Size(); ++i) {
        // Only terms of order one are taken, so squares and cross terms do not contribute their
        // mother variables.
        if ((*pSimple)[i].GetTermOrder() != 1)
            continue;
        const unsigned int uID = (*pSimple)[i].GetMother(1);
        const VariableInfo* pVar = variables.GetVariableInfo(uID);
        if (pVar && !pVar->AsQualitativeVariableInfo() && !pVar->GetUserID(1).starts_with("$"))
            out.push_back(uID);
    }
    return out;
}

// The source variables of the raw-value columns the model made in its
// batch-level datasets, runs of one source given once.
std::vector<unsigned int> RawSources(const ModelInfo& rInfo, const NCProject& rProject)
{
    std::vector<unsigned int> out;
    // Tells two empty results apart. It is set by any column of a batch-level dataset made from
    // this model's workset, even one that the filter below rejects. An empty list therefore means
    // that datasets exist without raw-value columns, while the marker means that there was nothing
    // to look at.
    bool bGathered = false;
    const NCVariables& variables = rProject.GetVariables();
    for (int i = 1; i <= rProject.GetNumDataSets(); ++i) {
        const auto pInfo =
            std::dynamic_pointer_cast<const NCDataSetInfo>(rProject.GetDataSetInfo(rProject.GetDataSetNumber(i)));
        if (!pInfo || (pInfo->GetDataType() & NCDataContainerBase::eBatchLevel) == 0 ||
            pInfo->GetSourceID() != rInfo.muWorksetID)
            continue;
        const auto ids = pInfo->GetVarIDs();
        for (int k = 1; k <= ids.Size(); ++k) {
            bGathered = true;
            const VariableInfo* pVar = variables.GetVariableInfo(ids[k]);
            if (!pVar || pVar->GetVariableType() != VariableInfo::OBSERVATION_LEVEL_RAWDATA ||
                pVar->GetOriginModel() != rInfo.miModelNumber)
                continue;
            const unsigned int uSource = pVar->GetSourceVariable();
            // Compares with the last entry only: sources 5, 5, 6, 5 give 5, 6, 5.
            if (out.empty() || out.back() != uSource)
                out.push_back(uSource);
        }
    }
    if (!bGathered)
        out.push_back(UNIQUEID_UNKNOWN); // marks "nothing gathered"
    return out;
}
} // namespace

void OldDKPUtilities::UpdateBatchLevelComponents(std::vector<BatchLevelComponent>& rComponents, const ModelInfo& rInfo,
                                                 const NCProject& rProject)
{
    std::vector<unsigned int> defaults;
    bool bDefaults = false, bVariablesDone = false, bExtrasDone = false;
    // The list is changed in place, record after record: an error leaves it
    // with the records before the failing one upgraded.
    for (std::size_t i = 0; i < rComponents.size();) {
        // A copy, not a reference: the element is erased further down, and replacements are cloned
        // from it before that.
        const BatchLevelComponent r = rComponents[i];
        if (!r.NeedsFixingOfOldVersion()) {
            ++i;
            continue;
        }
        if (!bDefaults) {
            defaults = DefaultVariables(rInfo, rProject);
            bDefaults = true;
        }
        std::vector<BatchLevelComponent> replacement;
        // Each new record keeps every other field of the shorthand record and differs in type and
        // variable only. An empty ID list leaves no replacement, so the shorthand record simply
        // disappears.
        const auto replaceBy = [&](const std::vector<unsigned int>& ids, BatchLevelComponent::EType eType) {
            for (unsigned int uID : ids) {
                BatchLevelComponent c = r;
                c.meType = eType;
                c.mnVariableID = uID;
                replacement.push_back(c);
            }
        };
        switch (r.meType) {
        case BatchLevelComponent::SCORES:
            // A model of three components turns one record into three, numbered 1 to 3; a model
            // without components drops the record.
            for (int a = 1; a <= rInfo.SizeComponents(); ++a) {
                BatchLevelComponent c = r;
                c.miComponent = a;
                replacement.push_back(c);
            }
            break;
        case BatchLevelComponent::RAWDATA:
        case BatchLevelComponent::EXTRA_VARIABLES: {
            const bool bExtra = r.meType == BatchLevelComponent::EXTRA_VARIABLES;
            // Leaving with an empty replacement removes the record. Its variables are already in
            // the list from an earlier record, and expanding it again would duplicate them.
            if ((!bExtra && bVariablesDone) || (bExtra && bExtrasDone))
                break;
            std::vector<unsigned int> v = RawSources(rInfo, rProject);
            if (v.size() != 1 || v.front() != UNIQUEID_UNKNOWN) {
                // Columns found in existing datasets do not tell plain variables from extra ones,
                // so the first record of either type takes them all and both types count as done.
                bVariablesDone = bExtrasDone = true;
            } else if (bExtra) {
                // Without existing datasets the extra variables come from a fresh recipe of the
                // model. They are asked for only when that recipe has a model.
                CreateBatchLevelComponents recipe;
                recipe.InitModels(rInfo.miModelNumber, const_cast<NCProject&>(rProject));
                const auto extra =
                    recipe.mModelsVec.empty() ? std::set<unsigned int>() : recipe.GetExtraVariables(rProject);
                v.assign(extra.begin(), extra.end());
                bExtrasDone = true;
            } else {
                v = defaults;
                bVariablesDone = true;
            }
            // Extra variables become RAWDATA records too, so no EXTRA_VARIABLES shorthand is left
            // after the upgrade.
            replaceBy(v, BatchLevelComponent::RAWDATA);
            break;
        }
        case BatchLevelComponent::SUMMARY:
            replaceBy(defaults, BatchLevelComponent::SUMMARY);
            break;
        default:
            break; // an undefined old record goes
        }
        // Erasing first gives the position at which the replacements go in, which keeps the order
        // of the list. The index then jumps over them so that they are not examined again: a
        // record at index 1 replaced by three continues at index 4, and one replaced by none
        // continues at index 1 with its former successor.
        const auto at = rComponents.erase(rComponents.begin() + static_cast<std::ptrdiff_t>(i));
        rComponents.insert(at, replacement.begin(), replacement.end());
        i += replacement.size();
    }
}

namespace
{
class Upgrade final : public OldRecipeUpgrade
{
public:
    void Expand(std::vector<BatchLevelComponent>& rComponents, const ModelInfo& rInfo,
                const NCProject& rProject) const override
    {
        OldDKPUtilities::UpdateBatchLevelComponents(rComponents, rInfo, rProject);
    }
};
} // namespace

std::shared_ptr<const OldRecipeUpgrade> OldDKPUtilities::MakeOldRecipeUpgrade()
{
    return std::make_shared<const Upgrade>();
}
