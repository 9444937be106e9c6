// A model descriptor built from a workset, its pipe and its preprocessed data.
#include <cmath>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/mat/DataMatrix.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelProject.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/BlockPipe.h"
#include "nc/workset/BlockSpec.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/PipeFront.h"
#include "nc/workset/WSSpec.h"
#include "utl/Precondition.h"
#include "utl/UserComm.h"

using NCMissing::kMis;
using NCMissing::kMisDouble;

namespace
{
// Tested by bitwise and against a type code; a nonzero result means the model is treated as having
// a Y block. Type code 4 gives 4 and passes, while 32 gives 0 and does not.
constexpr unsigned int kKindsWithY = 0x1E;

bool IsClassCode(unsigned int uType)
{
    return ModelTypeE::WorksetType(static_cast<int>(uType)) == ModelTypeE::Class;
}

// Sum of squares of the present values of a block's matrix: the columns'
// sums (GetColumnSS about 0, bit for bit, in one pass over the rows) added
// in column order.
float BlockSS(const BlockData& rBlock)
{
    const NCDataMatrix<float>& m = rBlock.mMatrix;
    // One slot more than there are columns, because the sums are read from index 1 like the matrix
    // columns. The totals stay in long double and are narrowed to float once, on return.
    std::vector<long double> cols(static_cast<size_t>(m.SizeColumns()) + 1, 0.0L);
    m.GetColumnSSAboutZero(cols.data());
    long double ss = 0.0L;
    for (int c = 1; c <= m.SizeColumns(); ++c) {
        const long double col = cols[static_cast<size_t>(c)];
        // A column whose sum is the missing marker is skipped, since adding the marker would
        // distort the total. A block without columns gives 0, not missing.
        if (col != kMisDouble)
            ss += col;
    }
    return static_cast<float>(ss);
}

bool PipeHasExclusions(const PSPipe& rPipe)
{
    // A null list and an empty one both count as no exclusions.
    const auto* pExclusions = rPipe.GetExclusions();
    return pExclusions && !pExclusions->empty();
}

} // namespace

bool ModelInfo::IsHierarchicalClass(int iClassNumber, const WorksetSpec& rWorkset)
{
    // A null vector and an empty one both mean no observation classes. Class number 2 with
    // class-specific variables and no such classes gives true; class number 0 gives false whatever
    // the workset holds.
    const NCIntVector* pObsClasses = rWorkset.GetObsClasses();
    return iClassNumber > 0 && rWorkset.HasClassSpecificVariables() && !(pObsClasses && pObsClasses->Size() > 0);
}

// The order of the steps matters: the class number is read before the type is derived, the type is
// final before the Y checks, and the column counts, the model number and the type are set before
// the batch flag, which in turn decides the phase suffix of the name.
ModelInfo::ModelInfo(const std::shared_ptr<const WorksetSpec>& pWorkset, const std::shared_ptr<const PSPipe>& pPipe,
                     const PSData* pData, const char* szTitle, const char* szDescription, unsigned int eType,
                     bool bAllowBatchModel)
{
    if (!pWorkset)
        throw NCInternalError("ModelInfo");
    const WorksetSpec& ws = *pWorkset;
    // With no components yet, A is 0 and the vector holds A + 1 = 1 value, the total. It starts as
    // missing and stays so when there is no data or no such block.
    mSSX = NCDataVector<float>(1, kMis);
    mSSY = NCDataVector<float>(1, kMis);
    mXColumnClassSets.clear();
    for (const auto& classes : ws.GetXColumntermBlocks())
        mXColumnClassSets.emplace_back(classes.begin(), classes.end());
    mClassNames = ws.GetClasses();
    meHasClassSpecificVariables = ws.HasClassSpecificVariables() ? TriState::Yes : TriState::No;
    miSessionNumber = ws.GetSessionNumber();
    muWorksetID = ws.GetUniqueID();
    muCreationTime = static_cast<std::uint32_t>(std::time(nullptr));

    const auto pContainer = ws.GetDataContainer();
    if (!pContainer)
        throw NCInternalError("ModelInfo");
    // The identifier of the container's compound dataset, under which the
    // project stores that table ("NCData" + identifier).
    mDataContainerID = pContainer->GetID();
    if (mDataContainerID.is_nil())
        throw NCInternalError("ModelInfo");
    miDatasetNumber = pContainer->GetNumber();
    mDatasets = pContainer->GetDatasets();
    mPhaseIterations = pContainer->GetPhaseIterations();

    const NCIntVector* pObsClasses = ws.GetObsClasses();
    const bool bHasObsClasses = pObsClasses && pObsClasses->Size() > 0;
    // A type given by the caller skips the derivation below, but can still be replaced when the
    // data has no Y block.
    unsigned int uType = eType;
    if (pPipe) {
        const BlockPipe* pXPipe = pPipe->GetBlockPipe(0);
        const PipeFront* pFront = pXPipe ? pXPipe->GetPipeFront() : nullptr;
        if (const ColumnTerms* pTerms = pFront ? pFront->GetColumnTerms() : nullptr)
            for (int i = 1; i <= pTerms->Size() && !mbHasLaggedXColumns; ++i)
                mbHasLaggedXColumns = (*pTerms)[i].HasLags();
        miClassNumber = pPipe->GetClassNumber();
        const bool bHasYPipe = pPipe->GetBlockPipe(1) != nullptr;
        // The discriminant test comes first, so a discriminant pipe gives PLS_DA whatever its
        // class number and Y pipe.
        if (uType == 0) {
            if (pPipe->IsDiscriminant())
                uType = ModelTypeE::PLS_DA;
            else if (!bHasYPipe)
                uType = miClassNumber == 0 ? ModelTypeE::PCA_X : ModelTypeE::PCA_Class;
            else
                uType = miClassNumber == 0 ? ModelTypeE::PLS : ModelTypeE::PLS_Class;
        }
        // A type that needs Y cannot stand when the preprocessed data has no Y block, so it falls
        // back to the PCA type with or without class. This precedes bKindWithY, which must see the
        // final type.
        if (pData && !pData->GetYBlock() && (uType & kKindsWithY) != 0)
            uType = IsClassCode(uType) ? ModelTypeE::PCA_Class : ModelTypeE::PCA_X;
        mbHierarchicalClassModel = IsHierarchicalClass(miClassNumber, ws);
        // Without a pipe the state stays Default, and CanWeOptimizeYVariables settles it later
        // from the project.
        meHasExcludedValues = PipeHasExclusions(*pPipe) ? TriState::Yes : TriState::No;
    }
    const bool bKindWithY = (uType & kKindsWithY) != 0;

    if (pData) {
        const BlockData* pX = pData->GetXBlock();
        const BlockData* pY = pData->GetYBlock();
        // With data, the counts are those of the preprocessed matrices; without it, the branch
        // below takes them from the workset and the sums of squares stay missing.
        miNumXColumns = pX ? pX->mMatrix.SizeColumns() : 0;
        miNumYColumns = pY ? pY->mMatrix.SizeColumns() : 0;
        mbHasLaggedYTerms = pY && ws.SizeYTermsSimpleLagged() > 0;
        miNumObservations = pData->SizeObservations();
        if (pX)
            mSSX(1, BlockSS(*pX));
        if (pY)
            mSSY(1, BlockSS(*pY));
        mbXBlockFlag = pX && pX->mbCentered;
        mbYBlockFlag = bKindWithY && pY && pY->mbCentered;
        if (const NCIntVector* pClasses = pData->GetClasses())
            mDataClasses = *pClasses;
        mSourceModels = pData->GetSourceModels();
    } else {
        miNumXColumns = ws.SizeX(-1);
        miNumYColumns = ws.SizeY(-1);
        miNumObservations = ws.SizeObservations();
        mbHasLaggedYTerms = ws.SizeY(-1) > 0 && ws.SizeYTermsSimpleLagged() > 0;
    }

    // Class number 0 is left out; the others are appended in the order the workset gives them.
    for (int c : ws.GetUsedClassNums())
        if (c != 0)
            mClassNumbers.InsertValues(mClassNumbers.Size() + 1, 1, c);
    if (bHasObsClasses)
        mObservationClasses = *pObsClasses;

    mstrDescription = szDescription ? szDescription : "";
    miModelNumber = ws.GetModelNumber();
    meModelType = static_cast<std::uint16_t>(uType);

    miNumLaggedSimpleTerms = ws.SizeSimpleTermsLagged();
    miNumExpandedTerms = ws.SizeExpanded();
    for (auto block : {BlockE::X, BlockE::Y})
        for (const auto& pTerm : ws.GetModelTerms(block, -1))
            if (pTerm && pTerm->GetNumExpandedColumns() > 1) {
                // Only terms giving more than one column count. Terms of 1, 3 and 4 columns add 2
                // to the term count and 7 to the column count.
                ++miNumExpandedModelTerms;
                miNumExpandedModelColumns += pTerm->GetNumExpandedColumns();
            }
    miNumYVariables = ws.SizeY(-1);
    // A discriminant model's Y variables are its class dummies, one per
    // class, which the workset does not hold as terms (its SizeY is 0): the
    // results that read this count as the model's classes (ROC,
    // misclassification, CV-ANOVA) would refuse every class of the model.
    if ((uType & ~0xFFu) == static_cast<unsigned int>(ModelTypeE::DA))
        miNumYVariables = mClassNumbers.Size();

    const auto pProject = ws.GetProject();
    if (bAllowBatchModel && pProject) {
        const bool bMother = miModelNumber < 0;
        const bool bPhases = pProject->HasPhases();
        const int iKind = ModelTypeE::Kind(static_cast<int>(uType));
        const auto yTerms = ws.GetModelTerms(BlockE::Y, -1);
        // The list, its first term and that term's mother variables are checked in turn before
        // element 1 is read.
        const bool bTreated = !yTerms.empty() && yTerms.front() && yTerms.front()->GetMotherVariables().Size() > 0 &&
                              ws.GetYBlock().GetBatchYVarTreatment(yTerms.front()->GetMotherVariables()[1]);
        const BatchImportSettings* pSettings = pProject->GetBatchImportSettings();
        // In a project with phases, the model must also have observation classes, and a class
        // number unless it is a mother model. A model with a positive number and class number 0 is
        // therefore not a batch model there.
        mbIsBatchModel = pSettings && pSettings->miBatchSeries > 0 && (miNumYColumns == 1 || bMother) &&
                         (iKind == 1 || iKind == 2 || iKind == 4 || (iKind & 0x18) != 0) &&
                         (bHasObsClasses || !bPhases) && bTreated && (!bPhases || miClassNumber != 0 || bMother);
    }

    const bool bTitled = szTitle && *szTitle;
    if (bTitled)
        mstrName = szTitle;
    else
        mstrName = miModelNumber < 0 ? FormatMotherName() : 'M' + std::to_string(miModelNumber);

    if (pData && mbIsBatchModel) {
        // The phase name is added only to a generated name, so a title passed by the caller is
        // kept unchanged. Model 5 of a phase named Growth becomes "M5:Growth".
        if (pProject && pProject->HasPhases() && !bTitled && IsClassCode(uType) && pData->SizeObservations() > 0 &&
            miClassNumber > 0)
            mstrName = mstrName + ":" + GetClassPhaseName(miClassNumber);
        const BlockData* pY = pData->GetYBlock();
        // The data of a batch evolution model hold its one maturity term.
        DV_PRECONDITION_MSG(pY && pY->mColumnTerms.Size() == 1, "pYData->mTerms.Size() == 1");
        const ColumnTerm& yTerm = pY->mColumnTerms[1];
        // Only a first-order term is looked up, by its single mother variable; otherwise the
        // treatment stays 0.
        if (yTerm.GetTermOrder() == 1)
            if (const BatchYVarTreatment* pTreatment = ws.GetYBlock().GetBatchYVarTreatment(yTerm.GetMother(1)))
                miBatchYVarTreatment = pTreatment->miTreatment;
    }

    if (pPipe && pData && bKindWithY && pData->GetYBlock()) {
        // The Y data in the units of the dataset, without asking the user.
        UserCommSwitcher<MuteUserComm> mute;
        // Back transforms the matrix it is given, so it works on a copy and the block keeps its
        // preprocessed values.
        NCDataMatrix<float> y = pData->GetYBlock()->mMatrix;
        if (pPipe->Back(&y, &pData->GetYBlock()->mColumnTerms, true, 1, nullptr)) {
            const long double mean = y.GetMean();
            mfYAverage = static_cast<float>(mean);
            // This is the entry for 0 components, where the residual is Y itself. If Back fails,
            // the mean stays missing and this vector empty.
            mYResStdDev.push_back(PooledStdDev(y));
        }
    }
}

bool ModelInfo::HasClassSpecificVariables(const ModelProject& rProject) const
{
    if (meHasClassSpecificVariables == TriState::Default) {
        const auto pWorkset = rProject.GetWSSpec(miModelNumber);
        // A missing workset settles the state as No, and later calls do not ask the project again.
        const bool bYes = pWorkset && pWorkset->HasClassSpecificVariables();
        meHasClassSpecificVariables = bYes ? TriState::Yes : TriState::No;
    }
    return meHasClassSpecificVariables == TriState::Yes;
}

bool ModelInfo::CanWeOptimizeYVariables(const ModelProject& rProject) const
{
    // Settled before the early return below, so the answer is kept even when the result is false
    // for another reason.
    if (meHasExcludedValues == TriState::Default) {
        const auto pPipe = rProject.GetPSPipe(miModelNumber);
        meHasExcludedValues = pPipe && PipeHasExclusions(*pPipe) ? TriState::Yes : TriState::No;
    }
    if (IsBatchLevelModel(rProject) || rProject.IsReducedProject())
        return false;
    const bool bDA = ModelTypeE::WorksetType(meModelType) == ModelTypeE::DA;
    // Unequal counts reveal expanded Y: one variable expanded to 3 columns compares 1 with 3 and
    // gives false.
    return !bDA && !mbHierarchicalClassModel && mDataClasses.Size() == 0 && !mbIsBatchModel &&
           meHasExcludedValues == TriState::No && miNumYVariables == miNumYColumns && !mbHasLaggedYTerms;
}
