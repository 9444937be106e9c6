// The class-membership Y block of a discriminant-analysis model: a dataset of
// one 0/1 variable per class of the block's observations, and the pipe over
// its columns.
#include <algorithm>
#include <set>

#include <boost/format.hpp>

#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/BatchImportSettings.h"
#include "nc/dataset/DatasetComponents.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/dataset/dataset.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/BlockPipe.h"
#include "nc/workset/BlockSpec.h"
#include "utl/Precondition.h"
#include "utl/UserComm.h"

using NCMissing::kMis;

namespace
{
std::string Format(const char* szFormat, int iModel)
{
    // By default boost::format throws when the number of arguments differs from what the string
    // expects, so szFormat must use exactly one argument, though it may repeat it.
    return (boost::format(szFormat) % iModel).str();
}
} // namespace

// Builds the dataset in a DatasetComponents bundle, has the project create and save it, and
// returns the IDs of its variables, one per class. The vector is empty, and the project gets no
// dataset, when no observation of the block has a class. pClasses is indexed from 1 by container
// row, with 0 for no class; pClassNames may be null.
NCUIntVector BlockSpec::CreatePLSDADataset(const NCIntVector* pClasses,
                                           const std::vector<std::string>* pClassNames) const
{
    DV_PRECONDITION(pClasses && mpDataSet);
    const auto pProject = mpDataSet->GetProject();
    DV_PRECONDITION(pProject);
    const FullCompoundDataset& container = *mpDataSet;
    const NCObservations& observations = std::as_const(*pProject).GetObservations();
    const NCVariables& variables = std::as_const(*pProject).GetVariables();
    const std::vector<int>& usedObs = container.GetUsedObsAliases();
    const std::vector<int>& usedVars = container.GetUsedVarAliases();

    DatasetComponents bundle;
    const AliasAccess obsAliases(observations, usedObs);
    const AliasAccess varAliases(variables, usedVars);
    bundle.mpObservationLabels = std::make_unique<DatasetComponents::LabelList>();
    for (int a = 1; a <= obsAliases.SizeAliases(); ++a)
        bundle.mpObservationLabels->push_back(obsAliases.GetRawAliasName(a));
    bundle.mpVariableLabels = std::make_unique<DatasetComponents::LabelList>();
    for (int a = 1; a <= varAliases.SizeAliases(); ++a)
        bundle.mpVariableLabels->push_back(varAliases.GetRawAliasName(a));
    bundle.mpVariableInfos = std::make_unique<DatasetComponents::VariableInfoList>();
    bundle.mpObservationInfos = std::make_unique<DatasetComponents::ObservationInfoList>();
    // Model 3 gives "$M3PLS_DA".
    bundle.mstrName = Format("$M%1%PLS_DA", miModelNumber);

    // A result below 1 counts as no such series. With neither series present the bundle gets no
    // batch settings at all.
    const int iBatchPos = observations.GetBatchID(usedObs);
    const int iPhasePos = observations.GetPhaseID(usedObs);
    if (iBatchPos >= 1 || iPhasePos >= 1) {
        bundle.mpBatchImportSettings = std::make_unique<BatchImportSettings>();
        if (iBatchPos >= 1)
            bundle.mpBatchImportSettings->miBatchSeries = iBatchPos;
        if (iPhasePos >= 1)
            bundle.mpBatchImportSettings->miPhaseSeries = iPhasePos;
        // Data of batch-level or batch-condition containers make a
        // batch-condition dataset, others an observation-level batch dataset.
        const bool bBatchLevel =
            (container.GetDataType() & (NCDataContainerBase::eBatchLevel | NCDataContainerBase::eBatchCondition)) != 0;
        bundle.mpBatchImportSettings->meProjectType =
            bBatchLevel ? BatchImportSettings::eBatchConditionProject : BatchImportSettings::eBatchProject;
    }

    const int nRows = container.SizeObservations();
    // The matrix starts with all its rows and no columns, because the number of classes is only
    // known after the scan of pClasses.
    NCDataMatrix<float> values(nRows, 0);

    // Series numbers below the last used one that are not used: removed from
    // every copied record, highest first.
    std::vector<int> gaps;
    // back() on an empty vector is undefined, hence the test. It is also taken as the highest used
    // series, which relies on usedObs being in ascending order.
    if (!usedObs.empty())
        for (int s = 1; s < usedObs.back(); ++s)
            if (std::find(usedObs.begin(), usedObs.end(), s) == usedObs.end())
                gaps.push_back(s);
    for (int i = 1; i <= nRows; ++i) {
        const ObservationInfo* pInfo = container.GetObservationInfo(i);
        if (!pInfo)
            throw NCInternalError("BlockSpec::CreatePLSDADataset", ExceptionMessage("pObsInfo != NULL"));
        // The IDs are removed from a clone, so the container's own record keeps all of its IDs.
        std::unique_ptr<ObservationInfo> pCopy(pInfo->Clone());
        // With used series 2 and 5 the gaps are 1, 3 and 4, removed as 4, 3, 1. Going downwards, a
        // removal does not shift the numbers of the gaps still to come.
        for (auto it = gaps.rbegin(); it != gaps.rend(); ++it)
            if (*it <= pCopy->SizeUserIDs())
                pCopy->RemoveID(*it);
        // Drops IDs beyond the last used series. In a record of six IDs with series 2 and 5 used,
        // the former sixth is still there after the gaps are gone and is cut here.
        while (pCopy->SizeUserIDs() > static_cast<int>(usedObs.size()))
            pCopy->RemoveID(pCopy->SizeUserIDs());
        bundle.mpObservationInfos->push_back(std::move(pCopy));
    }

    // The workset sets the observation list before it builds its blocks.
    DV_PRECONDITION_MSG(mpObservations != nullptr, "the block has an observation list");
    // The set gives each class one column, in ascending class number: classes 3, 1, 0, 3 give
    // column 1 for class 1 and column 2 for class 3. The later loops depend on this order to match
    // names, values and variables.
    std::set<int> classes;
    for (int i = 1; i <= pClasses->Size(); ++i) {
        const int c = (*pClasses)[i];
        // A class found only on observations outside the block gets no column. The binary search
        // needs mpObservations sorted ascending.
        if (c == 0 || !std::binary_search(mpObservations->begin(), mpObservations->end(), i))
            continue;
        classes.insert(c);
    }
    if (classes.empty())
        return NCUIntVector();
    values.InsertColumns(1, static_cast<int>(classes.size()));
    std::vector<std::string> names;
    int j = 0;
    for (const int c : classes) {
        ++j;
        // For model 3 and names A and B, class 2 becomes "$M3.DA(B)", while class 5, having no
        // name, becomes "$M3.DA5". The test c >= 1 must come before the cast to an unsigned type.
        if (pClassNames && c >= 1 && static_cast<size_t>(c) <= pClassNames->size())
            names.push_back(
                (boost::format("$M%1%.DA(%2%)") % miModelNumber % (*pClassNames)[static_cast<size_t>(c - 1)]).str());
        else
            names.push_back((boost::format("$M%1%.DA%2%") % miModelNumber % c).str());
        // The class vector and the container may differ in length, so only rows present in both
        // are written. A row of class 0 gets 0 in every column. Rows outside the block's
        // observations are filled too, since that list only decides which classes exist.
        for (int i = 1; i <= std::min(pClasses->Size(), nRows); ++i)
            values(i, j, (*pClasses)[i] == c ? 1.0f : 0.0f);
    }

    j = 0;
    for (const int c : classes) {
        const std::string& name = names[static_cast<size_t>(j++)];
        auto pVar = std::make_unique<QuantitativeVariableInfo>(name, pProject->GenerateUniqueID(), "", miModelNumber, c,
                                                               VariableInfo::PLSDA_CLASS_VARIABLE);
        // The constructor has already taken the name as the first ID; every further used ID series
        // repeats it.
        for (int s = 2; s <= static_cast<int>(usedVars.size()); ++s)
            pVar->SetUserID(name, s, nullptr);
        bundle.mpVariableInfos->push_back(std::move(pVar));
    }
    // values is moved from here and must not be read afterwards.
    bundle.mpDataMatrix = std::make_unique<NCDataMatrix<float>>(std::move(values));

    const auto pDS = pProject->CreateDataset(&bundle, false, -1);
    // GenerateDAPipe catches this error, reports it to the user and returns null.
    if (!pDS)
        throw NCError(ExceptionMessage("The dataset {1} could not be created.") % bundle.mstrName);
    if (container.GetBatchInfoVector()) {
        pDS->SetBatchInfoVector(container.GetBatchInfoVector().get());
        pDS->SetPhaseInfoVector(container.GetPhaseInfoVector().get());
        pDS->UpdateBatchInfoVec();
    }
    // The source is set before saving. GenerateDAPipe later recognises the dataset by its ePLSDA
    // type together with its first variable ID.
    pDS->SetSource(NCDataContainerBase::ePLSDA, static_cast<unsigned int>(miModelNumber));
    pProject->SaveDataSet(pDS);
    pProject->Save();
    return pDS->GetVarIDs();
}

// Creates the class dataset, then lets a temporary BlockSpec with one term per class build the
// pipe, so this block's own terms and scaling stay untouched. Returns null after reporting a
// failed dataset creation.
std::unique_ptr<BlockPipe> BlockSpec::GenerateDAPipe(std::unique_ptr<BlockData>* ppData,
                                                     const VariableExcludeStructVecMap* pExclusions, bool bScale,
                                                     bool bTransform, const NCIntVector* pClasses,
                                                     const std::vector<std::string>* pClassNames) const
{
    DV_PRECONDITION(mpDataSet);
    const auto pProject = mpDataSet->GetProject();
    DV_PRECONDITION(pProject);
    const NCVariables& variables = std::as_const(*pProject).GetVariables();
    NCUIntVector ids;
    try {
        ids = CreatePLSDADataset(pClasses, pClassNames);
    } catch (const NCInternalError&) {
        // Internal errors go on to the caller unreported. This handler has to stand before the
        // NCError one, which would otherwise take any that derive from it.
        throw;
    } catch (const NCError& e) {
        if (UserComm* pSink = UserComm::GetUserComm())
            pSink->FatalError(
                UserCommMessage(e.GetMessageList()),
                UserCommMessage(ExceptionMessage("Dialog caption", "Building Workset {1}") % miModelNumber));
        return nullptr;
    }
    // The class columns are read through a container that holds the
    // class-membership dataset besides the workset's own datasets. The
    // workset's container is left as it is: it is shared with the other
    // worksets over the same data (copies, other models), and another
    // model's class columns in it would make their builds refuse the
    // container as holding a dataset for another model. Nothing has to be
    // taken out of it again when the build fails or is refused.
    std::vector<int> datasets = mpDataSet->GetDatasets();
    std::shared_ptr<const FullCompoundDataset> pContainer = mpDataSet;
    // Without class columns the workset's container is used as it is and the temporary block gets
    // no terms.
    if (ids.Size() > 0) {
        for (int k = 1; k <= pProject->GetNumDataSets(); ++k) {
            const int n = pProject->GetDataSetNumber(k);
            const auto pDS = pProject->GetDataSet(n);
            // SizeVariables is tested first so that GetVarID(1) is never asked of a dataset
            // without variables.
            if (pDS && (pDS->GetDataType() & NCDataContainerBase::ePLSDA) && pDS->SizeVariables() > 0 &&
                pDS->GetVarID(1) == ids[1]) {
                // The container may already list this dataset; its number must not be entered
                // twice.
                if (std::find(datasets.begin(), datasets.end(), n) == datasets.end())
                    datasets.push_back(n);
                break;
            }
        }
        pContainer = std::make_shared<FullCompoundDataset>(std::const_pointer_cast<DatasetProjectServices>(pProject),
                                                           datasets, mpDataSet->GetPhaseIterations());
    }
    BlockSpec temp(pContainer);
    temp.SetModelNumber(miModelNumber);
    // Under the rule in ColumnWeight, a class column 1, 0, 0, 1 has mean 0.5 and a centred sum of
    // squares of 1, so its weight is 1/sqrt(1/3), about 1.73. A column of ones only has a sum of 0
    // and keeps weight 1.
    const ScaleStruct uv(ScaleE::UnitVariance, CenterTypeE::Centered, 1.0f, BlockScaleTypeE::None, 0, kMis);
    for (const unsigned int id : ids) {
        const NCUIntVector mother{id};
        const int ix = temp.AddModelTerm(new ModelTerm(&mother, TermLagInfoVector{}, &variables));
        temp.SetScale(ix, &uv);
    }
    // The temporary block takes the same observation list as this one, so the Y rows correspond to
    // the rows of this block.
    temp.SetObservations(mpObservations.get());
    return temp.GetPipe(ppData, pExclusions, bScale, bTransform, nullptr, nullptr, 0, false, nullptr);
}
