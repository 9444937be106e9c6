// Classification results of class models and discriminant (PLS-DA) models
// over a prediction set: the ROC curve of one class and the
// misclassification counts.
//
// 1. An observation's class: for PLS-DA the dummy that passes the
//    membership test, else the workset's class of its identifier, else the
//    class kept in its record; for class models the mother's workset class
//    of its identifier, else its record. Observations of class 0 take no
//    part in a ROC sample.
// 2. Every count read from a descriptor (classes, Y variables) is checked
//    against what it indexes before it is used.
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "nc/dataset/FullCompoundDataset.h"
#include "nc/mat/BoolVector.h"
#include "nc/mat/Combinatorics.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/ROC.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/PredictivePredictions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/GetProjectDataMatrix.h"
#include "nc/project/Project.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/WSSpec.h"

using NCMissing::kMisInt;

namespace
{
using NCMissing::kMis;
// Compared with the result of WorksetType, so both constants keep their low byte zero; with a bit
// set there the comparison could never be true.
constexpr unsigned int kClassType = 0x400u;
constexpr unsigned int kDAType = 0x500u;

// Clears the low byte of the model type so that every variant of one workset type compares equal:
// 0x512 becomes 0x500 and matches kDAType.
unsigned int WorksetType(const ModelInfo& info)
{
    return static_cast<unsigned int>(info.meModelType) & ~0xFFu;
}

// An observed dummy marks membership strictly between 0.9999 and 1.0001.
bool IsDummyMember(float v)
{
    // Widening to double is exact, so the limits are compared in double precision and not rounded
    // to float first. 1.0 passes; 0.99 and NaN fail.
    const double d = v;
    return d > 0.9999 && d < 1.0001;
}

// The class number i of the descriptor's workset classes, checked.
int WorksetClass(const ModelInfo& info, int i)
{
    // Indices are 1-based: 0 and Size() + 1 are both refused. Callers pass the column of a Y dummy
    // as i, so this also guards against a model with more dummies than class numbers.
    if (i < 1 || i > info.mClassNumbers.Size())
        throw NCError(ExceptionMessage("Model {1} has {2} classes in its workset, not {3}.") % info.miModelNumber %
                      info.mClassNumbers.Size() % i);
    return info.mClassNumbers[i];
}

// The observed class of each prediction-set row of a PLS-DA model for the
// dummy iYVar (0: the last dummy that passes), -1 for none.
std::vector<int> PLSDAObservedClasses(const NCProject& project, const ModelInfo& info,
                                      const NCDataMatrix<float>& observed, const ObservationInfoVector& rows, int iYVar)
{
    // Identifier to 1-based workset position. emplace keeps the first position of a repeated
    // identifier. Without a spec or a data container the map stays empty, and rows that no dummy
    // settles fall through to their own record.
    std::map<unsigned int, int> positions;
    if (const auto pSpec = project.GetWSSpec(info.miModelNumber)) {
        if (const auto pContainer = pSpec->GetDataContainer()) {
            const ObservationInfoVector& obs = pContainer->GetObservationInfoVector();
            for (int i = 1; i <= obs.Size(); ++i)
                if (obs[i])
                    positions.emplace(obs[i]->GetUniqueID(), i);
        }
    }
    // The vector is 0-based while the matrices are 1-based, so row k is stored at k - 1. A row
    // without a class holds 0 or whatever value below 1 its record gives, which is why the caller
    // tests for < 1.
    std::vector<int> classes(static_cast<std::size_t>(observed.SizeRows()), 0);
    for (int k = 1; k <= observed.SizeRows(); ++k) {
        int c = 0;
        // No break, so the last passing column wins. With iYVar set, the other dummies are not
        // looked at: for iYVar 2 and dummies (1, 0, 0) nothing passes, and the row's class comes
        // from the lookup below.
        for (int j = 1; j <= observed.SizeColumns(); ++j)
            if ((iYVar == 0 || j == iYVar) && IsDummyMember(observed[k][j]))
                c = WorksetClass(info, j);
        if (c == 0) {
            // The observation list may be shorter than the matrix; a row beyond its end is treated
            // like a null entry and stays without a class.
            const ObservationInfo* p = k <= rows.Size() ? rows[k] : nullptr;
            if (p) {
                const auto it = positions.find(p->GetUniqueID());
                // The position comes from the data container but indexes the descriptor's class
                // list, so it is checked against that list's length first.
                if (it != positions.end() && it->second <= info.mObservationClasses.Size())
                    c = info.mObservationClasses[it->second];
                // Reached when the identifier is unknown to the workset and also when the workset
                // gives it a class below 1.
                if (c < 1)
                    c = p->GetObsInteger();
            }
        }
        classes[static_cast<std::size_t>(k - 1)] = c;
    }
    return classes;
}
// The flags as a vector of the library.
BoolVector ToBoolVector(const std::vector<bool>& flags)
{
    // BoolVector counts from 1 and is written through operator(), so flag i of the standard vector
    // lands at i + 1.
    BoolVector out(static_cast<int>(flags.size()));
    for (std::size_t i = 0; i < flags.size(); ++i)
        out(static_cast<int>(i + 1)) = flags[i];
    return out;
}
} // namespace

// ---- ROC ------------------------------------------------------------------------------------------------

void GetProjectDataMatrix::GetPLSDAROC(const ModelInfo& info, BoolVector& rFlags, NCDataVector<float>& rScores,
                                       int iYVar) const
{
    // Both outputs are emptied before any check can throw, so a refused call doesn't leave the
    // caller with the sample of an earlier one.
    rFlags = BoolVector();
    rScores = NCDataVector<float>();
    const auto pSet = GetPredictivePredictions(info.miModelNumber);
    // 0 is refused here although PLSDAObservedClasses accepts it as "any dummy": a curve needs one
    // definite class.
    if (iYVar < 1 || iYVar > info.miNumYVariables)
        throw NCError(ExceptionMessage("ROC for class {1}, model {2}, can not be calculated since the model only "
                                       "have {3} classes") %
                      iYVar % info.miModelNumber % info.miNumYVariables);
    const int A = pSet->GetComponents();
    const NCDataMatrix<float> predicted = pSet->GetYPred(A, TriState::Yes, TriState::Yes);
    const NCDataMatrix<float> observed = pSet->GetYVariables(true, true, TriState::No);
    // Both matrices are read with the same k and iYVar below, so each must have the column and
    // their row counts must agree.
    if (iYVar > predicted.SizeColumns() || iYVar > observed.SizeColumns() ||
        predicted.SizeRows() != observed.SizeRows())
        throw NCError(ExceptionMessage("Model {1} predicts {2} Y variables, not {3}.") % info.miModelNumber %
                      predicted.SizeColumns() % info.miNumYVariables);
    // Class number, not column: dummy 2 may stand for class 5, and the observed classes below are
    // class numbers too, so the comparison needs this translation.
    const int c = WorksetClass(info, iYVar);
    // Only the dummy under study decides membership here.
    const std::vector<int> classes =
        PLSDAObservedClasses(mrProject, info, observed, pSet->GetObservationInfoVector(), iYVar);
    // Flags and scores are appended in the same pass, so entry i of both belongs to one
    // observation. With c = 5 and classes {5, 0, 2} the flags become {true, false} and the scores
    // are those of rows 1 and 3. Missing scores are kept; GetROCMatrix counts them.
    std::vector<bool> flags;
    rScores.Reserve(predicted.SizeRows());
    for (int k = 1; k <= predicted.SizeRows(); ++k) {
        const int cls = classes[static_cast<std::size_t>(k - 1)];
        if (cls < 1)
            continue;
        flags.push_back(cls == c);
        rScores.push_back(predicted[k][iYVar]);
    }
    rFlags = ToBoolVector(flags);
}

// Gets one score per row from the class model's own predictions and decides membership from the
// mother model's classes, joined by observation identifier.
void GetProjectDataMatrix::GetClassROC(const ModelInfo& info, BoolVector& rFlags, NCDataVector<float>& rScores) const
{
    rFlags = BoolVector();
    rScores = NCDataVector<float>();
    if (info.mbIsBatchModel)
        throw NCError(ExceptionMessage("ROC can not be calculated for batch evolution models."));
    const auto pSet = GetPredictions(info.miModelNumber, false);
    const NCDataVector<float> scores = pSet->GetPModXCombined(pSet->GetComponents());
    const auto pMother = mrProject.GetMotherModelInfo(&info);
    if (!pMother)
        throw NCError(ExceptionMessage("Model {1} could not be loaded.") % info.miModelNumber);
    const ObservationInfoVector reference = mrProject.GetObservationInfoVectorForModel(pMother->miModelNumber);
    if (reference.Size() == 0)
        throw NCError(ExceptionMessage("ROC can not be calculated for variable class models."));
    // A local copy, because it may be replaced below by a selection that lines up with the
    // reference observations.
    NCIntegralVector<int, kMisInt> classes = pMother->mObservationClasses;
    // When the lengths differ, the class list is taken to cover more observations than the
    // reference, and the spec's list of used positions picks the matching ones. Classes {1, 1, 2,
    // 2} with positions {3, 4} give {2, 2}. The result must then match the reference length, since
    // the two are paired by index next.
    if (classes.Size() != reference.Size()) {
        const auto pSpec = mrProject.GetWSSpec(pMother->miModelNumber);
        if (!pSpec)
            throw NCError(ExceptionMessage("Internal error in GetProjectDataMatrix::GetClassROC."));
        const NCIntVector use = pSpec->GetObsToUse(pMother->miClassNumber, WorksetType(*pMother) == kDAType);
        NCIntegralVector<int, kMisInt> reduced(use.Size());
        for (int i = 1; i <= use.Size(); ++i) {
            // The positions come from the spec and index the descriptor's list, so each is checked
            // before the read.
            if (use[i] < 1 || use[i] > classes.Size())
                throw NCError(ExceptionMessage("Internal error in GetProjectDataMatrix::GetClassROC."));
            reduced(i) = classes[use[i]];
        }
        classes = reduced;
        if (classes.Size() != reference.Size())
            throw NCError(ExceptionMessage("Internal error in GetProjectDataMatrix::GetClassROC."));
    }
    // For a repeated identifier the first class is kept. Null reference entries are skipped but
    // still use up their index, so the classes stay aligned.
    std::map<unsigned int, int> byID;
    for (int i = 1; i <= reference.Size(); ++i)
        if (reference[i])
            byID.emplace(reference[i]->GetUniqueID(), classes[i]);
    const ObservationInfoVector& rows = pSet->GetObservationInfoVector();
    std::vector<bool> flags;
    rScores.Reserve(scores.Size());
    for (int i = 1; i <= scores.Size(); ++i) {
        const ObservationInfo* p = i <= rows.Size() ? rows[i] : nullptr;
        int cls = 0;
        if (p) {
            const auto it = byID.find(p->GetUniqueID());
            // An identifier found in the mother's workset keeps that class even when it is below
            // 1, and the row is then skipped. The record is consulted only for identifiers the
            // workset doesn't know, unlike in PLSDAObservedClasses.
            cls = it != byID.end() ? it->second : p->GetObsInteger();
        }
        if (cls < 1)
            continue;
        // Positive means the class of the model asked about, not of its mother, whose descriptor
        // only supplied the class list.
        flags.push_back(cls == info.miClassNumber);
        rScores.push_back(scores[i]);
    }
    rFlags = ToBoolVector(flags);
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetROCMatrix(int iModel, int iYVar) const
{
    const auto pInfo = mrProject.GetModelInfo(iModel);
    if (!pInfo)
        throw NCError(ExceptionMessage("Model {1} could not be loaded.") % iModel);
    BoolVector flags;
    NCDataVector<float> scores;
    std::string strClass;
    // iYVar matters for discriminant models only; a class model already fixes its class through
    // miClassNumber.
    if (WorksetType(*pInfo) == kDAType) {
        GetPLSDAROC(*pInfo, flags, scores, iYVar);
        // The class the table's header names.
        strClass = pInfo->GetClassPhaseName(WorksetClass(*pInfo, iYVar));
    } else if (WorksetType(*pInfo) == kClassType) {
        GetClassROC(*pInfo, flags, scores);
        strClass = pInfo->GetClassPhaseName(pInfo->miClassNumber);
    } else {
        throw NCError(ExceptionMessage("Model {1} is not a class or PLS-DA model.\nROC can not be calculated.") %
                      iModel);
    }
    // Positives and negatives, and those of them with a score: a rate
    // without a denominator is refused, never divided by zero.
    long long P = 0, N = 0, scoredP = 0, scoredN = 0;
    // The conditional yields the counter itself, so += changes P or N in place. Flags {true, true,
    // false} with the second score missing give P = 2, N = 1, scoredP = 1 and scoredN = 1, and the
    // curve is drawn.
    for (int i = 1; i <= flags.Size(); ++i) {
        (flags[i] ? P : N) += 1;
        if (scores[i] != kMis)
            (flags[i] ? scoredP : scoredN) += 1;
    }
    // Membership is tested before scores: with P = 0 scoredP is 0 as well, and the message about
    // lacking scores would mislead.
    if (P == 0)
        throw NCError(ExceptionMessage("ROC cannot be calculated since the predictionset does not contain any "
                                       "observations that belong to class {1}.") %
                      strClass);
    if (N == 0)
        throw NCError(ExceptionMessage("ROC cannot be calculated since there are no negatives. This means that all "
                                       "observations either belong to class {1} or no class.") %
                      strClass);
    if (scoredP == 0)
        throw NCError(ExceptionMessage("ROC cannot be calculated since every observation of class {1} in the "
                                       "predictionset lacks a score.") %
                      strClass);
    if (scoredN == 0)
        throw NCError(ExceptionMessage("ROC cannot be calculated since every observation outside class {1} in the "
                                       "predictionset lacks a score.") %
                      strClass);
    NCDataVector<float> tpr, fpr, thresholds;
    Sta::GetROC(scores, flags, true, tpr, fpr, thresholds);
    // One column per point of the curve. Row 1 takes fpr, row 2 tpr and row 3 the thresholds, so
    // the first two are in the reverse of their order in the GetROC call.
    auto pOut = std::make_unique<Matrix>(3, fpr.Size(), kMis);
    for (int j = 1; j <= fpr.Size(); ++j) {
        (*pOut)(1, j, fpr[j]);
        (*pOut)(2, j, tpr[j]);
        (*pOut)(3, j, thresholds[j]);
    }
    return pOut;
}

// ---- misclassification ----------------------------------------------------------------------------------

namespace
{
using CountTable = std::vector<std::vector<unsigned int>>;
using Candidates = std::vector<std::pair<int, float>>;
// With all combinations a table has 2^C hit columns, so 10 classes already mean 1024 columns in
// each of 11 rows.
constexpr int kMaxCombinationClasses = 10;

// Adds one observation's hit to row iRow (1-based) of the table of n = C + 1
// rows: the highest candidate (the first of equal ones), the no-class
// column without candidates, or the column of the set of all candidates.
void SaveClassificationHits(CountTable& rTable, const Candidates& candidates, int iRow, bool bCombinations)
{
    // The class count is taken from the rows, not the columns: there are always C + 1 rows, while
    // the columns number 2^C in combination mode.
    const int n = static_cast<int>(rTable.size());
    const int C = n - 1;
    std::vector<unsigned int>& row = rTable[static_cast<std::size_t>(iRow - 1)];
    // Column C + 1 stands for "no class" in both modes, which is why the combination columns below
    // have to step over it.
    if (candidates.empty()) {
        ++row[static_cast<std::size_t>(n - 1)];
        return;
    }
    if (!bCombinations) {
        // -1 marks that nothing is chosen yet, so the first candidate is taken whatever its score.
        // Candidates (1, 0.4), (3, 0.7), (4, 0.7) count in column 3.
        int best = -1;
        float bestScore = 0.0f;
        for (const auto& [cls, score] : candidates)
            if (best < 0 || score > bestScore) {
                best = cls;
                bestScore = score;
            }
        ++row[static_cast<std::size_t>(best - 1)];
        return;
    }
    // The set, strictly decreasing, ranked among the metadromes over n.
    std::vector<int> set;
    for (const auto& candidate : candidates)
        set.push_back(candidate.first);
    // unique removes only neighbouring duplicates, so the sort must come first: {1, 3, 1} becomes
    // {3, 1, 1} and then {3, 1}. Duplicates arise when two models of a group share a class.
    std::sort(set.begin(), set.end(), std::greater<int>());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    const int p = DvCombinatorics::GetMetadromeIndex(set, n);
    // Ranks below C keep their place and the others move one column right, past the no-class
    // column. For C = 3, rank 2 goes to column 3, rank 3 to column 5, and rank 6, the last of the
    // seven non-empty sets, to column 8.
    const int column = p < C ? p + 1 : p + 2;
    ++row[static_cast<std::size_t>(column - 1)];
}

CountTable NewCountTable(int C, bool bCombinations)
{
    // Tested before the shift below, which bounds the size of the allocation.
    if (bCombinations && C > kMaxCombinationClasses)
        throw NCError(ExceptionMessage("The complete misclassification matrix with all class combinations can only "
                                       "be generated for models with a maximum of 10 classes."));
    // 2^C is the 2^C - 1 non-empty sets plus the no-class column. C = 3 gives 4 rows of 8 columns,
    // or 4 rows of 4 without combinations.
    const std::size_t nHits = bCombinations ? (std::size_t{1} << C) : static_cast<std::size_t>(C + 1);
    return CountTable(static_cast<std::size_t>(C + 1), std::vector<unsigned int>(nHits, 0u));
}

// The member count of every row in front of its hits.
void InsertMembers(CountTable& rTable, const std::vector<unsigned int>& members)
{
    // To be run once, after the last hit is saved: SaveClassificationHits counts columns from the
    // front, and this shifts them by one. Hits {2, 1, 0} with 3 members become {3, 2, 1, 0}.
    for (std::size_t r = 0; r < rTable.size(); ++r)
        rTable[r].insert(rTable[r].begin(), members[r]);
}

float DefaultLimit(float fLimit, bool bCombinations, bool bDA)
{
    // The missing value means "no limit given"; an explicit 0 is kept as it is.
    if (fLimit != kMis)
        return fLimit;
    // Callers compare with a strict >, so under the default of 0 a score of exactly 0 is no
    // candidate.
    return bCombinations ? (bDA ? 0.65f : 0.1f) : 0.0f;
}

// The fitted class models of the class model's group, in list order.
std::vector<int> FittedGroup(const NCProject& project, int iModel)
{
    // The order of this list fixes the row and column order of the class table, and its length is
    // that table's class count.
    std::vector<int> models;
    const auto group = ModelUtilities::FindMatchingModels(project, iModel, true, ModelUtilities::ClassModels);
    for (int i = 1; i <= group.Size(); ++i)
        if (project.IsModelFitted(group[i]))
            models.push_back(group[i]);
    return models;
}
} // namespace

// Unfitted models of a group are counted here but dropped by FittedGroup, so this number can
// exceed the rows of the finished table. A group of 11 with 10 fitted is still refused by the
// combination limit in GetMissClassificationMatrix.
int GetProjectDataMatrix::GetNumMissClassificationClasses(const ModelInfo& info) const
{
    if (WorksetType(info) == kDAType)
        return info.miNumYVariables;
    // Every class-model group counts, whatever the kind of its models.
    if (WorksetType(info) == kClassType)
        return ModelUtilities::FindMatchingModels(mrProject, info.miModelNumber, true, ModelUtilities::ClassModels)
            .Size();
    return 0;
}

// Works on dummy positions 1 to C throughout, not on class numbers, so a column index serves
// directly as a table row or column.
std::unique_ptr<std::vector<std::vector<unsigned int>>>
GetProjectDataMatrix::GetPLSDAMissClassificationMatrix(int iModel, bool bCombinations, float fLimit) const
{
    const auto pSet = GetPredictivePredictions(iModel);
    const auto pInfo = mrProject.GetModelInfo(iModel);
    if (!pInfo)
        throw NCError(ExceptionMessage("Model {1} could not be loaded.") % iModel);
    const int C = pSet->GetYTerms()->Size();
    // The predictions and the descriptor must agree on the class count before it sizes the table
    // and bounds the loops.
    if (C != pInfo->miNumYVariables || C > pInfo->mClassNumbers.Size())
        throw NCError(ExceptionMessage("Model {1} counts {2} classes but predicts {3} Y variables.") % iModel %
                      pInfo->miNumYVariables % C);
    auto pTable = std::make_unique<CountTable>(NewCountTable(C, bCombinations));
    const float limit = DefaultLimit(fLimit, bCombinations, true);
    const int A = pSet->GetComponents();
    const NCDataMatrix<float> predicted = pSet->GetYPred(A, TriState::Yes, TriState::Yes);
    const NCDataMatrix<float> observed = pSet->GetYVariables(true, true, TriState::No);
    if (predicted.SizeColumns() != C || observed.SizeColumns() != C || observed.SizeRows() != predicted.SizeRows())
        throw NCError(ExceptionMessage("Model {1} counts {2} classes but predicts {3} Y variables.") % iModel % C %
                      predicted.SizeColumns());
    std::vector<unsigned int> members(static_cast<std::size_t>(C + 1), 0u);
    for (int k = 1; k <= predicted.SizeRows(); ++k) {
        Candidates candidates;
        // Rows without a passing dummy count in the last row, C + 1. Neither the workset nor the
        // record is consulted here, unlike for the ROC.
        int iRow = C + 1;
        for (int j = 1; j <= C; ++j) {
            // With limit 0.65, predictions (0.7, 0.2, 0.8) and observed dummies (1, 0, 0), the
            // candidates are 1 and 3 and the row is 1. The hit goes to column 3, or with
            // combinations to the column of the set {3, 1}.
            if (predicted[k][j] != kMis && predicted[k][j] > limit)
                candidates.emplace_back(j, predicted[k][j]);
            // The observed class: the last dummy that passes.
            if (IsDummyMember(observed[k][j]))
                iRow = j;
        }
        ++members[static_cast<std::size_t>(iRow - 1)];
        SaveClassificationHits(*pTable, candidates, iRow, bCombinations);
    }
    InsertMembers(*pTable, members);
    return pTable;
}

// A first pass over the fitted models collects, per prediction row, the classes that score above
// the limit, and learns the workset class of each identifier. A second pass finds each row's
// observed class and counts the hit.
std::unique_ptr<std::vector<std::vector<unsigned int>>>
GetProjectDataMatrix::GetClassMissClassificationMatrix(int iModel, bool bCombinations, float fLimit) const
{
    const std::vector<int> models = FittedGroup(mrProject, iModel);
    const int C = static_cast<int>(models.size());
    const float limit = DefaultLimit(fLimit, bCombinations, false);
    std::map<int, int> rowOfClass;
    std::set<int> worksetClasses;
    std::map<unsigned int, int> classOfID;
    std::vector<Candidates> candidates;
    std::shared_ptr<const NCPredictions> pLast;
    std::shared_ptr<const ModelInfo> pLastInfo;
    bool bAnyClasses = false;
    for (int j = 1; j <= C; ++j) {
        const int m = models[static_cast<std::size_t>(j - 1)];
        const auto pSet = GetPredictions(m, true);
        const auto pInfo = mrProject.GetModelInfo(m);
        if (!pInfo)
            throw NCError(ExceptionMessage("Model {1} could not be loaded.") % m);
        const ObservationInfoVector& rows = pSet->GetObservationInfoVector();
        // Candidates of all models gather under the same row index, so row i must mean the same
        // observation in each model's set. resize keeps what earlier models added, and the last
        // one matches the set the counting loop walks.
        candidates.resize(static_cast<std::size_t>(rows.Size()));
        const auto pModel = GetProjectionModel(m);
        // Null means the model has no observation classes. It still contributes scores; only a
        // group where every model lacks them is refused below.
        if (const NCIntegralVector<int, kMisInt>* pClasses = pModel->GetClasses()) {
            bAnyClasses = true;
            const ObservationInfoVector& obs = pModel->GetObservationInfoVector();
            for (int i = 1; i <= obs.Size() && i <= pClasses->Size(); ++i)
                if ((*pClasses)[i] >= 1 && obs[i]) {
                    worksetClasses.insert((*pClasses)[i]);
                    // The first model that gives an identifier a class decides it; later models
                    // don't overwrite it.
                    classOfID.emplace(obs[i]->GetUniqueID(), (*pClasses)[i]);
                }
        }
        // If two models carry the same class number, the first one's row serves both.
        rowOfClass.emplace(pInfo->miClassNumber, j);
        const NCDataVector<float> scores = pSet->GetPModXCombined(pSet->GetComponents());
        for (int i = 1; i <= scores.Size() && i <= static_cast<int>(candidates.size()); ++i)
            if (scores[i] != kMis && scores[i] > limit)
                candidates[static_cast<std::size_t>(i - 1)].emplace_back(pInfo->miClassNumber, scores[i]);
        pLast = pSet;
        pLastInfo = pInfo;
    }
    // Must precede any use of pLast and pLastInfo, which are still null when the group has no
    // fitted model.
    if (C == 0 || !bAnyClasses)
        throw Exception(ExceptionMessage("There are no observation classes. Misclassification could not be "
                                         "calculated."));
    auto pTable = std::make_unique<CountTable>(NewCountTable(C, bCombinations));
    std::vector<unsigned int> members(static_cast<std::size_t>(C + 1), 0u);
    const ObservationInfoVector& rows = pLast->GetObservationInfoVector();
    for (int i = 1; i <= rows.Size(); ++i) {
        const ObservationInfo* p = rows[i];
        int cls = 0;
        if (p) {
            const auto it = classOfID.find(p->GetUniqueID());
            if (it != classOfID.end()) {
                cls = it->second;
            } else if (p->GetObsInteger() != 0) {
                // The record's class number is not used directly but matched by name to a workset
                // class. If the project calls class 7 "B" and the last model calls its class 2
                // "B", the row gets class 2. The set is ordered, so the lowest matching number
                // wins; without a match the class stays 0.
                const std::string strName = mrProject.GetClassPhaseName(p->GetObsInteger());
                for (const int c : worksetClasses)
                    if (pLastInfo->GetClassPhaseName(c) == strName) {
                        cls = c;
                        break;
                    }
            }
        }
        // An observed class that has no fitted model in the group counts in the last row together
        // with the unclassified observations.
        const auto itRow = rowOfClass.find(cls);
        const int iRow = itRow != rowOfClass.end() ? itRow->second : C + 1;
        ++members[static_cast<std::size_t>(iRow - 1)];
        Candidates byRow;
        // Candidates carry class numbers until here and need positions: with three models, class 7
        // would index beyond the table's columns.
        for (const auto& [c, score] : candidates[static_cast<std::size_t>(i - 1)]) {
            const auto it = rowOfClass.find(c);
            byRow.emplace_back(it != rowOfClass.end() ? it->second : C + 1, score);
        }
        SaveClassificationHits(*pTable, byRow, iRow, bCombinations);
    }
    InsertMembers(*pTable, members);
    return pTable;
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetMissClassificationMatrix(int iModel, bool bCombinations,
                                                                                  float fLimit) const
{
    const auto pInfo = mrProject.GetModelInfo(iModel);
    if (!pInfo)
        throw NCError(ExceptionMessage("Model {1} could not be loaded.") % iModel);
    // Refused before any predictions are loaded; NewCountTable repeats the limit with the table's
    // own class count.
    if (bCombinations && GetNumMissClassificationClasses(*pInfo) > kMaxCombinationClasses)
        throw NCError(ExceptionMessage("Model {1} has more than 10 classes.\nThe complete misclassification matrix "
                                       "with all class combinations can only be generated\nfor models with a "
                                       "maximum of 10 classes.") %
                      iModel);
    std::unique_ptr<CountTable> pTable;
    if (WorksetType(*pInfo) == kDAType)
        pTable = GetPLSDAMissClassificationMatrix(iModel, bCombinations, fLimit);
    else if (WorksetType(*pInfo) == kClassType)
        pTable = GetClassMissClassificationMatrix(iModel, bCombinations, fLimit);
    else
        throw NCError(ExceptionMessage("Model {1} is not a class or PLS-DA model.\nMisclassification matrix can not "
                                       "be calculated.") %
                      iModel);
    // C + 2 columns, or 2^C + 1 with combinations, the first being the member count. Three classes
    // give a 4 by 5 or a 4 by 9 matrix.
    const int nColumns = pTable->empty() ? 0 : static_cast<int>(pTable->front().size());
    // The matrix holds floats, which represent counts exactly up to 16777216.
    auto pOut = std::make_unique<Matrix>(static_cast<int>(pTable->size()), nColumns, 0.0f);
    for (std::size_t r = 0; r < pTable->size(); ++r)
        for (std::size_t c = 0; c < (*pTable)[r].size(); ++c)
            (*pOut)(static_cast<int>(r + 1), static_cast<int>(c + 1), static_cast<float>((*pTable)[r][c]));
    return pOut;
}
