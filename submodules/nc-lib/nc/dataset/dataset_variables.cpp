// Dataset edits that create variables and observations in the project, and
// the spectral identifier series.
#include <cmath>

#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/DatasetText.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/NCGeneralSignals.h"
#include "utl/DvString.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"

using NCMissing::kMis;

// Collects iCount variable ids, from reused or newly made project variables, and appends them to
// the dataset in one call at the end. The first name is the primary one and the others go along as
// further identifiers; with settings the new variables are qualitative, without them quantitative.
void NCDataSet::AddVariables(const NCStringVector& names, const NCStringVector& settings, bool bRaise, bool bNumbered,
                             int iCount)
{
    const auto pProject = GetProject();
    DV_PRECONDITION_MSG(pProject != nullptr, "pProject");
    std::vector<std::string> base;
    for (int i = 1; i <= names.Size(); ++i)
        base.push_back(names[i]);
    // Guarantees that base[0] exists, which the loop below reads without a test.
    if (base.empty())
        base.push_back(dv3::pgettext<char>("Default variable name (short, no spaces)", "New_Var"));
    NCVariables& vars = pProject->GetVariables();
    // A private copy of the primary index that also learns the names made
    // here, so that one call never makes two variables of the same name.
    InfosByUserID index = *vars.GetInfosByUserID(1);
    NCIntegralVector<unsigned int, 0u> toAppend;
    auto appendID = [&toAppend](unsigned int id) { toAppend.resize(toAppend.Size() + 1, id); };
    for (int round = 0; round < iCount; ++round) {
        // The lookup goes to the private copy, so it also finds variables made in earlier rounds
        // of this call.
        const VarObsInfo* pExisting = index.GetInfo(base[0].c_str());
        // A project variable of that name is reused when the dataset does not hold it yet and this
        // call has not already collected it. That second test is needed because toAppend reaches
        // the dataset only after the loop. With bNumbered nothing is reused.
        if (pExisting && !bNumbered && mpVarIDs->Find(pExisting->GetUniqueID()) < 1 &&
            toAppend.Find(pExisting->GetUniqueID()) < 1) {
            appendID(pExisting->GetUniqueID());
            continue;
        }
        if (pExisting || bNumbered) {
            // Counting starts after the present number of columns: with 12 columns the first
            // number tried is 13, and it rises until the index knows no such name.
            long long n = SizeVariables();
            std::string candidate;
            do {
                candidate = base[0] + DatasetText::IntegerText(++n);
            } while (index.GetInfo(candidate.c_str()));
            base[0] = candidate;
        }
        const unsigned int uid = pProject->GenerateUniqueID();
        std::unique_ptr<VariableInfo> pInfo;
        if (settings.Size() == 0)
            pInfo =
                std::make_unique<QuantitativeVariableInfo>(base, uid, VariableInfo::REGULAR_VARIABLE, "", -1, -1, kMis);
        else
            pInfo = std::make_unique<QualitativeVariableInfo>(base, uid, settings, VariableInfo::REGULAR_VARIABLE, "");
        if ((miDataType & eBatchLevel) == 0 && vars.GetSourceID(mvecUsedVarAliases) > 0)
            pInfo->SetUserID("$Batch Condition", vars.GetRawSourceID(), &vars);
        const VariableInfo* pAdded = vars.AddVariable(std::move(pInfo), nullptr);
        // The copy does not follow the project's own index, so the new variable has to be entered
        // here by hand.
        index.AddInfo(pAdded, 1);
        appendID(uid);
    }
    // One append for all ids, so bRaise is handed on once for the whole group and not once for
    // each variable.
    AddVariables(toAppend, -1, bRaise);
}

// Convenience form for quantitative variables: the empty settings choose that type, and a null
// szName leaves the name list empty, which leads to the default name.
void NCDataSet::AddVariables(int iCount, const char* szName, bool bRaise, bool bNumbered)
{
    NCStringVector names;
    if (szName)
        names.InsertStrings(1, 1, szName);
    AddVariables(names, NCStringVector(), bRaise, bNumbered, iCount);
}

// Makes iCount new observations in the project and appends them to the dataset together. Unlike
// AddVariables it never reuses an existing one: a taken name is passed over.
void NCDataSet::AddObservationInfos(int iCount, bool bRaise)
{
    const auto pProject = GetProject();
    DV_PRECONDITION_MSG(pProject != nullptr, "pProject");
    NCObservations& obs = pProject->GetObservations();
    InfosByUserID index = *obs.GetInfosByUserID(1);
    const std::string base = dv3::pgettext<char>("Default name of observations (short and no spaces)", "New_Obs");
    const std::string number = DatasetText::IntegerText(static_cast<long long>(SizeObservations()) + 1);
    ObservationInfoVector created;
    // Lives outside the loop, so numbers already tried are not tried again. If only New_Obs2
    // exists, three new observations are named New_Obs1, New_Obs3 and New_Obs4.
    long long k = 1;
    for (int i = 0; i < iCount; ++i) {
        std::string name;
        do {
            name = base + DatasetText::IntegerText(k++);
        } while (index.GetInfo(name.c_str()));
        auto pInfo = std::make_unique<ObservationInfo>(name, pProject->GenerateUniqueID());
        for (size_t e = 1; e < mvecUsedObsAliases.size(); ++e)
            pInfo->SetUserID(number, mvecUsedObsAliases[e], &obs);
        const ObservationInfo* pAdded = obs.Add(std::move(pInfo), nullptr);
        index.AddInfo(pAdded, 1);
        created.push_back(pAdded);
    }
    AddObservationInfos(created, -1, bRaise);
}

// Stores the name, saves the dataset info and reports the change. An unchanged name returns early,
// without a save or a message.
void NCDataSet::SetSpectralIDName(const std::string& strName)
{
    if (strName == mstrSpectralIDName)
        return;
    // Kept because the message below names the old text after the member has been overwritten.
    const std::string previous = mstrSpectralIDName;
    mstrSpectralIDName = strName;
    mbIsDirty = true;
    SaveDataSetInfo();
    // Only the message needs the project; without one the new name is stored and saved all the
    // same.
    const auto pProject = GetProject();
    if (!pProject)
        return;
    std::string text;
    // Both names cannot be empty here, since equal names returned at the top; so an empty previous
    // name means a first setting and an empty new one a removal.
    if (previous.empty())
        text = DatasetText::Fill(dv3::gettext<char>("Spectral ID name set to %1%."), {strName});
    else if (strName.empty())
        text = dv3::gettext<char>("Spectral ID name removed.");
    else
        text = DatasetText::Fill(dv3::gettext<char>("Spectral ID name changed from %1% to %2%."), {previous, strName});
    NCSignals::RaiseGeneralMessage(*pProject, text, std::string());
}

// Makes one of the identifier series in use the spectral ID of the project. iSeries is a 1-based
// position in mvecUsedVarAliases, not the series number itself. All checks come before the first
// change, so a throw leaves project and dataset as they were.
void NCDataSet::SetSpectralID(int iSeries)
{
    const auto pProject = GetProject();
    if (!pProject)
        return;
    if (iSeries < 1 || iSeries > static_cast<int>(mvecUsedVarAliases.size()))
        throw NCError(ExceptionMessage("Spectral ID argument is not available in dataset."), NCError::Level3);
    NCVariables& vars = pProject->GetVariables();
    const AliasAccess access(vars, mvecUsedVarAliases);
    double previous = 0;
    int direction = 0;
    for (int k = 1; k <= SizeVariables(); ++k) {
        const VariableInfo* pInfo = GetVariableInfo(k);
        double value = 0;
        // A missing info and a text that is no number end the same way; each variable of the
        // dataset needs a numeric identifier.
        if (!pInfo || !DvString::ToDouble(access.GetAlias(iSeries, *pInfo).c_str(), value))
            throw NCError(ExceptionMessage("Spectral ID must be a value."), NCError::Level2);
        // The second variable fixes the direction and the later ones must follow it strictly. 400,
        // 402, 404 is accepted as rising; 400, 402, 401 and 400, 400 are refused. A single
        // variable passes without a direction.
        if (k == 2) {
            direction = value > previous ? 1 : (value < previous ? -1 : 0);
            if (direction == 0)
                throw NCError(ExceptionMessage("Spectral ID must be either increasing or decreasing."),
                              NCError::Level3);
        } else if (k > 2 && !(direction > 0 ? value > previous : value < previous)) {
            throw NCError(ExceptionMessage("Spectral ID must be either increasing or decreasing."), NCError::Level3);
        }
        previous = value;
    }
    const int s = mvecUsedVarAliases[static_cast<size_t>(iSeries - 1)];
    // A series other than 1 becomes the spectral ID as it stands. Series 1, the primary
    // identifier, is instead copied into a secondary series of its own.
    if (s != 1) {
        vars.SetRawSpectralID(s);
    } else {
        const std::string label = mstrSpectralIDName.empty() ? VarObs::mszSpectralIDString : mstrSpectralIDName;
        // A secondary series is added only while the project has none, so a repeated call fills
        // the same series again. The label therefore matters only at that first time.
        if (vars.GetRawSpectralID() < 1)
            vars.SetRawSpectralID(vars.AddSecondaryID(label.c_str()));
        pProject->SetIsDirty(true);
        const int spectral = vars.GetRawSpectralID();
        // The dataset has to list the series among those it uses; the search prevents a double
        // entry, and the sort keeps the list ascending after the push at its end.
        if (std::find(mvecUsedVarAliases.begin(), mvecUsedVarAliases.end(), spectral) == mvecUsedVarAliases.end()) {
            mvecUsedVarAliases.push_back(spectral);
            std::sort(mvecUsedVarAliases.begin(), mvecUsedVarAliases.end());
            mbIsDirty = true;
        }
        // Overwrites whatever the spectral series held with the present primary identifier, for
        // the variables of this dataset only.
        for (int k = 1; k <= SizeVariables(); ++k)
            if (VarObsInfo* pInfo = vars.GetInfo((*mpVarIDs)[k]))
                pInfo->SetUserID(std::string(pInfo->GetUserID(1)), spectral, &vars);
    }
    vars.SetIsDirty(true);
    NCSignals::RaiseGeneralMessage(
        *pProject,
        DatasetText::Fill(dv3::gettext<char>("Spectral ID changed to %1%"), {access.GetRawAliasName(iSeries)}),
        std::string());
}

// Takes the spectral series out of the list this dataset uses. The project keeps the series and
// its texts, so a later SetSpectralID(1) finds it registered and only lists it again. A dataset
// that does not use the series is not marked as changed.
void NCDataSet::RemoveSpectralID()
{
    const auto pProject = GetProject();
    if (!pProject)
        return;
    const int spectral = pProject->GetVariables().GetRawSpectralID();
    const auto it = std::find(mvecUsedVarAliases.begin(), mvecUsedVarAliases.end(), spectral);
    if (it == mvecUsedVarAliases.end())
        return;
    mvecUsedVarAliases.erase(it);
    mbIsDirty = true;
}
