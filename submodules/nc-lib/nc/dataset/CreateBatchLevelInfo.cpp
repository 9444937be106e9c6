/*
 * Holds the recipe by which batch-level data are made: a list of components, such as durations,
 * end points, scores, raw data and summaries, and a flag for using the average batch where phases
 * are missing. A component can be derived from a batch-level variable, compared and sorted. Both
 * the component and the recipe store themselves in numbered items of a stream directory, and the
 * recipe writes each component with its own magic string and version so that older ones can still
 * be read. The recipe must be empty when it is read. GetLog turns it into text and takes variable
 * names from the container's project.
 */
#include "nc/dataset/CreateBatchLevelInfo.h"

#include <bitset>
#include <tuple>

#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/DatasetText.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/util/NCError.h"
#include "utl/Locales.h"
#include "utl/scope_exit.h"

namespace
{
// a; a and b; a, b and c.
std::string JoinList(const std::vector<std::string>& items)
{
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        // The last item is joined by "and", the others by a comma; with two items only "and"
        // appears.
        if (i > 0)
            out += i + 1 == items.size() ? " and " : ", ";
        out += items[i];
    }
    return out;
}

// Expects a single bit of the summary mask, not a combination. Whatever matches no case gets the
// slope text, so a new summary type needs its own case.
std::string SummaryText(int bit)
{
    switch (bit) {
    case BatchLevelComponent::SUMMARY_MIN:
        return dv3::pgettext<char>("minimum", "min");
    case BatchLevelComponent::SUMMARY_MAX:
        return dv3::pgettext<char>("maximum", "max");
    case BatchLevelComponent::SUMMARY_MEAN:
        return dv3::pgettext<char>("average", "mean");
    case BatchLevelComponent::SUMMARY_MEDIAN:
        return dv3::pgettext<char>("Statistical median", "median");
    case BatchLevelComponent::SUMMARY_STD_DEV:
        return dv3::pgettext<char>("Standard deviation", "std. dev.");
    case BatchLevelComponent::SUMMARY_ROBUST_STD_DEV:
        return dv3::pgettext<char>("Robust standard deviation", "robust std. dev.");
    case BatchLevelComponent::SUMMARY_INTERQUARTILE:
        return dv3::gettext<char>("interquartile");
    default:
        return dv3::pgettext<char>("regression", "slope");
    }
}
} // namespace

// ---- BatchLevelComponent -----------------------------------------------------------------------

BatchLevelComponent::BatchLevelComponent(const VariableInfo& info) : BatchLevelComponent()
{
    // The default constructor has run already, so a field that the type does not use keeps its
    // default. The range is tested before the switch, and a known type that is no component kind
    // leaves the object in its default state.
    const int type = info.GetVariableType();
    if (type < 0 || type > VariableInfo::DYNAMIC_LAG)
        throw NCError(ExceptionMessage("A batch-level variable has the unknown type {1}.") % type);
    switch (type) {
    case VariableInfo::BATCH_DURATION:
        meType = DURATION;
        break;
    case VariableInfo::BATCH_END_POINT:
        meType = END_POINT;
        break;
    case VariableInfo::OBSERVATION_LEVEL_SCORES:
        meType = SCORES;
        miComponent = info.GetContext();
        break;
    case VariableInfo::OBSERVATION_LEVEL_RAWDATA:
        meType = RAWDATA;
        mnVariableID = info.GetSourceVariable();
        break;
    default:
        // The summary types are consecutive, so the distance from the first one gives the bit: the
        // third type has distance 2 and mask 4. Reordering those types would change the meaning of
        // stored masks.
        if (type >= VariableInfo::SUMMARY_MIN && type <= VariableInfo::SUMMARY_SLOPE) {
            meType = SUMMARY;
            mnVariableID = info.GetSourceVariable();
            miSummaryType = 1 << (type - VariableInfo::SUMMARY_MIN);
        }
        break;
    }
}

bool BatchLevelComponent::operator==(const BatchLevelComponent& o) const
{
    return meType == o.meType && mnVariableID == o.mnVariableID && miComponent == o.miComponent &&
           miSummaryType == o.miSummaryType;
}

bool BatchLevelComponent::operator<(const BatchLevelComponent& o) const
{
    // Sorts by kind first and then by summary mask, so summaries of the same types stand together.
    // The same four fields decide equality, which keeps the order consistent with operator==.
    return std::tie(meType, miSummaryType, mnVariableID, miComponent) <
           std::tie(o.meType, o.miSummaryType, o.mnVariableID, o.miComponent);
}

// Tells whether the component lacks what identifies its data: scores need a positive component
// number, duration and end point need nothing, and the other kinds need a variable. Raw data and
// summaries read from version 1 have no variable identifier, so they answer true.
bool BatchLevelComponent::NeedsFixingOfOldVersion() const
{
    if (meType == SCORES)
        return miComponent <= 0;
    if (meType == DURATION || meType == END_POINT)
        return false;
    return mnVariableID == UNIQUEID_UNKNOWN;
}

bool BatchLevelComponent::UnLoad(std::ostream& os) const
{
    // Item 2 is skipped on purpose: version 1 kept its component number there, and ReLoad still
    // reads it as such. The type is written with 16 bits and must be read with the same width.
    OutputStreamDirectory dir(os, 4);
    WriteToStreamDir(static_cast<std::int16_t>(meType), dir, 0);
    WriteToStreamDir(miSummaryType, dir, 1);
    WriteToStreamDir(mnVariableID, dir, 3);
    WriteToStreamDir(miComponent, dir, 4);
    // Closed before the test, so that a failure while closing is reported too.
    dir.Close();
    return GenericStreamFuncs::StreamGood(os);
}

bool BatchLevelComponent::ReLoad(std::istream& is)
{
    const unsigned short nVersion = GetLightStoredVersion();
    if (nVersion != 1 && nVersion != 2)
        return false;
    InputStreamDirectory dir(is);
    // Closes the directory on the early return and on exceptions. The success path also closes it
    // explicitly before testing the stream, so Close has to accept a second call.
    scope_exit close([&dir] { dir.Close(); });
    try {
        // Values are read into locals and assigned together after the last read, so a
        // DvStreamError leaves the component as it was.
        std::int16_t type = NOT_DEFINED;
        std::int32_t mask = -2;
        std::int32_t component = -2;
        std::uint32_t variable = UNIQUEID_UNKNOWN;
        ReadFromStreamDir(type, dir, 0, true);
        ReadFromStreamDir(mask, dir, 1, true);
        if (nVersion == 1) {
            ReadFromStreamDir(component, dir, 2, true);
            // For these two kinds the version 1 number is not kept as a component: raw data stored
            // with 7 ends up with component -2 and an unknown variable, which
            // NeedsFixingOfOldVersion reports.
            if (type == RAWDATA || type == EXTRA_VARIABLES)
                component = -2;
        } else {
            ReadFromStreamDir(variable, dir, 3, true);
            ReadFromStreamDir(component, dir, 4, true);
        }
        meType = static_cast<EType>(type);
        miSummaryType = mask;
        miComponent = component;
        mnVariableID = variable;
    } catch (const DvStreamError&) {
        return false;
    }
    dir.Close();
    return GenericStreamFuncs::StreamGood(is);
}

// ---- CreateBatchLevelInfo ----------------------------------------------------------------------

const BatchLevelComponent* CreateBatchLevelInfo::Find(BatchLevelComponent::EType eType) const
{
    // Returns the first match in list order. The pointer refers into the list and is valid only
    // until the list changes.
    for (const auto& c : mvComponents)
        if (c.meType == eType)
            return &c;
    return nullptr;
}

bool CreateBatchLevelInfo::UnLoad(std::ostream& os) const
{
    OutputStreamDirectory dir(os, 2);
    {
        // Item 0 holds the count in four bytes, then each component as magic string, version and
        // content. ReLoad reads this item back as a vector, so the layout must stay as it is.
        std::ostream& item = dir.GetOutput(0);
        const auto n = static_cast<std::uint32_t>(mvComponents.size());
        WriteFourBytes(&n, 1, item);
        for (const auto& c : mvComponents)
            if (UStreamLight::WriteMagicStringAndVersionNumber(item, c.GetLightCurrentVersion(),
                                                               c.GetLightMagicString()))
                c.UnLoad(item);
    }
    WriteToStreamDir(mbUseAverageBatch, dir, 1);
    dir.Close();
    return GenericStreamFuncs::StreamGood(os);
}

bool CreateBatchLevelInfo::ReLoad(std::istream& is)
{
    // Reading replaces nothing: a recipe that already has components is a caller's error and
    // throws before the stream is touched.
    if (!mvComponents.empty())
        throw NCInternalError("CreateBatchLevelInfo::ReLoad",
                              ExceptionMessage("A recipe is read into an empty component list."));
    InputStreamDirectory dir(is);
    scope_exit close([&dir] { dir.Close(); });
    bool bOk = false;
    try {
        // Filled separately and moved in only after a successful read, so a damaged list does not
        // leave half of its components behind.
        std::vector<BatchLevelComponent> components;
        bOk = ReadFromStreamDir(components, dir, 0, false);
        if (bOk)
            mvComponents = std::move(components);
        // The flag is optional: absent or unreadable, the average batch was
        // used, and the recipe is still whatever its component list gave.
        bool bAverage = true;
        // Taken before the flag is read, because a missing flag may itself put the stream in a
        // failed state. That state is cleared only if the list had left the stream good, so an
        // error in the list still reaches the final test.
        const bool bListLeftStreamGood = GenericStreamFuncs::StreamGood(is);
        if (!ReadFromStreamDir(bAverage, dir, 1, false) && bListLeftStreamGood && !is.bad())
            is.clear();
        mbUseAverageBatch = bAverage;
    } catch (const DvStreamError&) {
        return false;
    }
    dir.Close();
    return bOk && GenericStreamFuncs::StreamGood(is);
}

std::string CreateBatchLevelInfo::GetLog(std::shared_ptr<const NCDataContainerBase> pContainer) const
{
    const auto pProject = pContainer ? pContainer->GetProject() : nullptr;
    // Falls back to the number as text when there is no project, the project lacks the variable or
    // the variable has no identifier, so the log can be written even without a container.
    auto name = [&pProject](std::uint32_t id) {
        const VariableInfo* p = pProject ? std::as_const(*pProject).GetVariables().GetVariableInfo(id) : nullptr;
        return p && p->SizeUserIDs() >= 1 ? p->GetUserID(1) : std::to_string(id);
    };
    std::string log;
    std::vector<std::string> phaseItems, scores, raw, summaryVars, summaryTypes;
    for (const auto& c : mvComponents) {
        switch (c.meType) {
        case BatchLevelComponent::DURATION:
            phaseItems.push_back(dv3::pgettext<char>("Duration of phase", "Duration"));
            break;
        case BatchLevelComponent::END_POINT:
            phaseItems.push_back(dv3::pgettext<char>("End point of phase", "End point"));
            break;
        case BatchLevelComponent::SCORES:
            scores.push_back(std::to_string(c.miComponent));
            break;
        case BatchLevelComponent::RAWDATA:
            raw.push_back(name(c.mnVariableID));
            break;
        case BatchLevelComponent::SUMMARY:
            summaryVars.push_back(name(c.mnVariableID));
            // The types are taken from the first summary component that yields any and are stated
            // once for all summary variables. A mask of 5 lists the texts of bits 1 and 4.
            if (summaryTypes.empty()) {
                if (c.miSummaryType == BatchLevelComponent::SUMMARY_ALL)
                    summaryTypes.push_back(dv3::gettext<char>("all summary types"));
                else
                    for (int bit = 1; bit <= 128; bit <<= 1)
                        if (c.miSummaryType & bit)
                            summaryTypes.push_back(SummaryText(bit));
            }
            break;
        default:
            // Kinds the builder does not make show nothing.
            break;
        }
        // Emptied on each pass, so every duration or end point gets its own line in list order.
        // Scores, raw data and summaries are collected instead and follow after the loop, one
        // entry for each kind.
        if (!phaseItems.empty()) {
            log += DatasetText::Fill(dv3::gettext<char>("* %1%\n"), {JoinList(phaseItems)});
            phaseItems.clear();
        }
    }
    if (!scores.empty())
        log += DatasetText::Fill(dv3::pgettext<char>("model scores", "Scores (components %1%)\n"), {JoinList(scores)});
    if (!raw.empty())
        log += DatasetText::Fill(dv3::gettext<char>("Raw data: variable %1%\n"), {JoinList(raw)});
    if (!summaryVars.empty() && !summaryTypes.empty())
        log += DatasetText::Fill(dv3::gettext<char>("Summary (%1%): \nvariable %2%\n"),
                                 {JoinList(summaryTypes), JoinList(summaryVars)});
    log += mbUseAverageBatch ? dv3::gettext<char>("Average batch was used for missing phases\n")
                             : dv3::gettext<char>("Average batch was NOT used for missing phases\n");
    return log;
}

// Negative masks are sorted out first: -2, which ReLoad starts from, would otherwise count 7 of
// its low eight bits. Higher bits are ignored, so 5 and 0x105 both give 2, and 255 gives 8.
int CreateBatchLevelUtilities::CountSummaryTypes(int iMask)
{
    if (iMask < 0)
        return 0;
    return static_cast<int>(std::bitset<8>(static_cast<unsigned int>(iMask) & 0xFFu).count());
}
