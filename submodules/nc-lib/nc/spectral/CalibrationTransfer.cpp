#include "nc/spectral/CalibrationTransfer.h"

#include <algorithm>
#include <cstdio>
#include <istream>
#include <numeric>
#include <ostream>
#include <utility>

#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/PredictionData.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/spectral/CalibrationTransferMethods.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

DV_USTREAMABLE_DEFINE_DATA(CalibrationTransfer, 1, "CALIBRATIONTRANSFER");

namespace
{
std::vector<std::unique_ptr<CalibrationTransfer>>& Registry()
{
    // Never destroyed: calls made while the process exits use it.
    static std::vector<std::unique_ptr<CalibrationTransfer>>& sTransferMethods =
        *new std::vector<std::unique_ptr<CalibrationTransfer>>();
    return sTransferMethods;
}

CalibrationTransfer::PluginInitializer& Initializer()
{
    // Never destroyed: calls made while the process exits use it.
    static CalibrationTransfer::PluginInitializer& sPythonPluginInitializer =
        *new CalibrationTransfer::PluginInitializer();
    return sPythonPluginInitializer;
}

CalibrationTransfer::IsTrustedCallback& TrustCallback()
{
    // Never destroyed: calls made while the process exits use it.
    static CalibrationTransfer::IsTrustedCallback& sIsTrustedCallback = *new CalibrationTransfer::IsTrustedCallback();
    return sIsTrustedCallback;
}

void FillRegistry(const std::vector<std::shared_ptr<CalibrationTransfer::PluginMethod>>& methods)
{
    auto& registry = Registry();
    registry.clear();
    registry.push_back(std::make_unique<CalibrationTransfer>(std::make_unique<PDSCalibrationTransfer>()));
    registry.push_back(std::make_unique<CalibrationTransfer>(std::make_unique<SlopeBiasCalibrationTransfer>()));
    registry.push_back(std::make_unique<CalibrationTransfer>(std::make_unique<CenteringCalibrationTransfer>()));
    for (const auto& pMethod : methods)
        if (pMethod)
            registry.push_back(
                std::make_unique<CalibrationTransfer>(std::make_unique<PluginCalibrationTransfer>(*pMethod)));
}

std::unique_ptr<CalibrationTransferImpl> MethodFor(const std::string& strName, CalibrationTransfer::EType& rType)
{
    if (strName == "Center") {
        rType = CalibrationTransfer::eCenter;
        return std::make_unique<CenteringCalibrationTransfer>();
    }
    if (strName == "Plugin") {
        rType = CalibrationTransfer::ePlugin;
        return std::make_unique<PluginCalibrationTransfer>(CalibrationTransfer::PluginMethod());
    }
    if (strName == "PDS") {
        rType = CalibrationTransfer::ePDS;
        return std::make_unique<PDSCalibrationTransfer>();
    }
    if (strName == "SlopeBias") {
        rType = CalibrationTransfer::eSlopeBias;
        return std::make_unique<SlopeBiasCalibrationTransfer>();
    }
    rType = CalibrationTransfer::eUnknown;
    return nullptr;
}

// The method of a transfer that has one (every transfer but a read target).
CalibrationTransferImpl& Method(const std::unique_ptr<CalibrationTransferImpl>& pImpl)
{
    DV_PRECONDITION(pImpl != nullptr);
    return *pImpl;
}

int CountOr(const CalibrationTransfer::Selection& selection, int iAll)
{
    return selection.empty() ? iAll : static_cast<int>(selection.size());
}

// Entries must be -1 (a missing pair member) or positions 1..n.
void CheckVariables(const CalibrationTransfer::Selection& selection, int n)
{
    for (const int v : selection)
        if (v != -1 && (v < 1 || v > n))
            throw NCError(ExceptionMessage("Selected variables must be -1 or between 1 and the number of variables."));
}

void CheckObservations(const CalibrationTransfer::Selection& selection, int n, const char* szMessage)
{
    for (const int o : selection)
        if (o < 1 || o > n)
            throw NCError(ExceptionMessage(szMessage));
}

// The name of an identifier in a table: its first identifier text, or the
// number itself.
template <class Table>
std::string NameOf(const Table* pInfo, unsigned int uID)
{
    if (pInfo != nullptr && !pInfo->GetUserIDs().empty())
        return pInfo->GetUserIDs().front();
    char sz[16];
    std::snprintf(sz, sizeof sz, "%u", uID);
    return sz;
}

// "All", or the positions of the recorded identifiers in the full list as
// runs of names ("a - c, e").
template <class Lookup>
std::string ListText(const CalibrationTransfer::IDs& recorded, const CalibrationTransfer::IDs& full, Lookup name)
{
    if (recorded.Size() == full.Size() && std::equal(recorded.begin(), recorded.end(), full.begin()))
        return "All";
    std::map<unsigned int, int> positions;
    for (int i = full.Size(); i >= 1; --i)
        positions[full[i]] = i;
    std::vector<std::pair<int, unsigned int>> found;
    for (const unsigned int id : recorded)
        if (const auto it = positions.find(id); it != positions.end())
            found.emplace_back(it->second, id);
    if (found.empty())
        return {};
    std::string strText = name(found.front().second);
    std::size_t runStart = 0;
    auto closeRun = [&](std::size_t last) {
        const std::size_t length = last - runStart + 1;
        if (length == 2)
            strText += ", " + name(found[last].second);
        else if (length >= 3)
            strText += " - " + name(found[last].second);
    };
    for (std::size_t k = 1; k < found.size(); ++k) {
        if (found[k].first == found[k - 1].first + 1)
            continue;
        closeRun(k - 1);
        strText += ", " + name(found[k].second);
        runStart = k;
    }
    closeRun(found.size() - 1);
    return strText;
}
} // namespace

// ---- the script method record ----------------------------------------------------------------------

bool CalibrationTransfer::PluginMethod::UnLoad(std::ostream& os) const
{
    return StreamRecord::WriteDirectory(os, 5, [&](OutputStreamDirectory& dir) {
        WriteToStreamDir(mName, dir, 0);
        WriteToStreamDir(mPrefix, dir, 1);
        WriteToStreamDir(mDescription, dir, 2);
        WriteToStreamDir(mPythonCode, dir, 3);
        WriteToStreamDir(mbRequiresTheSameObservations, dir, 4);
    });
}

bool CalibrationTransfer::PluginMethod::ReLoad(std::istream& is)
{
    PluginMethod read;
    const bool bOk = StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        ReadFromStreamDir(read.mName, dir, 0, false);
        ReadFromStreamDir(read.mPrefix, dir, 1, false);
        ReadFromStreamDir(read.mDescription, dir, 2, false);
        ReadFromStreamDir(read.mPythonCode, dir, 3, false);
        ReadFromStreamDir(read.mbRequiresTheSameObservations, dir, 4, false);
        return true;
    });
    if (!bOk)
        return false;
    mName = std::move(read.mName);
    mPrefix = std::move(read.mPrefix);
    mDescription = std::move(read.mDescription);
    mPythonCode = std::move(read.mPythonCode);
    mbRequiresTheSameObservations = read.mbRequiresTheSameObservations;
    return true;
}

// ---- construction and registry ------------------------------------------------------------------------

CalibrationTransfer::CalibrationTransfer() = default;

CalibrationTransfer::CalibrationTransfer(std::unique_ptr<CalibrationTransferImpl> pImpl) : mpImpl(std::move(pImpl))
{
    DV_PRECONDITION(mpImpl != nullptr);
    mType = mpImpl->GetType();
}

CalibrationTransfer::CalibrationTransfer(const CalibrationTransfer& other)
    : UStreamBase(other),
      mType(other.mType),
      mpImpl(other.mpImpl ? other.mpImpl->Clone() : nullptr),
      mParentVarIDs(other.mParentVarIDs),
      mChildVarIDs(other.mChildVarIDs),
      mParentObsIDs(other.mParentObsIDs),
      mChildObsIDs(other.mChildObsIDs),
      miParentDataSet(other.miParentDataSet),
      miChildDataSet(other.miChildDataSet)
{}

CalibrationTransfer::~CalibrationTransfer() = default;

void CalibrationTransfer::UpdateCalTransfers(std::vector<std::shared_ptr<PluginMethod>> methods)
{
    FillRegistry(methods);
}

std::vector<std::string> CalibrationTransfer::GetAvailable()
{
    if (Registry().empty())
        FillRegistry({});
    std::vector<std::string> names;
    for (const auto& pPrototype : Registry())
        names.push_back(pPrototype->GetFullName());
    return names;
}

std::unique_ptr<CalibrationTransfer> CalibrationTransfer::Create(const std::string& strName)
{
    if (Registry().empty())
        FillRegistry({});
    for (const auto& pPrototype : Registry())
        if (pPrototype->GetFullName() == strName)
            return std::make_unique<CalibrationTransfer>(*pPrototype);
    return nullptr;
}

void CalibrationTransfer::SetPluginInitializer(PluginInitializer initializer, IsTrustedCallback isTrusted)
{
    Initializer() = std::move(initializer);
    TrustCallback() = std::move(isTrusted);
}

const CalibrationTransfer::PluginInitializer& CalibrationTransfer::GetPluginInitializer()
{
    return Initializer();
}

const char* CalibrationTransfer::EnumToString(EType eType)
{
    switch (eType) {
    case ePDS:
        return "PDS";
    case eSlopeBias:
        return "SlopeBias";
    case eCenter:
        return "Center";
    case ePlugin:
        return "Plugin";
    default:
        return "";
    }
}

// ---- forwarding ----------------------------------------------------------------------------------------

std::string CalibrationTransfer::GetFullName() const
{
    return Method(mpImpl).GetFullName();
}
std::string CalibrationTransfer::GetDescription() const
{
    return Method(mpImpl).GetDescription();
}
bool CalibrationTransfer::GetRequiresTheSameObservations() const
{
    return Method(mpImpl).GetRequiresTheSameObservations();
}
int CalibrationTransfer::GetRequiredObservations() const
{
    return Method(mpImpl).GetRequiredObservations();
}
std::string CalibrationTransfer::GetPythonCode() const
{
    return Method(mpImpl).GetPythonCode();
}
CalibrationTransfer::Options CalibrationTransfer::GetOptions() const
{
    return Method(mpImpl).GetOptions();
}
void CalibrationTransfer::SetOptions(const Options& options)
{
    Method(mpImpl).SetOptions(options);
}
CalibrationTransfer::OptionInfo CalibrationTransfer::GetOptionInfo(const std::string& strName) const
{
    return Method(mpImpl).GetOptionInfo(strName);
}

bool CalibrationTransfer::IsPluginTrusted(const DatasetProjectServices& project) const
{
    const auto& callback = TrustCallback();
    return callback ? callback(*this, project) : false;
}

// ---- training and applying ------------------------------------------------------------------------------

void CalibrationTransfer::RequireTrusted(const DatasetProjectServices* pProject) const
{
    // Script methods run host code: only with the host's yes, asked first.
    if (mType == ePlugin && (pProject == nullptr || !IsPluginTrusted(*pProject)))
        throw NCError(ExceptionMessage("Unable to load a plugin filter ({1})") % GetFullName());
}

void CalibrationTransfer::Setup(const Container& pParent, const Container& pChild, const Selection& parentObs,
                                const Selection& childObs, const Selection& parentVars, const Selection& childVars)
{
    DV_PRECONDITION(mpImpl != nullptr && pParent != nullptr && pChild != nullptr);
    CheckObservations(parentObs, pParent->SizeObservations(),
                      "Selected parent observation must be between 1 and the number of observations.");
    if (CountOr(parentVars, pParent->SizeVariables()) != CountOr(childVars, pChild->SizeVariables()))
        throw NCError(ExceptionMessage("The variables in the child and parent does not match."));
    if (!childVars.empty() && std::none_of(childVars.begin(), childVars.end(), [](int v) { return v > 0; }))
        throw NCError(ExceptionMessage("No child variables are included."));
    if (CountOr(parentObs, pParent->SizeObservations()) != CountOr(childObs, pChild->SizeObservations()) &&
        mpImpl->GetRequiresTheSameObservations())
        throw NCError(ExceptionMessage("The observations in the child and parent does not match."));
    // Then what the methods would read outside the containers, and the
    // parent identifiers, which must stay unique (they become the merged
    // columns); a script method runs host code only with the host's yes.
    CheckObservations(childObs, pChild->SizeObservations(),
                      "Selected child observation must be between 1 and the number of observations.");
    CheckVariables(parentVars, pParent->SizeVariables());
    CheckVariables(childVars, pChild->SizeVariables());
    if (std::count(parentVars.begin(), parentVars.end(), -1) > 1)
        throw NCError(ExceptionMessage("At most one parent variable can be missing."));
    RequireTrusted(pParent->GetProject().get());
    mpImpl->Setup(pParent, pChild, parentObs, childObs, parentVars, childVars);

    IDs parentVarIDs = pParent->GetVarIDs();
    SafeReduceIDs(parentVarIDs, parentVars);
    IDs childVarIDs = pChild->GetVarIDs();
    SafeReduceIDs(childVarIDs, childVars);
    IDs parentObsIDs = pParent->GetObservationInfoVector().ToUniqueIDVector();
    SafeReduceIDs(parentObsIDs, parentObs);
    IDs childObsIDs = pChild->GetObservationInfoVector().ToUniqueIDVector();
    SafeReduceIDs(childObsIDs, childObs);
    mParentVarIDs = std::move(parentVarIDs);
    mChildVarIDs = std::move(childVarIDs);
    mParentObsIDs = std::move(parentObsIDs);
    mChildObsIDs = std::move(childObsIDs);
    miParentDataSet = pParent->GetNumber();
    miChildDataSet = pChild->GetNumber();
}

void CalibrationTransfer::Transform(PredictionData& rData) const
{
    DV_PRECONDITION(mpImpl != nullptr);
    RequireTrusted(rData.GetProject().get());
    mpImpl->Transform(rData, mParentVarIDs, mChildVarIDs);
}

// ---- summary ---------------------------------------------------------------------------------------------

std::string CalibrationTransfer::GetSummary(const DatasetProjectServices& project) const
{
    std::string strText = "Method: " + GetFullName() + "\n";
    const Options options = GetOptions();
    if (!options.empty()) {
        strText += "Options: ";
        bool bFirst = true;
        for (const auto& [strName, strValue] : options) {
            strText += (bFirst ? "" : ", ") + strName + " = " + strValue;
            bFirst = false;
        }
        strText += "\n\n";
    }
    const auto pParent = project.GetDataSetInfo(miParentDataSet);
    const auto pChild = project.GetDataSetInfo(miChildDataSet);
    auto varName = [&](unsigned int id) { return NameOf(project.GetVariables().GetVariableInfo(id), id); };
    auto obsName = [&](unsigned int id) { return NameOf(project.GetObservations().GetObservationInfo(id), id); };
    auto side = [&](const char* szWhat, const std::shared_ptr<const NCDataContainerBase>& pInfo, int iNumber,
                    const IDs& obs, const IDs& vars, const IDs& fullVars) {
        const IDs fullObs = pInfo ? pInfo->GetObservationInfoVector().ToUniqueIDVector() : IDs();
        strText +=
            std::string(szWhat) + " dataset: " + (pInfo ? pInfo->GetName() : "DS" + std::to_string(iNumber)) + "\n";
        strText += "    Observations: " + ListText(obs, fullObs, obsName) + "\n";
        strText += "    Variables: " + ListText(vars, fullVars, varName) + "\n\n";
    };
    const IDs parentVars = pParent ? pParent->GetVarIDs() : IDs();
    side("Parent", pParent, miParentDataSet, mParentObsIDs, mParentVarIDs, parentVars);
    IDs childVars = pChild ? pChild->GetVarIDs() : IDs();
    if (pParent && pChild && (pParent->GetDataType() & NCDataContainerBase::eSpectral) != 0 &&
        (pChild->GetDataType() & NCDataContainerBase::eSpectral) == 0)
        childVars = parentVars;
    side("Child", pChild, miChildDataSet, mChildObsIDs, mChildVarIDs, childVars);
    const std::string strCode = GetPythonCode();
    if (!strCode.empty())
        strText += "Code: \n\n" + strCode + "\n\n";
    return strText;
}

// ---- stored form -----------------------------------------------------------------------------------------

bool CalibrationTransfer::UStreamableWrite(std::ostream& os)
{
    DV_PRECONDITION(mpImpl != nullptr);
    return StreamRecord::WriteDirectory(os, 8, [&](OutputStreamDirectory& dir) {
        WriteToStreamDir(std::string(EnumToString(mType)), dir, 0);
        dir.GetOutput(1) << mpImpl->AsStream();
        WriteToStreamDir(mParentVarIDs, dir, 2);
        WriteToStreamDir(mChildVarIDs, dir, 3);
        WriteToStreamDir(mParentObsIDs, dir, 4);
        WriteToStreamDir(mChildObsIDs, dir, 5);
        WriteToStreamDir(miParentDataSet, dir, 6);
        WriteToStreamDir(miChildDataSet, dir, 7);
    });
}

bool CalibrationTransfer::UStreamableRead(std::istream& is, unsigned short nVersion)
{
    if (nVersion != 1)
        return false;
    EType eType = eUnknown;
    std::unique_ptr<CalibrationTransferImpl> pImpl;
    IDs parentVars, childVars, parentObs, childObs;
    std::int32_t iParent = -1;
    std::int32_t iChild = -1;
    const bool bRead = StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        std::string strName;
        ReadFromStreamDir(strName, dir, 0, true);
        pImpl = MethodFor(strName, eType);
        if (!pImpl)
            return false;
        std::istream* pIn = dir.GetInput(1);
        if (pIn == nullptr)
            GenericStreamFuncs::ThrowItemMissing();
        *pIn >> pImpl->AsStream();
        if (pIn->fail())
            return false;
        ReadFromStreamDir(parentVars, dir, 2, true);
        ReadFromStreamDir(childVars, dir, 3, true);
        ReadFromStreamDir(parentObs, dir, 4, true);
        ReadFromStreamDir(childObs, dir, 5, true);
        ReadFromStreamDir(iParent, dir, 6, true);
        ReadFromStreamDir(iChild, dir, 7, true);
        // Each method reads and writes one column per pair.
        return parentVars.Size() == childVars.Size();
    });
    if (!bRead) {
        if (eType == eUnknown)
            mType = eUnknown;
        return false;
    }
    mType = eType;
    mpImpl = std::move(pImpl);
    mParentVarIDs = std::move(parentVars);
    mChildVarIDs = std::move(childVars);
    mParentObsIDs = std::move(parentObs);
    mChildObsIDs = std::move(childObs);
    miParentDataSet = iParent;
    miChildDataSet = iChild;
    return true;
}

// ---- shared helpers --------------------------------------------------------------------------------------

void SafeReduceIDs(CalibrationTransfer::IDs& rIDs, const CalibrationTransfer::Selection& selection)
{
    if (selection.empty())
        return;
    CalibrationTransfer::IDs reduced(static_cast<int>(selection.size()));
    for (std::size_t k = 0; k < selection.size(); ++k) {
        const int v = selection[k];
        reduced(static_cast<int>(k) + 1) = v >= 1 && v <= rIDs.Size() ? rIDs[v] : UNIQUEID_UNKNOWN;
    }
    rIDs = std::move(reduced);
}

void SafeReduceColumns(NCDataMatrix<float>& rMatrix, const CalibrationTransfer::Selection& selection)
{
    if (selection.empty())
        return;
    NCIntVector columns(static_cast<int>(selection.size()));
    for (std::size_t k = 0; k < selection.size(); ++k)
        columns(static_cast<int>(k) + 1) = selection[k];
    rMatrix.SafeReduceColumns(columns);
}

NCDataMatrix<float> ReadTrainingMatrix(const NCFullDataContainerBase& container,
                                       const CalibrationTransfer::Selection& obs,
                                       const CalibrationTransfer::Selection& vars)
{
    NCDataMatrix<float> X = container.GetData(false, nullptr);
    if (!obs.empty())
        X.ReduceRows(obs.begin(), obs.end());
    SafeReduceColumns(X, vars);
    return X;
}

MatchSelectedVariables::MatchSelectedVariables(const PredictionData& data, const CalibrationTransfer::IDs& ids)
    : mData(data.GetData(false, nullptr))
{
    if (mData.SizeRows() == 0 || mData.SizeColumns() == 0)
        throw NCError(ExceptionMessage("The matrix is empty."));
    const CalibrationTransfer::IDs dataIDs = data.GetVarIDs();
    std::vector<std::pair<unsigned int, int>> sorted;
    for (int c = 1; c <= dataIDs.Size(); ++c)
        sorted.emplace_back(dataIDs[c], c);
    std::sort(sorted.begin(), sorted.end());
    CalibrationTransfer::Selection positions;
    for (const unsigned int id : ids) {
        const auto it = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(id, 0));
        positions.push_back(it != sorted.end() && it->first == id ? it->second : -1);
    }
    if (positions.empty()) {
        mData = NCDataMatrix<float>(mData.SizeRows(), 0);
        return;
    }
    SafeReduceColumns(mData, positions);
}
