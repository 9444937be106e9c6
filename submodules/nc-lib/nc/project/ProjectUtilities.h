// Runs of equal identifiers among the columns of a result table, and the
// batches behind a selection of observation columns.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"

class BatchAligner;
struct CheckMisValContext;
class ColumnIDs;
class ColumnTerms;
struct ContributionPoint;
class NCProject;
class ModelInfo;
class ModelTerm;
class ObservationInfo;
class PSData;
class TableProjectServices;
template <class Info>
class VarObsInfoVector;
class WorksetSpec;

class ProjectUtilities
{
public:
    // The first position after iPos whose name (in the alias) differs from
    // that of iPos, assuming equal names form contiguous runs; 1 for iPos
    // below 1; -1 when the run of iPos reaches iLast (-1: the last column).
    static int FindNextID(const ColumnIDs* pIDs, int iPos, int iAlias, int iUnused, int iLast);
    // The positions within iFirst..iLast (-1: the last column) where a run of
    // equal names begins, ascending; empty for iFirst below 1.
    static NCIntegralVector<int, NCMissing::kMisInt> GetIDBeginnings(const ColumnIDs* pIDs, int iAlias, int iFirst,
                                                                     int iLast);

    // Selections are 1-based column positions; a position outside the
    // columns is an NCError. Both answer empty / false, leaving the
    // selection, for columns that are not observations of batch data and
    // for observations without a batch series.
    //
    // When every selected observation lies in one batch, the selection
    // becomes that whole batch (ascending) and the batch's name is returned;
    // otherwise an empty text and the selection stays.
    static std::string SelectAllInOneBatch(const TableProjectServices& project, const ColumnIDs* pIDs,
                                           std::vector<int>& rSelection);
    // The selection becomes every observation of the batches it touches,
    // batch after batch; false when nothing was selected in the end.
    static bool SelectWholeBatch(const TableProjectServices& project, const ColumnIDs& ids,
                                 std::vector<int>& rSelection);
    // The batch names behind columns (all, or the selected ones) as columns
    // of batch names under "Batches", ascending, names differing only in
    // letter case kept once (the first met). Observation columns give their
    // batch, batch-aligned columns every batch of each point; batch-name
    // columns come back as a copy. Null for no or empty columns and any
    // other kind.
    static std::unique_ptr<ColumnIDs> CreateBatchStrColumnIDs(const ColumnIDs* pIDs,
                                                              const std::vector<int>* pSelection);

    // Moves the chosen variables (1-based positions, in the order given) of
    // a dataset into a new dataset of the same observations, named szName.
    // The models and datasets that depend on the dataset are deleted first,
    // once the user has said Yes to the question; No changes nothing. False
    // when nothing was split (no columns, or No). A position outside the
    // dataset or chosen twice is an NCError before anything is asked or
    // changed.
    static bool SplitDatasetVertically(NCProject& project, int iDataset,
                                       NCIntegralVector<int, NCMissing::kMisInt>& rColumns, const char* szName);
    // Moves the Y variables of a dataset into a new dataset named after it
    // with "_Y" (then "_Y2", "_Y3" ... while the name is taken).
    static bool SplitXYDatasetVertically(NCProject& project, int iDataset);
    // Puts the variables iFirst..iLast (iLast below 1: the last; swapped
    // when reversed) of a dataset into the Y block and saves the dataset.
    static void SetDatasetToYData(NCProject& project, int iDataset, int iFirst, int iLast);

    // ---- project queries --------------------------------------------------------------------
    // Whether an observation has a default class above 0.
    static bool HasDefaultClasses(const VarObsInfoVector<ObservationInfo>& infos);
    // Whether one of the variables belongs to a class.
    static bool HasVarClasses(const NCProject& project, const NCIntegralVector<unsigned int, 0u>& ids);
    // The distinct unlagged mothers of the model's lagged X (Y) terms; the
    // model must exist (an NCError otherwise).
    static std::unique_ptr<ColumnTerms> GetLaggedXColumnTermMothers(NCProject& project, int iModel);
    static std::unique_ptr<ColumnTerms> GetLaggedYColumnTermMothers(NCProject& project, int iModel);
    // The first spectral dataset whose filter holds an OSC part (alone, in
    // a chain or combined with a wavelet compression), -1 when there is none.
    static int GetFirstOSCDataset(const NCProject& project);
    static bool IsOSCProject(const NCProject& project);
    // The preprocessed data of the model's workset (empty when the pipe made none).
    static std::shared_ptr<PSData> GetModelTermData(const NCProject& project, int iModel);
    // Whether the active prediction set has plain variables (types 0, 1, 23,
    // 24); with pIDs, their identifiers are appended to it.
    static bool GetPredsetNonLLVariables(NCProject& project, NCIntegralVector<unsigned int, 0u>* pIDs);
    // The distinct non-zero observation classes of a model, ascending; null
    // when the model has no observation classes.
    static std::unique_ptr<std::vector<int>> GetClasses(NCProject& project, int iModel);
    // The first mother variable of every term (0 for a term without one);
    // the number of terms.
    static int FromColumnTermsToUintVector(const ColumnTerms* pTerms, NCIntegralVector<unsigned int, 0u>& rIDs);
    // Datasets made for one model only (PLS-DA or dynamic-lag data).
    class IsModelSpecificDataset
    {
    public:
        explicit IsModelSpecificDataset(const NCProject& project) : mrProject(project) {}
        bool operator()(int iDataset) const;

    private:
        const NCProject& mrProject;
    };

    // ---- titles and legends ----------------------------------------------------------------
    // "<project>.<model name> (<type>)" with "(BLM)" for batch-level models
    // and ", <description>" when the model has one; a batch evolution model
    // of a phase reads " (BEM)" in place of its type.
    static std::string GetModelTitle(NCProject& project, int iModel);
    // "<project> (<model name>, <type>)" and the description; a project name
    // longer than 40 bytes goes on a line of its own after the model.
    static std::string GetModelTitle2(NCProject& project, int iModel);
    // The summary of one spectral filter session: the model counts, then the
    // filter of the first dataset of each model of the session, in the
    // summary format iFormat (SummaryFormat).
    static std::string GetSpectralSessionSummary(const std::shared_ptr<const NCProject>& pProject, int iSession,
                                                 int iCalibration, int iValidation, bool bOptionsChanged, int iFormat,
                                                 bool bDetails);
    // The legend of a batch contribution: "(<compared> - <reference>)", e.g.
    // "({B7:12.5:13} - Avg:12.5)"; four points or more read as a group.
    static std::string AddContributionBatchPoints(const std::vector<ContributionPoint>& reference,
                                                  const std::vector<ContributionPoint>& compared);

    // Whether datasets and models share enough variables: the unique
    // variable identifiers of datasets (all datasets of a model) gathered in
    // a set, and counted against another set up to a wanted number. The
    // matcher does not keep the project alive: once it has gone, adding
    // adds nothing and the model and dataset questions answer false.
    class VariableMatcher
    {
    public:
        explicit VariableMatcher(const std::shared_ptr<NCProject>& pProject);
        // Identifiers iFirst..iLast (1-based; -1: the last).
        void AddVariables(const NCIntegralVector<unsigned int, 0u>& ids, int iFirst, int iLast);
        void AddDataset(int iDataset);
        void AddModel(int iModel);
        // The identifiers also in other, counting stops at iWanted (every one
        // for iWanted <= 0).
        int GetMatchingVariables(const std::unordered_set<unsigned int>& other, int iWanted) const;
        bool HasMatchingVariables(const VariableMatcher& other, int iWanted) const;
        bool ModelHasMatchingVariables(int iModel, int iWanted) const;
        bool DatasetHasMatchingVariables(int iDataset, int iWanted) const;
        static bool HaveMatchingVariables(const std::shared_ptr<NCProject>& pProject, int iDataset1, int iDataset2,
                                          int iWanted);
        const std::unordered_set<unsigned int>& GetVariables() const noexcept { return mVariables; }

    private:
        std::unordered_set<unsigned int> mVariables;
        std::weak_ptr<NCProject> mpProject;
    };

    // ---- class-model groups -----------------------------------------------------------------
    // Orders terms by their variables and lags alone (fewer variables first,
    // then variable identifiers, then lags); the classes never count.
    struct ModelTermLessWithoutClassCheck
    {
        bool operator()(const std::shared_ptr<const ModelTerm>& a, const std::shared_ptr<const ModelTerm>& b) const;
    };

    // Keeps a group's mother workset in step with its children: fed with
    // every child, it restricts each mother term to the classes whose child
    // uses it, drops the terms no child uses and takes the union of the
    // children's observations. Only a mother workset can be updated, and
    // only once mbUpdateNeeded is set.
    class MotherWSUpdater
    {
    public:
        explicit MotherWSUpdater(const std::shared_ptr<const WorksetSpec>& pMother);
        ~MotherWSUpdater();
        MotherWSUpdater(const MotherWSUpdater&) = delete;
        MotherWSUpdater& operator=(const MotherWSUpdater&) = delete;

        bool CanUpdate() const;
        void AddChild(const std::shared_ptr<const WorksetSpec>& pChild, int iClass, unsigned int uType);
        // Changes and saves the mother when it is out of step
        // (std::bad_cast when its project is not a full project).
        void UpdateMotherWS(const std::shared_ptr<WorksetSpec>& pMother, unsigned int uType);

        bool mbUpdateNeeded = false;

    private:
        struct State;
        std::unique_ptr<State> mpState;
    };

    // Creates the missing class models of the mother's group, one per used
    // class without a model (uType 0: PLS-Class with Y terms, else
    // PCA-Class), then updates the mother and makes the first new model
    // active. False when a child's pipe could not be built or the user
    // cancelled; true at once for a null descriptor.
    static bool CreateRemainingGroupModels(const std::shared_ptr<WorksetSpec>& pMother, const ModelInfo* pMotherInfo,
                                           NCProject& project, unsigned int uType,
                                           const std::map<int, BatchAligner>* pAligners = nullptr,
                                           CheckMisValContext* pContext = nullptr,
                                           const std::map<int, unsigned int>* pTypesPerClass = nullptr);
    // The models of the group, in project order; whether there are any.
    static bool GetModelGroupNumbers(const NCProject& project, unsigned int uGroup, std::vector<int>& rNumbers);

    // ---- target and default worksets ------------------------------------------------------
    // An unfitted model that can take an edit of the model (same datasets,
    // without the ones made for one model, and the same class; for a class
    // model an unfitted group whose classes cover the model's group); -1
    // when there is none. rbClass: whether the model is a class model.
    static int GetUnfittedTargetModelNumber(NCProject& project, int iModel, bool& rbClass);
    // The workset an edit of the model acts on: the model's own (bUseModel),
    // an unfitted target's, or a copy stored as a new model (rbCreated). A
    // class model gives its group's mother. Empty when none could be made.
    static std::shared_ptr<WorksetSpec> GetTargetSpec(NCProject& project, int iModel, bool bUseModel, bool& rbClass,
                                                      std::shared_ptr<const ModelInfo>* ppInfo, bool& rbCreated);
    // Activates the active model when it is unfitted, else the first
    // unfitted model; its number, 0 when every model is fitted.
    static int GetFirstUnfittedModel(NCProject& project);
    // Builds and stores the project's default workset. NCError for a
    // project without a dataset or when the workset could not be stored.
    static void CreateDefaultWorkset(NCProject& project);

    // The plug-in filters and script calibration transfers of a project
    // (nc/project/TrustedPlugins.h).
    class TrustedPlugins;
};
