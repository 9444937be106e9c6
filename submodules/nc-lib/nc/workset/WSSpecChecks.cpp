// The checks of a workset's data before a model is built: the sanity check,
// the column and row checks of the block data, and the block check that
// removes what the user agreed to drop.
#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>
#include <vector>

#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/dataset/dataset.h"
#include "nc/mat/ColumnSpreads.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/BlockPipe.h"
#include "nc/workset/BlockSpec.h"
#include "nc/workset/ExcludeValuesContainer.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/WSSpec.h"
#include "utl/DvStdString.h"
#include "utl/Precondition.h"
#include "utl/UserComm.h"

using NCMissing::kMis;
using NCMissing::kMisDouble;

namespace
{
// Tests the X and Y data of a workset before modelling, asks the user about doubtful terms and
// observations, and removes what is given up. CheckBlockDataValues drives the block checks in a
// fixed order: lag sources, columns of X then Y, rows of X then Y, and only then the removals. The
// checks themselves just collect terms and row positions, so a cancel during them leaves the
// workset as it was. "To all" answers are carried from one check to the next in a
// CheckMisValContext. DoSanityCheck stands apart and looks at datasets and model type options.
// Matrices, term lists and observation lists are indexed from 1.
UserCommMessage Caption(const char* szCaption)
{
    return UserCommMessage(ExceptionMessage("Dialog caption", szCaption));
}

// Without a UserComm the text goes nowhere, here and in Inform, so callers also have to signal the
// failure through their return value.
void Fatal(const ExceptionMessageList& message, const char* szCaption)
{
    if (UserComm* p = UserComm::GetUserComm())
        p->FatalError(UserCommMessage(message), Caption(szCaption));
}

void Inform(const ExceptionMessageList& message, const char* szCaption)
{
    if (UserComm* p = UserComm::GetUserComm())
        p->InformUser(UserCommMessage(message), Caption(szCaption), 0);
}

// One question of the five-answer protocol. Whether the item is dropped;
// false with rbCancel set when the user cancelled.
bool AskToDrop(const ExceptionMessage& message, const char* szQuestion, int& rRemembered, bool& rbCancel)
{
    int iLast = -1;
    // A remembered value of -1 means that no "to all" answer has been given yet. Once one is
    // stored the question is skipped and iLast stays -1, so the result then rests on rRemembered
    // alone.
    if (rRemembered == -1) {
        UserComm* p = UserComm::GetUserComm();
        // With nobody to ask, the answer is Yes and the item is dropped. A plain Yes is not
        // remembered, so the next item comes through here again.
        iLast = p ? p->AskUserYesYesToAllNoNoToAllCancel(UserCommMessage(message),
                                                         UserCommMessage(ExceptionMessage(szQuestion)),
                                                         Caption("Creating Workset"), UserComm::Yes)
                  : UserComm::Yes;
        if (iLast == UserComm::Cancel) {
            rbCancel = true;
            return false;
        }
        if (iLast == UserComm::YesToAll || iLast == UserComm::NoToAll)
            rRemembered = iLast;
    }
    return rRemembered == UserComm::YesToAll || iLast == UserComm::Yes;
}

// The pointer is not owning: the caller must hold the shared pointer to the project for as long as
// it uses the variables. A null project gives null, which the name lookups here have to allow for.
const NCVariables* VariablesOf(const std::shared_ptr<DatasetProjectServices>& p)
{
    return p ? &std::as_const(*p).GetVariables() : nullptr;
}
} // namespace

namespace
{
// The question about a term with a share f of missing values above the
// tolerance (in the class named, for iClass >= 1) and what is asked.
std::pair<ExceptionMessage, const char*> MissingValuesQuestion(const ColumnTerm& T, const std::string& name, float f,
                                                               int iClass, const std::string& className,
                                                               const NCVariables* pVariables)
{
    // The share f is a fraction while the text shows a percentage, so f = 0.256 is printed as
    // 25.60%.
    if (!T.IsQualitative()) {
        return {iClass < 1 ? ExceptionMessage("The term '{1}' contains {2,num=fixed,precision=2}% missing values.") %
                                 name % (100.0f * f)
                           : ExceptionMessage(
                                 "The term '{1}' contains {2,num=fixed,precision=2}% missing values in class {3}.") %
                                 name % (100.0f * f) % className,
                "Do you want to exclude this term?"};
    }
    // A qualitative term is one column of an expanded variable, and RemoveTerms treats such a
    // variable as removed whole. The question therefore names the mother variable and asks about
    // the variable, not the term. If the mother cannot be looked up, its name stays empty in the
    // text.
    const NCUIntVector* pMothers = T.GetMotherVariables();
    const VariableInfo* pMother =
        pVariables && pMothers && pMothers->Size() >= 1 ? pVariables->GetVariableInfo((*pMothers)[1]) : nullptr;
    const std::string motherName = pMother ? pMother->GetUserID(1) : std::string();
    return {iClass < 1 ? ExceptionMessage("The term '{1}' in variable '{2}' contains "
                                          "{3,num=fixed,precision=2}% missing values.") %
                             name % motherName % (100.0f * f)
                       : ExceptionMessage("The term '{1}' in variable '{2}' contains "
                                          "{3,num=fixed,precision=2}% missing values in class {4}.") %
                             name % motherName % (100.0f * f) % className,
            "Do you want to exclude this variable?"};
}

// How many values different from the median a column of n rows needs: the
// option c, or a tenth of the rows (at least 2) when c asks for more than a
// third of them. Below 1: the column is not checked.
int MinDifferingValues(int c, int n)
{
    // Four rows or fewer are too few for the test, and an option of 0 turns it off. Both give 0,
    // which the caller reads as "do not check".
    if (n <= 4 || c == 0)
        return 0;
    int t = c;
    // With c = 5 and n = 100, 15 is not above 100 and the result is 5. With c = 20 and n = 50, 60
    // is above 50 and a tenth of the rows gives 5. With c = 5 and n = 12, the tenth is cut to 1
    // and raised to 2.
    if (3 * c > n) {
        t = static_cast<int>(0.1 * n);
        if (t <= 1)
            t = 2;
    }
    return t;
}

// Whether column k has more than t distinct values among its first 3t rows,
// or else at least t values different from its median; rCount the values
// counted in the second test.
bool HasEnoughDifferingValues(const NCDataMatrix<float>& m, int k, int t, int& rCount)
{
    const int n = m.SizeRows();
    std::set<float> distinct;
    // A shortcut that spares most varied columns the median. At most one distinct value can equal
    // the median, so more than t distinct values mean that at least t values differ from it. For t
    // = 5 the first 15 rows are read and 6 distinct values are enough.
    for (int r = 1; r <= std::min(3 * t, n); ++r)
        if (!NCDataMatrix<float>::IsMissing(m[r][k]))
            distinct.insert(m[r][k]);
    if (static_cast<int>(distinct.size()) > t)
        return true;
    const float median = static_cast<float>(m.GetColumnMedian(k));
    int count = 0;
    // Counting stops at t, so on success the count is merely t. When the result is false the loop
    // has run through all rows and rCount is the exact number, which the caller puts into its
    // question. The shortcut above leaves rCount untouched.
    for (int r = 1; r <= n && count < t; ++r)
        if (!NCDataMatrix<float>::IsMissing(m[r][k]) && m[r][k] != median)
            ++count;
    rCount = count;
    return count >= t;
}

// Warns of a standard deviation s above 1e10; whether the user goes on.
bool ContinueDespiteHighStdDev(const std::string& name, long double s)
{
    UserComm* p = UserComm::GetUserComm();
    ExceptionMessageList msg;
    msg.Add(ExceptionMessage("The standard deviation of variable {1} is {2} after scaling.\nVery high standard "
                             "deviation can give numerical problems.\nConsider using UV scaling for this "
                             "variable.") %
            name % static_cast<double>(s));
    // Unlike the questions about dropping, this one falls back to No when there is no UserComm, so
    // a very high standard deviation then stops the work.
    const int a =
        p ? p->AskUserYesNo(UserCommMessage(msg), UserCommMessage(ExceptionMessage("Do you want to continue?")),
                            Caption("Creating Workset"), UserComm::No)
          : UserComm::No;
    return a != UserComm::No;
}

// Freezes the term in the class workset (made from ws when there is none
// yet) at the weight w and offset o of the whole workset; the pipe's offset
// wins where it has one.
void FreezeInClassWorkset(const WorksetSpec& ws, const ColumnTerm& T, const ScaleStruct* pScale, float w, float o,
                          const BlockPipe* pPipe, std::shared_ptr<WorksetSpec>& rClassWorkset)
{
    // The pipe works on a list of terms, so T is wrapped in a list of one and its offset is read
    // back at index 1. A missing value there means that the pipe has none for this term, and the
    // offset of the whole workset stays in force.
    if (pPipe) {
        ColumnTerms one;
        one.AppendTerm(T);
        const float fPipeOffset = pPipe->GetTermOffsets(one)[1];
        if (fPipeOffset != kMis)
            o = fPipeOffset;
    }
    if (!rClassWorkset)
        rClassWorkset = WorksetSpec::Create(ws);
    ScaleStruct frozen;
    // An existing scale is copied first so that its centering is kept; only a term without a scale
    // gets frozen centering. The fields set below then override the copy in both cases.
    if (pScale)
        frozen = *pScale;
    else
        frozen.meCenter = CenterTypeE::Frozen;
    frozen.meBaseScale = ScaleE::Frozen;
    frozen.mfModifier = w;
    frozen.mfOffset = o;
    // Any block scaling copied from the existing scale is cleared, so the term no longer belongs
    // to a scaling block in the class workset.
    frozen.meBlockScale = BlockScaleTypeE::None;
    frozen.miBlockNo = 0;
    // The index is looked up in the class workset itself and not carried over from ws, as this
    // workset is the one being changed.
    rClassWorkset->SetScale(rClassWorkset->GetIndex(&T), &frozen);
}
} // namespace

// Returns 0 when the user cancels, declines to go on or presses break, 1 when at least one term
// was frozen in the class workset, and 2 otherwise. Dropped terms do not show in the result; the
// caller has to look at rToExclude. The pointers put there point into pData->mColumnTerms, so the
// block data must outlive the list. A null block counts as checked and gives 2.
int WorksetSpec::CheckColumnMissingValuesAndVariance(const BlockData* pData, std::vector<const ColumnTerm*>& rToExclude,
                                                     int& rAnswer, int iClass,
                                                     const VariableExcludeStructVecMap* pExclusions,
                                                     std::shared_ptr<WorksetSpec>& rClassWorkset,
                                                     const BlockPipe* pPipe, BlockE::Block eBlock,
                                                     NCProgress* pProgress) const
{
    if (pProgress && pProgress->IsBreakPressed())
        return 0;
    if (!pData)
        return 2;
    const auto pProject = GetProject();
    const NCVariables* pVariables = VariablesOf(pProject);
    ExceptionMessageList yList, classList;
    // Freezing weights makes sense only for one class out of several. CheckBlockDataValues uses
    // the same condition to choose which workset loses terms, so the two must stay in step.
    const bool bClassMode = GetMaxClassNum() >= 2 && iClass >= 1 && mClassNums.size() > 1;
    const std::string className = iClass >= 1 ? GetClassPhaseName(iClass) : std::string();
    int iResult = 2;
    const NCDataMatrix<float>& m = pData->mMatrix;
    const int n = m.SizeRows();
    const float fVarTol = mOptions.mfVarMissingTolerance;
    const int t = MinDifferingValues(mOptions.miMinDifferingValues, n);
    bool bCancel = false;
    // The columns' standard deviations, all at once (the same bits as one
    // column at a time); none are needed when low variance is kept.
    const std::vector<long double> spreads = mOptions.mbKeepLowVarianceVariables
                                                 ? std::vector<long double>()
                                                 : NCColumnSpreads::StandardDeviations(m, -1.0f);

    for (int k = 1; k <= m.SizeColumns(); ++k) {
        const ColumnTerm& T = pData->mColumnTerms[k];
        const std::string name = T.GetPrimaryName(pVariables);
        const int mis = m.GetNumColMisVal(k);
        // A Y column without any value gets its own question and is listed in a closing message.
        // If the user keeps it, it goes on to the ordinary tests below.
        if (eBlock == BlockE::Y && mis == n) {
            const bool bDrop = AskToDrop(ExceptionMessage("The Y-variable '{1}' has 100 % missing values.") % name,
                                         "Do you want to exclude this variable?", rAnswer, bCancel);
            if (bCancel)
                return 0;
            if (bDrop) {
                rToExclude.push_back(&T);
                if (yList.empty())
                    yList.Add(ExceptionMessage(
                        "The following Y-variables have 100 % missing values and have been excluded."));
                yList.Add(ExceptionMessage("\n{1}") % name);
                continue;
            }
        }
        // With no rows the share is 0, which avoids a division by zero. The comparison below is
        // strict: at a tolerance of 0.5, 10 missing of 20 passes and 11 of 20 leads to a question.
        const float f = n > 0 ? static_cast<float>(mis) / static_cast<float>(n) : 0.0f;
        bool bDropped = false;
        if (f > fVarTol) {
            const auto [msg, szQuestion] = MissingValuesQuestion(T, name, f, iClass, className, pVariables);
            bDropped = AskToDrop(msg, szQuestion, rAnswer, bCancel);
            if (bCancel)
                return 0;
            if (bDropped)
                rToExclude.push_back(&T);
        }
        // With low variance kept, the loop ends here for every column, which is why the empty
        // spreads vector is never indexed further down. A term just dropped also leaves here, so
        // that it is not asked about or added a second time.
        if (mOptions.mbKeepLowVarianceVariables || T.IsQualitative() || bDropped)
            continue;

        int count = 0;
        // The value of t depends on the number of rows and not on the column, so it is worked out
        // once before the loop. Below 1 it switches this test off.
        if (t >= 1 && !HasEnoughDifferingValues(m, k, t, count)) {
            const ExceptionMessage msg =
                iClass < 1 ? ExceptionMessage("The term '{1}' contains only {2} values different from the median.") %
                                 name % count
                           : ExceptionMessage("The term '{1}' contains only {2} values different from the median "
                                              "in class {3}.") %
                                 name % count % className;
            const bool bDrop = AskToDrop(msg, "Do you want to exclude this term?", rAnswer, bCancel);
            if (bCancel)
                return 0;
            if (bDrop) {
                rToExclude.push_back(&T);
                continue;
            }
        }

        const long double s = spreads[static_cast<size_t>(k)];
        // A column accepted in spite of its high standard deviation is kept and cannot also have
        // zero variance, so the loop moves on. Declining ends the whole check, not just this
        // column.
        if (s > 1e10L) {
            if (!ContinueDespiteHighStdDev(name, s))
                return 0;
            continue;
        }
        // A missing standard deviation is handled like zero variance, as neither gives a usable
        // spread for scaling.
        if (!(s < 1e-20L || s == kMisDouble))
            continue;

        // Zero variance.
        bool bAsk = true;
        if (bClassMode) {
            const int ix = GetIndex(&T);
            const ScaleStruct* pScale = GetScale(ix);
            // The scale is already frozen and does not depend on the spread within the class, so
            // there is nothing to ask or change.
            if (pScale && pScale->meBaseScale == ScaleE::Frozen)
                continue;
            float w = kMis, o = kMis;
            GetTermWeightAndOffset(&T, pExclusions, &w, &o, pProgress);
            // The break test comes before w is read, so that an interrupted calculation is not
            // taken for a missing weight and turned into a question.
            if (pProgress && pProgress->IsBreakPressed())
                return 0;
            // If the whole workset gives a weight, the term is kept with that weight and the user
            // is only informed after the loop. If the weight is missing there too, bAsk stays true
            // and the user decides as outside class mode.
            if (w != kMis) {
                bAsk = false;
                FreezeInClassWorkset(*this, T, pScale, w, o, pPipe, rClassWorkset);
                if (classList.empty())
                    classList.Add(ExceptionMessage("The following terms have no variance in class {1}. The weight has "
                                                   "been set to the weight of the terms for the entire workset.") %
                                  className);
                classList.Add(ExceptionMessage("\n{1}") % name);
                iResult = 1;
            }
        }
        if (bAsk) {
            const ExceptionMessage msg =
                iClass < 1 ? ExceptionMessage("The term '{1}' has zero or close to zero variance.") % name
                           : ExceptionMessage("The term '{1}' has zero or close to zero variance in class {2}.") %
                                 name % className;
            const bool bDrop = AskToDrop(msg, "Do you want to exclude this term?", rAnswer, bCancel);
            if (bCancel)
                return 0;
            if (bDrop)
                rToExclude.push_back(&T);
        }
    }
    // The lists are shown once at the end, not term by term. A cancel returns earlier, so the user
    // is not told of exclusions that never take place.
    if (!classList.empty())
        Inform(classList, "Creating Workset");
    if (!yList.empty())
        Inform(yList, "Creating Workset");
    return iResult;
}

// Returns false only when the user cancels. The set receives positions in observationsToUse, not
// observation numbers, and the caller must translate them with the same list. The same set and
// answer are passed for X and then for Y.
bool WorksetSpec::CheckRowMissingValues(const BlockData* pData, std::set<int>& rRowsToExclude, int& rAnswer,
                                        const char* szBlockName, int iClass, const NCIntVector& observationsToUse) const
{
    if (rAnswer == UserComm::NoToAll || !pData)
        return true;
    const NCDataMatrix<float>& m = pData->mMatrix;
    const int nCols = m.SizeColumns();
    const std::string block = szBlockName ? szBlockName : "";
    const bool bX = block == "X" || block == "x";
    // Holds a "yes to all" given for completely empty X rows. It is kept apart from rAnswer so
    // that agreeing to drop empty rows does not also drop rows that are only partly missing. It
    // lasts for this call.
    bool bAllMissingYesToAll = false;
    int iPos = 0;
    for (int r = 1; r <= m.SizeRows(); ++r) {
        int mis = 0;
        for (int k = 1; k <= nCols; ++k)
            mis += NCDataMatrix<float>::IsMissing(m[r][k]) ? 1 : 0;
        // A block without columns gives a share of 0. Otherwise 3 missing of 10 columns gives 0.3,
        // and only a share strictly above the tolerance is looked at further.
        const float f = nCols > 0 ? static_cast<float>(mis) / static_cast<float>(nCols) : 0.0f;
        if (!(f > mOptions.mfObsMissingTolerance))
            continue;
        int p = r;
        // Row r counts within the class data while the list may hold other classes too, so the row
        // has to be mapped to a list position. With classes 1, 2, 1, 0, 1 along the list and
        // iClass 1, row 3 maps to position 4, because the observation without a class counts as
        // well.
        if (iClass >= 1 && mpObsClasses) {
            // The r-th observation of the class (or of no class), scanning on
            // from the position found for the previous flagged row.
            int seen = 0;
            p = -1;
            for (int i = 1; i <= observationsToUse.Size(); ++i) {
                const int o = observationsToUse[i];
                const int cls = o >= 1 && o <= mpObsClasses->Size() ? (*mpObsClasses)[o] : 0;
                if (cls == iClass || cls == 0)
                    if (++seen == r) {
                        p = i;
                        break;
                    }
            }
            // Flagged rows come in rising order, so their positions may not go backwards. iPos
            // serves only this test; the scan above starts at position 1 for each flagged row. No
            // match, or a step back, means that the matrix and the list do not belong together.
            if (p < iPos || p < 1)
                throw NCInternalError("WorksetSpec::CheckRowMissingValues");
            iPos = p;
        }
        // An observation already dropped because of the X block is not asked about again for the Y
        // block.
        if (rRowsToExclude.count(p))
            continue;
        const int o = p >= 1 && p <= observationsToUse.Size() ? observationsToUse[p] : p;
        const std::string id = GetDataContainer()->GetObservationID(o, 1);
        const ExceptionMessage msg =
            ExceptionMessage("The observation '{1}' contains {2, num=fixed, precision =2}% missing values in the {3} "
                             "block.") %
            id % (100.0f * f) % block;
        bool bDrop = false;
        // Only wholly empty rows of the X block take this path. Here "no to all" goes into rAnswer
        // and so covers later rows and the other block, while "yes to all" stays local.
        if (bX && f >= 1.0f) {
            if (rAnswer == UserComm::YesToAll || bAllMissingYesToAll) {
                bDrop = true;
            } else {
                UserComm* pSink = UserComm::GetUserComm();
                const int a = pSink ? pSink->AskUserYesYesToAllNoNoToAllCancel(
                                          UserCommMessage(msg),
                                          UserCommMessage(ExceptionMessage("Do you want to exclude this observation?")),
                                          Caption("Creating Workset"), UserComm::Yes)
                                    : UserComm::Yes;
                if (a == UserComm::Cancel)
                    return false;
                if (a == UserComm::NoToAll)
                    rAnswer = UserComm::NoToAll;
                if (a == UserComm::YesToAll)
                    bAllMissingYesToAll = true;
                bDrop = a == UserComm::Yes || a == UserComm::YesToAll;
            }
        } else {
            bool bCancel = false;
            bDrop = AskToDrop(msg, "Do you want to exclude this observation?", rAnswer, bCancel);
            if (bCancel)
                return false;
        }
        if (bDrop)
            rRowsToExclude.insert(p);
        // Nothing after this row can be dropped any more, so the rest is skipped. Rows accepted
        // earlier stay in the set.
        if (rAnswer == UserComm::NoToAll)
            return true;
    }
    return true;
}

namespace
{
// Keeps a refusal by the user apart from an agreed removal: Cancelled stops the whole block check,
// while Dropped lets it go on with terms marked for removal.
enum class LagSources
{
    Fine,
    Dropped,
    Cancelled,
};

// Of the sources, those that do not increase over the workset's
// observations (within each phase), with their names.
std::set<unsigned int> NonIncreasingSources(const WorksetSpec& ws, const DatasetProjectServices& project,
                                            const std::set<unsigned int>& sources, const NCVariables* pVariables,
                                            std::vector<std::string>& rNames)
{
    const auto pContainer = ws.GetDataContainer();
    // Values are compared within a phase only, so a source such as time may start again from a
    // lower value where a new phase begins.
    const auto pBeginnings =
        BatchUtilities::GetPhaseBeginnings(project.GetObservations(), pContainer->GetObservationInfoVector());
    const NCDataMatrix<float> data = pContainer->DoGetData(false, nullptr);
    const NCUIntVector ids = pContainer->GetVarIDs();
    std::set<unsigned int> failed;
    for (const unsigned int id : sources) {
        int col = -1;
        for (int k = 1; k <= ids.Size() && col < 0; ++k)
            if (ids[k] == id)
                col = k;
        if (!IsIncreasing(col, ws.GetObservations(), data, pBeginnings.get())) {
            failed.insert(id);
            const VariableInfo* v = pVariables ? pVariables->GetVariableInfo(id) : nullptr;
            // A failed source must be named in the question that follows, so one that cannot be
            // looked up is an internal error.
            if (!v)
                throw NCInternalError("WorksetSpec::CheckBlockDataValues");
            rNames.push_back(v->GetUserID(1));
        }
    }
    return failed;
}

// Whether the user goes on without the lags and leads over the named sources.
bool AcceptDroppingLags(std::size_t nFailed, const std::vector<std::string>& names)
{
    ExceptionMessage msg("The variable {1} used as source for lagging is not monotonically increasing. \nAll lags or "
                         "leads based on this variables will be excluded. \nTo identify why the variable is not "
                         "monotonically increasing, you can use Quick info available in the Workset Spreadsheet page "
                         "with View 'workset as raw data'.",
                         "The variables {1} used as source for lagging are not monotonically increasing. \nAll lags "
                         "or leads based on these variables will be excluded. \nTo identify why a variable is not "
                         "monotonically increasing, you can use Quick info available in the Workset Spreadsheet page "
                         "with View 'workset as raw data'.",
                         static_cast<int>(nFailed));
    // The number of failed sources chooses the singular or plural text, and the names are joined
    // into one phrase, such as "a, b and c".
    msg % DvStdString::FormatStringVector(names, ", ", " and ");
    UserComm* p = UserComm::GetUserComm();
    const int a =
        p ? p->AskUserYesNo(UserCommMessage(msg), UserCommMessage(ExceptionMessage("Do you want to continue?")),
                            Caption("Building workset"), UserComm::Yes)
          : UserComm::Yes;
    return a == UserComm::Yes;
}

// The lagged terms whose time-distance source does not increase: with the
// user's consent every lag or lead over such a source joins rToDrop.
LagSources CheckLagSources(const WorksetSpec& ws, const std::shared_ptr<DatasetProjectServices>& pProject,
                           const NCVariables* pVariables, const BlockData* pXData, const BlockData* pYData,
                           std::vector<const ColumnTerm*>& rToDrop)
{
    if (ws.SizeSimpleTermsLagged() < 1)
        return LagSources::Fine;
    std::set<unsigned int> sources;
    for (int i = 1; i <= ws.SizeSimpleTermsLagged(); ++i)
        sources.insert(
            ws.GetModelTerm(ws.TranslateIndexSimpleTermLaggedToModelTerm(i))->GetLag(1).muiTimeDistanceVariable);
    // Terms lagged without a time-distance variable have no source to test. If no others are left,
    // the data need not be fetched at all.
    sources.erase(UNIQUEID_UNKNOWN);
    if (sources.empty())
        return LagSources::Fine;
    std::vector<std::string> names;
    const std::set<unsigned int> failed =
        NonIncreasingSources(ws, std::as_const(*pProject), sources, pVariables, names);
    if (failed.empty())
        return LagSources::Fine;
    if (!AcceptDroppingLags(failed.size(), names))
        return LagSources::Cancelled;
    for (const BlockData* pData : {pXData, pYData}) {
        if (!pData)
            continue;
        for (int k = 1; k <= pData->mColumnTerms.Size(); ++k) {
            const ColumnTerm& t = pData->mColumnTerms[k];
            // Only a lag different from 0 counts, so the unlagged term of the same variable stays.
            // The break adds a term once, even when several of its lags use failed sources.
            for (const TermLagInfo& lag : t.GetLags())
                if (lag.mdLag != 0 && failed.count(lag.muiTimeDistanceVariable)) {
                    rToDrop.push_back(&t);
                    break;
                }
        }
    }
    return LagSources::Dropped;
}

// Removes the terms and their exclusion rules from the target; a qualitative
// variable removed whole is named in rInfo.
void RemoveTerms(WorksetSpec& target, const std::vector<const ColumnTerm*>& toDrop, const NCVariables* pVariables,
                 ExceptionMessageList& rInfo)
{
    // When more than 1% of the terms go, the last index found is passed on to GetIndex; 3 terms
    // out of 200 qualify, since 300 is above 200, but 1 out of 1000 does not. For few terms each
    // one is looked up without it.
    const bool bStepSearch = toDrop.size() * 100 > static_cast<size_t>(std::max(1, target.SizeTerms()));
    int iPrevious = 1;
    for (const ColumnTerm* pTerm : toDrop) {
        const int ix = bStepSearch ? target.GetIndex(pTerm, iPrevious) : target.GetIndex(pTerm);
        target.GetExcludeValuesContainer()->RemoveAll(pTerm);
        // A term can be listed twice, as the lag check and the column check both add to the list,
        // or may have gone with its qualitative variable. The index must therefore be looked up
        // anew for each term, and one that is not found is passed over.
        if (ix < 0)
            continue;
        iPrevious = ix;
        const ModelTerm* pModelTerm = target.GetModelTerm(ix);
        if (!pModelTerm)
            continue;
        // The text is built before RemoveTerm is called, while the model term it takes the name
        // from is still in place.
        if (pModelTerm->GetNumExpandedColumns() > 1) {
            if (rInfo.empty())
                rInfo.Add(ExceptionMessage("The following qualitative variables had to little variance for one or "
                                           "more\nsettings and have been removed completely."));
            rInfo.Add(ExceptionMessage("\n{1}") % pModelTerm->GetPrimaryUserID(pVariables));
        }
        target.RemoveTerm(ix);
    }
}
} // namespace

// Returns 0 when building must stop, 1 when something was dropped or frozen, and 2 when the data
// passed unchanged. Cancel and break set mbCancelled, whereas an emptied block shows a fatal
// message and leaves the flag alone, so the caller can tell the two apart. rClassWorkset is
// written only on success, and is null when no class copy was needed.
int WorksetSpec::CheckBlockDataValues(const BlockData* pXData, const BlockData* pYData,
                                      std::shared_ptr<WorksetSpec>& rClassWorkset, bool bDA, int iClass,
                                      const VariableExcludeStructVecMap* pExclusions, const BlockPipe* pXPipe,
                                      const BlockPipe* pYPipe, CheckMisValContext* pContext, NCProgress* pProgress)
{
    CheckMisValContext local;
    // A caller that passes a context keeps the "to all" answers from one call to the next, for
    // instance over several classes. Without one they last for this call.
    CheckMisValContext& ctx = pContext ? *pContext : local;
    if (pProgress && pProgress->IsBreakPressed()) {
        ctx.mbCancelled = true;
        return 0;
    }
    if (!pXData || pXData->mMatrix.SizeColumns() == 0) {
        Fatal(ExceptionMessage("The X-block contains no variables."), "Creating Workset");
        return 0;
    }
    const auto pProject = GetProject();
    const NCVariables* pVariables = VariablesOf(pProject);
    int iResult = 2;
    std::vector<const ColumnTerm*> toDrop;

    // Lags over a source that does not increase are dropped, if the user agrees.
    switch (CheckLagSources(*this, pProject, pVariables, pXData, pYData, toDrop)) {
    case LagSources::Cancelled:
        ctx.mbCancelled = true;
        return 0;
    case LagSources::Dropped:
        iResult = 1;
        break;
    case LagSources::Fine:
        break;
    }

    std::shared_ptr<WorksetSpec> pCopy;
    for (const auto& [pData, pPipe, eBlock] :
         {std::make_tuple(pXData, pXPipe, BlockE::X), std::make_tuple(pYData, pYPipe, BlockE::Y)}) {
        // X and Y share the drop list, the remembered answer and the class copy. A copy made while
        // X is checked is thus extended, not replaced, when Y needs one.
        const int r = CheckColumnMissingValuesAndVariance(pData, toDrop, ctx.miColumnAnswer, iClass, pExclusions, pCopy,
                                                          pPipe, eBlock, pProgress);
        if (r == 0) {
            ctx.mbCancelled = true;
            return 0;
        }
        if (r == 1)
            iResult = 1;
    }

    // The row positions collected below refer to this list. It is a copy, so it stays fixed while
    // observations are taken out of the workset further down.
    const NCIntVector obs = GetObsToUse(iClass, bDA);
    std::set<int> rows;
    if (!CheckRowMissingValues(pXData, rows, ctx.miRowAnswer, "X", iClass, obs) ||
        !CheckRowMissingValues(pYData, rows, ctx.miRowAnswer, "Y", iClass, obs)) {
        ctx.mbCancelled = true;
        return 0;
    }

    const bool bClassMode = GetMaxClassNum() >= 2 && iClass >= 1 && mClassNums.size() > 1;
    ExceptionMessageList info;
    if (!toDrop.empty()) {
        if (bClassMode && !pCopy)
            pCopy = Create(*this);
        // In class mode terms leave only the copy, so the other classes keep them. Otherwise they
        // are removed from this workset itself.
        WorksetSpec& target = bClassMode ? *pCopy : *this;
        RemoveTerms(target, toDrop, pVariables, info);
        const int k = iClass > 0 ? iClass : -1;
        if (target.SizeX(k) == 0) {
            Fatal(ExceptionMessage("The entire X-block has been removed due to missing values.\nCreation of the "
                                   "workset aborted."),
                  "Creating Workset");
            return 0;
        }
        // An empty Y block is accepted for a discriminant analysis, which goes by the classes.
        if (pYData && target.SizeY(k) == 0 && !bDA) {
            Fatal(ExceptionMessage("The entire Y-block has been removed due to missing values.\nCreation of the "
                                   "workset aborted."),
                  "Creating Workset");
            return 0;
        }
        iResult = 1;
    }
    if (!rows.empty()) {
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            if (*it < 1 || *it > obs.Size())
                continue;
            const int o = obs[*it];
            // Observations, unlike terms, are removed from this workset as well as from the class
            // copy, if there is one.
            for (WorksetSpec* pW : {this, pCopy.get()}) {
                if (!pW)
                    continue;
                // The class is set to 0, meaning no class, and the class numbers are rebuilt at
                // once, so that they do not go on counting a removed observation.
                if (pW->mpObsClasses && o >= 1 && o <= pW->mpObsClasses->Size()) {
                    (*pW->mpObsClasses)(o) = 0;
                    pW->RebuildClassNums();
                }
            }
            for (WorksetSpec* pW : {this, pCopy.get()}) {
                if (!pW)
                    continue;
                NCIntVector& list = pW->mObservations;
                for (int i = list.Size(); i >= 1; --i)
                    if (list[i] == o) {
                        // The vector is rebuilt without the entry, shifting between indexes from 1
                        // and from 0. For the list 4, 7, 9 and o = 7, i is 2, element 1 of kept is
                        // erased and the list becomes 4, 9. One occurrence is removed per flagged
                        // position.
                        std::vector<int> kept(list.begin(), list.end());
                        kept.erase(kept.begin() + (i - 1));
                        NCIntVector out(static_cast<int>(kept.size()), 0);
                        for (size_t j = 0; j < kept.size(); ++j)
                            out(static_cast<int>(j + 1)) = kept[j];
                        list = out;
                        break;
                    }
            }
        }
        if (mObservations.Size() == 0) {
            Fatal(ExceptionMessage("All observations have been removed due to missing values.\nCreation of the "
                                   "workset aborted."),
                  "Creating Workset");
            return 0;
        }
        iResult = 1;
    }
    if (!info.empty())
        Inform(info, "Creating Workset");
    rClassWorkset = pCopy;
    return iResult;
}

// Each conflict is thrown as an NCError and turned below into one fatal message and a false
// result, so only the first problem found is reported. The order of the tests decides which one
// that is.
bool WorksetSpec::DoSanityCheck(int iClass, bool bXOnly, bool bYOnly, bool bXAndY, bool bDA) const
{
    try {
        const auto pContainer = GetDataContainer();
        const auto pProject = GetProject();
        // Without a project the dataset tests are left out and only the options and the X block
        // are checked.
        if (pProject)
            for (const int d : pContainer->GetDatasets()) {
                const auto pInfo = pProject->GetDataSetInfo(d);
                if (!pInfo)
                    throw NCError(ExceptionMessage("The model contains a dataset that is missing."));
                // Data marked as being for one model only must come from this very model. The test
                // applies only when no single class is being modelled.
                if ((pInfo->GetDataType() & NCDataContainerBase::eForOneModelOnly) && iClass == 0) {
                    const auto pDS = pProject->GetDataSet(d);
                    if (pDS && static_cast<int>(pDS->GetSourceID()) != miModelNumber)
                        throw NCError(ExceptionMessage("The model contains a dataset that is for another model."));
                }
            }
        if (bXOnly || bYOnly) {
            if (bXAndY)
                throw NCError(ExceptionMessage("Conflicting model type options.\nA model can not be created on both "
                                               "the X and Y block and at the same time contain only X or only Y."));
            if (iClass != 0 && bDA)
                throw NCError(ExceptionMessage("A PLS-DA model cannot be created from only one class."));
            if (bXOnly && bYOnly)
                throw NCError(ExceptionMessage("Conflicting model type options.\nA model cannot be created from only "
                                               "the X-block AND only the Y-block."));
            if (bXOnly && bDA)
                throw NCError(ExceptionMessage(
                    "Conflicting model type options.\nA PLS-DA model cannot only contain an X-block."));
            if (bYOnly && bDA)
                throw NCError(
                    ExceptionMessage("Conflicting model type options.\nA PLS-DA model cannot only contain a Y-block."));
            // A model of the Y block alone needs no X-variables, so it has to leave before the
            // count of them below.
            if (bYOnly)
                return true;
        } else {
            if (iClass != 0 && bDA)
                throw NCError(ExceptionMessage("A PLS-DA model cannot be created from only one class."));
            if (bXAndY && bDA)
                throw NCError(ExceptionMessage(
                    "Conflicting model type options.\nThe X and Y block cannot be merged in a PLS-DA model."));
            if (bDA && !bXAndY && !mpObsClasses)
                throw NCError(
                    ExceptionMessage("The workset needs to have classes defined in order to create a PLS-DA model."));
        }
        // The argument -1 counts over the whole workset, just as CheckBlockDataValues does when no
        // class is given.
        if (SizeX(-1) == 0)
            throw NCError(ExceptionMessage("The workset does not contain any X-variables."));
        return true;
    } catch (const NCError& e) {
        Fatal(e.GetMessageList(), "Create Model");
        return false;
    }
}
