/*
 * Presents a sequence of filters as one filter by answering each call of the filter interface from
 * its members. Data takes one path: a copy of the input matrix goes through the members in vector
 * order, each replacing the matrix the next one reads. Questions about the chain are settled by a
 * rule over the same vector: the first member that has a sub-model supplies it, the largest
 * minimum wins, names and summaries are joined. Streaming keeps the vector order, since that order
 * is the order of application. The chain can also be turned back into filter definitions, from
 * which an equal chain can be set up again.
 */
#include "nc/spectral/ChainedSModel.h"

#include <algorithm>
#include <istream>
#include <ostream>

#include <boost/any.hpp>
#include <boost/format.hpp>

#include "dvstream/Factory.h"
#include "dvstream/StreamRecord.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/spectral/ChainedFilterSettings.h"
#include "nc/spectral/PluginTransform.h"
#include "nc/spectral/SpectralFilterLoader.h"
#include "nc/spectral/oscmodel.h"
#include "nc/util/ncprogr.h"
#include "utl/Exception.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"

// The version given here is the one UStreamableRead accepts; it refuses any other number, so
// raising it means extending the reader too.
DV_USTREAMABLE_DEFINE_DATA(ChainedSModel, 1, "CHAINEDSMODEL");

namespace
{
// The least bytes of one stored member: an empty product name.
constexpr std::uint64_t kMinMemberBytes = 2;
} // namespace

// Members are shared with the caller, so giving them the chain's dataset numbers changes the
// caller's objects as well. A null member breaks the precondition; the other methods dereference
// members without checking.
ChainedSModel::ChainedSModel(const SpectralProjectPtr& pProject, const Members& members,
                             const std::vector<int>& datasets)
    : SpectralModel(pProject, datasets, true), mMembers(members)
{
    for (const auto& pMember : mMembers) {
        DV_PRECONDITION(pMember != nullptr);
        pMember->SetDatasetNumbers(datasets);
    }
}

// Starts with no members and no dataset numbers; the stream operator fills in both. The dataset
// numbers have to be in place before the members are read, because each member is compared with
// them.
ChainedSModel::ChainedSModel(const SpectralProjectPtr& pProject, std::istream& is) : SpectralModel(pProject, {}, true)
{
    is >> *this;
}

ChainedSModel::~ChainedSModel() = default;

std::shared_ptr<ChainedSModel> ChainedSModel::Create(const SpectralProjectPtr& pProject, const Members& members,
                                                     const std::vector<int>& datasets)
{
    return std::make_shared<ChainedSModel>(pProject, members, datasets);
}

// The order of the arguments matters: pFirst works on the raw data and pSecond on what pFirst
// returns.
std::shared_ptr<ChainedSModel> ChainedSModel::Create(const SpectralProjectPtr& pProject,
                                                     const std::shared_ptr<SpectralModel>& pFirst,
                                                     const std::shared_ptr<SpectralModel>& pSecond,
                                                     const std::vector<int>& datasets)
{
    return Create(pProject, Members{pFirst, pSecond}, datasets);
}

std::shared_ptr<ChainedSModel> ChainedSModel::Create(const SpectralProjectPtr& pProject, std::istream& is)
{
    return std::make_shared<ChainedSModel>(pProject, is);
}

bool ChainedSModel::UStreamableWrite(std::ostream& os)
{
    // Every member class must have a product name before anything is written.
    try {
        for (const auto& pMember : mMembers) {
            // Binding to a reference makes typeid give the member's dynamic class; applied to the
            // pointer it would give the same type for every member.
            const SpectralModel& member = *pMember;
            (void)OBJCREAT_Details::FactoryRepositoryBase::GetRealName(FactoryTypeNameOf(typeid(member)));
        }
    } catch (const Exception&) {
        // A class without a product name ends the write here, before the directory is begun, so no
        // half-written member list results. The stream is marked as failed in addition to the
        // false return.
        os.setstate(std::ios::failbit);
        return false;
    }
    return StreamRecord::WriteDirectory(os, 1, [&](OutputStreamDirectory& dir) {
        std::ostream& out = dir.GetOutput(0);
        const auto n = static_cast<std::uint32_t>(mMembers.size());
        WriteFourBytes(&n, 1, out);
        for (const auto& pMember : mMembers)
            WriteObjectToStream(pMember.get(), out);
    });
}

bool ChainedSModel::UStreamableRead(std::istream& is, unsigned short nVersion)
{
    // Old members go before the version check, so a refused version leaves an empty chain rather
    // than the previous one.
    mMembers.clear();
    if (nVersion != 1)
        return false;
    const boost::any project = GetProject();
    const std::vector<int> datasets = GetDatasetNumbers();
    // Members are kept as they are read, so a read that fails part-way
    // leaves those read before the failure (and the repaired flag).
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        std::istream* pIn = dir.GetInput(0);
        std::uint32_t n = 0;
        if (pIn == nullptr || !StreamRecord::ReadCount(*pIn, n, kMinMemberBytes))
            return false;
        for (std::uint32_t i = 0; i < n; ++i) {
            // The unique_ptr owns the object until its type is known, so one that is not a
            // SpectralModel is freed on the early return.
            std::unique_ptr<UStreamBase> pObject(ReadObjectFromStream<UStreamBase*>(*pIn, project));
            auto* pMember = dynamic_cast<SpectralModel*>(pObject.get());
            if (pMember == nullptr)
                return false;
            // Ownership moves to the shared_ptr on the next line; without the release both
            // pointers would delete the object.
            pObject.release();
            std::shared_ptr<SpectralModel> pShared(pMember);
            if (pShared->GetDatasetNumbers() != datasets) {
                pShared->SetDatasetNumbers(datasets);
                mbRepaired = true;
            }
            mMembers.push_back(std::move(pShared));
        }
        // A stream that failed on the last member still makes the read fail, although the loop ran
        // to its end. A count of zero is accepted and gives an empty chain.
        return !pIn->fail();
    });
}

// The member is chosen by its having a WCS model, not by its having an index, so the index belongs
// to the same member whose model GetWCSModel returns. It can be null if that member has none.
std::shared_ptr<const NCIntVector> ChainedSModel::GetCompressedIndex() const
{
    for (const auto& pMember : mMembers)
        if (pMember->GetWCSModel())
            return pMember->GetCompressedIndex();
    return nullptr;
}

std::shared_ptr<const WCSModel> ChainedSModel::GetWCSModel() const
{
    for (const auto& pMember : mMembers)
        if (auto pWCS = pMember->GetWCSModel())
            return pWCS;
    return nullptr;
}

std::shared_ptr<const OSCModel> ChainedSModel::GetOSCModel() const
{
    for (const auto& pMember : mMembers)
        if (auto pOSC = pMember->GetOSCModel())
            return pOSC;
    return nullptr;
}

// Prefixes are joined in order of application, up to and including the first member that makes new
// variables. With prefixes A, B and C, where the second member makes new variables, the result is
// AB.
std::string ChainedSModel::GetTransformedVariablePreefix(int iIndex) const
{
    std::string strPrefix;
    for (const auto& pMember : mMembers) {
        strPrefix += pMember->GetTransformedVariablePreefix(iIndex);
        if (pMember->TransformsToNewVariables())
            break;
    }
    return strPrefix;
}

// An empty chain counts as the raw model and a chain of one goes by its member's name, so the word
// "chained" appears only from two members on. The members are listed only in the long name, and
// there by their short names: members A and B give "Chained filter (A, B)".
std::string ChainedSModel::GetTransformName(FilterNameType eType) const
{
    if (mMembers.empty())
        return dv3::pgettext("Filter type", "Raw model");
    if (mMembers.size() == 1)
        return mMembers.front()->GetTransformName(eType);
    if (eType != eLongName)
        return dv3::pgettext("Filter type", "Chained filter");
    std::string strNames;
    for (const auto& pMember : mMembers)
        strNames += (strNames.empty() ? "" : ", ") + pMember->GetTransformName(eShortName);
    return (boost::format(dv3::pgettext("Filter type", "Chained filter (%1%)")) % strNames).str();
}

std::string ChainedSModel::GetModelSummary(const SpectralProjectPtr& pProject, SummaryFormat eFormat,
                                           bool bDetail) const
{
    const bool bHtml = eFormat == eHtml;
    std::string strSummary;
    // The introduction needs at least two members; a single member gets just its heading and body,
    // and an empty chain gives an empty string.
    if (mMembers.size() >= 2)
        strSummary += std::string(bHtml ? "<p>" : "") +
                      dv3::pgettext("Filter type", "A combination of the following filters:\n") + (bHtml ? "</p>" : "");
    for (std::size_t i = 0; i < mMembers.size(); ++i) {
        if (i > 0)
            strSummary += bHtml ? "<br>" : "\n";
        const auto& member = *mMembers[i];
        // A member's name is escaped for HTML, where the body is written as
        // it is; a XAML body is escaped as a whole by the total summary.
        const std::string strName = member.GetTransformName(eLongName) + "\n";
        strSummary += bHtml ? "<h2>" + SpectralModelUtils::Escaped(eHtml, strName) + "</h2>" : strName;
        strSummary += member.GetModelSummary(pProject, eFormat, bDetail);
    }
    return strSummary;
}

std::string ChainedSModel::GetXamlHelpText() const
{
    return {};
}

// Works on its own copy, so the caller's matrix is unchanged and an empty chain returns the input
// as it came. The observations and the prediction flag reach every member unaltered.
NCDataMatrix<float> ChainedSModel::Transform(const NCDataMatrix<float>* pX, const ObservationInfoVector& observations,
                                             bool bForPredictions, NCProgress* pProgress) const
{
    DV_PRECONDITION(pX != nullptr);
    NCDataMatrix<float> result(*pX);
    for (std::size_t k = 0; k < mMembers.size(); ++k) {
        const auto& member = *mMembers[k];
        if (pProgress != nullptr) {
            // Each member gets one unit of the progress range: with three members the sub-ranges
            // are 0 to 1, 1 to 2 and 2 to 3.
            pProgress->PushSubRangeInternal(static_cast<float>(k), static_cast<float>(k + 1), "");
            pProgress->SetText(
                (boost::format(dv3::gettext("Transforming with filter %1%")) % member.GetTransformName(eLongName))
                    .str());
        }
        // The member reads the current matrix through the pointer and returns a new one; the
        // assignment replaces the old matrix only after the call has finished.
        result = member.Transform(&result, observations, bForPredictions, pProgress);
        if (pProgress != nullptr) {
            // The sub-range is popped before the cancel test, so pushes and pops stay paired when
            // the exception is thrown. This test runs only between members, and cancelling
            // discards the results so far.
            pProgress->PopSubRange();
            if (pProgress->IsBreakPressed())
                throw CancelException(ExceptionMessage("Filter transform cancelled."));
        }
    }
    return result;
}

bool ChainedSModel::TransformsToNewVariables() const
{
    return std::any_of(mMembers.begin(), mMembers.end(),
                       [](const auto& pMember) { return pMember->TransformsToNewVariables(); });
}

// The base and every member receive the same identifiers, including members that come after one
// making new variables.
void ChainedSModel::SetTransformedIDs(const IDVector& ids, const std::vector<int>& aliases)
{
    SpectralModel::SetTransformedIDs(ids, aliases);
    for (const auto& pMember : mMembers)
        pMember->SetTransformedIDs(ids, aliases);
}

void ChainedSModel::SetObservationInfos(const ObservationInfoVector& infos, const std::vector<int>& aliases)
{
    for (const auto& pMember : mMembers)
        pMember->SetObservationInfos(infos, aliases);
    SpectralModel::SetObservationInfos(infos, aliases);
}

// Calling through the member pointer still dispatches virtually, so each member's own override
// answers. One selection has to satisfy the most demanding member, hence the maximum and not the
// sum: minimums of 3, 10 and 5 give 10. An empty chain gives 0.
int ChainedSModel::LargestOverMembers(int (SpectralModel::*pfnCount)() const) const
{
    int nLargest = 0;
    for (const auto& pMember : mMembers)
        nLargest = std::max(nLargest, ((*pMember).*pfnCount)());
    return nLargest;
}

int ChainedSModel::GetMinNumObservations() const
{
    return LargestOverMembers(&SpectralModel::GetMinNumObservations);
}

int ChainedSModel::GetMinNumXVariables() const
{
    return LargestOverMembers(&SpectralModel::GetMinNumXVariables);
}

int ChainedSModel::GetMinNumYVariables() const
{
    return LargestOverMembers(&SpectralModel::GetMinNumYVariables);
}

int ChainedSModel::GetComponents() const
{
    const auto pOSC = GetOSCModel();
    return pOSC ? pOSC->GetComponents() : -1;
}

// Positions count from 1 while the vector counts from 0: in a chain of three, 3 returns the last
// member, and 0 or 4 returns null.
std::shared_ptr<SpectralModel> ChainedSModel::GetChainedModel(int i) const
{
    if (i < 1 || i > static_cast<int>(mMembers.size()))
        return nullptr;
    return mMembers[static_cast<std::size_t>(i - 1)];
}

std::shared_ptr<SpectralFilterList> ChainedSModel::GetSpectralFilterList() const
{
    auto pList = std::make_shared<SpectralFilterList>();
    SpectralFilterList::Chain chain;
    for (const auto& pMember : mMembers) {
        SpectralFilterDefines d = pMember->GetSpectralFilterDefines();
        // For a plug-in the name and settings are filled in from the member itself.
        // GetValidFilters later matches on this long name, so both must use the same name type.
        if (d.meFilterType == SpectralFilterDefines::Plugin) {
            d.mstrPluginName = pMember->GetTransformName(eLongName);
            if (const auto* pPlugin = dynamic_cast<const PluginTransform*>(pMember.get()))
                d.mstrPluginOptions = pPlugin->GetSettings();
        }
        chain.push_back(std::move(d));
    }
    // Exactly one chain is added, even when it is empty; GetValidFilters relies on this when it
    // takes the front element.
    pList->mlstFilters.push_back(std::move(chain));
    pList->mDataSelection.Allocate(5, 5, 5);
    pList->mvecXDatasets.assign(GetDatasetNumbers().begin(), GetDatasetNumbers().end());
    const auto pProject = GetProject();
    const int nDatasets = pProject ? pProject->GetNumDataSets() : 0;
    // If the last dataset has number 7, the filtered data starts at 8; a project without datasets
    // starts at 1, like no project at all.
    pList->miFirstFilteredDataset = nDatasets > 0 ? pProject->GetDataSetNumber(nDatasets) + 1 : 1;
    return pList;
}

std::shared_ptr<SpectralFilterList> ChainedSModel::GetValidFilters() const
{
    // A member of a kind that no definition describes (read from an older
    // project) cannot be rebuilt: the list is of no use.
    for (const auto& pMember : mMembers)
        if (!SpectralFilterDefines::HasDefinitionCode(pMember->GetFilterType()))
            return nullptr;
    auto pList = GetSpectralFilterList();
    for (const auto& definition : pList->mlstFilters.front()) {
        if (definition.meFilterType != SpectralFilterDefines::Plugin)
            continue;
        // A negative index means the registry holds no plug-in of that name.
        if (SpectralFilterLoader::Instance().GetFilterIndex(ePlugin, definition.mstrPluginName) < 0)
            return nullptr;
        bool bMatched = false;
        // Definitions are matched to members by name, so when several plug-in members share a
        // name, all of them are tested and one that fails rejects the whole list.
        for (const auto& pMember : mMembers) {
            if (pMember->GetFilterType() != ePlugin ||
                pMember->GetTransformName(eLongName) != definition.mstrPluginName)
                continue;
            bMatched = true;
            const auto* pPlugin = dynamic_cast<const PluginTransform*>(pMember.get());
            if (pPlugin == nullptr || !pPlugin->IsTrusted())
                return nullptr;
        }
        if (!bMatched)
            return nullptr;
    }
    return pList;
}
