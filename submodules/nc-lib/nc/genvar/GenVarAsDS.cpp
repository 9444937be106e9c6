/*
 * Computes generated variables from their stored recipes and delivers the columns to a target. The
 * base class collects the recipes for a list of variable IDs; its Execute expands them one by one,
 * evaluates the formula with the object itself as the source of values, and passes the column to
 * SaveVariable. One derived class saves into a stored dataset, the other into a caller's matrix of
 * new rows, which must be set with SetTargetMatrix first. The functions at the end store a
 * finished result in one dataset and then rerun its recipes on further datasets.
 */
#include "nc/genvar/GenVarAsDS.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <locale>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/GenVarUtilities.h"
#include "nc/dataset/NCDataSetSignals.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/dataset/dataset.h"
#include "nc/genvar/GenVarRows.h"
#include "nc/genvar/makevar.h"
#include "nc/genvar/parstr.h"
#include "nc/mat/DataMatrix.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/DvStdString.h"

using NCMissing::kMisInt;

namespace
{
constexpr const char* kWhere = "submodules/nc-lib/nc/genvar/GenVarAsDS ";

// Turns a broken precondition into an NCInternalError that carries the location prefix and the
// failed condition. It is an ordinary test, so unlike assert it also runs in builds with NDEBUG.
void Require(bool bCondition, const char* szWhat)
{
    if (!bCondition)
        throw NCInternalError(std::string(kWhere) + szWhat);
}

const VariableInfo* VariableOf(const DatasetProjectServices& project, unsigned int id)
{
    return project.GetVariables().GetVariableInfo(id);
}

// Releases the held-back dataset signals however Execute ends.
class HeldSignals
{
public:
    // A null dataset blocks nothing, and the destructor makes the same test, so blocks and
    // releases stay paired.
    explicit HeldSignals(std::shared_ptr<NCDataSet> pDataSet) : mpDataSet(std::move(pDataSet))
    {
        if (!mpDataSet)
            return;
        NCSignals::BlockVarObsAdded();
        NCSignals::BlockVarObsDeleted();
    }
    ~HeldSignals()
    {
        if (!mpDataSet)
            return;
        NCSignals::UnblockBlockVarObsAdded(mpDataSet.get());
        NCSignals::UnblockBlockVarObsDeleted(mpDataSet.get());
    }
    // A copy would release the same signals a second time.
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    // Shared ownership keeps the dataset alive until the release calls, which need its address.
    std::shared_ptr<NCDataSet> mpDataSet;
};

// Lets a unique_ptr free a result through DeleteGenVarMatrix, also when a check or SaveVariable
// throws halfway.
struct MatrixDeleter
{
    void operator()(GenVarMatrix* p) const { DeleteGenVarMatrix(p); }
};
} // namespace

// ---- GenVarAsDS ------------------------------------------------------------------------------------

GenVarAsDS::GenVarAsDS(const DatasetProjectServices& project, const NCIntegralVector<unsigned int, 0u>& ids)
    : mrProject(project), mvecVarIDs(ids)
{
    // The recipes are copied into a list of this object's own, and no list becomes an empty one,
    // so the other methods dereference mpGenVarList without a null test.
    const auto pList = NCDataSet::GetGenVarList(project, ids);
    mpGenVarList = pList ? std::make_shared<DSGenVarList>(*pList) : std::make_shared<DSGenVarList>();
}

int GenVarAsDS::SizeVariables() const
{
    return mvecVarIDs.Size();
}

unsigned int GenVarAsDS::GetVariableID(int position, int dataset) const
{
    // A negative number addresses this object's own ID list, zero has no variables, and a positive
    // number is a dataset of the project.
    if (dataset < 0)
        return position >= 1 && position <= mvecVarIDs.Size() ? mvecVarIDs[position] : kNoVariable;
    if (dataset == 0)
        return kNoVariable;
    const auto pSummary = mrProject.GetDataSetInfo(dataset);
    if (!pSummary || position < 1 || position > pSummary->SizeVariables())
        return kNoVariable;
    return pSummary->GetVarIDs()[position];
}

bool GenVarAsDS::IsQualitative(int position, int dataset) const
{
    // Here zero also means this object's own list. An ID the project does not know counts as not
    // qualitative.
    if (dataset <= 0) {
        if (position < 1 || position > mvecVarIDs.Size())
            return false;
        const VariableInfo* p = VariableOf(mrProject, mvecVarIDs[position]);
        return p && p->AsQualitativeVariableInfo();
    }
    const auto pSummary = mrProject.GetDataSetInfo(dataset);
    if (!pSummary || position < 1 || position > pSummary->SizeVariables())
        return false;
    const VariableInfo* p = pSummary->GetVariableInfo(position);
    return p && p->AsQualitativeVariableInfo();
}

int GenVarAsDS::SizeSettings(int position) const
{
    // A bad position throws here, whereas DatasetVariableSource answers 1 for it.
    Require(position >= 1 && position <= mvecVarIDs.Size(), "SizeSettings position");
    const VariableInfo* p = VariableOf(mrProject, mvecVarIDs[position]);
    const QualitativeVariableInfo* q = p ? p->AsQualitativeVariableInfo() : nullptr;
    return q ? q->SizeSettings() : 1;
}

std::shared_ptr<const NCProjectBase> GenVarAsDS::GetProject() const
{
    // Throws std::bad_weak_ptr when no owner holds the project any more.
    return std::const_pointer_cast<DatasetProjectServices>(mrProject.shared_from_this());
}

std::string GenVarAsDS::NameOf(unsigned int id) const
{
    const VariableInfo* p = VariableOf(mrProject, id);
    // An unknown ID gives an empty name. It does not start with '$', so Execute(false) passes over
    // such a variable.
    return p ? p->GetUserID(1) : std::string();
}

bool GenVarAsDS::HasVariablesToGenerate(bool* pAllInternal) const
{
    // With no recipes the answer is false and *pAllInternal is left as it was.
    if (mpGenVarList->empty())
        return false;
    if (pAllInternal) {
        *pAllInternal = true;
        // Searching backwards from index 0 can match only at the very start, so this is a prefix
        // test: $tmp counts as internal, a$b does not. One name without the prefix is enough to
        // make the flag false.
        for (const auto& entry : *mpGenVarList)
            if (NameOf(entry.second).rfind('$', 0) != 0)
                *pAllInternal = false;
    }
    return true;
}

void GenVarAsDS::GetVariableNames(std::vector<std::string>& names, bool bAll) const
{
    // Names are appended, so what the caller already has in the vector stays. Without bAll only
    // names starting with '$' are added.
    for (const auto& entry : *mpGenVarList) {
        std::string name = NameOf(entry.second);
        if (bAll || name.rfind('$', 0) == 0)
            names.push_back(std::move(name));
    }
}

std::string GenVarAsDS::ExpandRecipe(const std::string& strRecipe) const
{
    // The local pointer keeps the project alive during the expansion, and GetProject throws when
    // nobody owns the project any more.
    const auto pProject = std::static_pointer_cast<const DatasetProjectServices>(GetProject());
    return GenVarUtilities::ExpandRecipe(strRecipe, mvecVarIDs, pProject->GetVariables(), nullptr);
}

// Runs the recipes in list order. A recipe without a result is noted in mstrMessages and the rest
// still run, but an exception, such as one from SaveVariable, ends the run. Without bAll only
// variables whose name starts with '$' are computed.
void GenVarAsDS::Execute(bool bAll)
{
    if (mpGenVarList->empty())
        return;
    mstrMessages.clear();
    HeldSignals held(GetDataset());
    // A column is saved before the next formula is evaluated, so a recipe can use the result of
    // one that stands earlier in the list.
    for (const auto& [strRecipe, id] : *mpGenVarList) {
        if (!bAll && NameOf(id).rfind('$', 0) != 0)
            continue;
        const std::string strFormula = ExpandRecipe(strRecipe);
        std::unique_ptr<GenVarMatrix, MatrixDeleter> pResult(GenerateVariable(strFormula.c_str(), *this, true));
        if (pResult) {
            // A recipe stands for one variable, so its formula must give one column. Columns count
            // from 1, hence index 1 below.
            Require(pResult->miNumColumns == 1, "pMatrix->miNumColumns == 1");
            SaveVariable(pResult->mppColumns[1], pResult->miNumRows, id);
            continue;
        }
        // The heading is written only with the first failure, so an empty mstrMessages after the
        // loop means that no recipe failed; GenerateVariables relies on this.
        if (mstrMessages.empty())
            mstrMessages =
                ExceptionMessage("The following variables could not be generated:\n").ToString(std::locale());
        // The message shows the recipe in its original form, not the expanded formula that was
        // evaluated.
        mstrMessages += (ExceptionMessage("\nVariable {1} with recipe {2}") % NameOf(id) %
                         GenVarUtilities::GetOriginalRecipe(strRecipe, mvecVarIDs))
                            .ToString(std::locale());
    }
}

// ---- into a stored dataset ---------------------------------------------------------------------------

namespace
{
// The result is a plain reference and the local pointer ends with this call, so another owner must
// keep the project alive as long as the reference is used.
const DatasetProjectServices& ProjectOfContainer(const NCDataContainerBase& container)
{
    const auto pProject = container.GetProject();
    if (!pProject)
        throw std::bad_weak_ptr();
    return *pProject;
}
} // namespace

// The container supplies the project, the variable IDs and through them the recipes; mpDS and
// mSource both refer to the dataset that receives the values. The two may differ, which is how
// GenerateVariables carries recipes from one dataset to another.
GenVarAsDSToDS::GenVarAsDSToDS(const NCDataContainerBase& container, const std::shared_ptr<NCDataSet>& pDataSet)
    : GenVarAsDS(ProjectOfContainer(container), container.GetVarIDs()), mpDS(pDataSet), mSource(pDataSet)
{}

void GenVarAsDSToDS::SaveVariable(const float* values, int rows, unsigned int id)
{
    // A variable the dataset already has is left with its old values, so running the recipes again
    // neither repeats a column nor refreshes it.
    if (mpDS->GetVarIDs().Find(id) > 0)
        return;
    Require(rows == mpDS->SizeObservations(), "iElements == mpDS->SizeObservations()");
    NCIntegralVector<unsigned int, 0u> one(1);
    one(1) = id;
    mpDS->AddVariables(one, -1, true);
    // The variable must be added first: its column is then the last one, at position
    // SizeVariables(). The length is one more than the row count because element 0 of values is
    // unused, so 10 rows are passed as 11 elements.
    mpDS->SetColValues(values, static_cast<std::size_t>(rows) + 1, mpDS->SizeVariables());
    mpDS->Save();
}

// ---- into a matrix of new rows ----------------------------------------------------------------------------

KRPGenVarAsDSToMatrix::KRPGenVarAsDSToMatrix(const DatasetProjectServices& project,
                                             const NCIntegralVector<unsigned int, 0u>& ids)
    : GenVarAsDS(project, ids)
{}

// The copy works on the same matrix and ID vector as the original but gets observation infos of
// its own. Columns the original still holds back are not copied, so they cannot be appended twice.
KRPGenVarAsDSToMatrix::KRPGenVarAsDSToMatrix(const KRPGenVarAsDSToMatrix& other)
    : GenVarAsDS(other),
      miTargetPhases(other.miTargetPhases),
      miTargetPhase(other.miTargetPhase),
      mbTargetBatch(other.mbTargetBatch),
      mpDataMatrix(other.mpDataMatrix),
      mpIxVector(other.mpIxVector),
      mpObservationInfos(other.mpObservationInfos ? std::make_unique<ObservationInfoVector>(*other.mpObservationInfos)
                                                  : nullptr)
{}

KRPGenVarAsDSToMatrix::~KRPGenVarAsDSToMatrix() = default;

// Ties the object to the matrix that Execute extends; pIDs names the variable of each matrix
// column, in the same order. Only the two pointers are stored, so the matrix and the vector must
// outlive their use here, while the infos are copied.
bool KRPGenVarAsDSToMatrix::SetTargetMatrix(NCDataMatrix<float>* pMatrix, NCIntegralVector<unsigned int, 0u>* pIDs,
                                            int phase, int phases, const ObservationInfoVector& infos, bool bBatch)
{
    Require(pMatrix && pIDs && pMatrix->SizeColumns() == pIDs->Size(),
            "pDataMatrix->SizeColumns() == pIxVector->Size()");
    mbTargetBatch = bBatch;
    miTargetPhase = phase > 0 ? phase : 1;
    // The count as given, one phase included. Counting a single phase as
    // none would make the formulas of new rows differ from the dataset's,
    // which counts one phase as one: Phase() would refuse with "The dataset
    // has no phases." where the dataset's own rows were computed.
    miTargetPhases = std::max(0, phases);
    mpDataMatrix = pMatrix;
    mpIxVector = pIDs;
    // This must follow the assignment of mpDataMatrix, because the infos are checked against its
    // row count.
    FillObservationInfoVector(infos);
    return true;
}

void KRPGenVarAsDSToMatrix::FillObservationInfoVector(const ObservationInfoVector& infos)
{
    Require(mpDataMatrix && mpDataMatrix->SizeRows() == infos.Size(),
            "mpDataMatrix->SizeRows() == rObservationInfos.Size()");
    mpObservationInfos = std::make_unique<ObservationInfoVector>(infos);
}

int KRPGenVarAsDSToMatrix::SizeTargetValues() const
{
    // Before a target is set there are no rows, so the size is zero.
    return mpDataMatrix ? mpDataMatrix->SizeRows() : 0;
}

// Keeps a copy of the column, because Execute frees the result matrix after each recipe. The copy
// includes the unused element 0, so row r stays at index r. Within Execute the column waits in
// mHeld; a call from outside appends it at once.
void KRPGenVarAsDSToMatrix::SaveVariable(const float* values, int rows, unsigned int id)
{
    Require(mpDataMatrix && rows == mpDataMatrix->SizeRows(), "iElements == mpDataMatrix->SizeRows()");
    HeldColumn column;
    column.miID = id;
    column.mValues.assign(values, values + static_cast<std::size_t>(rows) + 1);
    mHeld.push_back(std::move(column));
    if (!mbHolding)
        AppendHeldColumns();
}

// Collects the columns of the whole run so that the matrix grows once instead of once per recipe.
// Formulas evaluated meanwhile find the waiting columns through GetIDVar.
void KRPGenVarAsDSToMatrix::Execute(bool bAll)
{
    mbHolding = true;
    try {
        GenVarAsDS::Execute(bAll);
    } catch (...) {
        // Columns finished before the exception are still delivered, and the flag is reset so that
        // a later direct SaveVariable does not leave its column waiting.
        mbHolding = false;
        AppendHeldColumns();
        throw;
    }
    mbHolding = false;
    AppendHeldColumns();
}

void KRPGenVarAsDSToMatrix::AppendHeldColumns()
{
    if (mHeld.empty())
        return;
    // The waiting list is emptied before the matrix is touched, so an exception from the append
    // cannot lead to the same columns being added again later.
    const std::vector<HeldColumn> held = std::move(mHeld);
    mHeld.clear();
    std::vector<const float*> columns;
    columns.reserve(held.size());
    for (const HeldColumn& column : held)
        columns.push_back(column.mValues.data());
    // The matrix and the ID vector must grow by the same columns in the same order, or IDs would
    // point at the wrong values. With 3 columns present and the IDs 41 and 42 held, the values
    // become columns 4 and 5 and the IDs go to positions 4 and 5.
    mpDataMatrix->AppendColumns(columns);
    for (const HeldColumn& column : held)
        mpIxVector->InsertValues(mpIxVector->Size() + 1, 1, column.miID);
}

bool KRPGenVarAsDSToMatrix::GetPhaseInfo(NCIntegralVector<int, kMisInt>& batchBeginnings,
                                         NCIntegralVector<int, kMisInt>& phaseBeginnings, int& numPhases) const
{
    if (mbTargetBatch && mpObservationInfos) {
        const NCObservations& observations = mrProject.GetObservations();
        auto pBatches = BatchUtilities::GetBatchBeginnings(observations, *mpObservationInfos);
        auto pPhases = BatchUtilities::GetPhaseBeginnings(observations, *mpObservationInfos);
        batchBeginnings = pBatches ? *pBatches : NCIntegralVector<int, kMisInt>();
        phaseBeginnings = pPhases ? *pPhases : NCIntegralVector<int, kMisInt>();
    } else {
        // Without batch data the rows form one batch with one phase, both beginning at row 1. The
        // outputs are filled even though the method then returns false.
        batchBeginnings = NCIntegralVector<int, kMisInt>(1);
        batchBeginnings(1) = 1;
        phaseBeginnings = batchBeginnings;
    }
    // The count comes from SetTargetMatrix and is not derived from the new rows.
    numPhases = miTargetPhases;
    return mbTargetBatch;
}

GenVarMatrix* KRPGenVarAsDSToMatrix::GetIDVar(const std::vector<unsigned int>& ids, int dataset) const
{
    // Another dataset is read from the project as stored; the target matrix and the held columns
    // concern only numbers below 1.
    if (dataset >= 1) {
        const auto pData = mrProject.GetDataSet(dataset);
        return pData ? DatasetVariableSource::ReadColumns(*pData, ids, dataset) : nullptr;
    }
    const int nRows = SizeTargetValues();
    // Each ID's column of the matrix (first occurrence), or else its column
    // saved earlier in this Execute and not yet appended.
    std::vector<int> columns;
    std::vector<const float*> held;
    columns.reserve(ids.size());
    held.reserve(ids.size());
    for (const unsigned int id : ids) {
        const int c = mpIxVector ? mpIxVector->Find(id) : 0;
        const auto it = std::find_if(mHeld.begin(), mHeld.end(), [id](const HeldColumn& h) { return h.miID == id; });
        // An ID found in neither place refuses the whole request, before a matrix is allocated.
        if (c < 1 && it == mHeld.end())
            return nullptr;
        // The two lists run in parallel: an ID in the matrix gives its column and a null pointer,
        // a held one gives 0 and a pointer to its values. The matrix wins when both have the ID.
        columns.push_back(std::max(c, 0));
        held.push_back(c < 1 ? it->mValues.data() : nullptr);
    }
    // One column per ID: a list longer than a matrix's int column count
    // cannot be formed.
    if (ids.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return nullptr;
    // Every entry 1..nRows is written below: from a held column, the
    // matrix, or -99 for a column beyond it.
    GenVarMatrix* m = NewGenVarMatrixToFill(nRows, static_cast<int>(ids.size()));
    for (int j = 1; j <= m->miNumColumns; ++j) {
        const auto k = static_cast<std::size_t>(j - 1);
        m->mpColumnNames[static_cast<std::size_t>(j)] = "vid" + std::to_string(ids[k]);
        // SaveVariable checked the row count, so a held column has exactly nRows + 1 elements, the
        // unused element 0 included.
        if (held[k])
            std::copy(held[k], held[k] + static_cast<std::size_t>(nRows) + 1,
                      m->mppColumns[static_cast<std::size_t>(j)]);
    }
    std::vector<float*> out(m->mppColumns.begin() + 1, m->mppColumns.end());
    GenVarRows::CopyMatrixColumns(*mpDataMatrix, columns, nRows, out);
    return m;
}

// ---- adding a result to a dataset -----------------------------------------------------------------------

NCIntegralVector<unsigned int, 0u> AddGeneratedColumns(DatasetProjectServices& project, NCDataSet& dataset,
                                                       const GenVarMatrix& result, const GeneratedNames* pNames)
{
    // The names form a table with one row per name series: row 0 holds the first series and row s
    // - 1 holds series s. Result columns count from 1, names within a row from 0. The returned IDs
    // follow the order of the result's columns.
    const int nColumns = result.miNumColumns;
    Require(result.miNumRows == dataset.SizeObservations(), "AddGeneratedColumns result rows");
    const bool bNames = pNames && !pNames->empty();
    Require(!bNames || pNames->front().size() >= static_cast<std::size_t>(nColumns), "AddGeneratedColumns names");
    NCVariables& variables = project.GetVariables();
    const int N = dataset.SizeVariables();
    const int S = AliasAccess(variables).SizeAliases();
    // One index of the project's names, and the names this call adds, both
    // ignoring case: together they answer what an index taken after each
    // addition would.
    const auto pIndex = variables.GetInfosByUserID(1);
    std::unordered_map<std::string, unsigned int, DvStdString::CompareNoCaseHash, DvStdString::CompareEqualNoCase>
        added;
    // Gives the ID behind a name, or 0 when neither the project nor this call has used it.
    const auto known = [&](const std::string& name) {
        if (const VarObsInfo* pInfo = pIndex ? pIndex->GetInfo(name.c_str()) : nullptr)
            return pInfo->GetUniqueID();
        const auto it = added.find(name);
        return it == added.end() ? 0u : it->second;
    };

    // A name that is a variable of the dataset already would give a
    // repeated column: refused before anything changes.
    if (bNames) {
        const NCIntegralVector<unsigned int, 0u> existing = dataset.GetVarIDs();
        // The dataset's IDs are put in a set once, so a name is checked without searching the
        // whole list.
        const std::unordered_set<unsigned int> inDataset(existing.begin(), existing.end());
        for (int k = 1; k <= nColumns; ++k) {
            const std::string& name = pNames->front()[static_cast<std::size_t>(k - 1)];
            if (inDataset.count(known(name)) > 0)
                throw NCError(ExceptionMessage("A variable is already called '{1}' in the dataset. You will need to "
                                               "change the name.") %
                              name);
        }
    }

    NCIntegralVector<unsigned int, 0u> ids(nColumns);
    std::vector<const float*> columns(static_cast<std::size_t>(nColumns));
    for (int k = 1; k <= nColumns; ++k) {
        const auto column = static_cast<std::size_t>(k - 1);
        std::string name;
        if (bNames) {
            name = pNames->front()[column];
        } else {
            // Default names continue the dataset's numbering and grow until they are unused in the
            // project: with 5 variables the first column is v6, or v61 if v6 is taken, then v611.
            name = 'v' + std::to_string(N + k);
            while (known(name) != 0u)
                name += "1";
        }
        // A given name that the project knows, though the dataset does not, keeps its existing ID,
        // and no second variable of that name is created. Default names were chosen to be unused,
        // so they lead to a new variable.
        unsigned int id = known(name);
        if (id == 0u) {
            id = project.GenerateUniqueID();
            VariableInfo* pAdded = variables.AddVariable(
                std::make_unique<QuantitativeVariableInfo>(name, id, result.mpColumnNames[column + 1], -1, -1,
                                                           VariableInfo::REGULAR_VARIABLE),
                nullptr);
            // Series 1 was set by the constructor. A further series without a row or an entry for
            // this column gets an empty name.
            for (int s = 2; s <= S; ++s) {
                const auto row = static_cast<std::size_t>(s - 1);
                const bool bHas = bNames && row < pNames->size() && column < (*pNames)[row].size();
                pAdded->SetUserID(bHas ? (*pNames)[row][column] : std::string(), s, &variables);
            }
            added.emplace(name, id);
        }
        ids(k) = id;
        // Only the address is stored, so the result must stay unchanged until AppendColumns has
        // run.
        columns[column] = result.mppColumns[column + 1];
    }
    dataset.AppendColumns(ids, columns);
    return ids;
}

// ---- a result into several datasets ---------------------------------------------------------------

namespace
{
// Holds back the variables-added and values-changed signals of the project
// until the guard ends, then releases them for the dataset.
class HeldAddSignals
{
public:
    explicit HeldAddSignals(NCDataSet& dataset) : mrDataSet(dataset)
    {
        NCSignals::BlockVarObsAdded();
        NCSignals::BlockDataSetValueChanged();
    }
    ~HeldAddSignals()
    {
        NCSignals::UnblockBlockVarObsAdded(&mrDataSet);
        NCSignals::UnblockDataSetValueChanged(&mrDataSet);
    }
    HeldAddSignals(const HeldAddSignals&) = delete;
    HeldAddSignals& operator=(const HeldAddSignals&) = delete;

private:
    // Held by reference: the dataset must outlive the guard, whose destructor passes its address
    // on.
    NCDataSet& mrDataSet;
};
} // namespace

// Stores the leading columns of the result in the first dataset, then computes the same variables
// in the others from their recipes, so those get values from their own rows. rErrors is added to,
// while rSummary and rVariableList are replaced.
void GenerateVariables(DatasetProjectServices& project, const std::vector<int>& datasets, const GenVarMatrix& result,
                       const GeneratedNames& rIdentifiers, std::string& rErrors, std::string& rSummary,
                       std::string& rVariableList)
{
    if (datasets.empty())
        return;
    std::vector<std::shared_ptr<NCDataSet>> targets;
    // The datasets are looked up before anything is stored, so a missing one throws while they are
    // still unchanged.
    for (const int n : datasets) {
        auto pData = project.GetChangeableDataSet(n);
        if (!pData)
            throw NCError(ExceptionMessage("Dataset {1} does not exist.") % n);
        targets.push_back(std::move(pData));
    }
    NCDataSet& first = *targets.front();
    const int n = rIdentifiers.empty() ? 0 : static_cast<int>(rIdentifiers.front().size());
    // The identifiers decide how many columns are stored; further columns of the result are
    // ignored.
    Require(n <= result.miNumColumns, "GenerateVariables identifiers");

    // The identifiers by project series: row k of the table is the first
    // dataset's k-th variable series.
    const std::vector<int>& series = first.GetUsedVarAliases();
    GeneratedNames names;
    if (n > 0)
        names.push_back(rIdentifiers.front());
    // Row k moves to the place of its series number, and series 1 is already filled from row 0. If
    // series holds 1 and 3, row 1 lands in names[2] and names[1] stays empty, so
    // AddGeneratedColumns leaves series 2 blank.
    for (std::size_t k = 1; n > 0 && k < rIdentifiers.size() && k < series.size(); ++k) {
        const int s = series[k];
        if (s < 2)
            continue;
        if (names.size() < static_cast<std::size_t>(s))
            names.resize(static_cast<std::size_t>(s));
        names[static_cast<std::size_t>(s - 1)] = rIdentifiers[k];
    }
    // The first n columns of the result, not owned.
    GenVarMatrix head;
    head.miNumRows = result.miNumRows;
    head.miNumColumns = n;
    // Slot 0 is unused but must be present, so n = 2 takes three entries. The pointers below still
    // lead to the result's own values.
    head.mpColumnNames.assign(result.mpColumnNames.begin(), result.mpColumnNames.begin() + n + 1);
    head.mppColumns.assign(result.mppColumns.begin(), result.mppColumns.begin() + n + 1);

    NCIntegralVector<unsigned int, 0u> ids;
    std::string strNames;
    {
        // The inner block ends the guard after the first dataset is saved and before the others
        // are handled, whose runs hold back signals themselves.
        const HeldAddSignals held(first);
        if (n > 0)
            ids = AddGeneratedColumns(project, first, head, &names);
        std::string list;
        for (const unsigned int id : ids) {
            const VariableInfo* pInfo = VariableOf(project, id);
            list += pInfo->GetSecondText() + " : " + pInfo->GetUserID(1) + "\n";
        }
        rVariableList = list;
        strNames = first.GetName();
        first.Save();
    }

    // This has to wait for AddGeneratedColumns, since only then are the IDs known. It selects the
    // recipes of these variables alone.
    const auto pRecipes = NCDataSet::GetGenVarList(project, ids);
    for (std::size_t d = 1; d < targets.size(); ++d) {
        GenVarAsDSToDS runner(first, targets[d]);
        // The constructor gathered the recipes of all the first dataset's variables; replacing the
        // list limits the run to the ones just added. Recipes are still expanded with the first
        // dataset's variable order.
        runner.mpGenVarList = pRecipes ? std::make_shared<DSGenVarList>(*pRecipes) : std::make_shared<DSGenVarList>();
        // Passing true includes names without a leading '$', which would otherwise be skipped.
        runner.Execute(true);
        // One failed recipe is enough to report the dataset as an error and leave it out of the
        // summary. Variables that did succeed there have already been saved and remain.
        if (runner.mstrMessages.empty())
            strNames += ", " + targets[d]->GetName();
        else
            rErrors += (ExceptionMessage("Failed to generate variable(s) for dataset {1}.\n{2}\n") %
                        targets[d]->GetName() % runner.mstrMessages)
                           .ToString(std::locale());
    }
    // The count is the number of variables, not of datasets: two variables stored in A and B are
    // reported as 2 new variables added to datasets A, B.
    rSummary = (ExceptionMessage("One new variable generated and added to dataset {2}",
                                 "{1} new variables generated and added to datasets {2}", ids.Size()) %
                ids.Size() % strNames)
                   .ToString(std::locale());
}
