// The checks of an alarm limits document before it is stored. The first
// failure in document order decides: per limit the data vector, the trigger
// logic, then level by level (accepted, then a number), the order of the
// values, and last the rule for missing or empty levels.
#include <array>

#include "nc/online/AlarmsAndLimits.h"
#include "nc/online/LimitsDataVector.h"
#include "nc/util/MissingValue.h"
#include "utl/Exception.h"

namespace AlarmsAndLimits
{
namespace
{
// The order matters: it is the ascending order that the values must follow, and its positions
// index the values and present arrays below. Keys of the 'limits' object outside this list are not
// looked at.
constexpr std::array<LimitLevel, 5> kCheckedLevels = {LoLo, Lo, Target, Hi, HiHi};
using NCMissing::kMisDouble;

// Gives every check two modes: throw the message, or quietly answer false. It never returns true,
// so callers can return its result directly.
bool Fail(bool bReport, const ExceptionMessage& message)
{
    if (bReport)
        throw Exception(message);
    return false;
}

// Empty levels pass only for a kind that allows them, without a rule that
// counts observations outside.
bool EmptyLevelsPass(const LimitsDataVector* pRules, const TriggerLogic& trigger)
{
    // With numObservations at 3, say, empty levels fail even for a kind that allows them.
    return pRules && pRules->IsAllowEmptyLevels() && trigger.numObservations <= 0;
}

// A kind without limit rules cannot carry limits.
const LimitsDataVector* Rules(const std::string& strType, bool bReport)
{
    const LimitsDataVector* pRules = LimitsDataVector::GetVector(strType);
    // When reporting, Fail throws, so callers see a null result only in the quiet mode.
    if (!pRules)
        Fail(bReport, ExceptionMessage("'{1}' data vectors cannot carry alarm limits.") % strType);
    return pRules;
}
} // namespace

// A document that is not an array has no limits to check and passes, as does an empty array.
bool Limits::IsValidLimits(const json_value& document, bool bReport, const DataVectorTranslator& translator,
                           bool bBatchEvolution)
{
    if (!document.is_array())
        return true;
    for (const json_value& limit : document.get_array())
        if (!IsValidLimit(limit, bReport, translator, bBatchEvolution))
            return false;
    return true;
}

bool Limits::IsValidLimit(const json_value& limit, bool bReport, const DataVectorTranslator& translator,
                          bool bBatchEvolution)
{
    const DataVectorPtr pVector = DataVector::FromJson(limit);
    if (!pVector)
        return Fail(bReport, ExceptionMessage("Incorrectly formed alarm limit."));
    TriggerLogic trigger;
    // Parsing the trigger logic reports by exception. When reporting, the original exception goes
    // on with its own message; otherwise it becomes a plain false.
    try {
        trigger = TriggerLogic::FromJson(limit, true);
    } catch (const Exception&) {
        if (bReport)
            throw;
        return false;
    }
    if (!trigger.IsValid(bBatchEvolution))
        return Fail(bReport, ExceptionMessage("'triggerLogic' settings are not valid."));
    const std::string& strType = limit.get_child("type").get_string();
    const json_value& levels = limit.get_child("limits");
    // A null 'limits' value carries no levels, so only the rule for empty levels is left to
    // decide.
    if (!levels.is_null())
        return IsValidLimitLevels(pVector, strType, levels, trigger, translator, bReport);
    // Looked up before the empty-levels rule, so a kind without rules gets its own message and not
    // the one about missing limits.
    const LimitsDataVector* pRules = Rules(strType, bReport);
    if (!pRules)
        return false;
    if (EmptyLevelsPass(pRules, trigger))
        return true;
    return Fail(bReport, ExceptionMessage("No limits specified for {1}") % pVector->GetName(translator));
}

bool IsValidLimitLevels(const DataVectorPtr& pVector, const std::string& strType, const json_value& levels,
                        const TriggerLogic& trigger, const DataVectorTranslator& translator, bool bReport)
{
    const LimitsDataVector* pRules = Rules(strType, bReport);
    if (!pRules)
        return false;
    if (!levels.is_object())
        return Fail(bReport, ExceptionMessage("The 'limits' of an alarm limit must be an object."));
    const std::set<LimitLevel>& accepted = pRules->GetValidLimitLevels();
    // Zero is a valid limit, so present, not the value, tells whether a level was given.
    std::array<double, kCheckedLevels.size()> values{};
    std::array<bool, kCheckedLevels.size()> present{};
    bool bAny = false;
    for (std::size_t k = 0; k < kCheckedLevels.size(); ++k) {
        const char* szName = GetLevelName(kCheckedLevels[k]);
        const json_value& v = levels.get_child(szName);
        if (v.is_null())
            continue;
        // Checked before the value's type: a text under a level the kind does not accept is
        // reported as an unusable level, not as a non-number.
        if (accepted.count(kCheckedLevels[k]) == 0)
            return Fail(bReport, ExceptionMessage("'{1}' cannot be used with {2}-limits.") % szName % strType);
        if (v.is_float())
            values[k] = v.get_float();
        else if (v.is_integer())
            values[k] = static_cast<double>(v.get_integer());
        else
            return Fail(bReport, ExceptionMessage("'{1}' limit must be a number.") % szName);
        // A level holding kMisDouble also counts as given, though the order check below passes
        // over it.
        present[k] = true;
        bAny = true;
    }
    // Reached for an empty object and for one whose checked levels are all null.
    if (!bAny) {
        if (EmptyLevelsPass(pRules, trigger))
            return true;
        return Fail(bReport, ExceptionMessage("No limits specified for {1}.") % pVector->GetName(translator));
    }
    // kMisDouble here means that no earlier value has been seen. Absent levels are skipped, so
    // each value is compared with the nearest given one below it: LoLo 1 and HiHi 5 pass without
    // the levels between, while LoLo 1, Hi 4, HiHi 3 fails at Hi against HiHi. Equal values pass.
    double dPrevious = kMisDouble;
    std::size_t iPrevious = 0;
    for (std::size_t k = 0; k < kCheckedLevels.size(); ++k) {
        if (!present[k] || values[k] == kMisDouble)
            continue;
        if (dPrevious != kMisDouble && dPrevious > values[k])
            return Fail(bReport, ExceptionMessage("{1} = {2} limit must be less than {3} = {4}.") %
                                     GetLevelName(kCheckedLevels[iPrevious]) % dPrevious %
                                     GetLevelName(kCheckedLevels[k]) % values[k]);
        dPrevious = values[k];
        iPrevious = k;
    }
    return true;
}
} // namespace AlarmsAndLimits
