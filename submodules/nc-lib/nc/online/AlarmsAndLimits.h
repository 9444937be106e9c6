// The online alarm limits of the models of a project.
//
// 1. A model's limits are one JSON document, normally an array of limit
//    objects ("type", "comp", "term", "limits", "triggerLogic"), stored as
//    its compact text (nothing else; a null document is one zero byte) in
//    the project stream "ncAlarmsAndLimits" followed by the model number.
// 2. Reading always leaves an array; a stored text that does not parse (or
//    is not an array) reads as an empty array and is reported to the caller
//    of Load, so that nobody copies the empty array over the real text.
// 3. Storing writes the whole text, then tells the save listeners; they hear
//    of a save only after the bytes were written without error.
// 4. The checks (IsValidLimits ...) only read; in the reporting mode the
//    first failure throws Exception with its message for the user.
//
// Error convention: the checks return false or throw Exception as their
// flag says; storage errors are NCError; stream errors of the source pass on.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

#include "nc/online/DataVector.h"
#include "utl/json_value.h"

class DvStreamSource;
class ModelProject;
class NCVariables;

namespace AlarmsAndLimits
{
enum LimitLevel : int
{
    NotSet = 0,
    LoLo = 1,
    Lo = 2,
    Target = 3,
    Hi = 4,
    HiHi = 5,
    Missing = 6
};

enum VectorType : int
{
    VectorNotSet = 0,
    XVar = 1,
    DModX = 2,
    DModXPlus = 3,
    PModX = 4,
    PModXPlus = 5,
    Score = 6,
    OrthogonalScore = 7,
    T2Range = 8,
    YPred = 9
};

// "lolo" ... for levels 0 to 6; levels outside give "".
const char* GetLevelName(LimitLevel eLevel);
// The level whose key name is exactly the text, else NotSet.
LimitLevel GetLimitLevel(const std::string& strName);
// "LoLo Limit" ...; "" for NotSet and levels outside.
const char* GetConfigLevelName(LimitLevel eLevel);
// The translated display name ("LoLo" ...); empty for NotSet. A level
// outside 0 to 6 breaks the precondition "!\"Invalid LimitLevel\"".
std::wstring GetLevelDisplayName(LimitLevel eLevel);
// "XVar" ... for 0 to 9; "" outside.
const char* GetVectorName(VectorType eType);

class Limits
{
public:
    Limits();
    explicit Limits(const json_value& value);

    // Elements of an array document; 0 for any other.
    std::size_t size() const;
    // The element, or a null value past the end or for a document that is
    // not an array.
    const json_value& get(std::size_t i) const;
    const json_value& operator[](std::size_t i) const { return get(i); }
    // The element, appending nulls up to it (a null document becomes an
    // array); NCError for a document that is neither null nor an array.
    json_value& operator[](std::size_t i);
    void push_back(const json_value& value);
    void erase(std::size_t i);

    const json_value& GetDocument() const noexcept { return mDocument; }

    // The stored form; a write error shows in the stream's state.
    void Save(std::ostream& os) const;
    // Reads everything that remains in the stream; always leaves an array.
    // False when the stored text could not be read: not JSON, or JSON that
    // is neither null nor an array.
    bool Load(std::istream& is);

    static bool IsValidLimits(const json_value& document, bool bReport, const DataVectorTranslator& translator,
                              bool bBatchEvolution);
    static bool IsValidLimit(const json_value& limit, bool bReport, const DataVectorTranslator& translator,
                             bool bBatchEvolution);

private:
    json_value mDocument;
};

// A model's limits (an empty array without a stream). The overload with
// rbReadable says whether a stored text was read whole (true without a
// stream); copies must not follow a false.
std::unique_ptr<Limits> GetLimits(int iModel, DvStreamSource& source, const ModelProject& project);
std::unique_ptr<Limits> GetLimits(int iModel, DvStreamSource& source, const ModelProject& project, bool& rbReadable);
// Stores the limits and then tells the listeners. False, with nothing
// written and nobody told, when the source gives no output stream (a
// read-only project); NCError, nobody told, when the write fails.
bool SaveLimits(int iModel, DvStreamSource& source, const Limits& limits, const ModelProject& project);
// Adds a save listener at the end of the list; thread-safe.
boost::signals2::connection ConnectSaveLimits(const std::function<void(int, const Limits&)>& slot);

// The "triggerLogic" member of a limit.
struct TriggerLogic
{
    bool missing = false;
    int numObservations = 0;
    int numObsInWindow = 0;
    int sizeWindow = 0;

    // Strict: the first member of the wrong JSON kind throws Exception with
    // its message; otherwise such a member reads as absent.
    static TriggerLogic FromJson(const json_value& limit, bool bStrict);
    bool IsValid(bool bBatchEvolution) const;
    // The default member of a new limit.
    static json_value DefaultTriggerLogic(bool bFirst, bool bSecond, bool bBatchWindow);
    // "3 outside or 10 of 100", translated.
    std::string ToString() const;
};

bool IsValidLimitLevels(const DataVectorPtr& pVector, const std::string& strType, const json_value& levels,
                        const TriggerLogic& trigger, const DataVectorTranslator& translator, bool bReport);

// Names terms by the primary names of the project's variables, which must
// outlive the translator.
class VariableTranslator : public DataVectorTranslator
{
public:
    explicit VariableTranslator(const NCVariables* pVariables) : mpVariables(pVariables) {}
    std::string Translate(const ColumnTerm& term) const override;

private:
    const NCVariables* mpVariables;
};
} // namespace AlarmsAndLimits
