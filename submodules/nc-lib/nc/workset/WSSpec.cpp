/*
 * Holds the state of a workset, builds, copies and streams it, and maps one term index space onto
 * its two blocks. The constructors create both blocks before the remaining state and end in Init,
 * which ties the dataset signals to the object. Assignment, Clear and SetDataContainer build a
 * complete second workset and swap its contents in, so the handlers stay bound to the right
 * object. Index functions split at the size of the X block and shift answers of the Y block by it.
 * Reading starts from Clear, fills the members slot by slot and finally checks the observations
 * against the container.
 */
#include "nc/workset/WSSpec.h"

#include <algorithm>
#include <istream>
#include <ostream>

#include <boost/signals2/connection.hpp>

#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/BatchAligner.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/NCDataSetSignals.h"
#include "nc/util/NCError.h"
#include "nc/workset/BlockSpec.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/ExcludeValuesContainer.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/TrimPhaseSpecs.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

DV_USTREAMABLE_DEFINE_RECORD(WorksetSpec, 4, 4, "WorksetSpec");

// A scoped connection disconnects when it is destroyed or assigned anew, which ends the calls into
// the workset whose address the handlers captured.
struct WorksetSpec::Connections
{
    boost::signals2::scoped_connection mVarObsAddedConnection;
    boost::signals2::scoped_connection mVarObsDeletedConnection;
};

namespace
{
constexpr int kBatchLevelFlag = 0x10;
constexpr int kBatchConditionFlag = 0x40;
} // namespace

// ---- construction --------------------------------------------------------------------------

WorksetSpec::WorksetSpec(std::shared_ptr<const FullCompoundDataset> pContainer, const NCWSOptions* pOptions)
{
    DV_PRECONDITION(pOptions);
    Construct(std::move(pContainer), *pOptions);
}

// Needs a container with a project, because the unique identifier is drawn from the project. The
// new workset has model number -1, no observation classes and an empty trim list.
void WorksetSpec::Construct(std::shared_ptr<const FullCompoundDataset> pContainer, const NCWSOptions& options)
{
    DV_PRECONDITION(pContainer);
    mpConnections = std::make_unique<Connections>();
    mpXBlock = std::make_unique<BlockSpec>(pContainer);
    mpYBlock = std::make_unique<BlockSpec>(pContainer);
    miModelNumber = -1;
    mbMotherWorkset = false;
    mpObsClasses.reset();
    const auto pProject = pContainer->GetProject();
    // Either flag is enough to leave the class names empty: the mask is 0x50, so a data type of
    // 0x12 gives 0x10, which is not zero, and no names are copied.
    if (pProject && !(pContainer->GetDataType() & (kBatchLevelFlag | kBatchConditionFlag)))
        mClassNames = pProject->GetClassNames();
    mpExcludeValues = std::make_unique<ExcludeValuesContainer>();
    mOptions = options;
    DV_PRECONDITION(pProject);
    muUniqueID = pProject->GenerateUniqueID();
    mpTrimPhaseSpecs = std::make_unique<TrimPhaseSpecsVector>();
    Init();
}

// The shared-from-this base is built anew, so the copy has no link to the shared pointer that owns
// the source.
WorksetSpec::WorksetSpec(const WorksetSpec& other)
    : UStreamBase(other), WSSpecDiff_WorksetSpec_access(other), std::enable_shared_from_this<WorksetSpec>()
{
    mpConnections = std::make_unique<Connections>();
    // The blocks must exist before CopyFrom runs, since it asks the X block for the container when
    // it sizes the class list.
    mpXBlock = std::make_unique<BlockSpec>(*other.mpXBlock);
    mpYBlock = std::make_unique<BlockSpec>(*other.mpYBlock);
    CopyFrom(other);
    Init();
}

WorksetSpec::WorksetSpec(const WorksetSpec& other, bool)
    : UStreamBase(other), WSSpecDiff_WorksetSpec_access(other), std::enable_shared_from_this<WorksetSpec>()
{
    DV_PRECONDITION(other.mpXBlock && other.mpYBlock);
    mpConnections = std::make_unique<Connections>();
    mpXBlock = std::make_unique<BlockSpec>(*other.mpXBlock);
    // The Y terms are added to X, and Y is then made anew on the container of the source's Y
    // block, so it starts without terms but can still answer for its data.
    mpXBlock->Concat(*other.mpYBlock);
    mpYBlock = std::make_unique<BlockSpec>(other.mpYBlock->GetDataContainer());
    CopyFrom(other);
    Init();
}

// Copies what the blocks do not hold; a constructor calls it once its own blocks are in place. The
// optional parts (classes, trimming, aligner override) stay null when they are null in the source.
void WorksetSpec::CopyFrom(const WorksetSpec& other)
{
    mClassNames = other.mClassNames;
    mPhaseOrder = other.mPhaseOrder;
    mpExcludeValues = std::make_unique<ExcludeValuesContainer>(*other.mpExcludeValues);
    mExcludedBatches = other.mExcludedBatches;
    mExcludedPhases = other.mExcludedPhases;
    mObservations = other.mObservations;
    mpObsClasses = other.mpObsClasses ? std::make_unique<NCIntVector>(*other.mpObsClasses) : nullptr;
    miModelNumber = other.miModelNumber;
    mbMotherWorkset = other.mbMotherWorkset;
    mClassNums = other.mClassNums;
    mOptions = other.mOptions;
    muUniqueID = other.muUniqueID;
    mpTrimPhaseSpecs =
        other.mpTrimPhaseSpecs ? std::make_unique<TrimPhaseSpecsVector>(*other.mpTrimPhaseSpecs) : nullptr;
    mPhaseScaleMap = other.mPhaseScaleMap;
    mPhaseScaledVars = other.mPhaseScaledVars;
    mpBatchAlignerOverride =
        other.mpBatchAlignerOverride ? std::make_unique<BatchAligner>(*other.mpBatchAlignerOverride) : nullptr;
    miSessionNumber = other.miSessionNumber;
    // The container may have gained observations since the classes were set:
    // those take class 0.
    if (mpObsClasses) {
        const int n = GetDataContainer()->SizeObservations();
        DV_PRECONDITION(mpObsClasses->Size() <= n);
        if (mpObsClasses->Size() < n)
            mpObsClasses->resize(n, 0);
    }
}

WorksetSpec& WorksetSpec::operator=(const WorksetSpec& other)
{
    if (this != &other) {
        // The copy is complete before anything here changes, so an exception while copying leaves
        // this workset as it was. The temporary then takes the former contents with it.
        WorksetSpec tmp(other);
        swap(tmp);
    }
    return *this;
}

// Defined here because the types behind the unique pointers are only forward-declared in the
// header, and deleting them needs the full definitions.
WorksetSpec::~WorksetSpec() = default;

std::shared_ptr<WorksetSpec> WorksetSpec::Create(std::shared_ptr<const FullCompoundDataset> pContainer,
                                                 const NCWSOptions* pOptions)
{
    return std::make_shared<WorksetSpec>(std::move(pContainer), pOptions);
}

std::shared_ptr<WorksetSpec> WorksetSpec::Create(const WorksetSpec& other)
{
    return std::make_shared<WorksetSpec>(other);
}

// Every new data member must be added here, or assignment, Clear and SetDataContainer will leave
// its former value behind.
void WorksetSpec::swap(WorksetSpec& o) noexcept
{
    // The signal connections, the stream guard and the shared-from-this link
    // stay with each object, so each keeps handlers bound to itself.
    mClassNames.swap(o.mClassNames);
    mPhaseOrder.swap(o.mPhaseOrder);
    mpXBlock.swap(o.mpXBlock);
    mpYBlock.swap(o.mpYBlock);
    mpExcludeValues.swap(o.mpExcludeValues);
    std::swap(mExcludedBatches, o.mExcludedBatches);
    std::swap(mExcludedPhases, o.mExcludedPhases);
    std::swap(mObservations, o.mObservations);
    mpObsClasses.swap(o.mpObsClasses);
    std::swap(miModelNumber, o.miModelNumber);
    std::swap(mbMotherWorkset, o.mbMotherWorkset);
    mClassNums.swap(o.mClassNums);
    mClassCounts.swap(o.mClassCounts);
    std::swap(mOptions, o.mOptions);
    std::swap(muUniqueID, o.muUniqueID);
    mpTrimPhaseSpecs.swap(o.mpTrimPhaseSpecs);
    mpObsPhases.swap(o.mpObsPhases);
    mpBatchBeginnings.swap(o.mpBatchBeginnings);
    mPhaseScaleMap.swap(o.mPhaseScaleMap);
    mPhaseScaledVars.swap(o.mPhaseScaledVars);
    mpBatchAlignerOverride.swap(o.mpBatchAlignerOverride);
    std::swap(miSessionNumber, o.miSessionNumber);
}

void WorksetSpec::Clear()
{
    // The options survive because the fresh workset copies them; the model number goes back to -1,
    // and terms, classes and exclusions are gone after the swap.
    WorksetSpec fresh(GetDataContainer(), &mOptions);
    swap(fresh);
}

// Starts over on another container but keeps options, identifier, model number, mother flag and
// session number. Terms, observations and exclusions are not carried over.
void WorksetSpec::SetDataContainer(std::shared_ptr<const FullCompoundDataset> pContainer)
{
    WorksetSpec fresh(std::move(pContainer), &mOptions);
    fresh.muUniqueID = muUniqueID;
    // Set directly rather than through SetModelNumber, which would see a change from -1 and remove
    // model-specific columns. The blocks are therefore given the number separately after the swap.
    fresh.miModelNumber = miModelNumber;
    fresh.mbMotherWorkset = mbMotherWorkset;
    fresh.miSessionNumber = miSessionNumber;
    swap(fresh);
    mpXBlock->SetModelNumber(miModelNumber);
    mpYBlock->SetModelNumber(miModelNumber);
}

void WorksetSpec::Init()
{
    // The handlers capture this object's address, so the connections must not move to another
    // workset. Calling Init again replaces the former connections instead of adding a second pair.
    mpConnections->mVarObsAddedConnection =
        NCSignals::ConnectVarObsAdded([this](NCDataSet&, int, int) { OnBCDataSetVarObsChanged(); });
    mpConnections->mVarObsDeletedConnection =
        NCSignals::ConnectVarObsDeleted([this](NCDataSet&, const NCSignals::DeletedItems&,
                                               const NCSignals::DeletedItems&) { OnBCDataSetVarObsChanged(); },
                                        boost::signals2::at_back);
}

void WorksetSpec::OnBCDataSetVarObsChanged()
{
    // Passing the present number skips the removal of columns and only hands the number to the
    // blocks again.
    SetModelNumber(miModelNumber);
}

void WorksetSpec::SetModelNumber(int iModel)
{
    // The columns of the datasets made for one model go with the former
    // model number, also from a container that holds nothing else. The
    // container is replaced by a copy without them rather than changed in
    // place.
    if (iModel != miModelNumber)
        RemoveModelSpecificColumns();
    miModelNumber = iModel;
    mpXBlock->SetModelNumber(iModel);
    mpYBlock->SetModelNumber(iModel);
}

std::shared_ptr<const FullCompoundDataset> WorksetSpec::GetDataContainer() const
{
    return mpXBlock->GetDataContainer();
}

std::shared_ptr<DatasetProjectServices> WorksetSpec::GetProject() const
{
    const auto p = GetDataContainer();
    return p ? p->GetProject() : nullptr;
}

// Takes the contents by swapping, so the caller's map is empty afterwards. The set of phase-scaled
// variables is derived from the keys: with entries ("", 7) and ("Heat", 9) it holds only 9,
// because an empty phase is not specific to one phase.
void WorksetSpec::SetPhaseAndVarIDToScaleStructMap(std::map<PhaseAndVarID, ScaleStruct>& map)
{
    mPhaseScaleMap.clear();
    mPhaseScaleMap.swap(map);
    mPhaseScaledVars.clear();
    for (const auto& e : mPhaseScaleMap)
        if (!e.first.mstrPhase.empty())
            mPhaseScaledVars.insert(e.first.muVarID);
}

void WorksetSpec::SetObsClassesRaw(std::unique_ptr<NCIntVector> p)
{
    mpObsClasses = std::move(p);
    RebuildClassNums();
}

// Derives the counts and the set of class numbers from the class list. The list 2, 0, 2 gives a
// count of 2 for class 2 and 1 for class 0, and the set {0, 2}; without a list both are empty.
void WorksetSpec::RebuildClassNums()
{
    mClassNums.clear();
    mClassCounts.clear();
    if (mpObsClasses)
        for (const int c : *mpObsClasses)
            if (++mClassCounts[c] == 1)
                mClassNums.insert(c);
}

// ---- sizes and indexes -------------------------------------------------------------------------

int WorksetSpec::SizeTerms() const
{
    return mpXBlock->SizeTerms() + mpYBlock->SizeTerms();
}

int WorksetSpec::SizeX(int iClass) const
{
    // A negative class asks for all terms of the block; 0 and above go to the block as a class.
    return iClass < 0 ? mpXBlock->SizeTerms() : mpXBlock->SizeModelTerms(iClass);
}

int WorksetSpec::SizeY(int iClass) const
{
    return iClass < 0 ? mpYBlock->SizeTerms() : mpYBlock->SizeModelTerms(iClass);
}

int WorksetSpec::SizeModelTerms(BlockE::Block eBlock, int iClass) const
{
    if (eBlock == BlockE::X)
        return mpXBlock->SizeModelTerms(iClass);
    if (eBlock == BlockE::Y)
        return mpYBlock->SizeModelTerms(iClass);
    return 0;
}

int WorksetSpec::SizeExpanded() const
{
    return mpXBlock->SizeExpanded() + mpYBlock->SizeExpanded();
}

int WorksetSpec::SizeSimpleTermsNonLagged() const
{
    return mpXBlock->SizeSimpleTermsNonLagged() + mpYBlock->SizeSimpleTermsNonLagged();
}

int WorksetSpec::SizeSimpleTermsXNonLagged() const
{
    return mpXBlock->SizeSimpleTermsNonLagged();
}

int WorksetSpec::SizeSimpleTermsLagged() const
{
    return mpXBlock->SizeSimpleTermsLagged() + mpYBlock->SizeSimpleTermsLagged();
}

int WorksetSpec::SizeYTermsSimpleLagged() const
{
    return mpYBlock->SizeSimpleTermsLagged();
}

// With three X terms, index 3 is X and 4 is Y. The index is not checked: anything below 1 answers
// X, and anything past the last term answers Y.
BlockE::Block WorksetSpec::GetBlock(int ix) const
{
    return ix > mpXBlock->SizeTerms() ? BlockE::Y : BlockE::X;
}

const ModelTerm* WorksetSpec::GetModelTerm(int ix) const
{
    if (ix < 1)
        return nullptr;
    const int nx = mpXBlock->SizeTerms();
    // Positions in the Y block start at 1 again, so with three X terms the workset index 5 is the
    // second Y term. GetScale and GetTransform split the index in the same way.
    return ix <= nx ? mpXBlock->GetModelTerm(ix) : mpYBlock->GetModelTerm(ix - nx);
}

const ScaleStruct* WorksetSpec::GetScale(int ix) const
{
    if (ix < 1)
        return nullptr;
    const int nx = mpXBlock->SizeTerms();
    return ix <= nx ? mpXBlock->GetScale(ix) : mpYBlock->GetScale(ix - nx);
}

const TransformStruct* WorksetSpec::GetTransform(int ix) const
{
    if (ix < 1)
        return nullptr;
    const int nx = mpXBlock->SizeTerms();
    return ix <= nx ? mpXBlock->GetTransform(ix) : mpYBlock->GetTransform(ix - nx);
}

namespace
{
// The X answer when X holds it, else the Y answer offset by the X size.
int Combine(int iX, int iY, int nx)
{
    // Block positions start at 1, so a value of 0 or below means not found. X wins when both
    // blocks hold the term; with three X terms, a hit at Y position 2 becomes 5.
    if (iX > 0)
        return iX;
    return iY > 0 ? iY + nx : -1;
}
} // namespace

int WorksetSpec::GetIndex(const ModelTerm* pTerm) const
{
    return Combine(mpXBlock->GetIndex(pTerm), mpYBlock->GetIndex(pTerm), mpXBlock->SizeTerms());
}

int WorksetSpec::GetIndex(const ColumnTerm* pTerm) const
{
    if (!pTerm)
        return -1;
    return Combine(mpXBlock->GetIndex(pTerm), mpYBlock->GetIndex(pTerm), mpXBlock->SizeTerms());
}

int WorksetSpec::GetIndex(const ColumnTerm* pTerm, int iStart) const
{
    if (!pTerm)
        return -1;
    const int nx = mpXBlock->SizeTerms();
    // The start is a workset index, so the Y block gets it less the X size: with three X terms, a
    // start of 5 is position 2 in Y.
    return Combine(mpXBlock->GetIndex(pTerm, iStart), mpYBlock->GetIndex(pTerm, iStart - nx), nx);
}

int WorksetSpec::GetSimpleNonLaggedTermIndex(int n) const
{
    const int x = mpXBlock->GetSimpleNonLaggedTermIndex(n);
    if (x > 0)
        return x;
    const int y = mpYBlock->GetSimpleNonLaggedTermIndex(n);
    // An answer of 0 or below is returned without the offset, as adding the X size could turn it
    // into the index of an X term.
    return y > 0 ? y + mpXBlock->SizeTerms() : y;
}

// The number counts only simple unlagged terms, while the result counts all terms, so two
// different X sizes are used. If X has five terms, three of them simple and unlagged, then 4 asks
// Y for its first such term; if that is Y term 2, the result is 7. The lagged and expanded
// versions follow the same pattern with their own counts.
int WorksetSpec::TranslateIndexSimpleTermNonLaggedToModelTerm(int n) const
{
    if (n < 1)
        return -1;
    const int nx = mpXBlock->SizeSimpleTermsNonLagged();
    if (n <= nx)
        return mpXBlock->TranslateIndexSimpleTermNonLaggedToModelTerm(n);
    return mpYBlock->TranslateIndexSimpleTermNonLaggedToModelTerm(n - nx) + mpXBlock->SizeTerms();
}

int WorksetSpec::TranslateIndexSimpleTermXNonLaggedToModelTerm(int n) const
{
    return n < 1 ? -1 : mpXBlock->TranslateIndexSimpleTermNonLaggedToModelTerm(n);
}

int WorksetSpec::TranslateIndexSimpleTermLaggedToModelTerm(int n) const
{
    if (n < 1)
        return -1;
    const int nx = mpXBlock->SizeSimpleTermsLagged();
    if (n <= nx)
        return mpXBlock->TranslateIndexSimpleTermLaggedToModelTerm(n);
    return mpYBlock->TranslateIndexSimpleTermLaggedToModelTerm(n - nx) + mpXBlock->SizeTerms();
}

int WorksetSpec::TranslateIndexExpandedToModelTerm(int n) const
{
    if (n < 1)
        return -1;
    const int nx = mpXBlock->SizeExpanded();
    if (n <= nx)
        return mpXBlock->TranslateIndexExpandedToModelTerm(n);
    return mpYBlock->TranslateIndexExpandedToModelTerm(n - nx) + mpXBlock->SizeTerms();
}

// Gives the 1-based position of the term's first expanded column, which is one more than the
// columns of all terms before it. With 1, 3 and 1 columns, term 3 starts at column 5. A term
// without columns gets the same position as the term after it.
int WorksetSpec::TranslateModelTermIndexToColumnTermIndex(int ix) const
{
    if (ix < 1)
        return -1;
    DV_PRECONDITION(ix <= SizeTerms());
    int col = 1;
    for (int i = 1; i < ix; ++i)
        col += GetModelTerm(i)->GetNumExpandedColumns();
    return col;
}

std::vector<std::shared_ptr<const ModelTerm>> WorksetSpec::GetModelTerms(BlockE::Block eBlock, int iClass) const
{
    if (eBlock == BlockE::X)
        return mpXBlock->GetModelTerms(iClass);
    if (eBlock == BlockE::Y)
        return mpYBlock->GetModelTerms(iClass);
    return {};
}

int WorksetSpec::GetHighestScaleBlockNum() const
{
    return std::max(mpXBlock->GetHighestScaleBlockNum(), mpYBlock->GetHighestScaleBlockNum());
}

// Gives one class set per expanded X column, not per term: a term with three columns adds its set
// three times and a term without columns adds nothing.
std::vector<std::set<std::int32_t>> WorksetSpec::GetXColumntermBlocks() const
{
    std::vector<std::set<std::int32_t>> out;
    for (int i = 1; i <= mpXBlock->SizeTerms(); ++i) {
        const ModelTerm& t = *mpXBlock->GetModelTerm(i);
        for (int k = 0; k < t.GetNumExpandedColumns(); ++k)
            out.push_back(t.GetClasses());
    }
    return out;
}

std::unique_ptr<ColumnTerms> WorksetSpec::GetColumnTerms(const NCVariables& variables) const
{
    auto out = std::make_unique<ColumnTerms>();
    for (int i = 1; i <= SizeTerms(); ++i) {
        // Each term adds a single entry even when it has no columns, which keeps the entries in
        // step with the workset index.
        const ModelTerm& t = *GetModelTerm(i);
        // A term without columns (a qualitative mother without settings)
        // contributes its mothers and lags without settings.
        auto c = t.GetNumExpandedColumns() >= 1 ? t.GetColumnTerm(t.GetNumExpandedColumns(), &variables)
                                                : std::make_unique<ColumnTerm>(t.GetUnexpandedColumnTerm());
        out->AppendTerm(c);
    }
    return out;
}

// Unlike the member function of this name, it returns every expanded column, and a term without
// columns adds none. A null list gives an empty result.
std::vector<std::shared_ptr<const ColumnTerm>>
GetColumnTerms(const std::vector<std::shared_ptr<const ModelTerm>>* pTerms, const NCVariables& variables)
{
    std::vector<std::shared_ptr<const ColumnTerm>> out;
    if (!pTerms)
        return out;
    for (const auto& t : *pTerms)
        for (int k = 1; k <= t->GetNumExpandedColumns(); ++k)
            out.push_back(t->GetColumnTerm(k, &variables));
    return out;
}

// ---- stream --------------------------------------------------------------------------------

bool WorksetSpec::UStreamableWrite(std::ostream& os)
{
    // The slot numbers are the stored format and must match those in UStreamableRead. Slot 5 is
    // neither written nor read, and slots 1 and 6 are left out when their member is null. Class
    // counts are not stored, as the reader derives them from slot 6.
    OutputStreamDirectory dir(os, 18);
    WriteToStreamDir(mExcludedBatches, dir, 0);
    if (mpTrimPhaseSpecs)
        WriteToStreamDir(*mpTrimPhaseSpecs, dir, 1);
    WriteToStreamDir(miModelNumber, dir, 2);
    WriteToStreamDir(*mpXBlock, dir, 3);
    WriteToStreamDir(*mpYBlock, dir, 4);
    if (mpObsClasses)
        WriteToStreamDir(*mpObsClasses, dir, 6);
    WriteToStreamDir(*mpExcludeValues, dir, 7);
    WriteToStreamDir(muUniqueID, dir, 8);
    WriteToStreamDir(mOptions, dir, 9);
    WriteToStreamDir(mPhaseScaleMap, dir, 10);
    WriteToStreamDir(mPhaseScaledVars, dir, 11);
    WriteToStreamDir(mObservations, dir, 12);
    WriteToStreamDir(mExcludedPhases, dir, 13);
    WriteToStreamDir(static_cast<std::uint8_t>(mbMotherWorkset ? 1 : 0), dir, 14);
    WriteToStreamDir(mClassNames, dir, 15);
    WriteToStreamDir(miSessionNumber, dir, 16);
    WriteToStreamDir(mPhaseOrder, dir, 17);
    dir.Close();
    return os.good();
}

// Accepts strictly ascending rows from 1 to the container's size, and an empty list. With ten
// observations, 2, 5, 5 fails at the second 5 and 2, 5, 11 fails at 11. It needs the blocks to be
// read already, since the container comes from the X block.
void WorksetSpec::CheckStoredObservations() const
{
    const int n = GetDataContainer()->SizeObservations();
    int last = 0;
    for (const int i : mObservations) {
        if (i < 1 || i > n || i <= last)
            throw NCError(ExceptionMessage("A stored workset uses the observation {1}, which is not one of the {2} "
                                           "observations of its data in order.") %
                          i % n);
        last = i;
    }
    // The observation classes are read as SetClasses takes them: any number,
    // and entries past the data's observations, which name no row.
}

bool WorksetSpec::UStreamableRead(std::istream& is, unsigned short)
{
    // Drops state that the slots below may not replace, such as the observation classes when slot
    // 6 is absent, or the aligner override, which has no slot.
    Clear();
    try {
        InputStreamDirectory dir(is);
        scope_exit close([&dir] { dir.Close(); });
        ReadFromStreamDir(mExcludedBatches, dir, 0, true);
        // Clear left an empty trim list here; it is reset so that an absent slot reads back as
        // null, the state in which the writer omits it.
        mpTrimPhaseSpecs.reset();
        if (dir.GetInput(1)) {
            auto p = std::make_unique<TrimPhaseSpecsVector>();
            ReadFromStreamDir(*p, dir, 1, true);
            mpTrimPhaseSpecs = std::move(p);
        }
        ReadFromStreamDir(miModelNumber, dir, 2, true);
        ReadFromStreamDir(*mpXBlock, dir, 3, true);
        ReadFromStreamDir(*mpYBlock, dir, 4, true);
        if (dir.GetInput(6)) {
            auto p = std::make_unique<NCIntVector>();
            ReadFromStreamDir(*p, dir, 6, true);
            const bool bAnyClass = std::any_of(p->begin(), p->end(), [](int c) { return c != 0; });
            // A list holding only zeros puts no observation in a class, so it is stored as null,
            // the same as having no classes.
            mpObsClasses = bAnyClass ? std::move(p) : nullptr;
        }
        // Runs whether or not slot 6 was present, and only after the class list is final, so that
        // numbers and counts describe the list just read.
        RebuildClassNums();
        ReadFromStreamDir(*mpExcludeValues, dir, 7, true);
        ReadFromStreamDir(muUniqueID, dir, 8, true);
        ReadFromStreamDir(mOptions, dir, 9, true);
        mPhaseScaleMap.clear();
        if (dir.GetInput(10))
            ReadFromStreamDir(mPhaseScaleMap, dir, 10, true);
        mPhaseScaledVars.clear();
        if (dir.GetInput(11))
            ReadFromStreamDir(mPhaseScaledVars, dir, 11, true);
        ReadFromStreamDir(mObservations, dir, 12, true);
        mExcludedPhases = NCIntVector();
        if (dir.GetInput(13))
            ReadFromStreamDir(mExcludedPhases, dir, 13, true);
        std::uint8_t nMother = 0;
        if (dir.GetInput(14))
            ReadFromStreamDir(nMother, dir, 14, true);
        mbMotherWorkset = nMother != 0;
        mClassNames.clear();
        if (dir.GetInput(15))
            ReadFromStreamDir(mClassNames, dir, 15, true);
        miSessionNumber = 0;
        if (dir.GetInput(16))
            ReadFromStreamDir(miSessionNumber, dir, 16, true);
        mPhaseOrder.clear();
        // The last argument is false here, and the result is tested instead. Clearing the stream
        // state keeps this failure from reaching the final check of the stream.
        if (dir.GetInput(17) && !ReadFromStreamDir(mPhaseOrder, dir, 17, false)) {
            mPhaseOrder.clear(); // an unreadable phase order is dropped, not fatal
            is.clear();
        }
        // Comes last because it needs both the observations and the container. Its NCError is not
        // caught below and reaches the caller, while the directory is still closed on the way out.
        CheckStoredObservations();
    } catch (const DvStreamError&) {
        return false;
    }
    return is.good();
}
