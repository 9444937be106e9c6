// The host and stored views of a model's alarm limits.
#include "handles/KRAlarmLimits.h"

#include "handles/KRModelClass.h"
#include "handles/KRProject.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/online/AlarmsAndLimits.h"
#include "nc/online/OnlineUtilities.h"
#include "nc/project/Project.h"
#include "nc/workset/ColumnTerm.h"
#include "utl/DvStreamSource.h"
#include "utl/Exception.h"

namespace KRAlarmLimits
{
namespace
{
// The reference points into the given value and may not outlive it. The key serves only the
// message.
const std::string& StringMember(const json_value& value, const char* szKey)
{
    if (!value.is_string())
        throw Exception(ExceptionMessage("Limit attribute value for {1} is not a string") % std::string(szKey));
    return value.get_string();
}

// The invariant text of the first term of the list named exactly so in the
// first identifier series, or "".
std::string FindTerm(const ColumnTerms* pTerms, const NCVariables& variables, const std::string& strName)
{
    // A model side without a term list simply has no match, so the caller can search X and Y
    // alike.
    if (!pTerms)
        return std::string();
    for (int i = 1; i <= pTerms->Size(); ++i) {
        const ColumnTerm& term = (*pTerms)[i];
        // Later terms with the same name are never reached.
        if (term.GetAliasName(&variables, 1) == strName)
            return OnlineUtilities::ToInvariantString(term);
    }
    return std::string();
}

// Whether the project's variables name every factor of the term: a known
// variable, and a setting only on a qualitative variable that has it.
bool NamedByProject(const ColumnTerm& term, const NCVariables& variables)
{
    const NCUIntVector* pSettings = term.GetQualSettings();
    for (int k = 1; k <= term.GetTermOrder(); ++k) {
        const VariableInfo* pVariable = variables.GetVariableInfo(term.GetMother(k));
        if (!pVariable)
            return false;
        // Setting 0 means that the factor names no setting, and a term without a settings vector
        // is read as all zeros. For a variable with 3 settings, 1 to 3 pass and 4 is refused.
        const unsigned int uSetting = pSettings ? (*pSettings)[k] : 0u;
        if (uSetting == 0)
            continue;
        const QualitativeVariableInfo* pQualitative = pVariable->AsQualitativeVariableInfo();
        if (!pQualitative || uSetting > static_cast<unsigned int>(pQualitative->SizeSettings()))
            return false;
    }
    return true;
}

// A "term" the host gives itself is stored only when the project can name
// it again: the checks of the limits and every later read name it.
void CheckHostTerm(const json_value& value, const NCVariables& variables)
{
    ColumnTerm term;
    // Only a term that parses is held against the project. A value that is no string, or text that
    // does not parse, passes this check; in Store the translated document still goes through
    // IsValidLimits.
    if (value.is_string() && OnlineUtilities::ParseInvariantString(value.get_string(), term) &&
        !NamedByProject(term, variables))
        throw Exception(ExceptionMessage("The alarm limit term {1} names a variable the project does not have.") %
                        value.get_string());
}
} // namespace

json_value TermEncodeJson(const NCProject& project, int iModel, const json_value& limits)
{
    json_value encoded;
    encoded.put_array();
    // A value that is no list of limits stores an empty list.
    if (!limits.is_array())
        return encoded;
    // The model may be absent. Any "name" then ends in the "not found" exception below, while
    // "type", "term" and other keys are still translated.
    const auto pModel = project.GetModel(iModel);
    const NCVariables& variables = project.GetVariables();
    for (const json_value& element : limits.get_array()) {
        json_value entry;
        entry.put_object();
        for (const auto& [strKey, value] : element.get_object()) {
            if (strKey == "type") {
                const std::string& strType = StringMember(value, "type");
                entry.put_child("type") = strType == "var" ? std::string("XVar") : strType;
            } else if (strKey == "name") {
                const std::string& strName = StringMember(value, "name");
                // X terms are searched first and Y terms only when X gave nothing, so a name found
                // on both sides resolves to the X term. An entry with type "var" and a name thus
                // becomes type "XVar" with the invariant text of that term.
                std::string strTerm = pModel ? FindTerm(pModel->GetXTerms(), variables, strName) : std::string();
                if (strTerm.empty() && pModel)
                    strTerm = FindTerm(pModel->GetYTerms(), variables, strName);
                // The empty string is FindTerm's sign for no match, so it must never be stored as
                // a term.
                if (strTerm.empty())
                    throw Exception(ExceptionMessage("Variable name {1} not found") % strName);
                entry.put_child("term") = strTerm;
            } else if (strKey == "term") {
                CheckHostTerm(value, variables);
                entry.put_child("term") = value;
            } else {
                entry.put_child(strKey) = value;
            }
        }
        // Adds to the array opened above; put_array() is used here to reach the existing list, not
        // to start a new one.
        encoded.put_array().push_back(std::move(entry));
    }
    return encoded;
}

json_value TermDecodeJson(const NCProject& project, const json_value& stored)
{
    json_value entry;
    entry.put_object();
    for (const auto& [strKey, value] : stored.get_object()) {
        if (strKey == "type") {
            const std::string& strType = StringMember(value, "type");
            entry.put_child("type") = strType == "XVar" ? std::string("var") : strType;
        } else if (strKey == "term") {
            ColumnTerm term;
            // Through Read, one unreadable term of an "XVar" entry makes the whole read fail; the
            // entry is not silently dropped.
            if (!OnlineUtilities::ParseInvariantString(StringMember(value, "term"), term))
                throw Exception(ExceptionMessage("The stored alarm limit term {1} cannot be read.") %
                                value.get_string());
            entry.put_child("name") = term.GetPrimaryName(&project.GetVariables());
        } else {
            entry.put_child(strKey) = value;
        }
    }
    return entry;
}

json_value HostView(const NCProject& project, const json_value& stored)
{
    json_value host;
    host.put_array();
    for (const json_value& element : stored.get_array()) {
        // An element that is no object is treated as having no type and is left out as well. The
        // host's list can therefore be shorter than the stored one, and positions in the two need
        // not match.
        const json_value& type = element.is_object() ? element.get_child("type") : json_value::null;
        if (type.is_null())
            continue;
        // Only watched variables ("XVar") are named again; every other entry,
        // a predicted response with its term included, reads as stored.
        if (type.is_string() && type.get_string() == "XVar")
            host.put_array().push_back(TermDecodeJson(project, element));
        else
            host.put_array().push_back(element);
    }
    return host;
}

namespace
{
// Turns a missing data source into the host's message in one place for Store and Read. The source
// still belongs to the project; callers only borrow it.
DvStreamSource& LimitSource(const NCProject& project)
{
    DvStreamSource* pSource = project.GetDataSource();
    if (!pSource)
        throw Exception(ExceptionMessage("The project has no storage for alarm limits."));
    return *pSource;
}
} // namespace

void Store(const KRModel& model, const char* szLimits)
{
    const json_value host = OnlineUtilities::ParseJsonText(szLimits);
    const NCProject& project = model.GetProjectHandle().GetProject();
    const int iModel = model.GetModelNumber();
    // Translation and checks finish before anything is written.
    const json_value stored = TermEncodeJson(project, iModel, host);
    // Missing model info counts as "not a batch model" for the validity check below.
    const auto pInfo = model.GetNCModelInfo();
    const AlarmsAndLimits::VariableTranslator translator(&project.GetVariables());
    // Validates the translated document, not the host's text, so what is checked is what will be
    // written.
    AlarmsAndLimits::Limits::IsValidLimits(stored, true, translator, pInfo && pInfo->mbIsBatchModel);
    // Storage is looked up only after validation, so invalid limits are reported first even for a
    // project that has none.
    DvStreamSource& source = LimitSource(project);
    // The order matters: a read-only source is recognised first and SaveLimits is then not called
    // at all. A save that returns false ends in the same exception.
    if (source.IsReadOnly() || !AlarmsAndLimits::SaveLimits(iModel, source, AlarmsAndLimits::Limits(stored), project))
        throw Exception(ExceptionMessage("The project is read-only: the alarm limits cannot be stored."));
}

std::string Read(const KRModel& model)
{
    const NCProject& project = model.GetProjectHandle().GetProject();
    // An out-parameter for GetLimits. It is tested before pLimits is dereferenced, so unreadable
    // limits end in an exception and not in an empty document.
    bool bReadable = true;
    const auto pLimits = AlarmsAndLimits::GetLimits(model.GetModelNumber(), LimitSource(project), project, bReadable);
    if (!bReadable)
        throw Exception(ExceptionMessage("The stored alarm limits of model {1} cannot be read.") %
                        model.GetModelNumber());
    return HostView(project, pLimits->GetDocument()).to_string();
}
} // namespace KRAlarmLimits
