// The workset's observation, term-editing, class and default operations.
//
// Refusals a user should see are reported through the calling thread's
// UserComm sink; the operation then returns -1 or false and leaves the
// workset unchanged.
#include <algorithm>
#include <cctype>
#include <locale>
#include <map>
#include <sstream>

#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/BatchYVarTreatment.h"
#include "nc/workset/BlockSpec.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/ExcludeValuesContainer.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/TrimPhaseSpecs.h"
#include "nc/workset/WSSpec.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"
#include "utl/UserComm.h"

using NCMissing::kMis;

namespace
{
void InformEdit(const ExceptionMessageList& message, const char* szCaption)
{
    // Without a sink for the calling thread the message is dropped. The caller still learns of the
    // refusal through the return value of the operation.
    if (UserComm* p = UserComm::GetUserComm())
        p->InformUser(UserCommMessage(message), UserCommMessage(ExceptionMessage("Dialog caption", szCaption)), 0);
}

NCIntVector ToVector(const std::vector<int>& v)
{
    // Shifts from positions counted from 0 to the 1-based NCIntVector: {4, 7} becomes out(1) = 4
    // and out(2) = 7.
    NCIntVector out(static_cast<int>(v.size()), 0);
    for (size_t k = 0; k < v.size(); ++k)
        out(static_cast<int>(k + 1)) = v[k];
    return out;
}

const char* BlockLetter(BlockE::Block e)
{
    return e == BlockE::Y ? "Y" : "X";
}

bool IsForOneModel(const DatasetProjectServices& project, int iDataset)
{
    // A number the project does not know counts as not model-specific, so the two callers that
    // filter datasets keep it.
    const auto p = project.GetDataSetInfo(iDataset);
    return p && (p->GetDataType() & NCDataContainerBase::eForOneModelOnly);
}
} // namespace

// ---- observations ------------------------------------------------------------------------------

void WorksetSpec::SetObservations(const NCIntVector* pObservations)
{
    // Null selects all container rows, 1 to n. No row is left out then, so the class vector needs
    // no change.
    if (!pObservations) {
        const int n = GetDataContainer()->SizeObservations();
        NCIntVector all(n, 0);
        for (int i = 1; i <= n; ++i)
            all(i) = i;
        mObservations = all;
        return;
    }
    NCIntVector list(*pObservations);
    // The list must be ascending: this method and UpdateDataConteinerWithoutReset look rows up in
    // mObservations by binary search.
    if (!std::is_sorted(list.begin(), list.end()))
        list.Sort(true, false);
    mObservations = list;
    // A row that leaves the workset loses its class for good: classes {1, 2, 2} with the list {1,
    // 3} become {1, 0, 2}, and selecting row 2 again later does not bring class 2 back. The set of
    // class numbers is rebuilt because a class may have lost its last row.
    if (mpObsClasses) {
        for (int i = 1; i <= mpObsClasses->Size(); ++i)
            if (!std::binary_search(mObservations.begin(), mObservations.end(), i))
                (*mpObsClasses)(i) = 0;
        RebuildClassNums();
    }
}

NCIntVector WorksetSpec::GetObsToUse(int iClass, bool bDA) const
{
    // An empty selection is reported as a fatal error where a sink exists, and the caller gets an
    // empty list either way.
    if (mObservations.Size() == 0) {
        if (UserComm* p = UserComm::GetUserComm())
            p->FatalError(UserCommMessage(ExceptionMessage("The workset contains no observations.")),
                          UserCommMessage(ExceptionMessage("Dialog caption", "Creating Workset")));
        return NCIntVector();
    }
    // Rows outside the class vector, or all rows when there is none, count as class 0.
    auto classOf = [this](int row) {
        return mpObsClasses && row >= 1 && row <= mpObsClasses->Size() ? (*mpObsClasses)[row] : 0;
    };
    auto select = [&](auto pred) {
        std::vector<int> v;
        for (const int r : mObservations)
            if (pred(r))
                v.push_back(r);
        return ToVector(v);
    };
    if (iClass == 0) // without observation classes there is no class 0 to leave out
        return bDA && mpObsClasses ? select([&](int r) { return classOf(r) != 0; }) : mObservations;
    // Without classes a request for a particular class yields nothing for a discriminant model and
    // the full selection for others.
    if (!mpObsClasses)
        return bDA ? NCIntVector() : mObservations;
    NCIntVector of = select([&](int r) { return classOf(r) == iClass; });
    if (of.Size() > 0)
        return of;
    // A class without rows of its own falls back to the unclassed rows, except with bDA. With rows
    // 1, 2, 3 in classes 0, 1, 2, class 1 gives {2}; class 3 gives {1} without bDA and an empty
    // list with it.
    return bDA ? NCIntVector() : select([&](int r) { return classOf(r) == 0; });
}

int WorksetSpec::GetNumberOfAliases() const
{
    // Counts the observation aliases only; variable aliases are not included.
    return static_cast<int>(GetDataContainer()->GetUsedObsAliases().size());
}

NCStringVector WorksetSpec::GetObservationNames(int iSeries) const
{
    NCStringVector names(mObservations.Size());
    for (int i = 1; i <= mObservations.Size(); ++i)
        names(i, GetObservationName(i, iSeries));
    return names;
}

std::string WorksetSpec::GetObservationName(int i, int iSeries) const
{
    // The index i is a position in the selection, not a container row: with mObservations {3, 8},
    // i = 2 names row 8.
    DV_PRECONDITION(i >= 1 && i <= mObservations.Size());
    return GetDataContainer()->GetObservationID(mObservations[i], iSeries);
}

void WorksetSpec::UpdateDataConteinerWithoutReset(std::shared_ptr<const FullCompoundDataset> pContainer)
{
    // Swaps the container in both blocks while the selection and classes follow the observations
    // by unique id instead of by row. If the ids match row for row, the row numbers stay valid and
    // just the blocks need the new container. Otherwise classes and selection are translated
    // first.
    DV_PRECONDITION(pContainer);
    // This may refer into the old container, which the blocks can release once they get the new
    // one. Everything that reads the old observations therefore runs before the blocks are
    // updated.
    const ObservationInfoVector& oldObs = GetDataContainer()->GetObservationInfoVector();
    const ObservationInfoVector& newObs = pContainer->GetObservationInfoVector();
    // Rows without information share the unknown id, so two such rows at the same position compare
    // as equal.
    auto uid = [](const ObservationInfo* p) { return p ? p->GetUniqueID() : UNIQUEID_UNKNOWN; };
    bool bSame = oldObs.Size() == newObs.Size();
    for (int i = 1; bSame && i <= oldObs.Size(); ++i)
        bSame = uid(oldObs[i]) == uid(newObs[i]);
    if (!bSame) {
        if (mpObsClasses) {
            std::map<unsigned int, int> classByID;
            for (int i = 1; i <= oldObs.Size(); ++i)
                classByID[uid(oldObs[i])] = i <= mpObsClasses->Size() ? (*mpObsClasses)[i] : 0;
            const auto pProject = pContainer->GetProject();
            bool bAdopted = false;
            if (pProject) {
                const std::vector<std::string>& names = pProject->GetClassNames();
                // The project's names are adopted only if the workset's own names are their
                // beginning, since class numbers are positions in this list. {"A", "B"} can grow
                // to {"A", "B", "C"}, but against {"B", "A", "C"} class 1 would change its
                // meaning.
                bAdopted = mClassNames.size() <= names.size() &&
                           std::equal(mClassNames.begin(), mClassNames.end(), names.begin());
                if (bAdopted)
                    mClassNames = names;
            }
            // The list resized to the new count (new entries 0). An
            // observation whose information is missing keeps its entry; one
            // the old container did not hold takes class 0 (or its own class
            // when the names were adopted), never the class of the
            // observation that sat at its position.
            auto classes = std::make_unique<NCIntVector>(newObs.Size(), 0);
            for (int j = 1; j <= newObs.Size() && j <= mpObsClasses->Size(); ++j)
                (*classes)(j) = (*mpObsClasses)[j];
            // With old ids 10 and 11 in classes 1 and 2, the new ids 11 and 12 give class 2 for
            // row 1. Row 2 gets 0, or its own class number if the names were adopted.
            for (int j = 1; j <= newObs.Size(); ++j) {
                const ObservationInfo* p = newObs[j];
                if (!p)
                    continue;
                const auto it = classByID.find(p->GetUniqueID());
                (*classes)(j) = it != classByID.end() ? it->second : bAdopted ? p->GetObsInteger() : 0;
            }
            mpObsClasses = std::move(classes);
            RebuildClassNums();
        }
        // The excluded observations are remembered, not the selected ones, so observations that
        // are new in the container join the workset. Old ids 10, 11, 12 with the selection {1, 3}
        // exclude 11; the new ids 11, 12, 13 then give the selection {2, 3}.
        std::set<unsigned int> excluded;
        for (int i = 1; i <= oldObs.Size(); ++i)
            if (!std::binary_search(mObservations.begin(), mObservations.end(), i))
                excluded.insert(uid(oldObs[i]));
        std::vector<int> rows;
        for (int j = 1; j <= newObs.Size(); ++j)
            if (!excluded.count(uid(newObs[j])))
                rows.push_back(j);
        // Classes and the list must describe the new container before the
        // list is applied.
        mpXBlock->UpdateDataConteinerWithoutReset(pContainer);
        mpYBlock->UpdateDataConteinerWithoutReset(pContainer);
        const NCIntVector list = ToVector(rows);
        SetObservations(&list);
    } else {
        mpXBlock->UpdateDataConteinerWithoutReset(pContainer);
        mpYBlock->UpdateDataConteinerWithoutReset(pContainer);
    }
    // Dropped in both branches: the comparison above looks at observation ids alone and says
    // nothing about phases or batches.
    mpObsPhases.reset();
    mpBatchBeginnings.reset();
}

void WorksetSpec::RemoveModelSpecificDatasets()
{
    const auto pContainer = GetDataContainer();
    const auto pProject = pContainer->GetProject();
    if (!pProject)
        return;
    std::vector<int> kept;
    for (const int d : pContainer->GetDatasets())
        if (!IsForOneModel(*pProject, d))
            kept.push_back(d);
    // If nothing was filtered out, the container object stays the same and no update runs.
    if (kept.size() == pContainer->GetDatasets().size())
        return;
    UpdateDataConteinerWithoutReset(
        std::make_shared<FullCompoundDataset>(pProject, kept, pContainer->GetPhaseIterations()));
}

void WorksetSpec::NewUniqueID()
{
    const auto pContainer = GetDataContainer();
    const auto pProject = pContainer->GetProject();
    DV_PRECONDITION(pProject);
    std::vector<int> kept;
    for (const int d : pContainer->GetDatasets())
        if (!IsForOneModel(*pProject, d))
            kept.push_back(d);
    auto pNew = std::make_shared<FullCompoundDataset>(pProject, kept, pContainer->GetPhaseIterations());
    // A new compound is built even if no dataset was dropped. In that case the datasets, and so
    // the observations, are the same, and the blocks can take it without translating classes and
    // selection. Only a shorter list needs the full update.
    if (kept.size() == pContainer->GetDatasets().size()) {
        mpXBlock->UpdateDataConteinerWithoutReset(pNew);
        mpYBlock->UpdateDataConteinerWithoutReset(pNew);
    } else {
        UpdateDataConteinerWithoutReset(pNew);
    }
    muUniqueID = pProject->GenerateUniqueID();
}

void WorksetSpec::SetID(unsigned int uID, std::shared_ptr<const FullCompoundDataset> pContainer)
{
    // The container goes through the full update, so classes and selection follow their
    // observations before the id changes.
    UpdateDataConteinerWithoutReset(std::move(pContainer));
    muUniqueID = uID;
}

// ---- term editing --------------------------------------------------------------------------------

int WorksetSpec::AddTerm(ModelTerm* pTerm, BlockE::Block eBlock)
{
    // Adds a term to a block, or moves it there if the other block holds it, and returns its
    // workset index, or -1 when refused. The method owns pTerm from the start, so a refused term
    // is deleted here and the caller must not touch it after the call. The rules are checked
    // first; then scale and transformation are collected, the term is taken out of the other
    // block, added, and given both again.
    DV_PRECONDITION(pTerm);
    std::unique_ptr<ModelTerm> term(pTerm);
    const auto pProject = GetProject();
    const NCVariables* pVariables = pProject ? &std::as_const(*pProject).GetVariables() : nullptr;
    const int existing = GetIndex(term.get());
    // The mother variables decide, so an expanded term is refused as well if one of its factors is
    // a class variable or a distance column made by CreateDynamicLagData. Without a project there
    // are no variables to look up and this check is skipped.
    if (pVariables)
        for (const unsigned int id : term->GetMotherVariables())
            if (const VariableInfo* v = pVariables->GetVariableInfo(id))
                if (v->GetVariableType() == VariableInfo::PLSDA_CLASS_VARIABLE ||
                    v->GetVariableType() == VariableInfo::DYNAMIC_LAG) {
                    InformEdit(ExceptionMessage("DA variables can not be added to the model."), "Workset");
                    return -1;
                }
    auto name = [&](const ModelTerm& t) { return pVariables ? t.GetPrimaryUserID(pVariables) : std::string(); };
    // The rule checks throw locally so that they share one exit: the catch below turns each of
    // them into a message and -1. Nothing in the workset has been changed at this point.
    try {
        const double lag = term->GetLag(1).mdLag;
        // A positive lag is a lagged term and a negative one a lead. Lag 2 is refused in Y, -2 is
        // refused in X, and 0 may go into either block.
        if (eBlock == BlockE::Y) {
            if (term->GetTermOrder() > 1)
                throw NCError(ExceptionMessage("The variable '{1}' cannot be an Y-variable because it is expanded.") %
                              name(*term));
            if (lag > 0)
                throw NCError(ExceptionMessage("The variable '{1}' cannot be an Y-variable because it is lagged.") %
                              name(*term));
        } else if (lag < 0) {
            throw NCError(ExceptionMessage("The variable '{1}' cannot be an X-variable because it is a lead.") %
                          name(*term));
        }
        // Each factor of an expanded term must itself be in the X block, with the lag it has in
        // the product. RemoveTerm keeps this rule from the other side by taking dependent terms
        // out along with a factor.
        if (term->GetTermOrder() > 1) {
            for (int k = 1; k <= term->GetTermOrder(); ++k) {
                const NCUIntVector mother{term->GetMotherVariables()[k]};
                TermLagInfoVector lags;
                // A zero lag is left out of the list, so the factor is looked up as an ordinary
                // unlagged term.
                if (!term->GetLag(k).IsZero())
                    lags.push_back(term->GetLag(k));
                const ModelTerm m(&mother, lags, pVariables);
                if (mpXBlock->GetIndex(&m) < 1)
                    throw NCError(ExceptionMessage("The variable '{1}' cannot be added to the workset because at "
                                                   "least one of its mother variables '{2}' is not an X-variable.") %
                                  name(*term) % name(m));
            }
        }
    } catch (const NCError& e) {
        InformEdit(e.GetMessageList(), "Workset");
        return -1;
    }
    std::unique_ptr<ScaleStruct> pScale;
    std::unique_ptr<TransformStruct> pTransform;
    // Scale and transformation are copied because the pointers belong to the block's entry, which
    // the removal below deletes.
    if (existing >= 1) {
        if (const ScaleStruct* s = GetScale(existing))
            pScale = std::make_unique<ScaleStruct>(*s);
        if (const TransformStruct* t = GetTransform(existing))
            pTransform = std::make_unique<TransformStruct>(*t);
        // RemoveTerm refuses block-scaled terms, so such a term cannot change blocks and the call
        // ends with -1.
        if (GetBlock(existing) != eBlock && !RemoveTerm(existing))
            return -1;
    } else if (term->GetTermOrder() == 1) {
        // A lagged term is transformed as its mother term: the unlagged
        // version when the workset holds it, else (as for a new unlagged
        // term) the first lagged version of the same variable.
        int iUnlagged = -1;
        if (term->HasLags()) {
            const ModelTerm unlagged(*term, true);
            iUnlagged = GetIndex(&unlagged);
            // A new lagged term starts with the Lagged base scale, centered and without block
            // scaling. For a new unlagged term pScale stays null and the block's own choice
            // stands.
            pScale = std::make_unique<ScaleStruct>(ScaleE::Lagged, CenterTypeE::Centered, 1.0f, BlockScaleTypeE::None,
                                                   0, kMis);
        }
        if (iUnlagged >= 1) {
            if (const TransformStruct* t = GetTransform(iUnlagged))
                pTransform = std::make_unique<TransformStruct>(*t);
        } else {
            for (int n = 1; n <= SizeSimpleTermsLagged(); ++n) {
                const int ix = TranslateIndexSimpleTermLaggedToModelTerm(n);
                const ModelTerm* t = GetModelTerm(ix);
                if (t && t->GetMotherVariables()[1] == term->GetMotherVariables()[1]) {
                    if (const TransformStruct* tr = GetTransform(ix))
                        pTransform = std::make_unique<TransformStruct>(*tr);
                    // The first term of the same variable ends the search even if it has no
                    // transformation; later ones are not consulted.
                    break;
                }
            }
        }
    }
    // Ownership passes to the block here. Workset indexes run through X first and then Y, so with
    // 4 X terms the second Y term has index 6.
    const int index = eBlock == BlockE::X ? mpXBlock->AddModelTerm(term.release())
                                          : mpXBlock->SizeTerms() + mpYBlock->AddModelTerm(term.release());
    if (pScale)
        SetScale(index, pScale.get());
    if (pTransform) {
        // The block is called directly because WorksetSpec::SetTransform rejects a transformation
        // on a lagged term, while a lagged term has to receive that of its mother term here.
        BlockSpec& b = eBlock == BlockE::X ? *mpXBlock : *mpYBlock;
        b.SetTransform(eBlock == BlockE::X ? index : index - mpXBlock->SizeTerms(), pTransform.get());
    }
    return index;
}

bool WorksetSpec::RemoveTerm(int ix)
{
    // An index that names no term counts as already removed, so the result is true. False means
    // that the removal was refused.
    if (ix < 1)
        return true;
    const ModelTerm* t = GetModelTerm(ix);
    if (!t)
        return true;
    const auto pProject = GetProject();
    const std::string name = pProject ? t->GetPrimaryUserID(&std::as_const(*pProject).GetVariables()) : std::string();
    const ScaleStruct* s = GetScale(ix);
    // A term that takes part in block scaling cannot leave; its block scaling has to be taken off
    // first.
    if (s && s->meBlockScale != BlockScaleTypeE::None) {
        InformEdit(ExceptionMessage("term=model variable",
                                    "The term {1} cannot be excluded from the {2} block because it is block scaled?") %
                       name % BlockLetter(GetBlock(ix)),
                   "Exclude Variable");
        return false;
    }
    // Terms built on this one must go before it, or the X block would hold a product whose factor
    // is gone. Terms of order three and above are removed without such a search.
    if (t->GetTermOrder() <= 2) {
        const BlockE::Block eBlock = GetBlock(ix);
        const int n = RemoveExpanded(ix);
        // A negative count means that a dependent term was refused, so this term has to stay too.
        if (n < 0)
            return false;
        if (n > 0)
            InformEdit(ExceptionMessage("{1} expanded terms containing the variable '{2}' have also been excluded from "
                                        "the {3}-block.") %
                           n % name % BlockLetter(eBlock),
                       "Exclude Variable");
    }
    PrivateRemoveTerm(ix);
    return true;
}

int WorksetSpec::RemoveExpanded(int ix)
{
    if (ix < 1)
        return 0;
    // The index must name an existing term, which RemoveTerm has checked before it calls this.
    const ModelTerm copy(*GetModelTerm(ix));
    const auto expanded = FindExpandedTerms(&copy);
    int n = 0;
    // Working from the highest index down keeps the remaining indexes valid. For {5, 7}, removing
    // 5 first would move the second term to 6.
    for (auto it = expanded->rbegin(); it != expanded->rend(); ++it) {
        if (!RemoveTerm(*it))
            return -1;
        ++n;
    }
    return n;
}

void WorksetSpec::PrivateRemoveTerm(int ix)
{
    // Removes without looking at block scaling or dependent terms and without a message. The index
    // is split at the X size: with 4 X terms, index 6 is the second Y term.
    if (ix < 1)
        return;
    const int nx = mpXBlock->SizeTerms();
    if (ix <= nx)
        mpXBlock->RemoveTerm(ix);
    else
        mpYBlock->RemoveTerm(ix - nx);
}

int WorksetSpec::SetBlock(int ix, BlockE::Block eBlock)
{
    const ModelTerm* t = GetModelTerm(ix);
    if (!t)
        return -1;
    // AddTerm finds the copy's twin in the workset and treats the call as a move, which carries
    // scale and transformation along. Its result is the new workset index, since a move changes
    // the position.
    return AddTerm(new ModelTerm(*t), eBlock);
}

bool WorksetSpec::SwitchXAndY()
{
    const char* szRefusal = nullptr;
    // Each block must suit the other side's rules as AddTerm enforces them: no expanded or lagged
    // terms in Y, no leads in X. Only the first obstacle found is reported.
    if (SizeExpanded() > 0)
        szRefusal = "The X and Y block can not be switched because the X-block contains\nexpanded terms and expanded "
                    "terms can not be Y-terms";
    else if (mpXBlock->SizeSimpleTermsLagged() > 0)
        szRefusal = "The X and Y block can not be switched because the X-block contains\nlagged terms and lagged "
                    "terms can not be Y-terms";
    else if (mpYBlock->SizeSimpleTermsLagged() > 0)
        szRefusal = "The X and Y block can not be switched because the Y-block contains\nleads and leads are not "
                    "allowed as X-terms";
    if (szRefusal) {
        InformEdit(ExceptionMessage(szRefusal), "Workset");
        return false;
    }
    // The blocks themselves are exchanged, so terms keep their scale and transformation. Workset
    // indexes do change: with 4 X terms and 1 Y term, the former Y term moves from index 5 to 1.
    mpXBlock.swap(mpYBlock);
    return true;
}

bool WorksetSpec::SetScale(int ix, const ScaleStruct* pScale)
{
    // Checks all rules before it changes anything and returns false if the index is invalid or a
    // rule is broken. A null pScale means no scaling, no centering and no block scaling.
    const ModelTerm* t = GetModelTerm(ix);
    if (!t)
        return false;
    const ScaleStruct none(ScaleE::None, CenterTypeE::None, 1.0f, BlockScaleTypeE::None, 0, kMis);
    const ScaleStruct& s = pScale ? *pScale : none;
    const auto pProject = GetProject();
    const std::string name = pProject ? t->GetPrimaryUserID(&std::as_const(*pProject).GetVariables()) : std::string();
    const BlockE::Block eBlock = GetBlock(ix);
    if (s.meBlockScale != BlockScaleTypeE::None) {
        if (s.meBaseScale == ScaleE::Frozen) {
            InformEdit(ExceptionMessage("The variable '{1}' cannot be both block scaled and have the base scaling type "
                                        "'Frozen'.") %
                           name,
                       "Scale Variable");
            return false;
        }
        // A block scaling number may be used in one variable block only. The lookup gives 0 for X,
        // 1 for Y and 2 for unused, and the comparison relies on BlockE having the same values for
        // X and Y. If X already uses number 3, a Y term asking for 3 is refused.
        const int user = GetVariableBlockThatUsesBlockScalingBlock(s.miBlockNo);
        if (user != 2 && user != static_cast<int>(eBlock)) {
            InformEdit(
                ExceptionMessage("The variable '{1}' cannot belong to block scaling block {2} because that block "
                                 "scaling block is used in the {3} variable block and the variable is {4} "
                                 "variable.") %
                    name % s.miBlockNo % BlockLetter(static_cast<BlockE::Block>(user)) %
                    (eBlock == BlockE::Y ? dv3::gettext("a Y") : dv3::gettext("an X")),
                "Scale Variable");
            return false;
        }
    }
    if (t->GetTermOrder() > 1) {
        const ScaleStruct* cur = GetScale(ix);
        // An expanded term that has a scale must keep its base scale and centering; other settings
        // such as block scaling may change. Without a current scale, the new one is refused if it
        // is centered with a base scale other than None or Frozen.
        const bool bOk = cur ? (cur->meBaseScale == s.meBaseScale && cur->meCenter == s.meCenter)
                             : !(s.meBaseScale != ScaleE::None && s.meBaseScale != ScaleE::Frozen &&
                                 s.meCenter == CenterTypeE::Centered);
        if (!bOk) {
            InformEdit(ExceptionMessage("The base scaling type cannot be set for the variable '{1}' because it is "
                                        "expanded.") %
                           name,
                       "Scale Variable");
            return false;
        }
    } else if (t->GetTermOrder() == 1 && !t->HasLags()) {
        // A scale set on the plain variable replaces scaling by phase, so those entries are
        // dropped. Lagged terms of the variable leave them alone.
        RemovePhaseSpecificScaling(t->GetMotherVariables()[1]);
    }
    const int nx = mpXBlock->SizeTerms();
    if (ix <= nx)
        mpXBlock->SetScale(ix, &s);
    else
        mpYBlock->SetScale(ix - nx, &s);
    return true;
}

void WorksetSpec::RemovePhaseSpecificScaling(unsigned int uVarID)
{
    // Only a variable scaled by phase forgets its entries; the fallback
    // entry ("", v) of any other variable stays for its phases to come.
    if (mPhaseScaledVars.erase(uVarID) == 0)
        return;
    // The loop header has no increment because erase already returns the next entry; advancing the
    // erased iterator would be invalid.
    for (auto it = mPhaseScaleMap.begin(); it != mPhaseScaleMap.end();)
        it = it->first.muVarID == uVarID ? mPhaseScaleMap.erase(it) : std::next(it);
}

void WorksetSpec::SetTransform(int ix, const TransformStruct* pTransform)
{
    if (ix < 1)
        return;
    const ModelTerm* t = GetModelTerm(ix);
    if (!t)
        throw NCError(ExceptionMessage("Invalid workset index."));
    // Only a real transformation is restricted. Null or None clears one and is accepted for
    // expanded and lagged terms too.
    if (pTransform && pTransform->meType != TransformE::None) {
        if (t->GetTermOrder() > 1)
            throw NCError(ExceptionMessage("Expanded variables cannot be transformed."));
        if (t->GetLag(1).mdLag != 0)
            throw NCError(ExceptionMessage(
                "Lagged variables cannot be transformed. They are always transformed as their mother term."));
    }
    const int nx = mpXBlock->SizeTerms();
    auto set = [&](int i) {
        if (i <= nx)
            mpXBlock->SetTransform(i, pTransform);
        else
            mpYBlock->SetTransform(i - nx, pTransform);
    };
    // Lagged versions of the variable get the same transformation as the term itself, which keeps
    // them in step with their mother term. The indexes found are workset-wide, so the lambda above
    // sorts each into its block.
    const ModelTerm copy(*t);
    const NCIntVector lagged = FindMatchingLaggedTerms(&copy);
    for (const int i : lagged)
        set(i);
    set(ix);
}

std::vector<std::pair<std::int32_t, std::int32_t>> WorksetSpec::SetAutoTransform(bool bOn,
                                                                                 const std::vector<int>* pIndexes)
{
    // The first pair is the result of the X block, the second that of the Y block.
    std::vector<std::pair<std::int32_t, std::int32_t>> out(2, {0, 0});
    const int nx = SizeX(-1);
    // The block gets the address of the selection for this one call. It must be cleared again even
    // when the call throws, which is why the exception is caught, the pointer reset and the
    // exception passed on. The Y block is treated the same way.
    mpXBlock->SetObservations(&mObservations);
    try {
        out[0] = mpXBlock->SetAutoTransform(bOn, pIndexes);
    } catch (...) {
        mpXBlock->SetObservations(nullptr);
        throw;
    }
    mpXBlock->SetObservations(nullptr);
    std::vector<int> yIndexes;
    // Workset indexes become Y positions: with 4 X terms, {2, 6} gives {2} for the Y block. A null
    // list is passed on as null, while a list without Y terms becomes an empty one.
    if (pIndexes)
        for (const int i : *pIndexes)
            if (i > nx)
                yIndexes.push_back(i - nx);
    mpYBlock->SetObservations(&mObservations);
    try {
        out[1] = mpYBlock->SetAutoTransform(bOn, pIndexes ? &yIndexes : nullptr);
    } catch (...) {
        mpYBlock->SetObservations(nullptr);
        throw;
    }
    mpYBlock->SetObservations(nullptr);
    return out;
}

bool WorksetSpec::IsBlockScaled(int ix) const
{
    const ScaleStruct* s = GetScale(ix);
    // Decided by the block number, whereas RemoveTerm and SetScale look at meBlockScale.
    return s && s->miBlockNo != 0;
}

int WorksetSpec::GetVariableBlockThatUsesBlockScalingBlock(int n) const
{
    // Returns 0 for X, 1 for Y and 2 if neither block uses the number; SetScale compares the
    // result with BlockE values.
    if (mpXBlock->UsesBlockScaleBlockNo(n))
        return 0;
    return mpYBlock->UsesBlockScaleBlockNo(n) ? 1 : 2;
}

std::unique_ptr<std::vector<int>> WorksetSpec::FindExpandedTerms(const ModelTerm* pTerm) const
{
    // X positions come first and Y positions follow, shifted by the X size. The result therefore
    // holds workset indexes that RemoveExpanded can pass straight to RemoveTerm.
    auto out = std::make_unique<std::vector<int>>(mpXBlock->FindExpandedTerms(pTerm));
    const int nx = mpXBlock->SizeTerms();
    for (const int i : mpYBlock->FindExpandedTerms(pTerm))
        out->push_back(i + nx);
    return out;
}

NCIntVector WorksetSpec::FindMatchingLaggedTerms(const ModelTerm* pTerm) const
{
    std::vector<int> v;
    for (const int i : mpXBlock->FindMatchingLaggedTerms(pTerm))
        v.push_back(i);
    const int nx = mpXBlock->SizeTerms();
    for (const int i : mpYBlock->FindMatchingLaggedTerms(pTerm))
        v.push_back(i + nx);
    return ToVector(v);
}

void WorksetSpec::SetExcludeValuesContainer(const ExcludeValuesContainer* pContainer)
{
    // Null stands for no exclusions and is stored as an empty container, so the member is set
    // after either call. Otherwise the workset keeps its own copy.
    mpExcludeValues =
        pContainer ? std::make_unique<ExcludeValuesContainer>(*pContainer) : std::make_unique<ExcludeValuesContainer>();
}

// ---- classes ---------------------------------------------------------------------------------------

int WorksetSpec::GetOrCreateClass(const std::string& strName)
{
    // A blank name means no class and returns 0, as does an empty one, for which all_of is true.
    // The unsigned char matters because isspace is undefined for negative values.
    if (std::all_of(strName.begin(), strName.end(), [](unsigned char c) { return std::isspace(c) != 0; }))
        return 0;
    // Names must match exactly, and a class number is the position in the list plus 1: with {"A",
    // "B"}, "B" gives 2 and "C" is appended as 3.
    const auto it = std::find(mClassNames.begin(), mClassNames.end(), strName);
    if (it != mClassNames.end())
        return static_cast<int>(it - mClassNames.begin()) + 1;
    mClassNames.push_back(strName);
    return static_cast<int>(mClassNames.size());
}

std::string WorksetSpec::GetClassPhaseName(int n) const
{
    if (n == 0)
        return "-";
    if (n >= 1 && n <= static_cast<int>(mClassNames.size()))
        return mClassNames[static_cast<size_t>(n - 1)];
    // A number without a name is shown as the number itself. It is formatted in the global locale,
    // so 1234 may appear with a thousands separator.
    std::ostringstream os;
    os.imbue(std::locale());
    os << n;
    return os.str();
}

void WorksetSpec::SetClasses(const NCIntVector* pClasses)
{
    // Null and a vector of zeros both mean that there are no classes, so {0, 0, 0} leaves no class
    // vector. SetObservationClass ends in the same state when the last class is taken away.
    const bool bAnyClass = pClasses && std::any_of(pClasses->begin(), pClasses->end(), [](int c) { return c != 0; });
    // Taken as given: a negative number is a class too, and entries past the
    // container's observations name no row (every reader bounds its index).
    mpObsClasses = bAnyClass ? std::make_unique<NCIntVector>(*pClasses) : nullptr;
    RebuildClassNums();
}

void WorksetSpec::SetObservationClass(int d, int iClass)
{
    const int n = GetDataContainer()->SizeObservations();
    // The row d is a container row, not a position in the selection.
    if (d < 1 || d > n)
        throw NCError(ExceptionMessage("Inconsistency in workset"));
    if (!mpObsClasses) {
        // Without a class vector the row already has class 0, so no vector is created.
        if (iClass == 0)
            return;
        mpObsClasses = std::make_unique<NCIntVector>(n, 0);
        RebuildClassNums();
    } else if (mpObsClasses->Size() < n) {
        // A vector shorter than the container is filled up with zeros, and the counts are redone
        // because the new zeros count too.
        mpObsClasses->resize(n, 0);
        RebuildClassNums();
    } else {
        // The counts must describe this vector; a vector changed elsewhere
        // without them is counted again.
        int nCounted = 0;
        // Each entry of the vector, zeros included, is counted once, so the counts must add up to
        // its size.
        for (const auto& e : mClassCounts)
            nCounted += e.second;
        if (nCounted != mpObsClasses->Size())
            RebuildClassNums();
    }
    int& slot = (*mpObsClasses)(d);
    // The counts are adjusted for one row instead of being rebuilt. With classes {1, 1, 2},
    // setting row 3 to 1 takes class 2 down to 0, which removes it, and raises class 1 to 3.
    if (slot != iClass) {
        const auto old = mClassCounts.find(slot);
        if (--old->second == 0) {
            // The number has to be read from the entry before the entry is erased.
            mClassNums.erase(old->first);
            mClassCounts.erase(old);
        }
        if (++mClassCounts[iClass] == 1)
            mClassNums.insert(iClass);
        slot = iClass;
    }
    // A vector of zeros only is no class vector.
    if (const auto zeros = mClassCounts.find(0); zeros != mClassCounts.end() && zeros->second == mpObsClasses->Size()) {
        mpObsClasses.reset();
        mClassNums.clear();
        mClassCounts.clear();
    }
}

std::set<int> WorksetSpec::GetUsedClassNums() const
{
    std::set<int> out;
    if (mpObsClasses) {
        // Only a partial selection needs a look at its rows. Otherwise the maintained set for the
        // whole vector is used, also when the selection is empty.
        if (mObservations.Size() > 0 && mObservations.Size() < mpObsClasses->Size()) {
            for (const int r : mObservations)
                if (r >= 1 && r <= mpObsClasses->Size())
                    out.insert((*mpObsClasses)[r]);
        } else {
            out = mClassNums;
        }
    }
    // Classes that occur on variables alone count as used too.
    for (const auto& e : mpXBlock->GetClassCounters())
        out.insert(e.first);
    for (const auto& e : mpYBlock->GetClassCounters())
        out.insert(e.first);
    return out;
}

bool WorksetSpec::SetClass(int iClass)
{
    // Reduces the workset to one class: its observations and the terms that belong to it. False
    // means that the class is not in use or has no rows, and nothing has been changed then.
    if (!GetUsedClassNums().count(iClass))
        return false;
    // If the class occurs on variables only, GetObsToUse falls back to the unclassed rows.
    const NCIntVector rows = GetObsToUse(iClass, false);
    if (rows.Size() == 0)
        return false;
    SetObservations(&rows);
    // Counting down keeps the indexes still to be visited valid. One removal can take expanded
    // terms along, so an index may no longer name a term, hence the null check.
    for (int ix = SizeTerms(); ix >= 1; --ix)
        if (const ModelTerm* t = GetModelTerm(ix); t && !t->BelongsToClass(iClass))
            RemoveTerm(ix);
    return true;
}

int WorksetSpec::GetMaxClassNum() const
{
    // The set is ordered, so its last entry is the largest. Negative class numbers are legal, and
    // a set such as {-2} gives 0 here.
    int m = mClassNums.empty() ? 0 : std::max(0, *mClassNums.rbegin());
    return std::max({m, mpXBlock->GetMaxClassNum(), mpYBlock->GetMaxClassNum()});
}

bool WorksetSpec::HasClassSpecificVariables() const
{
    return mpXBlock->HasClassSpecificVariables() || mpYBlock->HasClassSpecificVariables();
}

int WorksetSpec::CheckExpandedClassTerms()
{
    // Both blocks are called in every case, and their results are added.
    return mpXBlock->CheckExpandedClassTerms() + mpYBlock->CheckExpandedClassTerms();
}

// ---- defaults --------------------------------------------------------------------------------------

void WorksetSpec::MakeDefaultWorkset(bool bVariables)
{
    // Starts with default X terms and all observations. With bVariables, each variable's own
    // settings then move its term to Y, drop it or limit it to classes. Finally the class numbers
    // stored with the observations are taken over.
    const auto pContainer = GetDataContainer();
    const int n = pContainer->SizeObservations();
    NCWSOptions::ScaleTypes x = NCWSOptions::UV, y = NCWSOptions::UV;
    mOptions.GetDefaultScaleTypes(x, y);
    mpYBlock->Clear();
    mpXBlock->MakeDefaultWorkset(x);
    mpTrimPhaseSpecs = std::make_unique<TrimPhaseSpecsVector>();
    mExcludedBatches = NCStringVector();
    mExcludedPhases = NCIntVector();
    SetObservations(nullptr);
    mpXBlock->SetObservations(nullptr);
    mpYBlock->SetObservations(nullptr);
    mpObsClasses.reset();
    mClassNums.clear();
    mpExcludeValues = std::make_unique<ExcludeValuesContainer>();
    const auto pProject = pContainer->GetProject();
    DV_PRECONDITION(pProject);
    if (bVariables) {
        const ScaleStruct yScale(NCWSOptions::GetBaseScaleType(y), NCWSOptions::GetCenterType(y), 1.0f,
                                 BlockScaleTypeE::None, 0, kMis);
        const bool bBatch = (pContainer->GetDataType() & 0x20) != 0;
        const NCVariables& vars = std::as_const(*pProject).GetVariables();
        // Collects the class numbers, position plus 1, of the classes that bear the name of a
        // phase in this data.
        std::set<std::int32_t> phaseClasses;
        if (bBatch)
            if (const auto pPhases = pContainer->GetPhaseInfoVector())
                for (const auto& pPhase : *pPhases) {
                    if (!pPhase)
                        continue;
                    const auto& name = pPhase->GetName();
                    const auto it = std::find(mClassNames.begin(), mClassNames.end(), name);
                    if (it != mClassNames.end())
                        phaseClasses.insert(static_cast<int>(it - mClassNames.begin()) + 1);
                }
        // Y was cleared above, so all terms start out in X. Going from the last to the first lets
        // terms leave X without shifting those still to come.
        for (int k = SizeTerms(); k >= 1; --k) {
            const ModelTerm& t = *GetModelTerm(k);
            const unsigned int v = t.GetMotherVariables()[1];
            const VariableInfo* info = vars.GetVariableInfo(v);
            DV_PRECONDITION(info);
            std::set<std::int32_t> C = info->GetClasses();
            // With phase classes {1, 2}, a variable of classes {1, 3} is limited to {1}, and one
            // of class {3} is dropped. A variable without classes is not restricted by phases.
            if (!phaseClasses.empty() && !C.empty()) {
                std::set<std::int32_t> both;
                std::set_intersection(C.begin(), C.end(), phaseClasses.begin(), phaseClasses.end(),
                                      std::inserter(both, both.end()));
                if (both.empty()) {
                    // Removed directly, so no message appears while the defaults are built.
                    PrivateRemoveTerm(k);
                    continue;
                }
                C = both;
            }
            // Block 1 sends the variable to Y and a higher value leaves it out; with other values
            // it stays in X.
            const int block = info->GetBlock();
            if (block > 1) {
                PrivateRemoveTerm(k);
                continue;
            }
            // An X variable without classes already has the right term.
            if (block != 1 && C.empty())
                continue;
            // AddTerm takes ownership and may delete the block's own term, so it must get a copy
            // and not t itself.
            auto copy = std::make_unique<ModelTerm>(t);
            copy->SetClass(0);
            // A variable that belongs to as many classes as there are names stays at class 0
            // instead of listing them all: with 3 names, a set of 3 is not stored.
            if (mClassNames.size() != C.size())
                copy->SetClasses(&C);
            if (block == 1) {
                const int ix = AddTerm(copy.release(), BlockE::Y);
                if (ix < 1)
                    continue;
                // AddTerm carries the X default scale over to Y, so a new scale is needed only
                // where the two defaults differ.
                if (y != x)
                    SetScale(ix, &yScale);
                if (bBatch) {
                    const BatchYVarTreatment tr = BatchYVarTreatment::GetDefaultTreatment2(v, pContainer);
                    // Only a treatment other than the ordinary one is stored.
                    if (tr.miTreatment != BatchYVarTreatment::ORDINARY_Y)
                        mpYBlock->SetBatchYVarTreatment(v, &tr);
                }
            } else {
                AddTerm(copy.release(), BlockE::X);
            }
        }
    }
    NCIntVector classes(n, 0);
    bool bAny = false;
    for (int k = 1; k <= n; ++k)
        if (const ObservationInfo* p = pContainer->GetObservationInfo(k); p && p->GetObsInteger() != 0) {
            classes(k) = p->GetObsInteger();
            bAny = true;
        }
    // If no observation has a class number, the class vector stays absent, as reset above, and the
    // class names are left alone.
    if (bAny) {
        SetClasses(&classes);
        mClassNames = pProject->GetClassNames();
    }
}

void WorksetSpec::TranslateModelEnumToBools(int eType, bool& rbX, bool& rbY, bool& rbXY, bool& rbDA) const
{
    using M = ModelTypeE;
    // At most one of the four flags becomes true; the regression types in the first group set
    // none. An unknown type throws before any flag is written.
    switch (eType) {
    case M::PLS:
    case M::OPLSPre12:
    case M::OPLS:
    case M::O2PLS:
    case M::PLS_Class:
    case M::OPLSPre12_Class:
    case M::OPLS_Class:
    case M::O2PLS_Class:
        rbX = rbY = rbXY = rbDA = false;
        return;
    case M::MOCA:
    case M::PCA_X:
        rbX = true;
        rbY = rbXY = rbDA = false;
        return;
    case M::PCA_Y:
        rbY = true;
        rbX = rbXY = rbDA = false;
        return;
    case M::PCA_XY:
        rbXY = true;
        rbX = rbY = rbDA = false;
        return;
    case M::PCA_Class:
        // The same data-type bit that MakeDefaultWorkset reads as bBatch decides here. If it is
        // set, all four flags are false.
        rbX = !(GetDataContainer()->GetDataType() & 0x20);
        rbY = rbXY = rbDA = false;
        return;
    case M::PLS_DA:
    case M::OPLS_DA:
    case M::O2PLS_DA:
        rbDA = true;
        rbX = rbY = rbXY = false;
        return;
    default:
        throw NCInternalError("WorksetSpec::GetPipe", ExceptionMessage("Unknown model type."));
    }
}

// In this model type the classes of the X variables act as the blocks. Each variable may belong to
// one at most, and there must be at least two blocks of two or more variables. Violations are
// thrown as NCError and not reported here; other model types and a null block pass unchecked.
void CheckMOCABlocks(int eType, const BlockSpec* pX)
{
    if (eType != ModelTypeE::MOCA || !pX)
        return;
    for (int i = 1; i <= pX->SizeTerms(); ++i)
        if (pX->GetModelTerm(i)->GetClasses().size() > 1)
            throw NCError(ExceptionMessage("Each variable should belong to only one block."));
    const auto& counters = pX->GetClassCounters();
    if (counters.size() < 2)
        throw NCError(ExceptionMessage("At least 2 blocks are required."));
    // The counters map a class to its number of variables: {1: 3, 2: 1} is rejected because block
    // 2 has a single one.
    for (const auto& e : counters)
        if (e.second == 1)
            throw NCError(ExceptionMessage("2 variables are required in each block."));
}
