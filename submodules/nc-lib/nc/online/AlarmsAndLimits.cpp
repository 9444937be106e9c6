// The alarm limits document, its storage and the save listeners, the
// names of levels and vector types, and the trigger logic.
#include "nc/online/AlarmsAndLimits.h"

#include <algorithm>
#include <array>
#include <istream>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <boost/locale/encoding_utf.hpp>
#include <boost/signals2/signal.hpp>

#include "nc/model/ModelProject.h"
#include "nc/online/OnlineUtilities.h"
#include "nc/util/NCError.h"
#include "utl/DvStdString.h"
#include "utl/DvStreamSource.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"
#include "utl/json_parser.h"

namespace AlarmsAndLimits
{
namespace
{
// Passed with the model number to GetStreamName by both GetLimits and SaveLimits; the two must use
// the same value or saved limits are not found again.
constexpr int kAlarmStream = 32;

struct LevelName
{
    const char* szName;
    LimitLevel eLevel;
};

// The entries stand in the order of the LimitLevel values, because GetLevelName uses the level as
// index while GetLimitLevel searches by text. The last entry has no name and only ends the table.
constexpr std::array<LevelName, 8> sLevelNames = {{{"NotSet", NotSet},
                                                   {"lolo", LoLo},
                                                   {"lo", Lo},
                                                   {"target", Target},
                                                   {"hi", Hi},
                                                   {"hihi", HiHi},
                                                   {"missing", Missing},
                                                   {nullptr, NotSet}}};

// These tables are indexed by LimitLevel, and VectorNames by VectorType, so a new enum value needs
// its entry at the matching position.
constexpr std::array<const char*, 7> LevelNames = {"",         "LoLo Limit", "Lo Limit", "Target",
                                                   "Hi Limit", "HiHi Limit", "Missing"};
constexpr std::array<const char*, 7> DisplayNames = {"", "LoLo", "Lo", "Target", "Hi", "HiHi", "Missing"};
constexpr std::array<const char*, 10> VectorNames = {"NotSet", "XVar", "DModX", "DModX+",  "PModX",
                                                     "PModX+", "t",    "to",    "T2Range", "YPred"};

// Takes a plain int so that an enum value outside its declared names can be tested before it
// serves as an index.
bool InRange(int i, std::size_t n)
{
    return i >= 0 && static_cast<std::size_t>(i) < n;
}

// One signal serves the whole process: a listener hears of saves in any project and receives the
// model number and the limits, but not the project.
boost::signals2::signal<void(int, const Limits&)> sSaveLimitsSignal;
} // namespace

// ---- names ---------------------------------------------------------------------------------

const char* GetLevelName(LimitLevel eLevel)
{
    // The bound is 7 and not the table size of 8, since the last entry holds a null name; level 7
    // therefore gives "" and not a null pointer.
    return InRange(eLevel, 7) ? sLevelNames[static_cast<std::size_t>(eLevel)].szName : "";
}

LimitLevel GetLimitLevel(const std::string& strName)
{
    // The comparison respects case: "lolo" gives LoLo, while "LoLo" gives NotSet. The result is
    // the same for an unknown text and for "NotSet" itself.
    for (const LevelName& entry : sLevelNames)
        if (entry.szName && strName == entry.szName)
            return entry.eLevel;
    return NotSet;
}

const char* GetConfigLevelName(LimitLevel eLevel)
{
    return InRange(eLevel, LevelNames.size()) ? LevelNames[static_cast<std::size_t>(eLevel)] : "";
}

std::wstring GetLevelDisplayName(LimitLevel eLevel)
{
    DV_PRECONDITION_MSG(InRange(eLevel, DisplayNames.size()), "!\"Invalid LimitLevel\"");
    if (eLevel == NotSet)
        return std::wstring();
    const std::string strText =
        dv3::pgettext<char>("KALTRA-watch limit", DisplayNames[static_cast<std::size_t>(eLevel)]);
    return boost::locale::conv::utf_to_utf<wchar_t>(strText);
}

const char* GetVectorName(VectorType eType)
{
    return InRange(eType, VectorNames.size()) ? VectorNames[static_cast<std::size_t>(eType)] : "";
}

// ---- the document --------------------------------------------------------------------------

Limits::Limits()
{
    // A new document is an empty array and not null, so Save writes it as JSON text and not as the
    // single zero byte.
    mDocument.put_array();
}

Limits::Limits(const json_value& value) : mDocument(value) {}

std::size_t Limits::size() const
{
    return mDocument.is_array() ? mDocument.get_array().size() : 0;
}

const json_value& Limits::get(std::size_t i) const
{
    // The result is a reference, so the shared null value stands in where there is no array to
    // take an element from.
    return mDocument.is_array() ? mDocument.get_child(i) : json_value::null;
}

json_value& Limits::operator[](std::size_t i)
{
    if (!mDocument.is_array() && !mDocument.is_null())
        throw NCError(ExceptionMessage("The alarm limits document is not an array."));
    return mDocument.put_child(i);
}

// Writing at index size() appends one element; on a null document size() is 0 and the write also
// turns it into an array.
void Limits::push_back(const json_value& value)
{
    (*this)[size()] = value;
}

void Limits::erase(std::size_t i)
{
    // An index past the end is ignored, as is any document that is not an array; the elements
    // behind the erased one move down by one index.
    if (!mDocument.is_array() || i >= size())
        return;
    auto& elements = mDocument.put_array();
    elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(i));
}

void Limits::Save(std::ostream& os) const
{
    if (mDocument.is_null()) {
        os.put('\0');
        return;
    }
    const std::string strText = mDocument.to_string();
    os.write(strText.data(), static_cast<std::streamsize>(strText.size()));
}

bool Limits::Load(std::istream& is)
{
    // The document is reset before reading, so each failing return below leaves an empty array and
    // nothing of the earlier content.
    mDocument = json_value();
    mDocument.put_array();
    // Everything that remains, however long, read up to the stream's end:
    // the text grows as the bytes arrive, never by the length the stream
    // claims to hold.
    std::string strText;
    std::vector<char> chunk(std::size_t{1} << 16);
    // The last read normally hits the end of the stream and fails, yet gcount still tells how much
    // arrived, so the partial chunk is kept: 70000 bytes come as 65536 and then 4464.
    while (is) {
        is.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        strText.append(chunk.data(), static_cast<std::size_t>(std::max<std::streamsize>(is.gcount(), 0)));
    }
    // No bytes, or the zero byte that Save writes for a null document, count as readable with no
    // limits.
    if (strText.empty() || strText.front() == '\0')
        return true;
    // Parsed into a separate value, so mDocument stays an empty array until the text has proved to
    // be one.
    json_value value;
    if (!OnlineUtilities::TryParseJsonText(strText, value))
        return false;
    if (value.is_array()) {
        mDocument.swap(value);
        return true;
    }
    // JSON null is accepted and leaves the empty array; an object, number or text is reported as
    // unreadable.
    return value.is_null();
}

// ---- storage -------------------------------------------------------------------------------

std::unique_ptr<Limits> GetLimits(int iModel, DvStreamSource& source, const ModelProject& project)
{
    // The flag is dropped here, so a caller of this overload cannot tell an unreadable text from a
    // model without limits.
    bool bReadable = true;
    return GetLimits(iModel, source, project, bReadable);
}

std::unique_ptr<Limits> GetLimits(int iModel, DvStreamSource& source, const ModelProject& project, bool& rbReadable)
{
    auto pLimits = std::make_unique<Limits>();
    rbReadable = true;
    // Without a stream the flag stays true and the limits stay the empty array of the constructor.
    if (const auto pStream = source.GetIStream(project.GetStreamName(kAlarmStream, static_cast<unsigned>(iModel))))
        rbReadable = pLimits->Load(*pStream);
    return pLimits;
}

bool SaveLimits(int iModel, DvStreamSource& source, const Limits& limits, const ModelProject& project)
{
    const std::string strName = project.GetStreamName(kAlarmStream, static_cast<unsigned>(iModel));
    {
        // The inner block destroys the stream before the listeners are called, so none of them
        // runs while it is still held open.
        const auto pStream = source.GetOStream(strName);
        if (!pStream)
            return false;
        limits.Save(*pStream);
        // Flushing before the test brings out errors of bytes still buffered, which good() would
        // otherwise not show.
        pStream->flush();
        if (!pStream->good())
            throw NCError(ExceptionMessage("The alarm limits of model {1} could not be written.") % iModel);
    }
    // Listeners run inside this call; an exception from one reaches the caller although the limits
    // are already stored.
    sSaveLimitsSignal(iModel, limits);
    return true;
}

boost::signals2::connection ConnectSaveLimits(const std::function<void(int, const Limits&)>& slot)
{
    // The lock puts simultaneous connects in sequence; it is not taken when SaveLimits raises the
    // signal.
    static std::recursive_mutex sMutex;
    std::lock_guard lock(sMutex);
    return sSaveLimitsSignal.connect(slot);
}

// ---- trigger logic -------------------------------------------------------------------------

namespace
{
// A member that is present must have the expected kind.
bool Fails(bool bStrict, const char* szMessage)
{
    // Strict reading ends at the first bad member; otherwise the caller goes on and that member
    // keeps its default. The return value is not used by the callers here.
    if (bStrict)
        throw Exception(ExceptionMessage(szMessage));
    return true;
}

int ReadInteger(const json_value& trigger, const char* szKey, bool bStrict, const char* szMessage)
{
    const json_value& v = trigger.get_child(szKey);
    if (v.is_integer())
        return static_cast<int>(static_cast<std::uint32_t>(v.get_integer()));
    // An absent key and a JSON null give 0 without complaint; only a value of another kind, such
    // as the text "3", is an error.
    if (!v.is_null())
        Fails(bStrict, szMessage);
    return 0;
}
} // namespace

TriggerLogic TriggerLogic::FromJson(const json_value& limit, bool bStrict)
{
    TriggerLogic logic;
    // A limit that is not an object reads as one without trigger logic, even in strict mode.
    const json_value& trigger = limit.is_object() ? limit.get_child("triggerLogic") : json_value::null;
    if (trigger.is_null())
        return logic;
    if (!trigger.is_object()) {
        Fails(bStrict, "'triggerLogic' settings are not valid.");
        return logic;
    }
    const json_value& missing = trigger.get_child("missing");
    if (missing.is_bool())
        logic.missing = missing.get_bool();
    else if (!missing.is_null())
        Fails(bStrict, "'missing' limit for 'triggerLogic' must be a bool value");
    logic.numObservations = ReadInteger(trigger, "numObservations", bStrict,
                                        "'numObservations' limit for 'triggerLogic' must be an integer value");
    logic.numObsInWindow = ReadInteger(trigger, "numObsInWindow", bStrict,
                                       "'numObsInWindow' limit for 'triggerLogic' must be an integer value");
    logic.sizeWindow =
        ReadInteger(trigger, "sizeWindow", bStrict, "'sizeWindow' limit for 'triggerLogic' must be an integer value");
    return logic;
}

bool TriggerLogic::IsValid(bool bBatchEvolution) const
{
    if (numObservations < 0 || numObsInWindow < 0 || sizeWindow < 0)
        return false;
    // In batch evolution a window size of 0 stands for the whole batch or phase, as ToString words
    // it, so the sizes are not compared. A count of 10 with size 0 is valid there and invalid
    // elsewhere.
    return bBatchEvolution || numObsInWindow <= sizeWindow;
}

json_value TriggerLogic::DefaultTriggerLogic(bool bFirst, bool bSecond, bool bBatchWindow)
{
    json_value logic;
    // Either flag gives the simplest rule, which triggers on one observation and reads "Outside"
    // in ToString.
    if (bFirst || bSecond) {
        logic.put_child("missing") = false;
        logic.put_child("numObservations") = 1;
        return logic;
    }
    // These read "3 outside or 10 of 100". With bBatchWindow the size is left out, FromJson gives
    // 0 for it, and the text becomes "3 outside or 10 within a batch/phase".
    logic.put_child("numObservations") = 3;
    logic.put_child("numObsInWindow") = 10;
    if (!bBatchWindow)
        logic.put_child("sizeWindow") = 100;
    return logic;
}

std::string TriggerLogic::ToString() const
{
    // A default-constructed locale is a copy of the global one, so the numbers and phrases follow
    // the global locale at the time of the call.
    const std::locale loc;
    std::vector<std::string> phrases;
    // A count of 1 has a phrase of its own without a number, and 0 adds none; with nothing set the
    // joined text is empty.
    if (numObservations > 1)
        phrases.push_back((ExceptionMessage("Trigger logic", "{1} outside") % numObservations).ToString(loc));
    else if (numObservations == 1)
        phrases.push_back(dv3::pgettext<char>("Trigger logic", "Outside"));
    if (missing)
        phrases.push_back(dv3::pgettext<char>("Trigger logic", "Missing"));
    if (numObsInWindow > 0) {
        if (sizeWindow > 0)
            phrases.push_back(
                (ExceptionMessage("Trigger logic", "{1} of {2}") % numObsInWindow % sizeWindow).ToString(loc));
        else
            phrases.push_back(
                (ExceptionMessage("Trigger logic", "{1} within a batch/phase") % numObsInWindow).ToString(loc));
    }
    return DvStdString::Join(phrases, dv3::pgettext<char>("Trigger logic", " or "));
}

std::string VariableTranslator::Translate(const ColumnTerm& term) const
{
    return term.GetPrimaryName(mpVariables);
}
} // namespace AlarmsAndLimits
