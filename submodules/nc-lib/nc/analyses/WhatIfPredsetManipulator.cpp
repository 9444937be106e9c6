/*
 * Runs what-if analyses on a project's prediction set: it builds a temporary what-if dataset,
 * writes changed values into it and keeps its rows in the prediction set. Value-type analyses copy
 * source observations, while score and solver analyses use one synthetic observation whose values
 * are worked out from a model. UpdatePredSet drives the work: EnsurePredset rebuilds the dataset
 * when the kind or model calls for it, the selection is brought up to date, values are computed by
 * kind, and then the dataset and prediction set are saved. The methods share a snapshot of the
 * original prediction data and two maps from a source's unique identifier to its source row and
 * its copy's row. Variables that exist in batch-condition data alone go to a second,
 * batch-condition copy. Signals from the project clear these caches when the project changes or
 * closes, or when a dataset is deleted.
 */
#include "nc/analyses/WhatIfPredsetManipulator.h"

#include <algorithm>
#include <cmath>

#include <boost/bind/bind.hpp>

#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/DatasetComponents.h"
#include "nc/mat/BoolVector.h"
#include "nc/results/ColumnIDs.h"
#include "nc/dataset/NCDataSetSignals.h"
#include "nc/dataset/Observations.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/dataset/dataset.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/project/NCProjectSignals.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/project/Project.h"
#include "nc/analyses/Solver.h"
#include "nc/analyses/WhatIfDataSource.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/BatchPreProcessSegment.h"
#include "nc/workset/BlockSpec.h"
#include "nc/workset/WSSpec.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/PSPipe.h"
#include "utl/Precondition.h"
#include "utl/Locales.h"
#include "utl/scope_exit.h"

namespace
{
using NCMissing::kMissing;
// Bits of a dataset's type word, tested with & and added with |, so one dataset can carry several.
// A what-if copy of batch conditions has at least 0x80 | 0x40 = 0xC0, and is therefore found by
// tests for either bit.
constexpr int kWhatIfFlag = 0x80;
constexpr int kBatchConditionFlag = 0x40;
constexpr int kBatchDataFlag = 0x20;

// A term of order 0 has no mother variable and gives 0. Callers compare this value between
// neighbouring terms to recognise the several columns of one qualitative variable.
unsigned int FirstMother(const ColumnTerm& t)
{
    return t.GetTermOrder() > 0 ? t.GetMother(1) : 0u;
}

// Squares, cross terms and lagged terms do not stand for the plain value of one project variable.
// They therefore get a variable of their own in the synthetic datasets and a missing value in
// UpdateScores.
bool IsComposite(const ColumnTerm& t)
{
    return t.GetTermOrder() > 1 || t.HasLags();
}

// Returns 0 when the project has no information for the number, so each flag test on the result
// fails and the dataset is treated as neither a what-if nor a batch-condition one.
int DataType(const NCProject& project, int iNumber)
{
    const auto pInfo = project.GetDataSetInfo(iNumber);
    return pInfo ? pInfo->GetDataType() : 0;
}

// The copy of an observation with a new primary identifier (and batch
// identifier, in a batch project) and a new unique identifier.
std::unique_ptr<ObservationInfo> CopyObservation(NCProject& project, const ObservationInfo& source)
{
    std::unique_ptr<ObservationInfo> p(source.Clone());
    // The clone carries the source's unique identifier until this line. It needs its own because
    // the copy is placed in the same prediction set as its source and both are looked up by that
    // identifier.
    p->SetUniqueID(project.GenerateUniqueID());
    p->SetUserID(source.GetUserID(1) + "*", 1, nullptr);
    const int iBatch = project.GetObservations().GetRawBatchID();
    // The batch name gets the same "*" as the primary identifier, so the copies of batch "B7" form
    // a batch "B7*" apart from the original. CopyBCDataset names its rows by the same rule, which
    // lets the two be matched.
    if (project.IsBatch() && iBatch > 0)
        p->SetUserID(source.GetUserID(iBatch) + "*", iBatch, nullptr);
    return p;
}

ObservationInfoVector ToVector(const std::vector<const ObservationInfo*>& infos)
{
    return ObservationInfoVector(infos);
}
} // namespace

// ---- construction and lifecycle ------------------------------------------------------------------

WhatIfRegularManipulator::WhatIfRegularManipulator(const std::shared_ptr<NCProject>& pProject,
                                                   const std::shared_ptr<PredictionDataSource>& pSource)
    : mpProject(pProject), mpPredictionDataSource(pSource)
{
    if (!pProject)
        throw NCError(ExceptionMessage("A what-if analysis needs a project."));
    using boost::placeholders::_1;
    using boost::placeholders::_2;
    // The slots bind a bare this, so the three connections must end no later than this object
    // does. Connecting comes after the project check, so a constructor that throws there leaves no
    // slot behind.
    mProjectDestroyingConnection =
        NCSignals::ConnectProjectDestroying(boost::bind(&WhatIfRegularManipulator::OnActiveProjectClosing, this, _1));
    mActiveProjectChangedConnection = NCSignals::ConnectActiveProjectChanged(
        boost::bind(&WhatIfRegularManipulator::OnActiveProjectChanged, this, _1));
    mDatasetDestroyingConnection =
        NCSignals::ConnectDatasetDestroying(boost::bind(&WhatIfRegularManipulator::OnBCDataSetDeleted, this, _1, _2));
    // Adopt the first what-if dataset of the project.
    for (int k = 1; k <= pProject->GetNumDataSets(); ++k) {
        // Datasets are walked by position, 1 to the count, and the number is looked up from the
        // position. The two differ once datasets have been deleted.
        const int iNumber = pProject->GetDataSetNumber(k);
        if ((DataType(*pProject, iNumber) & kWhatIfFlag) == 0)
            continue;
        mpWhatIfDataset = pProject->GetDataSet(iNumber);
        if (!mpWhatIfDataset)
            break;
        // The source identifier of a what-if dataset holds its model number, as
        // CreateTemporaryDataset stores it through SetSource.
        miModelNumber = static_cast<int>(mpWhatIfDataset->GetSourceID());
        const ObservationInfoVector& rows = mpWhatIfDataset->GetObservationInfoVector();
        if (rows.Size() > 0 && rows[1]) {
            // A synthetic dataset is recognised by the reserved unique identifier of its first row
            // and can be used again as it stands. Copies of ordinary observations are not marked
            // valid here, because the index maps from source to copy are filled only while such a
            // dataset is being made.
            if (rows[1]->GetUniqueID() == kWhatIfSolverObservationID) {
                mWhatIfType = WhatIfSettings::Solver;
                mbDatasetValid = true;
            } else if (rows[1]->GetUniqueID() == kWhatIfScoreObservationID) {
                mWhatIfType = WhatIfSettings::Score;
                mbDatasetValid = true;
            }
        }
        break;
    }
}

WhatIfRegularManipulator::~WhatIfRegularManipulator() = default;

// For work that cannot go on without the project. The signal handlers, Reset and GetPredsetMean
// lock the weak pointer themselves, since for them a closed project is a normal case.
std::shared_ptr<NCProject> WhatIfRegularManipulator::LockProject() const
{
    auto p = mpProject.lock();
    if (!p)
        throw NCError(ExceptionMessage("The project of the what-if analysis has been closed."));
    return p;
}

std::shared_ptr<PredictionDataSource> WhatIfRegularManipulator::PredictionSet(NCProject& project) const
{
    // A prediction source given at construction takes precedence over the project's own set.
    // Reading and writing both go through this method, so the copies end up in the set their
    // sources were read from.
    if (mpPredictionDataSource)
        return mpPredictionDataSource;
    auto p = project.GetPredSetManipulator(false, -1);
    if (!p)
        throw NCError(ExceptionMessage("The project has no prediction set."));
    return p;
}

// Works in two ways. For the same project it drops the snapshot and, if asked, takes the what-if
// rows out of the prediction set and marks the dataset for rebuilding, but keeps the dataset
// pointers. For another project or none it lets go of both datasets and leaves the prediction set
// untouched.
void WhatIfRegularManipulator::Reset(const std::shared_ptr<NCProject>& pProject, bool bRemoveWhatIfObservations)
{
    const auto pBefore = mpProject.lock();
    mpProject = pProject;
    // An empty observation list is the sign other methods use to call SetupOriginalPredset again,
    // so clearing it is enough to have the data and the variable index re-read.
    mOriginalPredsetObservations.clear();
    mRequestedObservationIDs = NCIntegralVector<unsigned int, 0u>();
    if (pProject && pProject == pBefore) {
        if (!bRemoveWhatIfObservations)
            return;
        if (mpWhatIfDataset && mbDatasetValid) {
            const auto pSet = PredictionSet(*pProject);
            const int nBefore = pSet->SizeObservations();
            pSet->RemoveObservations(mpWhatIfDataset->GetObservationInfoVector());
            // The prediction set is saved only when rows really left it, so a reset with no
            // what-if rows in the set causes neither a save nor a notification.
            if (pSet->SizeObservations() < nBefore)
                SavePredset(pProject, pSet, true);
        }
        // The dataset may still exist, but EnsurePredset now rebuilds it before the next change is
        // applied.
        mbDatasetValid = false;
        return;
    }
    mpWhatIfDataset.reset();
    mpBCDataset.reset();
    mbDatasetValid = false;
}

void WhatIfRegularManipulator::OnActiveProjectClosing(NCProject& project)
{
    const auto p = mpProject.lock();
    if (!p || p.get() != &project)
        return;
    // With a null project Reset takes its second path: the weak pointer is emptied and the
    // datasets are released without editing the prediction set of a project that is going away.
    // From then on LockProject throws.
    Reset(nullptr, true);
    mpPredictionDataSource.reset();
}

void WhatIfRegularManipulator::OnActiveProjectChanged(NCProject& project)
{
    const auto p = mpProject.lock();
    if (!p || p.get() != &project)
        return;
    // This is the same project, so the what-if rows are removed from its prediction set and the
    // next analysis starts from a fresh snapshot.
    Reset(project.GetSelf(), true);
}

void WhatIfRegularManipulator::OnBCDataSetDeleted(NCProject& project, int iNumber)
{
    const auto p = mpProject.lock();
    if (!p || p.get() != &project)
        return;
    if (mpWhatIfDataset && mpWhatIfDataset->GetNumber() == iNumber) {
        // Reset must come before the pointer is released, because it reads the dataset's
        // observations to find the rows to take out of the prediction set.
        Reset(project.GetSelf(), true);
        mpWhatIfDataset.reset();
        mpBCDataset.reset();
    } else if (mpBCDataset && mpBCDataset->GetNumber() == iNumber) {
        // Losing the batch-condition copy alone also marks the main what-if dataset as invalid.
        // The two are made together, so the next rebuild brings both back.
        Reset(project.GetSelf(), true);
        mpBCDataset.reset();
    }
}

boost::signals2::connection WhatIfRegularManipulator::ConnectWhatIfSettingsChanged(const SettingsSlot& slot)
{
    // Connecting and raising use the same lock. It is recursive, so a slot that runs during a
    // notification can connect another slot on the same thread without blocking itself.
    boost::recursive_mutex::scoped_lock lock(mMutex);
    return mWhatIfSettingsChanged.connect(slot);
}

void WhatIfRegularManipulator::RaiseWhatIfSettingsChanged(const SettingsList& settings)
{
    boost::recursive_mutex::scoped_lock lock(mMutex);
    mWhatIfSettingsChanged(settings);
}

// Gives the copy's row in the what-if dataset, counted from 1, or 0 when the source has no copy.
// Callers test for a result above 0.
int WhatIfRegularManipulator::GetWhatIfObservationIndex(unsigned int uID) const
{
    const auto it = mWhatIfObservationIndex.find(uID);
    return it == mWhatIfObservationIndex.end() ? 0 : it->second;
}

// ---- datasets ---------------------------------------------------------------------------------------

void WhatIfRegularManipulator::EnsurePredset(WhatIfSettings::WhatIfType eType, int iModel)
{
    using WS = WhatIfSettings;
    // Decides whether the present dataset can serve. A change into or out of score or solver needs
    // a new one, and so does another model for scores. Switching between two value types keeps it.
    // A solver dataset also survives a change of model, say from 2 to 3, because UpdateSolver
    // exchanges its variables itself.
    const bool bScoreChange = (eType == WS::Score) != (mWhatIfType == WS::Score);
    const bool bScoreModel = eType == WS::Score && mWhatIfType == WS::Score && iModel != miModelNumber;
    const bool bSolverChange = (eType == WS::Solver) != (mWhatIfType == WS::Solver);
    if (!mbDatasetValid || bScoreChange || bScoreModel || bSolverChange)
        CreateTemporaryDataset(eType, iModel);
}

// Replaces the what-if dataset, and the batch-condition copy where there is one, with new ones for
// this type and model. Old datasets go first, then the sources are read if needed, then the parts
// are filled and handed to the project, and last the batches, aliases and source marks are set and
// the dataset is saved.
void WhatIfRegularManipulator::CreateTemporaryDataset(WhatIfSettings::WhatIfType eType, int iModel)
{
    using WS = WhatIfSettings;
    const auto pProject = LockProject();
    const bool bSynthetic = eType == WS::Score || eType == WS::Solver;
    std::shared_ptr<ProjectionModel> pModel;
    if (bSynthetic) {
        // The model is checked before anything is deleted, so a model that cannot be loaded leaves
        // the current what-if dataset in place.
        pModel = pProject->GetProjectionModel(iModel);
        if (!pModel || pModel->SizeObservations() < 1 || !pModel->GetXTerms())
            throw NCError(ExceptionMessage("Model {1} could not be loaded.") % iModel);
    }
    // Both pointers are emptied before the deletion below. OnBCDataSetDeleted then finds no match
    // for the datasets deleted here and does not start a Reset in the middle of the rebuild.
    mpWhatIfDataset.reset();
    mpBCDataset.reset();
    DeleteOldWhatifDatasets(pProject);
    const auto pSet = PredictionSet(*pProject);
    // DeleteOldWhatifDatasets empties this list when it found a dataset to delete, so the snapshot
    // is then read again without the old copies.
    if (mOriginalPredsetObservations.Size() == 0)
        SetupOriginalPredset(pProject);
    mOriginalObservationIndex.clear();
    mWhatIfObservationIndex.clear();

    const std::string strName = dv3::gettext(eType == WS::Solver  ? "Solver"
                                             : eType == WS::Score ? "Score space"
                                                                  : "What-If");
    DatasetComponents parts(*pSet, true, strName);
    parts.Allocate();
    // The parts start from the prediction set for its settings. Its observations and variables are
    // cleared because both branches below fill their own.
    parts.mpObservationInfos->clear();
    parts.mpVariableInfos->clear();
    if (bSynthetic) {
        // The model's first observation serves as a pattern for the number of identifiers and the
        // phase. All identifiers except the phase are overwritten, and PlaceInPhase may set the
        // phase later.
        const ObservationInfo* pFirst = pModel->GetObservationInfoVector()[1];
        std::unique_ptr<ObservationInfo> pObs(pFirst->Clone());
        const int iPhase = pProject->GetObservations().GetRawPhaseID();
        for (int s = 1; s <= pObs->SizeUserIDs(); ++s)
            if (s != iPhase)
                pObs->SetUserID("$Solution*", s, nullptr);
        // The reserved identifier tells the two synthetic kinds apart. The constructor relies on
        // it to recognise a dataset it finds in the project.
        pObs->SetUniqueID(eType == WS::Score ? kWhatIfScoreObservationID : kWhatIfSolverObservationID);
        parts.mpObservationInfos->push_back(std::move(pObs));
        NCVariables& variables = pProject->GetVariables();
        // Turns model terms into dataset variables, one for each variable rather than one for each
        // model column. Terms A, Q (class 1), Q (class 2), Q (class 3), B give the three variables
        // A, Q and B. This is the same layout that UpdateScores produces when it drops the later
        // class columns.
        auto addTerms = [&](const ColumnTerms& terms) {
            unsigned int uLast = 0;
            for (int k = 1; k <= terms.Size(); ++k) {
                const ColumnTerm& t = terms[k];
                if (IsComposite(t)) {
                    std::vector<std::string> names;
                    // A composite term has no variable in the project to clone, so a new one is
                    // made, with a name for each series the project has. Only the name in the
                    // first series gets the "$".
                    for (int s = 1; variables.HasSeries(s); ++s)
                        names.push_back((s == 1 ? "$" : "") + t.GetAliasName(&variables, s));
                    const unsigned int uID = pProject->GenerateUniqueID();
                    parts.mpVariableInfos->push_back(std::make_unique<QuantitativeVariableInfo>(
                        names, uID, VariableInfo::REGULAR_VARIABLE, "", iModel, -1, kMissing));
                    uLast = uID;
                    continue;
                }
                const unsigned int uMother = FirstMother(t);
                // Later class columns of a qualitative variable follow its first one directly, so
                // comparing with the last mother is enough. A quantitative term is not skipped
                // this way.
                if (t.IsQualitative() && uMother == uLast)
                    continue;
                const VariableInfo* pVar = variables.GetVariableInfo(uMother);
                if (!pVar)
                    throw NCError(ExceptionMessage("A model term names a variable the project does not have."));
                parts.mpVariableInfos->emplace_back(pVar->Clone());
                uLast = uMother;
            }
        };
        // X variables come first and, for a solver, the Y variables after them, which is also the
        // order in which UpdateSolver puts its result together.
        addTerms(*pModel->GetXTerms());
        if (eType == WS::Solver)
            if (const auto pPredictive = std::dynamic_pointer_cast<PredictiveModel>(pModel))
                if (const ColumnTerms* pY = pPredictive->GetYTerms())
                    addTerms(*pY);
        *parts.mpDataMatrix = NCDataMatrix<float>(1, static_cast<int>(parts.mpVariableInfos->size()), kMissing);
        const auto pContainer = pProject->GetModelDataContainer(iModel);
        // When the model was built on batch conditions, the real row of values moves to a
        // batch-condition dataset and the parts used below shrink to one placeholder variable.
        if (pContainer && (pContainer->GetDataType() & kBatchConditionFlag))
            CreateSyntheticBCDataset(*pProject, parts);
    } else {
        const int nRows = mOriginalPredsetObservations.Size();
        // An empty selection stands for all observations, so the filter below is skipped and each
        // source row gets a copy.
        std::set<unsigned int> selected;
        for (const ObservationInfo* p : mSelectedObservations)
            selected.insert(p->GetUniqueID());
        NCDataMatrix<float> values(0, mOriginalPredsetData.SizeColumns());
        int nCopies = 0;
        for (int i = 1; i <= nRows; ++i) {
            const ObservationInfo* pSource = mOriginalPredsetObservations[i];
            if (!selected.empty() && !selected.count(pSource->GetUniqueID()))
                continue;
            values.InsertRow(values.SizeRows() + 1, mOriginalPredsetData[i]);
            // The two maps are filled together and must stay in step. If only rows 2 and 4 of five
            // are selected, source 4 maps to row 4 of the original data and to row 2 of the
            // what-if dataset.
            mOriginalObservationIndex[pSource->GetUniqueID()] = i;
            mWhatIfObservationIndex[pSource->GetUniqueID()] = ++nCopies;
            parts.mpObservationInfos->push_back(CopyObservation(*pProject, *pSource));
        }
        *parts.mpDataMatrix = values;
        // Variables are cloned in the column order of the prediction set. UpdatePredSet depends on
        // this, as it uses one column number for the original data and for the what-if data.
        const NCIntegralVector<unsigned int, 0u> ids = pSet->GetVarIDs();
        for (int k = 1; k <= ids.Size(); ++k) {
            const VariableInfo* pVar = pProject->GetVariables().GetVariableInfo(ids[k]);
            if (!pVar)
                throw NCError(ExceptionMessage("The prediction set names a variable the project does not have."));
            parts.mpVariableInfos->emplace_back(pVar->Clone());
        }
    }
    // An empty prediction set gets this far, because the copy loop then runs zero times. It is
    // refused here, before the project is asked to make a dataset.
    if (parts.mpObservationInfos->empty())
        throw NCError(ExceptionMessage("The prediction set has no observations for a what-if analysis."));
    if (parts.mpVariableInfos->empty())
        throw NCError(ExceptionMessage("The prediction set has no variables for a what-if analysis."));
    {
        // The project matches new observations to its own by primary
        // identifier, and the synthetic observations of score and solver
        // datasets share "$Solution*": the other kind's record (kept by the
        // project, unused once its dataset is gone) is renamed while the
        // dataset is made, so that this one keeps its own identifier.
        VarObsInfo* pOther = nullptr;
        std::string strOther;
        if (bSynthetic) {
            pOther = pProject->GetObservations().GetInfo(eType == WS::Score ? kWhatIfSolverObservationID
                                                                            : kWhatIfScoreObservationID);
            if (pOther) {
                strOther = pOther->GetUserID(1);
                pOther->SetUserID(strOther + "\x01", 1, nullptr);
                pProject->GetObservations().ClearInfosByUserID();
            }
        }
        // The other record gets its identifier back when this block ends, also when CreateDataset
        // throws, so the temporary name does not stay in the project.
        scope_exit restore([&] {
            if (pOther) {
                pOther->SetUserID(strOther, 1, nullptr);
                pProject->GetObservations().ClearInfosByUserID();
            }
        });
        mpWhatIfDataset = pProject->CreateDataset(&parts, false, -1);
    }
    if (!mpWhatIfDataset)
        throw NCError(ExceptionMessage("The what-if dataset could not be created."));
    if (pProject->IsBatch()) {
        // The copies form batches (and phases) of their own.
        const NCObservations& observations = pProject->GetObservations();
        const ObservationInfoVector& rows = mpWhatIfDataset->GetObservationInfoVector();
        if (observations.GetRawBatchID() > 0) {
            const auto pBatches = BatchUtilities::CreateBatchInfoVector(observations, rows);
            mpWhatIfDataset->SetBatchInfoVector(pBatches.get());
        }
        if (observations.GetRawPhaseID() > 0) {
            const auto pPhases = BatchUtilities::CreatePhaseInfoVector(observations, rows);
            mpWhatIfDataset->SetPhaseInfoVector(pPhases.get());
        }
    }
    mpWhatIfDataset->SetUsedAliases(pSet->GetUsedObsAliases(), pSet->GetUsedVarAliases());
    // Adding the flag with | keeps the type bits the project gave the dataset. The model number
    // stored beside it is read back by the constructor, UpdateScores and UpdateSolver.
    mpWhatIfDataset->SetSource(mpWhatIfDataset->GetDataType() | kWhatIfFlag, static_cast<unsigned int>(iModel));
    mpWhatIfDataset->Save();
    if (!bSynthetic)
        CreateBatchConditionDatasets(*pProject, pSet->GetDataType(), pSet->GetBatchInfoVector().get(), iModel);
    miModelNumber = iModel;
    // A dataset made without a model (number 0) can be used by the present call but does not count
    // as valid, so the next EnsurePredset makes it again.
    mbDatasetValid = iModel > 0;
    mWhatIfType = eType;
}

// Gathers the batch-condition rows that belong to the prediction set's batches into one what-if
// copy. Without the batch-data bit in the prediction set's type it does nothing.
void WhatIfRegularManipulator::CreateBatchConditionDatasets(NCProject& rProject, int iDataType,
                                                            const BatchInfoVector* pBatches, int iModel)
{
    if ((iDataType & kBatchDataFlag) == 0)
        return;
    // The copy of earlier data goes, whether or not these data bring one.
    mpBCDataset.reset();
    // The numbers are collected before any copying, since CopyBCDataset adds datasets to the
    // project and would change the list during the walk. Earlier what-if copies are left out so
    // that they are not copied again.
    std::vector<int> conditions;
    for (int k = 1; k <= rProject.GetNumDataSets(); ++k) {
        const int iNumber = rProject.GetDataSetNumber(k);
        const int iType = DataType(rProject, iNumber);
        if ((iType & kBatchConditionFlag) != 0 && (iType & kWhatIfFlag) == 0)
            conditions.push_back(iNumber);
    }
    std::shared_ptr<NCDataSet> pCollecting;
    for (const int iNumber : conditions) {
        const auto pCopy = CopyBCDataset(rProject, iNumber, pBatches, iModel);
        if (!pCopy)
            continue;
        // The first copy that matched becomes the collecting dataset. Each later one is merged
        // into it and then deleted, so of three copies one dataset remains.
        if (!pCollecting) {
            pCollecting = pCopy;
            continue;
        }
        pCollecting->Merge(pCopy);
        rProject.DeleteDataSet(pCopy->GetNumber(), false, true);
    }
    if (!pCollecting)
        return;
    mpBCDataset = pCollecting;
    // Keeps the values as they were before any change. UpdateBatchConditions computes from this
    // snapshot and also uses it to restore the dataset.
    mBCData = mpBCDataset->GetData(false, nullptr);
}

// Finds a batch by exact name and returns its position counted from 1, or -1 for a null list or an
// unknown name. Null entries are passed over but still count as positions, so the result can serve
// as a row number.
int FindBatch(const BatchInfoVector* pBatches, const std::string& strName)
{
    if (!pBatches)
        return -1;
    for (std::size_t j = 0; j < pBatches->mvecBatches.size(); ++j)
        if (pBatches->mvecBatches[j] && pBatches->mvecBatches[j]->GetName() == strName)
            return static_cast<int>(j) + 1;
    return -1;
}

// Makes a batch-condition dataset with one row for each batch of the prediction set, filled from
// the source dataset's batch of the same name. It returns null when the dataset is not there or no
// batch matched, and the caller then goes on to the next one.
std::shared_ptr<NCDataSet> WhatIfRegularManipulator::CopyBCDataset(NCProject& rProject, int iNumber,
                                                                   const BatchInfoVector* pBatches, int iModel)
{
    const auto pSource = rProject.GetDataSet(iNumber);
    if (!pSource)
        return nullptr;
    DatasetComponents parts(*pSource, true, "What-If_BC");
    parts.Allocate();
    parts.mpObservationInfos->clear();
    parts.mpVariableInfos->clear();
    *parts.mpObservationLabels = {"Primary ID", VarObs::mszBatchIDString};
    BatchImportSettings& settings = *parts.mpBatchImportSettings;
    // The batch identifier is the second of the two labels set above. The value -1 marks the
    // series these rows do not have.
    settings.miBatchSeries = 2;
    settings.miPhaseSeries = -1;
    settings.miUnitSeries = -1;
    settings.miPhaseIterationSeries = -1;
    const int n = pBatches ? static_cast<int>(pBatches->mvecBatches.size()) : 0;
    const NCIntegralVector<unsigned int, 0u> ids = pSource->GetVarIDs();
    // Rows start out missing and stay so for batches the source does not know, so row i stands for
    // batch i of the prediction set whether or not it was found.
    NCDataMatrix<float> values(n, ids.Size(), kMissing);
    const NCDataMatrix<float> rows = pSource->GetData(false, nullptr);
    const auto pSourceBatches = pSource->GetBatchInfoVector();
    int nMatched = 0;
    for (int i = 1; i <= n; ++i) {
        const auto& pBatch = pBatches->mvecBatches[static_cast<std::size_t>(i - 1)];
        const std::string strName = pBatch ? pBatch->GetName() : std::string();
        const int j = FindBatch(pSourceBatches.get(), strName);
        // The position in the source's batch list is also its data row, as batch conditions hold
        // one row per batch. The upper bound covers a batch list that is longer than the data.
        if (j > 0 && j <= rows.SizeRows()) {
            ++nMatched;
            values.SetRow(i, rows[j]);
        }
        // Batch "B7" gets the primary identifier "$B7*" and the batch identifier "B7*". The
        // leading "$" marks a batch-level observation, which is what
        // TransformBLMObservationsToBEMObservations looks for.
        parts.mpObservationInfos->push_back(std::make_unique<ObservationInfo>(
            std::vector<std::string>{'$' + strName + "*", strName + "*"}, rProject.GenerateUniqueID()));
    }
    // Checked before the project is asked to create anything, so a dataset without matching
    // batches leaves nothing to clean up.
    if (nMatched == 0)
        return nullptr;
    for (int k = 1; k <= ids.Size(); ++k) {
        const VariableInfo* pVar = rProject.GetVariables().GetVariableInfo(ids[k]);
        if (!pVar)
            throw NCError(ExceptionMessage("A batch-condition dataset names a variable the project does not have."));
        parts.mpVariableInfos->emplace_back(pVar->Clone());
    }
    settings.meProjectType = BatchImportSettings::eBatchConditionProject;
    *parts.mpDataMatrix = values;
    auto pCopy = rProject.CreateDataset(&parts, false, -1);
    if (!pCopy)
        throw NCError(ExceptionMessage("The batch-condition what-if dataset could not be created."));
    pCopy->SetUsedAliases(pCopy->GetUsedObsAliases(), pSource->GetUsedVarAliases());
    // The copy keeps its batch-condition bit and gains the what-if bit. DeleteOldWhatifDatasets
    // therefore finds it later, and CreateBatchConditionDatasets does not take it for a source.
    pCopy->SetSource(pSource->GetDataType() | kWhatIfFlag, static_cast<unsigned int>(iModel));
    pCopy->Save();
    return pCopy;
}

// Removes each dataset that carries the what-if flag, by whichever manipulator it was made. Its
// rows leave the prediction set first, while the dataset can still name them, and the dataset
// itself is deleted afterwards.
void WhatIfRegularManipulator::DeleteOldWhatifDatasets(const std::shared_ptr<NCProject>& pProject)
{
    if (!pProject)
        throw NCError(ExceptionMessage("The project of the what-if analysis has been closed."));
    std::vector<int> numbers;
    for (int k = 1; k <= pProject->GetNumDataSets(); ++k) {
        const int iNumber = pProject->GetDataSetNumber(k);
        if ((DataType(*pProject, iNumber) & kWhatIfFlag) == 0)
            continue;
        // While this block is in scope, the manipulator's own predset-changed slot does not react
        // to the save made below.
        const boost::signals2::shared_connection_block block(mPredsetChangedConnection);
        // The snapshot may contain the rows about to be removed, which would shift its row
        // numbers. Emptying it makes the next user read it again.
        mOriginalPredsetObservations.clear();
        const auto pSet = PredictionSet(*pProject);
        const int nBefore = pSet->SizeObservations();
        if (const auto pData = pProject->GetDataSet(iNumber))
            pSet->RemoveObservations(pData->GetObservationInfoVector());
        if (pSet->SizeObservations() < nBefore)
            pProject->SavePredSet(pSet, -1, false, true);
        // Deletion waits until the walk is over, because the positions used by the loop would
        // shift with each deleted dataset.
        numbers.push_back(iNumber);
    }
    std::sort(numbers.begin(), numbers.end());
    for (const int iNumber : numbers)
        pProject->DeleteDataSet(iNumber, false, true);
}

// Takes the snapshot that value changes are computed from: the data, the observations in the same
// row order, and a map from variable identifier to column. A null project is refused with an
// error, which GenerateSettings relies on for value types.
void WhatIfRegularManipulator::SetupOriginalPredset(const std::shared_ptr<NCProject>& pProject)
{
    if (!pProject)
        throw NCError(ExceptionMessage("The project of the what-if analysis has been closed."));
    // With no what-if dataset in hand, copies left from earlier work may still be in the
    // prediction set. They are removed first so that they are not read as source observations.
    if (!mpWhatIfDataset)
        DeleteOldWhatifDatasets(pProject);
    // The set the copies go to is the set the sources come from.
    const auto pSet = PredictionSet(*pProject);
    mOriginalPredsetData = pSet->DoGetData(false, nullptr);
    mOriginalPredsetObservations = pSet->GetObservationInfoVector();
    mOriginalVariableIndex.clear();
    const NCIntegralVector<unsigned int, 0u> ids = pSet->GetVarIDs();
    // Columns are counted from 1. If an identifier occurs twice, the later column replaces the
    // earlier one in the map.
    for (int k = 1; k <= ids.Size(); ++k)
        mOriginalVariableIndex[ids[k]] = k;
}

void WhatIfRegularManipulator::SavePredset(const std::shared_ptr<NCProject>& pProject,
                                           const std::shared_ptr<PredictionDataSource>& pSource, bool bNotify)
{
    // The save would otherwise come back through the predset-changed connection as if someone else
    // had edited the set.
    const boost::signals2::shared_connection_block block(mPredsetChangedConnection);
    // The first save gives the set the project's next free number, so the
    // stored set the work began from is left as it was; later saves reuse it.
    if (miPredsetNumber == -1)
        miPredsetNumber = pProject->GetNextFreePredsetNumber();
    pProject->SavePredSet(pSource, miPredsetNumber, false, bNotify);
}

// Stores the current what-if rows, or just the selected copies, as a dataset of their own. The
// rows get new identifiers, so the saved dataset no longer depends on the temporary one.
void WhatIfRegularManipulator::SaveAsSecondaryDataset(const std::string& strName) const
{
    if (!mpWhatIfDataset)
        throw NCError(ExceptionMessage("There is no what-if result to save."));
    const std::string name =
        strName.empty() ? dv3::pgettext("Default What-If dataset name when saving", "What-If") : strName;
    const auto pProject = LockProject();
    const NCDataSet& source = *mpWhatIfDataset;
    DatasetComponents parts(source, true, name);
    parts.Allocate();
    parts.mpObservationInfos->clear();
    parts.mpVariableInfos->clear();
    const NCDataMatrix<float> all = source.GetData(false, nullptr);
    // An empty set means that no copy is singled out, and all rows are then saved.
    std::set<unsigned int> selected;
    for (const ObservationInfo* p : mSelectedWhatIfObservations)
        selected.insert(p->GetUniqueID());
    NCDataMatrix<float> values(0, all.SizeColumns());
    const auto pIndex = pProject->GetObservations().GetInfosByUserID(1);
    std::set<std::string> taken;
    const ObservationInfoVector& rows = source.GetObservationInfoVector();
    for (int l = 1; l <= rows.Size(); ++l) {
        if (!selected.empty() && !selected.count(rows[l]->GetUniqueID()))
            continue;
        values.InsertRow(values.SizeRows() + 1, all[l]);
        // The project's index does not know the identifiers handed out in this loop. The taken set
        // holds those, so two rows that start from the same name still end up with different ones.
        const std::string strID = VarObs::GetUniquePrimaryID(rows[l]->GetUserID(1).c_str(), *pIndex, &taken);
        taken.insert(strID);
        std::unique_ptr<ObservationInfo> pCopy(rows[l]->Clone());
        pCopy->SetUserID(strID, 1, nullptr);
        // The temporary dataset is deleted at the next rebuild. New unique identifiers keep the
        // saved rows apart from the observations that belong to it.
        pCopy->SetUniqueID(pProject->GenerateUniqueID());
        parts.mpObservationInfos->push_back(std::move(pCopy));
    }
    *parts.mpDataMatrix = values;
    for (int k = 1; k <= source.SizeVariables(); ++k) {
        const VariableInfo* pVar = source.GetVariableInfo(k);
        if (!pVar)
            throw NCError(ExceptionMessage("The what-if dataset names a variable the project does not have."));
        parts.mpVariableInfos->emplace_back(pVar->Clone());
    }
    const auto pNew = pProject->CreateDataset(&parts, true, -1);
    if (!pNew)
        return;
    pNew->SetUsedAliases(source.GetUsedObsAliases(), source.GetUsedVarAliases());
    pNew->Save();
}

// ---- settings ---------------------------------------------------------------------------------------

std::shared_ptr<WhatIfSettings> WhatIfRegularManipulator::GenerateSettings(unsigned int uID,
                                                                           WhatIfSettings::WhatIfType eType,
                                                                           bool bValueOnly,
                                                                           std::shared_ptr<WhatIfDataSource> pSource)
{
    using WS = WhatIfSettings;
    // Score and solver settings take their range from the source alone:
    // they are made also once the project has closed. Any other type takes
    // the value-type steps; the setting's constructor checks the type.
    if (eType == WS::Score || eType == WS::Solver) {
        // The range used when there is no source, when the source does not know the identifier, or
        // when its minimum equals its maximum.
        float lo = -3.0f, hi = 3.0f, c = 0.0f;
        const int ix = pSource ? pSource->GetIndexFromID(uID) : -1;
        if (ix > 0 && !(pSource->GetMin(ix) == pSource->GetMax(ix))) {
            lo = pSource->GetMin(ix);
            hi = pSource->GetMax(ix);
            c = pSource->GetCenter(ix);
            if (lo > c)
                lo = c - hi;
            if (c > hi)
                hi = c - lo;
        }
        auto pSetting = std::make_shared<WS>(uID, bValueOnly, lo, hi, c, eType);
        // A solver setting starts at the value now in the dataset's single row, so it shows the
        // latest result. A missing value leaves the setting as constructed.
        if (eType == WS::Solver && mpWhatIfDataset) {
            const NCIntegralVector<unsigned int, 0u> ids = mpWhatIfDataset->GetVarIDs();
            for (int k = 1; k <= ids.Size(); ++k)
                if (ids[k] == uID) {
                    const NCDataMatrix<float> data = mpWhatIfDataset->GetData(false, nullptr);
                    if (data.SizeRows() >= 1 && data[1][k] != kMissing)
                        pSetting->SetOffset(1, data[1][k]);
                    break;
                }
        }
        return pSetting;
    }
    // The value types read the prediction set: its set-up and the
    // batch-condition dataset need the project (and refuse without it).
    const auto pProject = mpProject.lock();
    if (mOriginalPredsetObservations.Size() == 0)
        SetupOriginalPredset(pProject);
    // The data source's model comes first, then the project's active model, then 0 for none. The
    // project may be null here if the snapshot was taken before it closed, so it is tested again.
    const int iModel = pSource ? pSource->GetModelNumber() : pProject ? pProject->GetActiveModel() : 0;
    // Points to the matrix that column k belongs to, either the prediction data or the batch
    // conditions. The range is taken from it if the source has none.
    const NCDataMatrix<float>* pFallback = nullptr;
    int k = 0;
    float fBase = kMissing;
    const auto it = mOriginalVariableIndex.find(uID);
    if (it != mOriginalVariableIndex.end()) {
        k = it->second;
        fBase = GetPredsetMean(k, iModel);
        pFallback = &mOriginalPredsetData;
    } else {
        // The variable is not in the prediction set, so it may be a batch condition. Building the
        // what-if dataset is what creates the batch-condition copy, and without such a copy there
        // is no setting to offer.
        EnsurePredset(eType, iModel);
        if (!mpBCDataset)
            return nullptr;
        const NCIntegralVector<unsigned int, 0u> ids = mpBCDataset->GetVarIDs();
        for (int c = 1; c <= ids.Size() && k == 0; ++c)
            if (ids[c] == uID)
                k = c;
        if (k == 0)
            return nullptr;
        fBase = WhatIfColumnMean(mBCData, k);
        pFallback = &mBCData;
    }
    float lo = 0.0f, hi = 0.0f;
    const int ix = pSource ? pSource->GetIndexFromID(uID) : -1;
    if (ix > 0) {
        lo = pSource->GetMin(ix);
        hi = pSource->GetMax(ix);
    }
    // Equal limits mean that the source gave no usable range, including the case where both are
    // still 0 because the variable was not found. The limits are then taken from the column's own
    // values.
    if (lo == hi)
        WhatIfColumnMinMax(*pFallback, k, lo, hi);
    auto pSetting = std::make_shared<WS>(uID, bValueOnly, lo, hi, fBase, eType);
    pSetting->Reset(-1);
    // The first step is set to start at the first point of the maturity grid. A grid with fewer
    // than two points leaves the setting as Reset made it.
    if (pSource)
        if (const MaturityInfo* pMaturity = pSource->GetMaturityInfo())
            if (pMaturity->mpMaturityGrid && pMaturity->mpMaturityGrid->Size() > 1)
                pSetting->SetFromMaturity(1, (*pMaturity->mpMaturityGrid)[1]);
    return pSetting;
}

void WhatIfRegularManipulator::PlaceInPhase(NCProject& rProject, const ModelInfo& rInfo) const
{
    // The synthetic score or solver observation belongs to the model's
    // phase: its phase number and its identifier in the phase series.
    NCObservations& observations = rProject.GetObservations();
    const int iSeries = observations.GetRawPhaseID();
    // Without a phase series or a synthetic row there is nothing to place, and the call ends
    // quietly.
    if (iSeries < 1 || !mpWhatIfDataset)
        return;
    const ObservationInfoVector& rows = mpWhatIfDataset->GetObservationInfoVector();
    if (rows.Size() < 1 || !rows[1])
        return;
    // The phase is written to the project's record for the observation, found by unique
    // identifier. If that record is not an observation, nothing is changed.
    VarObsInfo* pInfo = observations.GetInfo(rows[1]->GetUniqueID());
    auto* pRecord = pInfo ? dynamic_cast<ObservationInfo*>(pInfo) : nullptr;
    if (!pRecord)
        return;
    pRecord->SetObsInteger(rInfo.miClassNumber);
    pRecord->SetUserID(rInfo.GetClassPhaseName(rInfo.miClassNumber), iSeries, nullptr);
}

// The base value of a setting: the mean of a column of the original prediction data, taken over
// the model's phase where the model has one. A closed project or a column out of range gives the
// missing value.
float WhatIfRegularManipulator::GetPredsetMean(int iColumn, int iModel) const
{
    const auto pProject = mpProject.lock();
    if (!pProject || iColumn < 1 || iColumn > mOriginalPredsetData.SizeColumns())
        return kMissing;
    const auto pInfo = pProject->GetModelInfo(iModel);
    if (pInfo && pInfo->mbIsBatchModel && pInfo->miClassNumber > 0) {
        // A phase model: the mean over the rows of its phase, all batches.
        const auto pRows = BatchUtilities::FindBatchPhaseIndexes(
            pProject->GetObservations(), mOriginalPredsetObservations, nullptr, pInfo->miClassNumber);
        double sum = 0.0;
        int n = 0;
        // The row list can be null when the phase is not found, so it is tested in the loop
        // condition. Row numbers outside the data are passed over.
        for (int i = 1; pRows && i <= pRows->Size(); ++i) {
            const int r = (*pRows)[i];
            if (r < 1 || r > mOriginalPredsetData.SizeRows())
                continue;
            const float v = mOriginalPredsetData[r][iColumn];
            if (v != kMissing) {
                sum += v;
                ++n;
            }
        }
        if (n > 0) {
            const float m = static_cast<float>(sum / n);
            // A true mean that happens to equal the missing marker is replaced by another number,
            // so that callers do not take it for "no value".
            return m == kMissing ? -99.00001f : m;
        }
    }
    // Reached for models without a phase and for phases with no value in this column. The mean is
    // then taken over the whole column.
    return WhatIfColumnMean(mOriginalPredsetData, iColumn);
}

// ---- applying ---------------------------------------------------------------------------------------

bool WhatIfRegularManipulator::UpdatePredSet(const NCIntegralVector<unsigned int, 0u>* pObservationIDs,
                                             SettingsList& settings, WhatIfDataSource& source,
                                             const std::set<unsigned int>& activeVariables, bool bAllowOutside,
                                             bool* pForced)
{
    using WS = WhatIfSettings;
    // The list and its entries are checked before anything is built or saved, so a bad call
    // changes nothing.
    if (settings.empty())
        throw NCError(ExceptionMessage("The what-if analysis needs at least one setting."));
    for (const auto& p : settings)
        if (!p)
            throw NCError(ExceptionMessage("A what-if setting is missing."));
    const auto pProject = LockProject();
    // A dataset is built only once a setting departs from its default, or for scores, which always
    // need one. If all settings are at their defaults and no dataset exists, the call returns
    // false. If one exists, the defaults are applied to it.
    for (const auto& p : settings)
        if (!p->IsDefault() || p->GetType() == WS::Score) {
            EnsurePredset(p->GetType(), source.GetModelNumber());
            break;
        }
    if (!mpWhatIfDataset)
        return false;
    const auto pSet = PredictionSet(*pProject);
    // Counted before the selection is updated, so that the save at the end can tell whether the
    // number of rows changed.
    const int nBefore = pSet->SizeObservations();
    const ObservationInfoVector* pObservations = EnsureValidObservationInfos(pObservationIDs, pSet);
    // Changes are collected in this matrix and written back in one SetValues call, so an exception
    // during the computation leaves the dataset's values as they were.
    NCDataMatrix<float> data = mpWhatIfDataset->GetData(false, nullptr);
    // The first setting decides how the whole list is handled, so one call must not mix score,
    // solver and value types.
    const WS::WhatIfType eKind = settings.front()->GetType();
    if (eKind == WS::Score) {
        UpdateScores(data, settings);
    } else if (eKind == WS::Solver) {
        UpdateSolver(data, settings, source, bAllowOutside, pForced);
    } else {
        // A variable that is not active is still processed, but with its source value. This
        // overwrites a change left by an earlier call.
        for (const auto& p : settings)
            UpdatePredSet(data, *pObservations, p, source, activeVariables.count(p->GetVarCompID()) > 0);
    }
    // Listeners hear one notification, for the what-if dataset, also where
    // the values go to the batch-condition copy.
    NCSignals::BlockDataSetValueChanged();
    // The guard ends the blocking when the function returns or throws. As it is declared before
    // the writes, both SetValues and Save run while value notifications are held back.
    NCDataSet* const pWhatIf = mpWhatIfDataset.get();
    scope_exit unblock([pWhatIf] { NCSignals::UnblockDataSetValueChanged(pWhatIf); });
    NCDataSet* pTarget = pWhatIf;
    if (eKind == WS::Score || eKind == WS::Solver) {
        // Only models of a batch phase need this. For others the synthetic observation keeps the
        // phase it took from the model's first observation.
        if (const auto pInfo = pProject->GetModelInfo(source.GetModelNumber()))
            if (pInfo->mbIsBatchModel && pInfo->miClassNumber > 0)
                PlaceInPhase(*pProject, *pInfo);
        // A batch-condition model has its real variables in the copy, while the what-if dataset
        // holds just the placeholder that CreateSyntheticBCDataset left there.
        if (mpBCDataset)
            pTarget = mpBCDataset.get();
    }
    pTarget->SetValues(&data);
    pTarget->Save();
    SavePredset(pProject, pSet, pSet->SizeObservations() != nBefore);
    return true;
}

// Brings the what-if rows in the prediction set in line with the requested observations and
// returns the source observations to compute from. The result points to a member of this object,
// so it holds only until the selection or the snapshot changes. An empty or null request means all
// observations.
const ObservationInfoVector*
WhatIfRegularManipulator::EnsureValidObservationInfos(const NCIntegralVector<unsigned int, 0u>* pObservationIDs,
                                                      std::shared_ptr<PredictionDataSource> pSet)
{
    const auto pProject = LockProject();
    if (mOriginalPredsetObservations.Size() == 0)
        SetupOriginalPredset(pProject);
    const ObservationInfoVector& whatIfRows = mpWhatIfDataset->GetObservationInfoVector();
    if (pObservationIDs && pObservationIDs->Size() > 0) {
        // The same identifiers in the same order mean that the right rows are already in the set,
        // so the exchange below is skipped. This is the usual case when only a setting's value
        // moves.
        bool bSame = pObservationIDs->Size() == mRequestedObservationIDs.Size();
        for (int i = 1; bSame && i <= pObservationIDs->Size(); ++i)
            bSame = (*pObservationIDs)[i] == mRequestedObservationIDs[i];
        if (!bSame) {
            mRequestedObservationIDs = *pObservationIDs;
            ObsSet selected = GetOriginalObsIDs(pObservationIDs);
            // The old copies must leave before UpdateSelectedObservations replaces the list that
            // names them. An empty list here stands for all rows of the what-if dataset.
            pSet->RemoveObservations(mSelectedWhatIfObservations.empty() ? whatIfRows
                                                                         : ToVector(mSelectedWhatIfObservations));
            UpdateSelectedObservations(selected);
            pSet->AppendObservationInfos(
                mSelectedWhatIfObservations.empty() ? whatIfRows : ToVector(mSelectedWhatIfObservations), nullptr);
        }
        if (!mSelectedObservations.empty()) {
            // Kept in a member because its address is returned; a local vector would be gone when
            // the caller reads it.
            mSelectedObservationVector = ToVector(mSelectedObservations);
            return &mSelectedObservationVector;
        }
        return &mOriginalPredsetObservations;
    }
    if (!mSelectedWhatIfObservations.empty()) {
        pSet->RemoveObservations(ToVector(mSelectedWhatIfObservations));
        mSelectedWhatIfObservations.clear();
    }
    // Every observation is asked for: a later rebuild copies them all.
    mSelectedObservations.clear();
    mRequestedObservationIDs = NCIntegralVector<unsigned int, 0u>();
    // All copies are handed on; the set itself keeps out those it already holds.
    pSet->AppendObservationInfos(whatIfRows, nullptr);
    return &mOriginalPredsetObservations;
}

// Translates requested identifiers, which may name sources, copies or whole batches, into the set
// of source observations behind them. Identifiers that match nothing are dropped.
WhatIfRegularManipulator::ObsSet
WhatIfRegularManipulator::GetOriginalObsIDs(const NCIntegralVector<unsigned int, 0u>* pObservationIDs) const
{
    const auto pProject = LockProject();
    ObsSet out;
    DV_PRECONDITION_MSG(mOriginalPredsetObservations.Size() > 0, "mOriginalPredsetObservations.Size() > 0");
    if (!mpWhatIfDataset)
        return out;
    // The position among the source observations of the source of the copy
    // at each row of the what-if dataset (the first source, by unique
    // identifier, when two name one row).
    std::map<int, int> sourceOfRow;
    // The lookup with at() finds its entry because CreateTemporaryDataset fills both maps for the
    // same sources. If a source sits at row 3 of the originals and its copy at row 1, the entry
    // made is 1 to 3, and a request for that copy gives original 3.
    for (const auto& [uSource, iRow] : mWhatIfObservationIndex)
        sourceOfRow.emplace(iRow, mOriginalObservationIndex.at(uSource));
    std::map<unsigned int, int> copies; // unique identifier -> row
    const ObservationInfoVector& rows = mpWhatIfDataset->GetObservationInfoVector();
    for (int i = 1; i <= rows.Size(); ++i)
        copies[rows[i]->GetUniqueID()] = i;
    NCIntegralVector<unsigned int, 0u> ids;
    TransformBLMObservationsToBEMObservations(pObservationIDs, ids);
    for (int k = 1; k <= ids.Size(); ++k) {
        const unsigned int t = ids[k];
        // Source identifiers are tried first. Only one that is not a source is looked up among the
        // copies and traced back through its row.
        if (mOriginalObservationIndex.count(t)) {
            if (const ObservationInfo* p = pProject->GetObservations().GetObservationInfo(t))
                out.insert(p);
        } else if (const auto it = copies.find(t); it != copies.end()) {
            if (const auto source = sourceOfRow.find(it->second); source != sourceOfRow.end())
                out.insert(mOriginalPredsetObservations[source->second]);
        }
    }
    return out;
}

// Replaces batch-level identifiers by those of the batch's source observations. With 7 and a
// batch-level observation whose batch holds sources 14 and 15, the result is 7, 14, 15. A null
// list gives an empty one, and outside batch projects the list passes through unchanged.
void WhatIfRegularManipulator::TransformBLMObservationsToBEMObservations(const NCIntegralVector<unsigned int, 0u>* pIn,
                                                                         NCIntegralVector<unsigned int, 0u>& rOut) const
{
    if (!pIn) {
        rOut = NCIntegralVector<unsigned int, 0u>();
        return;
    }
    const auto pProject = LockProject();
    if (!pProject->IsBatch()) {
        rOut = *pIn;
        return;
    }
    // A batch-level observation ("$" primary identifier) stands for every
    // source observation of its batch, over all phases.
    const NCObservations& observations = pProject->GetObservations();
    const int iBatchSeries = observations.GetRawBatchID();
    std::vector<unsigned int> out;
    for (int i = 1; i <= pIn->Size(); ++i) {
        const unsigned int o = (*pIn)[i];
        const VarObsInfo* pInfo = observations.GetInfo(o);
        // With a start position of 0, rfind can match only at the first character, so this is a
        // test for a leading "$". Ordinary and unknown identifiers are passed on as they are.
        if (!pInfo || pInfo->GetUserID(1).rfind('$', 0) != 0) {
            out.push_back(o);
            continue;
        }
        const std::string strBatch = iBatchSeries > 0 ? pInfo->GetUserID(iBatchSeries) : std::string();
        const auto pRows =
            BatchUtilities::FindBatchPhaseIndexes(observations, mOriginalPredsetObservations, strBatch.c_str(), 0);
        // A batch without rows in the snapshot keeps its own identifier in the list, so the caller
        // can still try to match it as a copy.
        if (!pRows || pRows->Size() == 0) {
            out.push_back(o);
            continue;
        }
        for (int k = 1; k <= pRows->Size(); ++k) {
            const int r = (*pRows)[k];
            if (r >= 1 && r <= mOriginalPredsetObservations.Size() && mOriginalPredsetObservations[r])
                out.push_back(mOriginalPredsetObservations[r]->GetUniqueID());
        }
    }
    rOut = NCIntegralVector<unsigned int, 0u>(static_cast<int>(out.size()));
    for (std::size_t k = 0; k < out.size(); ++k)
        rOut(static_cast<int>(k + 1)) = out[k];
}

// Refills both selection lists: the sources, and the copies that exist for them now.
void WhatIfRegularManipulator::UpdateSelectedObservations(ObsSet& selected)
{
    mSelectedObservations.clear();
    mSelectedWhatIfObservations.clear();
    mSelectedObservations.reserve(selected.size());
    mSelectedWhatIfObservations.reserve(selected.size());
    const ObservationInfoVector& rows = mpWhatIfDataset->GetObservationInfoVector();
    for (const ObservationInfo* p : selected) {
        mSelectedObservations.push_back(p);
        const auto it = mWhatIfObservationIndex.find(p->GetUniqueID());
        // A source that has no copy in the present dataset stays selected but adds no copy, so the
        // two lists can differ in length. The next rebuild copies it, because it reads the list of
        // sources.
        if (it == mWhatIfObservationIndex.end())
            continue;
        // The container checks the row: every copy has its row in the dataset.
        mSelectedWhatIfObservations.push_back(rows[it->second]);
    }
}

void WhatIfRegularManipulator::CreateSyntheticBCDataset(NCProject& rProject, DatasetComponents& parts)
{
    // The model reads batch conditions: its synthetic observation's values
    // go to a batch-condition copy named by the observation's batch-level
    // name; the what-if dataset keeps one placeholder value.
    DatasetComponents copy(parts);
    copy.mstrName = "What-If_BC";
    if (copy.mpObservationInfos && !copy.mpObservationInfos->empty()) {
        ObservationInfo& obs = *copy.mpObservationInfos->front();
        // The name is formed from the observation's other identifiers and then stored as the
        // primary one, so they must still be in place when it is built.
        obs.SetUserID(ObservationInfo::FormatBatchLevelName(true, rProject.GetObservations(), obs), 1, nullptr);
        obs.SetUniqueID(rProject.GenerateUniqueID());
    }
    // The copy was taken above, before this cut, and keeps the full variable list. The what-if
    // dataset is left with one variable and a 1 by 1 matrix that fits it.
    if (parts.mpVariableInfos->size() > 1)
        parts.mpVariableInfos->resize(1);
    *parts.mpDataMatrix = NCDataMatrix<float>(1, 1, kMissing);
    mpBCDataset = rProject.CreateDataset(&copy, false, -1);
    if (!mpBCDataset)
        throw NCError(ExceptionMessage("The batch-condition what-if dataset could not be created."));
    // A what-if batch-condition dataset of no model: the next what-if work of
    // any manipulator removes it with the other what-if datasets.
    mpBCDataset->SetSource(kWhatIfFlag | kBatchConditionFlag, 0);
    mBCData = mpBCDataset->GetData(false, nullptr);
    const NCObservations& observations = rProject.GetObservations();
    const ObservationInfoVector& rows = mpBCDataset->GetObservationInfoVector();
    if (observations.GetRawBatchID() > 0) {
        const auto pBatches = BatchUtilities::CreateBatchInfoVector(observations, rows);
        mpBCDataset->SetBatchInfoVector(pBatches.get());
    }
    if (observations.GetRawPhaseID() > 0) {
        const auto pPhases = BatchUtilities::CreatePhaseInfoVector(observations, rows);
        mpBCDataset->SetPhaseInfoVector(pPhases.get());
    }
    mpBCDataset->Save();
}

// Applies one setting to a batch-condition variable, for all batches or for none. Unlike the
// prediction data, the values go straight into the batch-condition dataset. A variable it does not
// hold is ignored.
void WhatIfRegularManipulator::UpdateBatchConditions(const ObservationInfoVector& observations,
                                                     const WhatIfSettings& setting, WhatIfDataSource& source,
                                                     bool bApply)
{
    const NCIntegralVector<unsigned int, 0u> ids = mpBCDataset->GetVarIDs();
    int c = 0;
    for (int k = 1; k <= ids.Size() && c == 0; ++k)
        if (ids[k] == setting.GetVarCompID())
            c = k;
    if (c <= 0)
        return;
    // Batch conditions are changed only when the request covers all source observations, compared
    // by identifier and in order. For a partial request the whole copy goes back to the snapshot
    // values.
    bool bAll = observations.Size() == mOriginalPredsetObservations.Size();
    for (int k = 1; bAll && k <= observations.Size(); ++k)
        bAll = observations[k] && mOriginalPredsetObservations[k] &&
               observations[k]->GetUniqueID() == mOriginalPredsetObservations[k]->GetUniqueID();
    if (!bAll) {
        mpBCDataset->SetValues(&mBCData);
        return;
    }
    const MaturityInfo* pMaturity = source.GetMaturityInfo();
    const int n = mpBCDataset->GetObservationInfoVector().Size();
    if (mBCData.SizeRows() < n || c > mBCData.SizeColumns())
        throw NCError(ExceptionMessage("The batch-condition what-if values do not match their dataset."));
    // Batch conditions hold for a whole batch: no maturity steps.
    for (int k = 1; k <= n; ++k) {
        // Starts from the snapshot rather than from the dataset's present value, so moving a
        // setting again replaces the earlier change and does not add to it. Without bApply the
        // original value is written back.
        float v = mBCData[k][c];
        if (bApply)
            v = setting.CalculateValue(v, kMissing, pMaturity ? pMaturity->mbIncreasing : true);
        mpBCDataset->SetValue(k, c, v, false, false, false);
    }
}

// Returns the maturity of each source row as a single column, numbered like the snapshot. The
// result is empty when the maturity variable is unknown or is not in the prediction set, which the
// caller takes to mean no maturity steps.
NCDataMatrix<float> WhatIfRegularManipulator::TreatedMaturity(const MaturityInfo& rMaturity) const
{
    const auto itColumn = mOriginalVariableIndex.find(rMaturity.muMaturityVarID);
    if (rMaturity.muMaturityVarID == UNIQUEID_UNKNOWN || itColumn == mOriginalVariableIndex.end() ||
        itColumn->second <= 0)
        return {};
    const int m = itColumn->second;
    NCDataMatrix<float> column(mOriginalPredsetData.SizeRows(), 1);
    for (int r = 1; r <= mOriginalPredsetData.SizeRows(); ++r)
        column(r, 1, mOriginalPredsetData[r][m]);
    // In the form the batch model takes its maturity: through the batch
    // preprocessing of its Y block, when it has one.
    const auto pProject = LockProject();
    // The column is treated in place. If the model has no pipe or no such segment, the raw
    // maturity values are returned.
    if (const auto pPipe = pProject->GetPSPipe(rMaturity.miAcceptedModel))
        if (const auto* pSegment = dynamic_cast<const BatchPreProcessSegment*>(
                pPipe->GetPipeSegment(typeid(BatchPreProcessSegment), BlockE::Y, 1)))
            pSegment->Forward(column, &mOriginalPredsetObservations, nullptr, -1);
    return column;
}

// Applies one setting to one variable for the given source observations and puts the results into
// the rows of their copies. Variables that the prediction set does not have are passed on to the
// batch-condition copy.
void WhatIfRegularManipulator::UpdatePredSet(NCDataMatrix<float>& data, const ObservationInfoVector& observations,
                                             std::shared_ptr<WhatIfSettings> pSetting, WhatIfDataSource& source,
                                             bool bApply)
{
    const unsigned int uID = pSetting->GetVarCompID();
    const auto it = mOriginalVariableIndex.find(uID);
    if (it == mOriginalVariableIndex.end()) {
        if (mpBCDataset)
            UpdateBatchConditions(observations, *pSetting, source, bApply);
        return;
    }
    const int c = it->second;
    if (c <= 0)
        return;
    const MaturityInfo* pMaturity = source.GetMaturityInfo();
    const NCDataMatrix<float> maturity = pMaturity ? TreatedMaturity(*pMaturity) : NCDataMatrix<float>();
    const bool bSteps = pMaturity && pMaturity->muMaturityVarID != UNIQUEID_UNKNOWN && maturity.SizeRows() > 0;
    for (int k = 1; k <= observations.Size(); ++k) {
        const ObservationInfo* p = observations[k];
        if (!p)
            continue;
        // Observations that were not copied when the dataset was made have no entry in the map and
        // are left out.
        const auto itSource = mOriginalObservationIndex.find(p->GetUniqueID());
        if (itSource == mOriginalObservationIndex.end())
            continue;
        const int r = itSource->second;
        // A source observation without a what-if copy is an out-of-range
        // error; the copies written before it stay.
        const int w = mWhatIfObservationIndex.at(p->GetUniqueID());
        // Read from source row r and written to copy row w, for instance from row 4 to row 2 when
        // only rows 2 and 4 were copied. Starting from the source value keeps repeated updates
        // from piling up.
        float v = mOriginalPredsetData[r][c];
        if (bApply && bSteps) {
            // Maturity steps: the value of the step at the row's treated
            // maturity; rows of other phases keep their value.
            DV_PRECONDITION_MSG(r <= maturity.SizeRows(), "iObsIx <= oMaturityMat.SizeRows()");
            const ObservationInfo* pSource = mOriginalPredsetObservations[r];
            if (pMaturity->miPhase <= 0 || (pSource && pSource->GetObsInteger() == pMaturity->miPhase))
                v = pSetting->CalculateValue(v, maturity[r][1], pMaturity->mbIncreasing);
        } else if (bApply) {
            v = pSetting->CalculateValue(v, kMissing, pMaturity ? pMaturity->mbIncreasing : true);
        }
        data(w, c, v);
    }
}

// Computes the X row that belongs to the chosen scores: scores times loadings, taken back through
// the preprocessing to original units and reduced to one column per variable. Components without a
// setting stay at their mean score.
void WhatIfRegularManipulator::UpdateScores(NCDataMatrix<float>& data, SettingsList& settings) const
{
    const auto pProject = LockProject();
    if (!mpWhatIfDataset)
        throw NCError(ExceptionMessage("There is no what-if dataset."));
    // The model is the one the dataset was built for, since the row formed here must fit that
    // dataset's variables. If it has no usable model, the data stay as they are.
    const int iModel = static_cast<int>(mpWhatIfDataset->GetSourceID());
    const auto pModel = pProject->GetProjectionModel(iModel);
    if (!pModel || !pModel->GetXTerms())
        return;
    const int A = pModel->GetComponents();
    // T: the mean score of each predictive component, then of each X-side
    // orthogonal one; L: the loadings in the same order.
    std::vector<float> means;
    const NCDataVector<float>& tMeans = pModel->GetTMean();
    for (int a = 1; a <= A; ++a)
        means.push_back(a <= tMeans.Size() ? tMeans[a] : 0.0f);
    NCDataMatrix<float> P = pModel->GetP(TriState::No);
    NCDataMatrix<float> L(0, P.SizeColumns());
    for (int a = 1; a <= A; ++a)
        L.InsertRow(a, P[a]);
    // Orthogonal components come after the predictive ones, and score settings number them in the
    // same way. With two predictive components and one orthogonal, component 3 is the orthogonal
    // one. A mean that is not available counts as 0.
    if (const auto pO2PLS = std::dynamic_pointer_cast<NCO2PLSModel>(pModel)) {
        const NCDataVector<float> toMeans = pO2PLS->GetToMean();
        const NCDataMatrix<float> Po = pO2PLS->GetPo(TriState::No);
        for (int j = 1; j <= pO2PLS->GetXSideOrthogonalComponents() && j <= Po.SizeRows(); ++j) {
            means.push_back(j <= toMeans.Size() ? toMeans[j] : 0.0f);
            L.InsertRow(L.SizeRows() + 1, Po[j]);
        }
    }
    NCDataMatrix<float> T(1, static_cast<int>(means.size()), 0.0f);
    for (std::size_t a = 0; a < means.size(); ++a)
        T(1, static_cast<int>(a + 1), means[a]);
    // In a score setting the identifier is the component number, counted from 1, and the offset of
    // its first step is the target score, which replaces the mean.
    for (const auto& p : settings) {
        const int c = static_cast<int>(p->GetVarCompID());
        if (c <= 0)
            continue;
        // Callers pass components of the model; a larger one breaks the
        // contract and is refused before the row is formed.
        DV_PRECONDITION_MSG(c <= T.SizeColumns(), "iComp <= TMat.SizeColumns()");
        T(1, c, p->GetOffset(1));
    }
    // The row the target scores reconstruct; a missing target is no score
    // and is refused by the product.
    NCDataMatrix<float> row(1, L.SizeColumns(), kMissing);
    // A row of scores times the loading matrix gives one value for each X term, still in the
    // model's scaled form.
    T.MulMat(L, row, false);
    const auto pPipe = pProject->GetPSPipe(iModel);
    if (!pPipe)
        throw NCError(ExceptionMessage("Could not read data from model {1}.\nThe project file might be corrupt.") %
                      iModel);
    const ColumnTerms& terms = *pModel->GetXTerms();
    // The levels must be read before Back, which works on the same row and overwrites the scaled
    // values.
    const std::map<unsigned int, float> levels = Solver::GetQualitativeConstraints(row, *pPipe, &terms);
    if (!pPipe->Back(&row, &terms, true, BlockE::X, nullptr))
        throw NCError(ExceptionMessage("Could not backtransform/unscale."));
    std::vector<int> remove;
    // A composite term is set to missing. A qualitative variable keeps only its first column,
    // which takes the level, or missing if none was found. For terms A, Q1, Q2, Q3, B the columns
    // of Q2 and Q3 are marked, leaving A, the level of Q and B.
    for (int j = 1; j <= terms.Size(); ++j) {
        const ColumnTerm& term = terms[j];
        if (IsComposite(term)) {
            row(1, j, kMissing);
        } else if (term.IsQualitative()) {
            const bool bFirst =
                j == 1 || !terms[j - 1].IsQualitative() || FirstMother(terms[j - 1]) != FirstMother(term);
            if (bFirst) {
                const auto it = levels.find(FirstMother(term));
                row(1, j, it == levels.end() ? kMissing : it->second);
            } else {
                remove.push_back(j);
            }
        }
    }
    // Columns are removed after the loop, because until then column j has to line up with term j.
    RemoveColumnList(row, remove);
    data = row;
}

// Finds X values that meet the wanted Y values under the given X constraints, and sets the data to
// one row of X values followed by Y values. On the way it may exchange the dataset's variables so
// that they fit the source's model.
void WhatIfRegularManipulator::UpdateSolver(NCDataMatrix<float>& data, SettingsList& settings, WhatIfDataSource& source,
                                            bool bAllowOutside, bool* pForced) const
{
    const auto pProject = LockProject();
    if (!mpWhatIfDataset)
        throw NCError(ExceptionMessage("There is no what-if dataset."));
    // Without a solution the row is all missing, one value per variable of
    // the dataset, so that no earlier solution stands for these targets.
    const auto noResult = [this, &data] {
        data.SetSize(1, mpWhatIfDataset->GetVarIDs().Size());
        data.SetAllValues(kMissing);
    };
    const int m = source.GetModelNumber();
    const auto pModel = std::dynamic_pointer_cast<NCO2PLSModel>(pProject->GetProjectionModel(m));
    if (!pModel)
        return noResult();
    const ColumnTerms& xTerms = *pModel->GetXTerms();
    const ColumnTerms* pYTerms = pModel->GetYTerms();
    // The layout: the distinct first mothers of the X terms, then of the Y terms.
    auto collapse = [](const ColumnTerms& terms, std::vector<unsigned int>& ids) {
        // Only neighbouring class columns of a qualitative variable fall together. Other terms are
        // listed one by one, even if they share a first mother.
        for (int k = 1; k <= terms.Size(); ++k) {
            const unsigned int v = FirstMother(terms[k]);
            if (k > 1 && terms[k].IsQualitative() && !ids.empty() && ids.back() == v)
                continue;
            ids.push_back(v);
        }
    };
    std::vector<unsigned int> ids, yIds;
    collapse(xTerms, ids);
    if (pYTerms) {
        collapse(*pYTerms, yIds);
        ids.insert(ids.end(), yIds.begin(), yIds.end());
    }
    const NCIntegralVector<unsigned int, 0u> current = mpWhatIfDataset->GetVarIDs();
    // EnsurePredset keeps a solver dataset when the model changes, so its variables may still
    // belong to another model. Model number, count and order must all agree, or the variables are
    // exchanged.
    bool bSame =
        static_cast<int>(mpWhatIfDataset->GetSourceID()) == m && current.Size() == static_cast<int>(ids.size());
    for (int k = 1; bSame && k <= current.Size(); ++k)
        bSame = current[k] == ids[static_cast<std::size_t>(k - 1)];
    if (!bSame) {
        NCSignals::BlockVarObsAdded();
        NCSignals::BlockVarObsDeleted();
        NCDataSet* pSet = mpWhatIfDataset.get();
        // The guard lifts the two blocks at the end of this branch, also after an exception, so
        // listeners do not see the dataset between the removal of the old variables and the
        // addition of the new ones.
        scope_exit unblock([pSet] {
            NCSignals::UnblockBlockVarObsAdded(pSet);
            NCSignals::UnblockBlockVarObsDeleted(pSet);
        });
        pSet->SetSource(pSet->GetDataType() | kWhatIfFlag, static_cast<unsigned int>(m));
        NCIntVector all(current.Size());
        for (int k = 1; k <= current.Size(); ++k)
            all(k) = k;
        pSet->RemoveVariable(&all, false, true);
        NCIntegralVector<unsigned int, 0u> newIDs(static_cast<int>(ids.size()));
        for (std::size_t i = 0; i < ids.size(); ++i)
            newIDs(static_cast<int>(i + 1)) = ids[i];
        pSet->AddVariables(newIDs, 1, false);
    }
    const int nY = pYTerms ? pYTerms->Size() : 0;
    // Y has one column for each Y term, so a qualitative response fills several, and this is what
    // the solver reads. E has one column for each Y variable and becomes the Y part of the stored
    // row.
    NCDataMatrix<float> Y(1, nY, kMissing);
    NCDataMatrix<float> E(1, static_cast<int>(yIds.size()), kMissing);
    std::map<unsigned int, float> constraints;
    for (const auto& p : settings) {
        // A setting without changes states no wish. Its response gets a default target below, and
        // an X variable stays free.
        if (p->SizeChanges() == 0)
            continue;
        const unsigned int v = p->GetVarCompID();
        const float x = p->GetOffset(1);
        const int i = pYTerms ? pYTerms->FindFirst(v) : 0;
        if (i > 0) {
            if (!(*pYTerms)[i].IsQualitative()) {
                Y(1, i, x);
            } else {
                // The level is rounded to a whole number and spread over the class columns as 0
                // and 1. If the response starts at column 4 and the setting is 2, columns 4, 5 and
                // 6 receive 0, 1 and 0. E keeps the level itself.
                const int level = static_cast<int>(static_cast<double>(x) + 0.5);
                for (int c = i; c <= nY && FirstMother((*pYTerms)[c]) == v; ++c)
                    Y(1, c, level == c - i + 1 ? 1.0f : 0.0f);
            }
            const auto itQ = std::find(yIds.begin(), yIds.end(), v);
            if (itQ != yIds.end())
                E(1, static_cast<int>(itQ - yIds.begin()) + 1, x);
        } else if (xTerms.FindFirst(v) > 0) {
            // An X variable's setting becomes a fixed value that the solver has to respect.
            // Variables in neither block are ignored.
            constraints[v] = x;
        }
    }
    if (pYTerms)
        DefaultSolverTargets(*pYTerms, pModel->GetYVariables(true, true), yIds, Y, E);
    auto* pSolverSource = dynamic_cast<SolverDataSource*>(&source);
    Solver* pSolver = pSolverSource ? pSolverSource->GetSolver() : nullptr;
    if (!pSolver)
        return noResult();
    bool bForced = false;
    std::unique_ptr<NCDataMatrix<float>> pResult = pSolver->Solve(Y, constraints, bAllowOutside, bForced);
    // Written only once the solver has run. On the earlier returns the caller's flag keeps its
    // value.
    if (pForced)
        *pForced = bForced;
    if (!pResult)
        return noResult();
    // The Y values are joined on the right, which gives the row the order of ids: X variables
    // first, then Y variables.
    pResult->ConcatColumns(E);
    data = *pResult;
}

void WhatIfRegularManipulator::DefaultSolverTargets(const ColumnTerms& yTerms, const NCDataMatrix<float>& rYTrain,
                                                    const std::vector<unsigned int>& yIds, NCDataMatrix<float>& rY,
                                                    NCDataMatrix<float>& rE)
{
    // Every Y column without a target takes the midpoint of its own training
    // column, each class column of a qualitative response too: the solver
    // never meets a missing target, and the columns after a qualitative
    // response are filled from their own training columns.
    for (int j = 1; j <= yTerms.Size() && j <= rY.SizeColumns(); ++j) {
        // A column that already has a value was set by the user's setting, including the zeros of
        // class columns, and is kept.
        if (rY[1][j] != kMissing)
            continue;
        float lo = kMissing, hi = kMissing;
        WhatIfColumnMinMax(rYTrain, j, lo, hi);
        // For a training column that runs from 2 to 8 the default target is 5.
        const float mid = (lo + hi) * 0.5f;
        rY(1, j, mid);
        const ColumnTerm& term = yTerms[j];
        // For a quantitative response the stored row shows the same midpoint, unless it already
        // has a value. A qualitative one stays missing there, since the midpoint of a class column
        // is not a level.
        if (!term.IsQualitative()) {
            const auto itQ = std::find(yIds.begin(), yIds.end(), FirstMother(term));
            const int q = static_cast<int>(itQ - yIds.begin()) + 1;
            if (itQ != yIds.end() && q <= rE.SizeColumns() && rE[1][q] == kMissing)
                rE(1, q, mid);
        }
    }
}

// Extends a selection of source observations to their what-if copies, where the copies are among
// the same columns. It adds to the selection and does not clear anything.
void SelectWhatIfObservations(const ColumnIDs* pColumns, BoolVector& selection,
                              const WhatIfRegularManipulator* pManipulator)
{
    if (!pColumns || !pManipulator)
        return;
    const auto pDataset = pManipulator->GetWhatIfDataset();
    if (!pDataset)
        return;
    const auto pProject = std::dynamic_pointer_cast<NCProject>(pDataset->GetProject());
    if (!pProject)
        return;
    const bool bIDs = (pColumns->GetSource() & (ColumnIDs::VarDS | ColumnIDs::ObsDS)) != 0;
    const ObservationInfoVector& rows = pDataset->GetObservationInfoVector();
    std::vector<unsigned int> noted;
    for (int k = 1; k <= pColumns->Size() && k <= selection.Size(); ++k) {
        if (!selection[k])
            continue;
        // When the columns are not identified by dataset variables or observations, 0 is looked up
        // in place of an identifier.
        const unsigned int uID = bIDs ? pColumns->GetIDs()[k] : 0u;
        const int i = pManipulator->GetWhatIfObservationIndex(uID);
        if (i > 0 && i <= rows.Size())
            noted.push_back(rows[i]->GetUniqueID());
    }
    if (noted.empty())
        return;
    // The copies are noted first and marked after the loop, so that marks set here are not read as
    // part of the user's selection.
    NCIntegralVector<unsigned int, 0u> ids(static_cast<int>(noted.size()));
    for (std::size_t i = 0; i < noted.size(); ++i)
        ids(static_cast<int>(i + 1)) = noted[i];
    const ColumnIDs copies(ColumnIDs::ObsDS, ids, *pProject, pDataset->GetUsedObsAliases());
    NCIntVector inColumns, inCopies;
    // The selection stays as it was unless the intersection reports 1. The positions it returns
    // are checked against the selection's length, which may be shorter than the column list.
    if (pColumns->InterSection(copies, inColumns, inCopies, false) != 1)
        return;
    for (int p = 1; p <= inColumns.Size(); ++p)
        if (inColumns[p] >= 1 && inColumns[p] <= selection.Size())
            selection(inColumns[p]) = true;
}
