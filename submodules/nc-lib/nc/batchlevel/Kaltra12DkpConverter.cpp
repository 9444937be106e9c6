/*
 * Converts an open project in place: the datasets first, then, when asked, the models, and last
 * the batch-level datasets that used to live in projects of their own. Models are saved again
 * under their old numbers from copies of their worksets, and on the way it is recorded which model
 * fed which batch-level project. Those records drive the last stage, which refills a newly made
 * dataset with the old table and rebuilds the old project's models on it. There one map from old
 * to new variable identifiers is shared by the models and grows as their hierarchical exports are
 * made, so they are handled in order. Most failures of a single model are reported to the user and
 * the conversion goes on, while a cancel leaves by exception.
 */
#include "nc/batchlevel/Kaltra12DkpConverter.h"

#include <algorithm>
#include <array>
#include <locale>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "nc/dataset/AuxiliaryData.h"
#include "nc/dataset/BatchImportSettings.h"
#include "nc/dataset/BatchInfo.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/DatasetComponents.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/NCDataSetSignals.h"
#include "nc/dataset/dataset.h"
#include "nc/batchlevel/CreateBatchLevel.h"
#include "nc/batchlevel/CreateBatchLevelComponents.h"
#include "nc/model/BatchModel.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/OnionModel.h"
#include "nc/project/Project.h"
#include "nc/spectral/SpectralModel.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "nc/workset/BatchYVarTreatment.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/ExcludeValuesContainer.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpec.h"
#include "utl/Exception.h"
#include "utl/DIVFILE.h"
#include "utl/DvStdString.h"
#include "utl/Locales.h"
#include "utl/scope_exit.h"
#include "utl/UserComm.h"

using NCMissing::kMisInt;

namespace
{
// Cancelling works by exception, so it leaves from any depth of the conversion; with a null
// progress there is nothing to cancel and the call does nothing.
void StopWhenCancelled(NCProgress* pProgress)
{
    if (pProgress && pProgress->IsBreakPressed())
        throw CancelException();
}

// A null progress is accepted here and in SetValue, so callers report their position without
// testing for it.
void SetRange(NCProgress* pProgress, int iFrom, int iTo)
{
    if (pProgress)
        pProgress->SetRangeInternal(static_cast<float>(iFrom), static_cast<float>(iTo));
}

void SetValue(NCProgress* pProgress, int iValue)
{
    if (pProgress)
        pProgress->SetValueInternal(static_cast<float>(iValue));
}

// The work of step runs in the sub-range from .. to of the progress (with
// an empty text); the enclosing range is back afterwards, also when the step
// throws.
template <class Step>
void InSubRange(NCProgress* pProgress, int iFrom, int iTo, Step&& step)
{
    // The step is the real work and must run without a progress too; only the range bookkeeping is
    // dropped.
    if (!pProgress) {
        step();
        return;
    }
    pProgress->PushSubRangeInternal(static_cast<float>(iFrom), static_cast<float>(iTo), std::string());
    // Set up after the push, so a push that throws is not followed by a pop of a range that was
    // never entered.
    scope_exit pop([pProgress] { pProgress->PopSubRange(); });
    step();
}
// The batch conditions of a batch dataset: one value per batch-condition
// variable in every batch. NCError for stored lists that do not match.
void CheckBatchConditions(const NCDataContainerBase& rDataSet)
{
    // A dataset without batch information has nothing to compare and passes.
    const auto pBatches = rDataSet.GetBatchInfoVector();
    if (!pBatches)
        return;
    const int n = pBatches->GetBatchConditionIDs().Size();
    for (const auto& pBatch : pBatches->mvecBatches) {
        // A missing batch counts as holding 0 values, which gives the message below a number to
        // show.
        const int m = pBatch ? pBatch->GetBatchConditionValues().Size() : 0;
        // With n = 3, a batch with 2 values or a null batch is refused; with n = 0 nothing is,
        // whatever the batches hold. CreateBatchConditionDatasets relies on this when it
        // dereferences the batches and reads n values from them.
        if (n > 0 && (!pBatch || m != n))
            throw NCError(ExceptionMessage("The batch {1} of the dataset {2} holds {3} batch conditions instead of "
                                           "{4}. The project file seems to be corrupt.") %
                          (pBatch ? pBatch->GetName() : std::string()) % rDataSet.GetName() % m % n);
    }
}
bool IsClassModel(unsigned int uType)
{
    // The low eight bits are ignored and the higher ones must match exactly: 0x403 is a class
    // model, 0x503 and 0x1400 are not.
    return (uType & ~0xFFu) == 0x400u;
}

// "a", "a and b", "a, b and c".
std::string JoinNames(const std::vector<std::string>& names)
{
    return DvStdString::FormatStringVector(names, ", ", " and ", -1, nullptr);
}

// A model number in decimal with the process locale's number formatting.
std::string ModelNumberText(int iModel)
{
    std::ostringstream os;
    os.imbue(std::locale());
    os << iModel;
    return os.str();
}

// A batch evolution model keeps the treatment of its maturity (the first Y
// term's variable).
void EnsureBatchYTreatment(WorksetSpec& rWorkset, const ModelInfo& rOld, const NCProject& rProject)
{
    (void)rProject;
    if (!rOld.mbIsBatchModel || rWorkset.SizeY(-1) < 1)
        return;
    // Terms count from 1 with the X terms first, so with 5 X terms the first Y term is number 6.
    const ModelTerm* pY = rWorkset.GetModelTerm(rWorkset.SizeX(-1) + 1);
    if (!pY || pY->GetMotherVariables().Size() < 1)
        return;
    const unsigned int uVar = pY->GetMotherVariables()[1];
    // A treatment already in the workset is kept; only a missing one is filled in with the default
    // made here.
    if (!rWorkset.GetBatchYVarTreatment(uVar)) {
        const BatchYVarTreatment treatment(0);
        rWorkset.SetBatchYVarTreatment(uVar, &treatment);
    }
}
} // namespace

// The project is held by reference and must outlive the converter, while the batch-level projects
// are kept alive by shared ownership. An empty list is allowed: no batch-level dataset is then
// rebuilt.
Kaltra12DkpConverter::Kaltra12DkpConverter(NCProject& rProject,
                                           std::vector<std::shared_ptr<NCProject>> batchLevelProjects)
    : mrProject(rProject), mvecBatchLevelProjects(std::move(batchLevelProjects))
{}

// The order matters: checks that change nothing, then the datasets, then the models, which are
// built on the updated datasets. An exception after the checks leaves what was already converted
// as it is.
void Kaltra12DkpConverter::Execute(NCProgress* pProgress, bool bRecreateModels)
{
    // Refused before anything changes, so that nothing is half converted.
    // Damaged batch information is refused before anything changes.
    for (int i = 1; i <= mrProject.GetNumDataSets(); ++i) {
        // Loops run over positions 1 to the count, while the other calls take dataset numbers, so
        // the position is translated first.
        const int n = mrProject.GetDataSetNumber(i);
        const auto pDataSet = mrProject.GetDataSet(n);
        if (!pDataSet)
            throw NCError(ExceptionMessage("Dataset {1} does not exist.") % n);
        CheckBatchConditions(*pDataSet);
    }
    // Counts and active model are read before the work starts, because datasets are added and
    // models deleted and saved again below.
    const int D = mrProject.GetNumDataSets();
    const int M = mrProject.GetNumModels();
    const int iActive = mrProject.GetActiveModel();
    const bool bActiveFlag = mrProject.GetActiveModelFlag();
    // The release-12 batch-level projects the models list.
    std::set<std::uint32_t> levelProjects;
    // A set, so a batch-level project listed by three models counts as one step of the progress.
    for (int k = 1; k <= M; ++k)
        if (const auto pInfo = mrProject.GetModelInfo(mrProject.GetModelNumber(k)))
            for (const unsigned int uID : pInfo->mBatchLevelDatasets)
                levelProjects.insert(uID);
    const int B = static_cast<int>(levelProjects.size());

    mrProject.GetVariables().UpdateAllIDNumericalState();
    mrProject.GetObservations().UpdateAllIDNumericalState();
    // With D = 2 datasets, M = 5 models and B = 1 batch-level project the range is 1 to 8: the
    // datasets take 1 to 2, the models and the batch-level project 2 to 8.
    SetRange(pProgress, 1, M + D + B);
    // Opening the active set for writing stores a set of the old form anew.
    mrProject.GetPredSetManipulator(true, -1);
    InSubRange(pProgress, 1, D, [&] {
        UpdateDatasetsAndFilters(pProgress);
        StopWhenCancelled(pProgress);
    });
    // This part runs without bRecreateModels too; the models then stay as they are and only the
    // active model is set.
    InSubRange(pProgress, D, M + D + B, [&] {
        if (bRecreateModels)
            RecreateAllModels(pProgress, B);

        if (mrProject.GetNumModels() > 0) {
            // The formerly active model may be gone, since hierarchical top models are deleted and
            // not made again. In that case the last model in the list becomes the active one, with
            // the flag off.
            if (iActive > 0 && mrProject.GetModelIndex(iActive) > 0)
                mrProject.SetActiveModel(iActive, bActiveFlag);
            else
                mrProject.SetActiveModel(mrProject.GetModelNumber(mrProject.GetNumModels()), false);
        }
        StopWhenCancelled(pProgress);
    });
    SetValue(pProgress, M + D + B);
}

// Updates the datasets one by one: source mark, filter, batch conditions and batch-level
// observations, then saving. The count is read once, so the batch-condition datasets created
// inside the loop do not lengthen it.
void Kaltra12DkpConverter::UpdateDatasetsAndFilters(NCProgress* pProgress)
{
    const int D = mrProject.GetNumDataSets();
    // The index is fetched once, before observations are added; the set below remembers the names
    // added since, so a batch found in two datasets gets a single observation whether or not the
    // index follows the additions.
    const auto pIndex = std::as_const(mrProject).GetObservations().GetInfosByUserID(1);
    std::set<std::string> added; // batch-level names made by this step
    SetRange(pProgress, 1, D + 1);
    for (int i = 1; i <= D; ++i) {
        StopWhenCancelled(pProgress);
        SetValue(pProgress, i);
        const int n = mrProject.GetDataSetNumber(i);
        const auto pDataSet = mrProject.GetChangeableDataSet(n);
        if (!pDataSet)
            throw NCError(ExceptionMessage("Dataset {1} does not exist.") % n);
        bool bChanged = false;
        if (mrProject.IsBatch())
            pDataSet->SetSource(NCDataContainerBase::eBatch, 0);
        if (n == 1) {
            // The spectral filter is looked for first and the time series filter only when there
            // is none; a project with both gets the spectral one saved.
            std::shared_ptr<const SpectralModel> pFilter = mrProject.GetSpectralFilter(0, true);
            if (!pFilter)
                pFilter = mrProject.GetTimeSeriesFilter(0);
            if (pFilter) {
                mrProject.SaveSpectralModel(pFilter, pDataSet);
                if (pProgress)
                    pProgress->Hide();
                UserComm::GetUserComm()->InformUser(
                    ExceptionMessage("When converting filtered projects the following functionality is unavailable "
                                     "in KALTRA:\n- Reconstruct. \n- Preprocessing and Time series filters.\n- "
                                     "Import dataset."),
                    ExceptionMessage("Dialog caption", "Converting Filterer Projects"), 0);
                if (pProgress)
                    pProgress->Show();
                bChanged = true;
            }
        }
        // The call stands left of the || on purpose of evaluation: the other way round, a dataset
        // already marked as changed by its filter would skip the creation of its batch-condition
        // dataset.
        bChanged = CreateBatchConditionDatasets(*pDataSet) || bChanged;

        if (const auto pBatches = pDataSet->GetBatchInfoVector()) {
            NCObservations& obs = mrProject.GetObservations();
            for (const auto& pBatch : pBatches->mvecBatches) {
                if (!pBatch)
                    continue;
                const std::string strName = ObservationInfo::FormatBatchLevelName(pBatch->GetName());
                // The insert is reached only for names the index lacks, and its result tells
                // whether an earlier dataset of this loop already added the name.
                if (pIndex->GetInfo(strName.c_str()) || !added.insert(strName).second)
                    continue;
                // Two identifiers are given, the batch-level name first and the plain batch name
                // second, the same layout as the rows of the batch-condition datasets.
                obs.Add(std::make_unique<ObservationInfo>(std::vector<std::string>{strName, pBatch->GetName()},
                                                          mrProject.GenerateUniqueID()),
                        nullptr);
            }
        }
        StopWhenCancelled(pProgress);
        // When batch-level projects were handed over the dataset is saved even if nothing above
        // changed it.
        if (bChanged || !mvecBatchLevelProjects.empty())
            mrProject.SaveDataSet(pDataSet);
        mrProject.SaveDataSetInfo();
        StopWhenCancelled(pProgress);
    }
}

// Moves the batch conditions out of a dataset into a new one named "BC_" plus its name, with a row
// per batch and a column per condition. True means rDataSet was changed in memory and the caller
// has to save it; false means it had no conditions. A second call on the same dataset returns
// false, because the conditions have been cleared.
bool Kaltra12DkpConverter::CreateBatchConditionDatasets(NCDataSet& rDataSet)
{
    const auto pBatches = rDataSet.GetBatchInfoVector();
    if (!pBatches || pBatches->GetBatchConditionIDs().Size() == 0)
        return false;
    const NCIntegralVector<unsigned int, 0u> bcIDs = pBatches->GetBatchConditionIDs();
    const NCVariables& vars = std::as_const(mrProject).GetVariables();

    DatasetComponents bundle;
    bundle.mpVariableLabels = std::make_unique<DatasetComponents::LabelList>();
    for (int s = 1; s <= vars.GetNumIDs(); ++s)
        bundle.mpVariableLabels->push_back(vars.GetIDLabelRaw(s));
    // Two labels for the two identifiers each row gets below; batch series 2 in the settings
    // points at the second, the plain batch name.
    bundle.mpObservationLabels = std::make_unique<DatasetComponents::LabelList>(
        DatasetComponents::LabelList{"Observation ID", VarObs::mszBatchIDString});
    bundle.mpBatchImportSettings = std::make_unique<BatchImportSettings>();
    bundle.mpBatchImportSettings->miBatchSeries = 2;
    bundle.mpBatchImportSettings->meProjectType = BatchImportSettings::eBatchConditionProject;

    bundle.mpVariableInfos = std::make_unique<DatasetComponents::VariableInfoList>();
    // The variables are cloned with no new identifier set, in contrast to the rows, which get
    // generated ones.
    for (const unsigned int id : bcIDs) {
        const VariableInfo* pVar = vars.GetVariableInfo(id);
        if (!pVar)
            throw NCError(ExceptionMessage("The batch condition {1} of the dataset {2} is not in the project.") % id %
                          rDataSet.GetName());
        bundle.mpVariableInfos->push_back(std::unique_ptr<VariableInfo>(pVar->Clone()));
    }
    // Repeated here because the loop below dereferences each batch and reads one value per
    // condition. At this point there is at least one condition, so passing the check means no
    // batch is null and the counts agree.
    CheckBatchConditions(rDataSet);
    const int nBatches = static_cast<int>(pBatches->mvecBatches.size());
    bundle.mpDataMatrix = std::make_unique<NCDataMatrix<float>>(nBatches, bcIDs.Size());
    bundle.mpObservationInfos = std::make_unique<DatasetComponents::ObservationInfoList>();
    for (int r = 1; r <= nBatches; ++r) {
        // Rows and columns count from 1 and the batch vector from 0: with 4 batches and 3
        // conditions the matrix is 4 by 3, and cell (2, 3) holds the third value of
        // mvecBatches[1].
        const BatchInfo& rBatch = *pBatches->mvecBatches[static_cast<size_t>(r - 1)];
        bundle.mpObservationInfos->push_back(std::make_unique<ObservationInfo>(
            std::vector<std::string>{ObservationInfo::FormatBatchLevelName(rBatch.GetName()), rBatch.GetName()},
            mrProject.GenerateUniqueID()));
        const NCDataVector<float>& values = rBatch.GetBatchConditionValues();
        for (int c = 1; c <= bcIDs.Size(); ++c)
            (*bundle.mpDataMatrix)(r, c, values[c]);
    }
    bundle.mstrName = "BC_" + rDataSet.GetName();
    // Created before the conditions are cleared, so if the creation throws the source dataset
    // still holds them.
    mrProject.CreateDataset(&bundle, true, -1);

    BatchInfoVector cleared(*pBatches);
    // Identifiers and values are cleared together; CheckBatchConditions would refuse batches whose
    // value count differs from the identifier count if the identifiers stayed.
    cleared.SetBatchConditionIDs(NCIntegralVector<unsigned int, 0u>());
    const NCDataVector<float> none;
    for (auto& pBatch : cleared.mvecBatches)
        if (pBatch) {
            // A fresh object takes the entry's place before its values are cleared, so a batch
            // object shared with the dataset's current vector is not altered.
            pBatch = std::make_shared<BatchInfo>(*pBatch);
            pBatch->SetBatchConditionValues(&none);
        }
    rDataSet.SetBatchInfoVector(&cleared);
    return true;
}

// ---- models ---------------------------------------------------------------------------------------

void Kaltra12DkpConverter::RecreateAllModels(NCProgress* pProgress, int B)
{
    // Works in two passes: the models are saved anew while the records for the batch-level
    // projects are gathered, then each project with records is rebuilt once, from all its records.
    // Hierarchical top models are deleted and only reported.
    const int M = mrProject.GetNumModels();
    SetRange(pProgress, 1, B + M + 1);
    const std::vector<int> first{mrProject.GetDataSetNumber(1)};
    std::vector<std::string> exported;
    std::vector<int> tops;
    // Both maps are keyed by the old data container. Models that shared one get the same new
    // identifier, and class models among them share one mother, whose model number stands in the
    // second map.
    std::map<boost::uuids::uuid, unsigned int> newIDs;
    std::map<boost::uuids::uuid, int> mothers;
    std::map<std::uint32_t, std::vector<ConvertBatchLevelInfo>> records;
    const auto Container = [&]() {
        return std::make_shared<FullCompoundDataset>(mrProject.GetSelf(), first, std::set<int>{-1});
    };

    // The numbers are copied out first, because deleting and saving models in the loop may shift
    // positions.
    std::vector<int> numbers;
    for (int k = 1; k <= M; ++k) {
        StopWhenCancelled(pProgress);
        const int num = mrProject.GetModelNumber(k);
        numbers.push_back(num);
        // Noted before the models are replaced, since the new ones come without an export and the
        // question could no longer be answered.
        if (num > 0 && mrProject.GetHierarchicalParts(num) != 0)
            exported.push_back(ModelNumberText(num));
    }

    int c = 0;
    for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) {
        StopWhenCancelled(pProgress);
        ++c;
        SetValue(pProgress, c);
        const int num = *it;
        // A return inside this lambda ends the work on one model only; the loop goes on with the
        // next.
        InSubRange(pProgress, c, c + 1, [&] {
            // Group mothers are made again through their class models.
            if (num <= 0)
                return;
            const auto pInfo = mrProject.GetModelInfo(num);
            if (!pInfo)
                return;
            // A copy, because the old type, description and component counts are still read after
            // the new model has been stored under the same number.
            const ModelInfo old = *pInfo;
            // A model built on other models is a hierarchical top model. It is removed, and its
            // number is kept for the message after the loop.
            if (old.mSourceModels.Size() > 0) {
                bool bAsked = true;
                mrProject.DeleteModel(num, bAsked, false);
                tops.push_back(num);
                return;
            }
            auto idIt = newIDs.find(old.mDataContainerID);
            // The first model of a container generates the new identifier and later ones find it.
            if (idIt == newIDs.end())
                idIt = newIDs.emplace(old.mDataContainerID, mrProject.GenerateUniqueID()).first;
            const unsigned int uNewID = idIt->second;
            // A class-type model with a parent model in a PLS tree is not treated as a class model
            // here; it takes the path of ordinary models.
            const bool bClass = IsClassModel(old.meModelType) && old.mPLSTreeProperties.miParentModel == 0;

            // Of three class models on one container the first one met creates the mother and the
            // other two reuse it. The mother must be saved before the class model, which takes its
            // data container from it.
            if (bClass && mothers.count(old.mDataContainerID) == 0) {
                const auto pMotherSpec = mrProject.GetMotherWSSpec(old);
                if (!pMotherSpec)
                    throw NCError(ExceptionMessage("Unable to create models."));
                auto pMother = WorksetSpec::Create(*pMotherSpec);
                pMother->NewUniqueID();
                pMother->SetID(uNewID, Container());
                pMother->SetMotherWorkset(true);
                EnsureBatchYTreatment(*pMother, old, mrProject);
                // The mother is saved as a workset alone, with no pipe and no data, and is not
                // fitted.
                if (!mrProject.SaveWorkSet(pMother, nullptr, nullptr, 0, nullptr, nullptr, old.meModelType, true, 0))
                    throw NCError(ExceptionMessage("Unable to create models."));
                // The number is read back after saving and is the key through which the class
                // models reach the mother's data.
                mothers[old.mDataContainerID] = pMother->GetModelNumber();
            }

            const auto pSpec = mrProject.GetWSSpec(num);
            if (!pSpec)
                throw NCError(ExceptionMessage("Unable to create models."));
            auto pWorkset = WorksetSpec::Create(*pSpec);
            StopWhenCancelled(pProgress);
            if (bClass) {
                // The mother is addressed by a negative number; taking the absolute value first
                // gives -7 for a stored 7 as well as for a stored -7. The lookup cannot fail, as
                // the block above has filled the entry.
                pWorkset->SetID(uNewID,
                                mrProject.GetFullModelDataContainer(-std::abs(mothers.at(old.mDataContainerID))));
            } else {
                pWorkset->NewUniqueID();
                pWorkset->SetID(uNewID, Container());
            }
            pWorkset->SetMotherWorkset(false);
            // Keeping the number makes the save replace the old model, and lets the batch-level
            // records refer to the model by number.
            pWorkset->SetModelNumber(num);

            // This is still the old model: its X and Y terms decide below which workset terms
            // survive.
            const auto pModel = mrProject.GetModel(num);
            if (!pModel)
                throw NCError(ExceptionMessage("Unable to create models."));
            // Terms the fitted model does not use go.
            const NCVariables& vars = std::as_const(mrProject).GetVariables();
            const ColumnTerms* pX = pModel->GetXTerms();
            const ColumnTerms* pY = pModel->GetYTerms();
            // Runs from the last term down, so removing one does not shift those still to be
            // visited. A term is judged by its first column and stays when that is among the
            // model's X or Y terms; a missing X or Y list counts as having no match.
            for (int t = pWorkset->SizeTerms(); t >= 1; --t) {
                const ModelTerm* pTerm = pWorkset->GetModelTerm(t);
                const auto pColumn = pTerm ? pTerm->GetColumnTerm(1, &vars) : nullptr;
                const bool bUsed = pColumn && ((pX && pX->Find(*pColumn) > 0) || (pY && pY->Find(*pColumn) > 0));
                if (!bUsed)
                    pWorkset->RemoveTerm(t);
            }
            // The release-12 batch-level projects made from the model.
            for (int l = 1; !mvecBatchLevelProjects.empty() && l <= old.mBatchLevelDatasets.Size(); ++l) {
                const std::uint32_t uID = old.mBatchLevelDatasets[l];
                // Identifier, creation info and name are three lists that belong together by
                // position and may differ in length. With two identifiers but one info the second
                // entry is skipped, as is one whose project was not handed over. The infos count
                // from 0, the other two from 1.
                if (!FindBatchLevelProject(uID) || static_cast<size_t>(l) > old.mBatchLevelInfos.size() ||
                    !old.mBatchLevelInfos[static_cast<size_t>(l - 1)] || l > old.mBatchLevelNames.Size())
                    continue;
                // The info is copied into the record, as the model it came from is replaced a few
                // lines below.
                records[uID].push_back(
                    {*old.mBatchLevelInfos[static_cast<size_t>(l - 1)], num, old.mBatchLevelNames[l]});
            }
            // Asked before the save, after which the number stands for the new, still unfitted
            // model.
            const bool bFitted = mrProject.IsModelFitted(num);
            if (pWorkset->SizeY(-1) == 1)
                EnsureBatchYTreatment(*pWorkset, old, mrProject);
            // An NCError costs this one model and is reported; other exceptions pass on and end
            // the conversion.
            try {
                SaveModel(pWorkset, pProgress, old, bFitted);
            } catch (const NCError&) {
                UserComm::GetUserComm()->InformUser(ExceptionMessage("Model {1} could not be created") % num,
                                                    ExceptionMessage("Dialog Caption", "Converting Models"), 0);
            }
        });
    }

    if (!tops.empty()) {
        // The numbers were gathered from the last model to the first, so they are sorted for the
        // message.
        std::sort(tops.begin(), tops.end());
        std::vector<std::string> names;
        for (const int t : tops)
            names.push_back('M' + ModelNumberText(t));
        UserComm::GetUserComm()->InformUser(
            ExceptionMessage("Hierarchical top model(s) {1} cannot be converted and must be recreated manually.") %
                JoinNames(names),
            ExceptionMessage("Dialog caption", "Converting Models"), 0);
    }
    if (!exported.empty())
        UserComm::GetUserComm()->InformUser(
            ExceptionMessage("Hierarchical base variables were not created for the converted models {1}.") %
                JoinNames(exported),
            ExceptionMessage("Dialog caption", "Converting Models"), 0);
    // Comes after the models, because the batch-level datasets are made from the rebuilt ones.
    // With M = 5 and two projects the steps cover 6 to 7 and 7 to 8, which is the end of the range
    // set at the start.
    int j = 0;
    for (const auto& record : records) {
        // Named before the lambda: not every compiler lets one capture a
        // structured binding.
        const auto& uID = record.first;
        const auto& list = record.second;
        StopWhenCancelled(pProgress);
        SetValue(pProgress, M + 1 + j);
        InSubRange(pProgress, M + 1 + j, M + 2 + j, [&] { ReCreateBatchLevelDatasets(uID, list, pProgress); });
        ++j;
    }
}

// Null entries are passed over and the first match wins. A null result means the project was not
// handed over, and callers then skip the work for it.
std::shared_ptr<NCProject> Kaltra12DkpConverter::FindBatchLevelProject(std::uint32_t uID) const
{
    for (const auto& p : mvecBatchLevelProjects)
        if (p && p->GetProjectID() == uID)
            return p;
    return nullptr;
}

// Turns the records of one old project into a single recipe, has the dataset made from it and then
// fills it through CreateBatchLevelModels. Problems are reported here, so the next project still
// gets its turn.
void Kaltra12DkpConverter::ReCreateBatchLevelDatasets(std::uint32_t uID,
                                                      const std::vector<ConvertBatchLevelInfo>& records,
                                                      NCProgress* pProgress)
{
    const ExceptionMessage caption("Dialog caption", "Converting Models");
    CreateBatchLevelComponents recipe;
    for (const auto& r : records) {
        auto pModel = std::dynamic_pointer_cast<const NCBatchModel>(mrProject.GetModel(r.miModel));
        // One model that is missing or is no batch model gives up the whole dataset, since a
        // recipe without it would lack that model's columns.
        if (!pModel) {
            UserComm::GetUserComm()->InformUser(
                ExceptionMessage("Batch level datasets could not be created from model {1}") % r.miModel, caption, 0);
            return;
        }
        // Each record overwrites the name, so the last one decides; the records share a project
        // identifier.
        recipe.mstrName = r.mstrProjectName;
        // Model and creation info are added as a pair, which keeps the two vectors equally long
        // and matched by index.
        recipe.mModelsVec.push_back(std::move(pModel));
        recipe.mCreateBatchLevelInfoVector.push_back(r.mCreateInfo);
    }
    recipe.mstrName = DvGetFileTitle(recipe.mstrName, "dkp");
    StopWhenCancelled(pProgress);
    try {
        CreateBatchLevel builder(mrProject, recipe);
        const auto made = builder.Execute(pProgress);
        // One recipe is expected to give exactly one dataset; none, several or a null one is
        // treated as an internal error.
        if (made.size() != 1 || !made.front())
            throw NCInternalError("Kaltra12DkpConverter::ReCreateBatchLevelDatasets");
        CreateBatchLevelModels(uID, made.front(), pProgress);
    } catch (const Exception& e) {
        // An exception without text of its own gets a general message, so the user is not shown an
        // empty one.
        if (!e.Why(std::locale()).empty())
            UserComm::GetUserComm()->InformUser(e.GetMessageList(), caption, 0);
        else
            UserComm::GetUserComm()->InformUser(ExceptionMessage("A batch level datasets could not be created."),
                                                caption, 0);
    }
}

// Uses the new dataset as a shell: its own rows and columns are taken out and replaced by those of
// the old project's first dataset, then the old models are rebuilt on it. Row and column order
// follow the old table, which is what lets the values and the identifier map be matched by
// position.
void Kaltra12DkpConverter::CreateBatchLevelModels(std::uint32_t uID, const std::shared_ptr<NCDataSet>& pNew,
                                                  NCProgress* pProgress)
{
    const auto pOldProject = FindBatchLevelProject(uID);
    if (!pOldProject)
        return;
    const auto pOld = pOldProject->GetDataSet(1);
    if (!pOld)
        return;

    // The rows: the batch-level observation of each old row's batch.
    NCObservations& obs = mrProject.GetObservations();
    const auto pObsIndex = std::as_const(obs).GetInfosByUserID(1);
    const int iBatchSeries = obs.GetRawBatchID();
    ObservationInfoVector rows;
    for (int l = 1; l <= pOld->SizeObservations(); ++l) {
        const std::string x = pOld->GetObservationID(l, 1);
        const std::string strName = ObservationInfo::FormatBatchLevelName(x);
        const VarObsInfo* pFound = pObsIndex->GetInfo(strName.c_str());
        const ObservationInfo* pRow = pFound ? pFound->AsObservationInfo() : nullptr;
        // The missing observation is padded so that the batch name lands in the batch series: with
        // series 4 the identifiers are the batch-level name, two empty ones and the batch name;
        // with series 2 just the two names.
        if (!pRow) {
            std::vector<std::string> ids{strName};
            while (static_cast<int>(ids.size()) < iBatchSeries - 1)
                ids.emplace_back();
            ids.push_back(x);
            pRow = obs.Add(std::make_unique<ObservationInfo>(ids, mrProject.GenerateUniqueID()), nullptr)
                       ->AsObservationInfo();
        }
        // One entry per old row in the old order, as the value matrix set later is laid out by it.
        rows.push_back(pRow);
    }
    StopWhenCancelled(pProgress);

    // The columns: the old variables named with the phase model they come from.
    NCVariables& vars = mrProject.GetVariables();
    const auto pVarIndex = std::as_const(vars).GetInfosByUserID(1);
    // Keyed by phase name, so if two source models share a name the later one is kept.
    std::map<std::string, int> phaseModels;
    for (const int m :
         ModelUtilities::GetBatchLevelSourceModels(mrProject, static_cast<unsigned int>(pNew->GetNumber()), -1))
        phaseModels[ModelUtilities::GetPhaseName(mrProject, m)] = m;
    // The phase, maturity and source of a cloned variable stand in series 2,
    // 3 and 4 of the old project and in the series of those roles here.
    const int nOldSeries = pOldProject->GetVariables().GetNumIDs();
    const std::array<std::pair<int, int>, 3> roles{
        std::pair{2, vars.GetRawPhaseID()}, std::pair{3, vars.GetRawMaturityID()}, std::pair{4, vars.GetRawSourceID()}};
    NCIntegralVector<unsigned int, 0u> newIDs(pOld->SizeVariables());
    for (int v = 1; v <= pOld->SizeVariables(); ++v) {
        std::string strName = pOld->GetVariableID(v, 1);
        const std::string strPhase = pOld->GetVariableID(v, 2);
        int iModel = 0;
        // With a single source model the columns belong to it whatever their phase text says.
        // Otherwise the phase name decides, and an unknown phase leaves 0, which means no suffix.
        if (phaseModels.size() == 1)
            iModel = phaseModels.begin()->second;
        else if (const auto it = phaseModels.find(strPhase); it != phaseModels.end())
            iModel = it->second;
        // Columns of class models carry the model number in their name: "Duration" from class
        // model 7 becomes "Duration.M7", which keeps it apart from the same variable of another
        // class.
        if (const auto pInfo = iModel != 0 ? mrProject.GetModelInfo(iModel) : nullptr;
            pInfo && pInfo->miClassNumber >= 1)
            strName += ".M" + std::to_string(pInfo->miModelNumber);
        // A variable of that name already in the project is reused, so its identifier goes into
        // the list and nothing is cloned.
        if (const VarObsInfo* pFound = pVarIndex->GetInfo(strName.c_str()); pFound && pFound->AsVariableInfo()) {
            newIDs(v) = pFound->GetUniqueID();
            continue;
        }
        const VariableInfo* pOldVar = pOld->GetVariableInfo(v);
        std::unique_ptr<VariableInfo> pCopy(pOldVar->Clone());
        // The clone enters another project and therefore gets an identifier generated there.
        pCopy->SetUniqueID(mrProject.GenerateUniqueID());
        pCopy->SetUserID(strName, 1, nullptr);
        // A role is copied only when the old project has its series and this project has a place
        // for it; with two old series only the phase is carried over.
        for (const auto& [iOldSeries, iSeries] : roles)
            if (nOldSeries >= iOldSeries && iSeries > 0)
                pCopy->SetUserID(pOldVar->GetUserID(iOldSeries), iSeries, nullptr);
        // Read before the next line, which moves the variable away and leaves the pointer empty.
        newIDs(v) = pCopy->GetUniqueID();
        vars.AddVariable(std::move(pCopy), nullptr);
    }
    StopWhenCancelled(pProgress);

    // The new dataset holds the old table.
    NCSignals::BlockVarObsDeleted();
    // Runs when the function ends, by return or exception, so the signals stay blocked while the
    // table is swapped and also while the models are rebuilt.
    scope_exit unblock([&] { NCSignals::UnblockBlockVarObsDeleted(pNew.get()); });
    // A list of the positions 1 to n, which empties the dataset of its columns; the rows follow in
    // the same way.
    NCIntegralVector<int, kMisInt> columns(pNew->SizeVariables());
    for (int c = 1; c <= columns.Size(); ++c)
        columns(c) = c;
    pNew->RemoveVariable(&columns, false, true);
    NCIntegralVector<int, kMisInt> rowPositions(pNew->SizeObservations());
    for (int r = 1; r <= rowPositions.Size(); ++r)
        rowPositions(r) = r;
    pNew->RemoveObservation(&rowPositions, false, true);
    // Rows and columns must be in place, in the old order, before the values are set, because the
    // matrix carries positions and no identifiers.
    pNew->AddObservationInfos(rows, -1, false);
    pNew->AddVariables(newIDs, -1, false);
    const NCDataMatrix<float> values = pOld->GetData(false, nullptr);
    pNew->SetValues(&values);
    pNew->Save();

    VariableMap map;
    const auto oldIDs = pOld->GetVarIDs();
    const auto madeIDs = pNew->GetVarIDs();
    // The map pairs identifiers by position, which makes sense only with equal counts. Old 11 and
    // 12 against new 501 and 502 give 11 to 501 and 12 to 502.
    if (oldIDs.Size() != madeIDs.Size())
        throw NCInternalError("Kaltra12DkpConverter::CreateBatchLevelModels");
    for (int i = 1; i <= oldIDs.Size(); ++i)
        map[oldIDs[i]] = madeIDs[i];
    // The same map goes to each model and gains the hierarchical variables of those already made,
    // so a later model can use the exports of an earlier one.
    for (int w = 1; w <= pOldProject->GetNumModels(); ++w) {
        const int num = pOldProject->GetModelNumber(w);
        if (num <= 0)
            continue;
        try {
            CreateBLWorkset(*pNew, *pOldProject, num, pProgress, map);
        } catch (const NCError& e) {
            UserComm::GetUserComm()->InformUser(e.GetMessageList(),
                                                ExceptionMessage("Dialog caption", "Converting Models"), 0);
        }
    }
}

// Rebuilds one model of the old batch-level project in the main project: rows, classes, terms and
// exclusion rules come from the old workset, with variables translated through rMap. A variable
// missing from the map fails the whole model before anything is saved.
void Kaltra12DkpConverter::CreateBLWorkset(const NCDataSet& rNew, NCProject& rOld, int iModel, NCProgress* pProgress,
                                           VariableMap& rMap)
{
    // The container spans the new dataset and the hierarchical datasets numbered above it, so
    // terms can refer to variables exported by models rebuilt earlier.
    std::vector<int> datasets{rNew.GetNumber()};
    for (int k = 1; k <= mrProject.GetNumDataSets(); ++k) {
        const int d = mrProject.GetDataSetNumber(k);
        const auto pInfo = mrProject.GetDataSetInfo(d);
        if (d > rNew.GetNumber() && pInfo && (pInfo->GetDataType() & NCDataContainerBase::eHierarchical) != 0)
            datasets.push_back(d);
    }
    StopWhenCancelled(pProgress);
    const auto pContainer = std::make_shared<FullCompoundDataset>(mrProject.GetSelf(), datasets, std::set<int>{-1});
    const auto pOldSpec = rOld.GetWSSpec(iModel);
    if (!pOldSpec)
        throw NCInternalError("Kaltra12DkpConverter::CreateBLWorkset");
    // Prepared once, so that the various failures below report the same message with the old model
    // number and project.
    const ExceptionMessage failed =
        ExceptionMessage("Model {1} from {2} could not be created.") % iModel % rOld.GetName();
    const NCProjectOptions options = mrProject.GetProjectOptions();
    auto pWorkset = WorksetSpec::Create(pContainer, &options);
    pWorkset->Clear();
    // The old number belongs to another project and may be taken here, so a free one is used,
    // unlike in RecreateAllModels.
    pWorkset->SetModelNumber(mrProject.GetNextFreeModelNumber());
    pWorkset->SetObservations(&pOldSpec->GetObservations());
    pWorkset->SetClassNames(pOldSpec->GetClasses());
    pWorkset->SetClasses(pOldSpec->GetObsClasses());
    pWorkset->SetID(pOldSpec->GetUniqueID(), pContainer);

    const NCVariables& vars = std::as_const(mrProject).GetVariables();
    for (int u = 1; u <= pOldSpec->SizeTerms(); ++u) {
        const ModelTerm* pTerm = pOldSpec->GetModelTerm(u);
        if (!pTerm)
            throw NCError(failed);
        // A term can combine several variables and each is translated: mothers 11 and 12 become
        // 501 and 502 when the map says so, while the lags stay as they were.
        const NCUIntVector& mothers = pTerm->GetMotherVariables();
        NCUIntVector ids(mothers.Size());
        for (int m = 1; m <= mothers.Size(); ++m) {
            const auto it = rMap.find(mothers[m]);
            if (it == rMap.end())
                throw NCError(failed);
            ids(m) = it->second;
        }
        auto pCopy = std::make_unique<ModelTerm>(&ids, pTerm->GetLags(), &vars);
        pCopy->SetClasses(&pTerm->GetClasses());
        // AddTerm receives the released pointer and returns the term's position in the new
        // workset; a value below 1 means it was not added.
        const int h = pWorkset->AddTerm(pCopy.release(), pOldSpec->GetBlock(u));
        if (h < 1)
            throw NCError(failed);
        // Read at the old position and written at the returned one, so the settings follow the
        // term even when the two differ.
        pWorkset->SetScale(h, pOldSpec->GetScale(u));
        pWorkset->SetTransform(h, pOldSpec->GetTransform(u));
    }
    StopWhenCancelled(pProgress);
    // Cropping and winsorising, on the new variables.
    if (const ExcludeValuesContainer& rOldRules = pOldSpec->GetExcludeValues(); rOldRules.Size() > 0) {
        ExcludeValuesContainer rules;
        for (int k = 1; k <= rOldRules.Size(); ++k) {
            // The rule is copied first, because UpdateIDs changes the identifiers in it and the
            // old workset must stay as it is.
            ExcludeStruct rule(rOldRules[k]);
            if (!rule.mColumnTerm.UpdateIDs(rMap))
                throw NCError(failed);
            rules.AppendExcludedValues(rule);
        }
        pWorkset->SetExcludeValuesContainer(&rules);
    }

    const auto pInfo = rOld.GetModelInfo(iModel);
    if (!pInfo)
        throw NCError(failed);
    // A failed save is reported here and ends this model, so no export is attempted for it.
    try {
        SaveModel(pWorkset, pProgress, *pInfo, rOld.IsModelFitted(iModel));
    } catch (const NCError&) {
        UserComm::GetUserComm()->InformUser(failed, ExceptionMessage("Dialog caption", "Converting Models"), 0);
        return;
    }
    // The old model's exported parts are exported again from the new model. This has to happen
    // before the next old model is rebuilt, as its terms may need the new identifiers.
    if (const int parts = rOld.GetHierarchicalParts(iModel); parts != 0)
        if (const auto pExport = mrProject.SetHierarchicalBaseModel(pWorkset->GetModelNumber(), parts, 32))
            MapBLHierarchicalVars(rOld, *pExport, iModel, rMap);
}

// Adds the exported variables of one model to the map, matched by position. A differing count adds
// nothing; a mismatch further on stops the matching and keeps the pairs made so far. Later models
// that need an unmapped variable then fail in CreateBLWorkset and are reported.
void Kaltra12DkpConverter::MapBLHierarchicalVars(const NCProject& rOld, const NCDataContainerBase& rExport,
                                                 int iOldModel, VariableMap& rMap) const
{
    const auto pAuxiliary = AuxiliaryData::Load(rOld);
    if (!pAuxiliary)
        return;
    const auto oldIDs = pAuxiliary->GetVarIDsFromModel(iOldModel);
    const auto newIDs = rExport.GetVarIDs();
    if (oldIDs.Size() != newIDs.Size())
        return;
    const NCVariables& oldVars = rOld.GetVariables();
    const NCVariables& newVars = std::as_const(mrProject).GetVariables();
    for (int k = 1; k <= oldIDs.Size(); ++k) {
        const VariableInfo* pNew = newVars.GetVariableInfo(newIDs[k]);
        const VariableInfo* pOld = oldVars.GetVariableInfo(oldIDs[k]);
        if (!pNew || !pOld || pNew->GetVariableType() != pOld->GetVariableType())
            return;
        const int t = static_cast<int>(pNew->GetVariableType());
        // For these types the context must agree as well as the type: type 18 is compared by
        // context, type 16 by type alone.
        const bool bComponentWise = t == 4 || t == 14 || t == 15 || (t >= 17 && t <= 20);
        if (bComponentWise && pNew->GetContext() != pOld->GetContext())
            return;
        rMap[oldIDs[k]] = newIDs[k];
    }
}

// Saves a prepared workset as a model and, when the old one was fitted, fits it to the old
// component counts. Failing to prepare or save throws NCError, whereas a failure while fitting is
// reported and leaves the model saved.
void Kaltra12DkpConverter::SaveModel(const std::shared_ptr<WorksetSpec>& pWorkset, NCProgress* pProgress,
                                     const ModelInfo& rOld, bool bFitted)
{
    // The answers for missing values are set beforehand and passed along with the check.
    CheckMisValContext context;
    context.miRowAnswer = 4;
    context.miColumnAnswer = 4;
    std::shared_ptr<PSData> pData;
    // Also fills pData, which the save below needs together with the pipe.
    const auto pPipe = pWorkset->GetPipeAndCheckMisVal(&pData, &context, rOld.miClassNumber, rOld.meModelType, true,
                                                       true, true, false, nullptr);
    if (!pPipe)
        throw NCError(ExceptionMessage("Unable to create models."));
    // Last chance to cancel before the old model is replaced.
    StopWhenCancelled(pProgress);
    // The old model is replaced only here, once everything the new one needs is made.
    if (!mrProject.SaveWorkSet(pWorkset, pPipe, pData.get(), 0, nullptr, rOld.mstrDescription.c_str(), rOld.meModelType,
                               true, 0))
        throw NCError(ExceptionMessage("Unable to create models."));
    // Read after the save, from the workset that was stored, and used for the later lookups.
    const int num = pWorkset->GetModelNumber();
    // An impulse-response model stays one (and exports nothing: a new model
    // has no export).
    if (rOld.IsImpulseResponseModel())
        if (auto pNew = mrProject.GetModelInfoCopy(num)) {
            pNew->miImpulseResponseMark = 1;
            mrProject.SaveModelInfo(pNew.get(), 32);
        }
    if (!bFitted)
        return;
    const auto pModel = mrProject.GetModel(num);
    // The targets of the new fit come from the old model's info, so the new model aims at the same
    // size instead of choosing its own.
    const int A = rOld.SizePredictiveComponents();
    const int Ao = rOld.SizeXSideOrthogonalComponents();
    const int Ayo = rOld.SizeYSideOrthogonalComponents();
    try {
        if (!pModel) {
            return;
        } else if (A == 0 && Ao > 0 && Ayo == 0) {
            // For example no predictive component, two X-side orthogonal ones and none on the Y
            // side. With no components at all this branch is not taken, and the onion branch below
            // sets the zero-component model itself.
            pModel->SetZeroComponentModel();
        } else if (auto* pOnion = dynamic_cast<OnionModel*>(pModel.get())) {
            // A step that adds no component ends the fit.
            while (pOnion->GetComponents() < A) {
                StopWhenCancelled(pProgress);
                // With A = 3, a step that leaves the model at 2 ends the loop, and the model is
                // kept with 2 components. Without the comparison such a step would be repeated
                // forever.
                const int before = pOnion->GetComponents();
                if (!pOnion->NextComponent(pProgress, false, false) || pOnion->GetComponents() <= before)
                    break;
            }
            // With A = 0 the loop above did not run, so the empty model is set explicitly;
            // otherwise the fitted components are saved.
            if (A == 0)
                pOnion->SetZeroComponentModel();
            else
                pOnion->PostFitSave(false);
        } else if (auto* pO2PLS = dynamic_cast<NCO2PLSModel*>(pModel.get())) {
            // Set before the fit; the three component counts are then fitted in one call, not step
            // by step as above.
            pO2PLS->CalculatePCAOnResiduals(false);
            pO2PLS->Fit(pProgress, A, Ao, Ayo, -1, -1);
        }
    } catch (const Exception& e) {
        // A cancel too: the user hears of it and the check below ends the
        // conversion.
        UserComm::GetUserComm()->InformUser(e.GetMessageList(), ExceptionMessage("Dialog caption", "Converting Models"),
                                            0);
    }
    // Stands outside the try block, so a cancel raised here reaches the caller and is not turned
    // into a message.
    StopWhenCancelled(pProgress);
}
