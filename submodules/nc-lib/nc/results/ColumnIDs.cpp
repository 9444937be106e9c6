// ColumnIDs: construction, members, names and values.
#include "nc/results/ColumnIDs.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include <boost/format.hpp>

#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/DateTimeVariableInfo.h"
#include "nc/dataset/Observations.h"
#include "nc/dataset/Variables.h"
#include "nc/dataset/dataset.h"
#include "nc/model/ModelInfo.h"
#include "nc/results/ColumnIDsDetail.h"
#include "nc/project/TableProjectServices.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"

using NCMissing::kMis;

namespace
{
std::unique_ptr<DateTimeVariableInfo> CloneDateTime(const DateTimeVariableInfo* p)
{
    return p ? std::unique_ptr<DateTimeVariableInfo>(p->Clone()) : nullptr;
}

std::unique_ptr<NCIntVector> CloneInts(const NCIntVector* p)
{
    if (!p)
        return nullptr;
    auto q = std::make_unique<NCIntVector>(*p);
    q->MakePrivate();
    return q;
}

// The date-time description that names values; one without a time unit
// cannot decode them, and they are named by their numbers instead.
const DateTimeVariableInfo* Decoder(const std::unique_ptr<DateTimeVariableInfo>& p)
{
    return p && p->GetTimeAccuracy() != DvTimeUtl::NotSet ? p.get() : nullptr;
}

[[noreturn]] void ThrowNotAligned()
{
    throw NCError(ExceptionMessage("Not an aligned vector."), NCError::Level2);
}
} // namespace

bool ColumnIDs::IsValidSource(std::uint32_t uCode)
{
    switch (uCode) {
    case Undefined:
    case VarDS:
    case ColumnTerm:
    case ObsDS:
    case Lag:
    case Component:
    case String:
    case Aligned:
    case PhaseStr:
    case BatchStr:
    case Float:
    case ModelStr:
        return true;
    default:
        return false;
    }
}

// ---- AlignmentObject -------------------------------------------------------------------------

ColumnIDs::AlignmentObject::AlignmentObject(int iPhase, float fMaturity, std::vector<std::string> vecBatches,
                                            int iPhaseIteration)
    : miPhase(iPhase), mfMaturity(fMaturity), miPhaseIteration(iPhaseIteration), mvecBatches(std::move(vecBatches))
{}

ColumnIDs::AlignmentObject::AlignmentObject(const AlignmentObject& other)
    : UStreamBase(),
      miPhase(other.miPhase),
      mfMaturity(other.mfMaturity),
      miPhaseIteration(other.miPhaseIteration),
      mvecBatches(other.mvecBatches)
{}

ColumnIDs::AlignmentObject& ColumnIDs::AlignmentObject::operator=(const AlignmentObject& other)
{
    miPhase = other.miPhase;
    mfMaturity = other.mfMaturity;
    miPhaseIteration = other.miPhaseIteration;
    mvecBatches = other.mvecBatches;
    return *this;
}

bool ColumnIDs::AlignmentObject::operator<(const AlignmentObject& other) const
{
    if (miPhase != other.miPhase)
        return miPhase < other.miPhase;
    if (miPhaseIteration != other.miPhaseIteration)
        return miPhaseIteration < other.miPhaseIteration;
    if (mfMaturity < other.mfMaturity)
        return true;
    if (other.mfMaturity < mfMaturity || std::isnan(mfMaturity) || std::isnan(other.mfMaturity))
        return false;
    return mvecBatches < other.mvecBatches;
}

bool ColumnIDs::AlignmentObject::operator==(const AlignmentObject& other) const
{
    return miPhase == other.miPhase && mfMaturity == other.mfMaturity && miPhaseIteration == other.miPhaseIteration &&
           mvecBatches == other.mvecBatches;
}

bool ColumnIDs::AlignmentObject::AddBatch(const std::string& strBatch)
{
    const auto it = std::lower_bound(mvecBatches.begin(), mvecBatches.end(), strBatch);
    if (it != mvecBatches.end() && *it == strBatch)
        return false;
    mvecBatches.insert(it, strBatch);
    return true;
}

bool CompareGreaterAlignmentObjects(const ColumnIDs::AlignmentObject& a, const ColumnIDs::AlignmentObject& b)
{
    if (a.miPhase != b.miPhase)
        return a.miPhase > b.miPhase;
    if (a.miPhaseIteration != b.miPhaseIteration)
        return a.miPhaseIteration > b.miPhaseIteration;
    return a.mfMaturity > b.mfMaturity;
}

// ---- construction ----------------------------------------------------------------------------

ColumnIDs::ColumnIDs()
{
    mbIsSelectionObject = true;
    mbAscending = true;
}

ColumnIDs::ColumnIDs(const TableProjectServices& project) : ColumnIDs()
{
    BindProject(project);
}

void ColumnIDs::BindProject(const TableProjectServices& project)
{
    mpProject = project.GetSharedTableProject();
}

void ColumnIDs::SetBatchFlagFromModel()
{
    if (miModel <= 0)
        return;
    const auto pProject = GetProject();
    if (!pProject)
        return;
    if (const auto pContainer = pProject->GetModelDataContainer(miModel))
        mbIsBatchData = (pContainer->GetDataType() & 0x20) != 0;
}

ColumnIDs::ColumnIDs(const std::vector<TermLagInfo>& lagInfos, const TableProjectServices& project, int iModel)
    : meSource(Lag),
      miNumIDs(static_cast<std::int32_t>(lagInfos.size())),
      miModel(iModel),
      mvecLagInfos(lagInfos),
      mbAscending(true),
      mUsedAliases{1}
{
    BindProject(project);
    SetBatchFlagFromModel();
}

ColumnIDs::ColumnIDs(const NCStringVector& texts, const char* szHeader, const TableProjectServices& project,
                     Source eSource, int iModel)
    : meSource(eSource), miNumIDs(texts.Size()), miModel(iModel), mStringIDs(texts), mbAscending(true), mUsedAliases{1}
{
    DV_PRECONDITION(eSource == String || eSource == PhaseStr || eSource == BatchStr || eSource == ModelStr);
    DV_PRECONDITION(szHeader != nullptr);
    mstrIDName = szHeader;
    BindProject(project);
    SetBatchFlagFromModel();
}

ColumnIDs::ColumnIDs(const NCFloatVector& values, const char* szHeader, const TableProjectServices& project,
                     Source eSource, int iModel, const DateTimeVariableInfo* pDateTimeInfo)
    : meSource(eSource),
      miNumIDs(values.Size()),
      miModel(iModel),
      mFloatIDs(values),
      mbAscending(true),
      mpDateTimeInfo(CloneDateTime(pDateTimeInfo)),
      mUsedAliases{1}
{
    DV_PRECONDITION(eSource == Float || eSource == Aligned);
    DV_PRECONDITION(szHeader != nullptr);
    if (eSource == Aligned)
        miNumIDs = 0; // no alignment objects are made from values
    mstrIDName = szHeader;
    BindProject(project);
    SetBatchFlagFromModel();
}

ColumnIDs::ColumnIDs(Source eSource, const NCIntegralVector<unsigned int, 0u>& ids, bool bIsBatchData,
                     const TableProjectServices& project, const std::vector<int>& rUsedAliases)
    : meSource(eSource), miNumIDs(ids.Size()), mIDs(ids), mbIsBatchData(bIsBatchData), mUsedAliases(rUsedAliases)
{
    DV_PRECONDITION(eSource == VarDS || eSource == ObsDS);
    DV_PRECONDITION(!rUsedAliases.empty());
    BindProject(project);
}

ColumnIDs::ColumnIDs(Source eSource, const NCIntegralVector<unsigned int, 0u>& ids, const TableProjectServices& project,
                     const std::vector<int>& rUsedAliases)
    : ColumnIDs(eSource, ids, false, project, rUsedAliases)
{}

ColumnIDs::ColumnIDs(Source eSource, const NCIntegralVector<unsigned int, 0u>& ids, const TableProjectServices& project,
                     int iModel)
    : miNumIDs(ids.Size()), miModel(iModel)
{
    BindProject(project);
    Init(eSource, ids);
}

ColumnIDs::ColumnIDs(Source eSource, const NCIntegralVector<unsigned int, 0u>& ids, const TableProjectServices& project,
                     int iModel, const std::vector<int>& rUsedAliases)
    : ColumnIDs(eSource, ids, project, iModel)
{
    if (eSource == ObsDS && iModel > 0 && !rUsedAliases.empty())
        mUsedAliases = rUsedAliases;
}

void ColumnIDs::Init(Source eSource, const NCIntegralVector<unsigned int, 0u>& ids)
{
    DV_PRECONDITION(eSource == VarDS || eSource == ObsDS || eSource == Component);
    meSource = eSource;
    const auto pProject = GetProject();
    if (miModel > 0 && pProject) {
        SetBatchFlagFromModel();
        const auto pContainer = pProject->GetModelDataContainer(miModel);
        if (eSource == VarDS || eSource == ObsDS) {
            // Without a container for the model the columns are named in the
            // primary series.
            if (pContainer)
                mUsedAliases = eSource == VarDS ? pContainer->GetUsedVarAliases() : pContainer->GetUsedObsAliases();
            else
                mUsedAliases = {1};
        } else {
            mUsedAliases.push_back(1);
        }
    }
    if (eSource == Component) {
        DV_PRECONDITION(miModel > 0);
        if (pProject) {
            if (const auto pInfo = pProject->GetModelInfo(miModel)) {
                const unsigned int uKind = static_cast<unsigned int>(pInfo->meModelType) & 0xFFu;
                if (uKind == 4u || (uKind & 8u) != 0 || (uKind & 16u) != 0)
                    miNumPredictiveComponents = static_cast<std::int32_t>(pInfo->SizePredictiveComponents());
            }
        }
    }
    mIDs = ids;
}

ColumnIDs::ColumnIDs(const AlignmentVector& objects, const TableProjectServices& project, bool bAscending, int iModel,
                     int iDataSet, const DateTimeVariableInfo* pDateTimeInfo)
    : meSource(Aligned),
      miNumIDs(static_cast<std::int32_t>(objects.size())),
      miModel(iModel),
      mvecAlignmentObjects(objects),
      mbAscending(bAscending),
      mbIsBatchData(true),
      mpDateTimeInfo(CloneDateTime(pDateTimeInfo)),
      mUsedAliases{1}
{
    BindProject(project);
    mstrIDName = dv3::pgettext("Variable used to model progress in batch projects", "Time/Maturity");
    const auto pProject = GetProject();
    if (!pProject)
        return;
    std::shared_ptr<DatasetProjectServices> pOwner;
    if (iModel > 0) {
        if (const auto pContainer = pProject->GetModelDataContainer(iModel))
            pOwner = pContainer->GetProject();
    } else if (iDataSet > 0) {
        if (const auto pDataSet = pProject->GetDataSet(iDataSet))
            pOwner = pDataSet->GetProject();
    }
    if (pOwner && pOwner->GetObservations().GetRawPhaseIterationID() > 0)
        mUsedAliases.push_back(2);
}

ColumnIDs::ColumnIDs(const ColumnTerms& terms, const TableProjectServices& project, int iModel)
    : meSource(ColumnTerm), miNumIDs(terms.Size()), miModel(iModel), mColumnTerms(terms)
{
    BindProject(project);
    mUsedAliases = {1};
    if (const auto pProject = GetProject()) {
        if (iModel > 0)
            if (const auto pContainer = pProject->GetModelDataContainer(iModel))
                mUsedAliases = pContainer->GetUsedVarAliases();
    }
    SetBatchFlagFromModel();
}

ColumnIDs::ColumnIDs(const ColumnIDs& other)
    : UStreamBase(),
      meSource(other.meSource),
      miNumIDs(other.miNumIDs),
      mpClasses(CloneInts(other.mpClasses.get())),
      miModel(other.miModel),
      mpProject(other.mpProject),
      mIDs(other.mIDs),
      mColumnTerms(other.mColumnTerms),
      mvecLagInfos(other.mvecLagInfos),
      mpBlockMembership(CloneInts(other.mpBlockMembership.get())),
      mbIsSelectionObject(other.mbIsSelectionObject),
      mStringIDs(other.mStringIDs),
      mFloatIDs(other.mFloatIDs),
      mvecAlignmentObjects(other.mvecAlignmentObjects),
      mstrIDName(other.mstrIDName),
      mbAscending(other.mbAscending),
      miNumPredictiveComponents(other.miNumPredictiveComponents),
      mbIsBatchData(other.mbIsBatchData),
      mpDateTimeInfo(CloneDateTime(other.mpDateTimeInfo.get())),
      mUsedAliases(other.mUsedAliases)
{}

ColumnIDs& ColumnIDs::operator=(const ColumnIDs& other)
{
    if (this == &other)
        return *this;
    std::weak_ptr<const TableProjectServices> pProject = mpProject;
    const auto pMine = pProject.lock();
    if (!pMine)
        pProject = other.mpProject;
    else {
        const auto pTheirs = other.mpProject.lock();
        if (pTheirs && pTheirs != pMine)
            throw NCInternalError("ColumnIDs::operator=");
    }
    // Everything that can throw is made before this object changes.
    auto pClasses = CloneInts(other.mpClasses.get());
    auto pBlocks = CloneInts(other.mpBlockMembership.get());
    auto pDateTime = CloneDateTime(other.mpDateTimeInfo.get());
    AlignmentVector objects = other.mvecAlignmentObjects;
    std::vector<TermLagInfo> lags = other.mvecLagInfos;
    std::vector<int> aliases = other.mUsedAliases;
    std::string header = other.mstrIDName;

    meSource = other.meSource;
    miNumIDs = other.miNumIDs;
    mpClasses = std::move(pClasses);
    miModel = other.miModel;
    mpProject = pProject;
    mIDs = other.mIDs;
    mColumnTerms = other.mColumnTerms;
    mvecLagInfos.swap(lags);
    mpBlockMembership = std::move(pBlocks);
    mbIsSelectionObject = other.mbIsSelectionObject;
    mStringIDs = other.mStringIDs;
    mFloatIDs = other.mFloatIDs;
    mvecAlignmentObjects.swap(objects);
    mstrIDName.swap(header);
    mbAscending = other.mbAscending;
    miNumPredictiveComponents = other.miNumPredictiveComponents;
    mbIsBatchData = other.mbIsBatchData;
    mpDateTimeInfo = std::move(pDateTime);
    mUsedAliases.swap(aliases);
    return *this;
}

ColumnIDs::~ColumnIDs() = default;

void ColumnIDs::Clear()
{
    meSource = Undefined;
    miNumIDs = 0;
    miModel = 0;
    mbIsBatchData = false;
    mbIsSelectionObject = true;
    miNumPredictiveComponents = -1;
    mpClasses.reset();
    mpBlockMembership.reset();
    mIDs = NCIntegralVector<unsigned int, 0u>();
    mColumnTerms = ColumnTerms();
    mStringIDs = NCStringVector();
    mFloatIDs = NCFloatVector();
    mUsedAliases.clear();
}

void ColumnIDs::SetClasses(const NCIntVector* pClasses)
{
    DV_PRECONDITION(!mbIsSelectionObject);
    mpClasses = CloneInts(pClasses);
}

void ColumnIDs::SetBlockMembership(const NCIntVector* pBlocks)
{
    DV_PRECONDITION(!mbIsSelectionObject);
    mpBlockMembership = CloneInts(pBlocks);
}

int ColumnIDs::GetBlock(int ix) const
{
    return mpBlockMembership ? (*mpBlockMembership)[ix] : 2;
}

const ::ColumnTerm* ColumnIDs::GetColumnTerm(int ix) const
{
    if (meSource != ColumnTerm)
        return nullptr;
    return &mColumnTerms[ix];
}

std::unique_ptr<ColumnTerms> ColumnIDs::GetColumnTerms() const
{
    if (meSource != ColumnTerm)
        return nullptr;
    auto p = std::make_unique<ColumnTerms>();
    for (int i = 1; i <= mColumnTerms.Size(); ++i) {
        auto pTerm = std::make_unique<::ColumnTerm>(mColumnTerms[i]);
        p->AppendTerm(pTerm);
    }
    return p;
}

std::unique_ptr<NCIntegralVector<unsigned int, 0u>> ColumnIDs::GetColumnIDs() const
{
    if (meSource != VarDS && meSource != ObsDS)
        return nullptr;
    auto p = std::make_unique<NCIntegralVector<unsigned int, 0u>>(mIDs);
    p->MakePrivate();
    return p;
}

const ColumnIDs::AlignmentObject& ColumnIDs::GetAlignmentObject(int ix) const
{
    if (meSource != Aligned)
        ThrowNotAligned();
    DV_PRECONDITION(ix > 0 && ix <= static_cast<int>(mvecAlignmentObjects.size()));
    return mvecAlignmentObjects[static_cast<size_t>(ix - 1)];
}

const std::vector<std::string>& ColumnIDs::GetBatches(int ix) const
{
    return GetAlignmentObject(ix).mvecBatches;
}

bool ColumnIDs::IsEqualColumnIDs(const ColumnIDs& rOther) const
{
    const Source a = meSource;
    const Source b = rOther.meSource;
    if (a == b)
        return a != Undefined && a != VarDS;
    return (a == ColumnTerm && b == VarDS) || (a == ObsDS && b == BatchStr) || (a == BatchStr && b == ObsDS) ||
           (a == Aligned && b == BatchStr) || (a == BatchStr && b == Aligned);
}

// ---- names and values --------------------------------------------------------------------------

namespace
{
std::string PrintG(float f)
{
    if (f == kMis)
        return "--";
    return ColumnIDsDetail::PrintFloat("%g", f);
}

// A number in the process-wide locale (with its digit grouping).
std::string LocaleNumber(int i)
{
    std::ostringstream os;
    os << i;
    return os.str();
}
} // namespace

std::string ColumnIDsDetail::PrintFloat(const char* szFormat, double d)
{
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, szFormat, d);
    if (n < 0)
        return {};
    if (static_cast<size_t>(n) < sizeof buffer)
        return std::string(buffer, static_cast<size_t>(n));
    std::string s(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(s.data(), s.size(), szFormat, d);
    s.resize(static_cast<size_t>(n));
    return s;
}

std::string ColumnIDs::GetIDName(int iAlias, bool bWithDescription) const
{
    DV_PRECONDITION(meSource != Undefined);
    switch (meSource) {
    case VarDS:
    case ColumnTerm:
    case ObsDS: {
        const auto pProject = GetProject();
        if (!pProject)
            return {};
        const VarObs& container = meSource == ObsDS ? static_cast<const VarObs&>(pProject->GetObservations())
                                                    : static_cast<const VarObs&>(pProject->GetVariables());
        const AliasAccess access(container, mUsedAliases);
        return bWithDescription ? access.GetAliasNameWithDescription(iAlias) : access.GetRawAliasName(iAlias);
    }
    case Lag:
        return iAlias == 1 ? dv3::pgettext("Lag (as in time lag) number", "Lag No.") : std::string();
    case Component:
        return iAlias == 1 ? dv3::pgettext("Component number", "Comp No.") : std::string();
    case Aligned:
        return iAlias == 1 ? mstrIDName : dv3::gettext("Phase iteration index.");
    default:
        return mstrIDName;
    }
}

std::string ColumnIDs::GetName(int ix, int iAlias) const
{
    DV_PRECONDITION(meSource != Undefined);
    const auto pProject = GetProject();
    if (!pProject)
        return {};
    switch (meSource) {
    case VarDS: {
        const VariableInfo* pInfo = pProject->GetVariables().GetVariableInfo(mIDs[ix]);
        if (!pInfo)
            return {};
        return AliasAccess(pProject->GetVariables(), mUsedAliases).GetAlias(iAlias, *pInfo);
    }
    case ColumnTerm:
        return ColumnIDsDetail::TermName(mColumnTerms[ix], pProject->GetVariables(), iAlias, mUsedAliases);
    case ObsDS: {
        const auto pInfo = pProject->GetObservations().FindInfoForNames(mIDs[ix]);
        if (!pInfo)
            return LocaleNumber(iAlias == 1 ? ix : 1);
        return AliasAccess(pProject->GetObservations(), mUsedAliases).GetAlias(iAlias, *pInfo);
    }
    case Lag: {
        if (iAlias != 1)
            return {};
        DV_PRECONDITION(ix > 0 && ix <= static_cast<int>(mvecLagInfos.size()));
        const TermLagInfo& lag = mvecLagInfos[static_cast<size_t>(ix - 1)];
        const unsigned int uTime = lag.muiTimeDistanceVariable;
        const unsigned int uSpeed = lag.muiSpeedVariable;
        // A dynamic lag of value 0 is named like any dynamic lag: it has no steps.
        if (uTime != UNIQUEID_UNKNOWN || uSpeed != UNIQUEID_UNKNOWN) {
            const NCVariables& variables = pProject->GetVariables();
            std::string text;
            if (uTime != UNIQUEID_UNKNOWN)
                if (const VariableInfo* p = variables.GetVariableInfo(uTime))
                    text = p->GetUserID(1);
            if (uSpeed != UNIQUEID_UNKNOWN) {
                if (!text.empty())
                    text += "*";
                if (const VariableInfo* p = variables.GetVariableInfo(uSpeed))
                    text += p->GetUserID(1);
            }
            return (boost::format(dv3::gettext("Lag(%1%)[%2%]")) % text % lag.mdLag).str();
        }
        return (boost::format(dv3::pgettext("Lag (as in time lag) index", "Lag[%1%]")) % lag.GetSteps()).str();
    }
    case Component: {
        if (iAlias != 1)
            return {};
        const unsigned int uComp = mIDs[ix];
        std::string s = (boost::format(dv3::pgettext("Component number", "Comp[%1%]")) % uComp).str();
        if (miNumPredictiveComponents > 0)
            s += uComp <= static_cast<unsigned int>(miNumPredictiveComponents) ? "P" : "O";
        return s;
    }
    case String:
    case PhaseStr:
    case BatchStr:
    case ModelStr:
        DV_PRECONDITION(ix > 0 && ix <= mStringIDs.Size());
        return mStringIDs[ix];
    case Aligned: {
        const AlignmentObject& o = GetAlignmentObject(ix);
        if (iAlias == 2)
            return ColumnIDsDetail::PrintInt("%d", o.miPhaseIteration + 1);
        if (const auto* pDecoder = Decoder(mpDateTimeInfo))
            return pDecoder->Decode(o.mfMaturity);
        return PrintG(o.mfMaturity);
    }
    case Float: {
        const float f = mFloatIDs[ix];
        if (const auto* pDecoder = Decoder(mpDateTimeInfo))
            return pDecoder->Decode(f);
        return PrintG(f);
    }
    default:
        DV_PRECONDITION_MSG(false, "false");
    }
    return std::string();
}

std::string ColumnIDsDetail::PrintInt(const char* szFormat, int i)
{
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof buffer, szFormat, i);
    return n < 0 ? std::string() : std::string(buffer, std::min(static_cast<size_t>(n), sizeof buffer - 1));
}

TableProjectServices::NameStamps TableProjectServices::GetNameStamps() const
{
    return NameStamps{GetVariables().GetNamesStamp(), GetObservations().GetNamesStamp()};
}

std::shared_ptr<std::vector<std::string>> ColumnIDs::GetNames(int iAlias) const
{
    DV_PRECONDITION(meSource != Undefined);
    const auto pProject = GetProject();
    if (!pProject)
        return nullptr;
    if ((meSource == Lag || meSource == Component) && iAlias != 1)
        return nullptr;
    auto p = std::make_shared<std::vector<std::string>>();
    p->reserve(static_cast<size_t>(std::max(miNumIDs, 0)));
    switch (meSource) {
    case VarDS: {
        // One alias access for the whole list.
        const NCVariables& variables = pProject->GetVariables();
        const AliasAccess access(variables, mUsedAliases);
        for (int i = 1; i <= mIDs.Size(); ++i) {
            const VariableInfo* pInfo = variables.GetVariableInfo(mIDs[i]);
            p->push_back(pInfo ? access.GetAlias(iAlias, *pInfo) : std::string());
        }
        break;
    }
    case ObsDS: {
        const NCObservations& observations = pProject->GetObservations();
        const AliasAccess access(observations, mUsedAliases);
        for (int i = 1; i <= mIDs.Size(); ++i) {
            const auto pInfo = observations.FindInfoForNames(mIDs[i]);
            p->push_back(pInfo ? access.GetAlias(iAlias, *pInfo) : LocaleNumber(iAlias == 1 ? i : 1));
        }
        break;
    }
    case String:
    case PhaseStr:
    case BatchStr:
    case ModelStr:
        for (int i = 1; i <= mStringIDs.Size(); ++i)
            p->push_back(mStringIDs[i]);
        break;
    case Aligned:
        for (int i = 1; i <= static_cast<int>(mvecAlignmentObjects.size()); ++i) {
            const float f = mvecAlignmentObjects[static_cast<size_t>(i - 1)].mfMaturity;
            if (const auto* pDecoder = Decoder(mpDateTimeInfo))
                p->push_back(pDecoder->Decode(f));
            else if (iAlias == 1)
                p->push_back(PrintG(f));
            else
                p->push_back(GetName(i, iAlias));
        }
        break;
    case Float:
        for (int i = 1; i <= mFloatIDs.Size(); ++i) {
            const float f = mFloatIDs[i];
            if (f == kMis) {
                p->push_back("--");
            } else {
                std::ostringstream os;
                os << f;
                p->push_back(os.str());
            }
        }
        break;
    default: // terms, lags, components
        for (int i = 1; i <= miNumIDs; ++i)
            p->push_back(GetName(i, iAlias));
        break;
    }
    return p;
}

bool ColumnIDs::IsIDNumeric(int iAlias) const
{
    switch (meSource) {
    case ObsDS:
    case VarDS:
    case ColumnTerm: {
        const auto pProject = GetProject();
        if (!pProject)
            return false;
        const VarObs& container = meSource == ObsDS ? static_cast<const VarObs&>(pProject->GetObservations())
                                                    : static_cast<const VarObs&>(pProject->GetVariables());
        return AliasAccess(container, mUsedAliases).IsAliasNumeral(iAlias);
    }
    case Aligned:
    case Float:
        return true;
    default:
        return false;
    }
}

float ColumnIDs::GetFloatValue(int ix, int iAlias) const
{
    switch (meSource) {
    case VarDS:
    case ColumnTerm: {
        // Without the project, or for a variable it does not hold, the value is missing.
        const auto pProject = GetProject();
        if (!pProject)
            return kMis;
        const NCVariables& variables = pProject->GetVariables();
        const AliasAccess access(variables, mUsedAliases);
        unsigned int uID;
        if (meSource == VarDS) {
            if (!access.IsAliasNumeral(iAlias))
                return kMis;
            uID = mIDs[ix];
        } else {
            const auto* pMothers = mColumnTerms[ix].GetMotherVariables();
            uID = pMothers && pMothers->Size() > 0 ? (*pMothers)[1] : 0u;
        }
        const VariableInfo* pInfo = variables.GetVariableInfo(uID);
        return pInfo ? access.GetAliasAsFloat(iAlias, *pInfo) : kMis;
    }
    case ObsDS: {
        const auto pProject = GetProject();
        if (!pProject)
            return kMis;
        const NCObservations& observations = pProject->GetObservations();
        const AliasAccess access(observations, mUsedAliases);
        if (!access.IsAliasNumeral(iAlias))
            return kMis;
        const auto pInfo = observations.FindInfoForNames(mIDs[ix]);
        return pInfo ? access.GetAliasAsFloat(iAlias, *pInfo) : static_cast<float>(ix);
    }
    case Aligned: {
        const AlignmentObject& o = GetAlignmentObject(ix);
        if (iAlias == 1 || iAlias == -1)
            return o.mfMaturity;
        if (iAlias == 2)
            return static_cast<float>(o.miPhaseIteration + 1);
        return kMis;
    }
    case Float:
        DV_PRECONDITION(ix > 0 && ix <= mFloatIDs.Size());
        return mFloatIDs[ix];
    default:
        return kMis;
    }
}
