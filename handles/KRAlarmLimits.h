// The two views of a model's alarm limits at the C boundary. The host names
// a watched variable ("type" "var", "name": the term's name in the first
// identifier series); the project stores the term ("type" "XVar", "term":
// its invariant text). A "name" becomes a "term" in every entry, whatever
// its type (a predicted Y, "YPred", included), but only "XVar" entries are
// named again when read: the others read back with their "term". Every
// other key passes unchanged.
//
// Errors: a "type", "name" or "term" that is not a string, a name that
// matches no term of the model, a "term" the host gives that names a
// variable (or a setting) the project does not have, and a stored term that
// does not parse throw Exception with the message for the host.
#pragma once

#include <string>

#include "utl/json_value.h"

class KRModel;
class NCProject;

namespace KRAlarmLimits
{
// The host's document in the stored view; the document must be an array
// (Exception otherwise) and an element that is not an object becomes {}.
json_value TermEncodeJson(const NCProject& project, int iModel, const json_value& limits);
// One stored entry in the host view ({} for a value that is not an object).
json_value TermDecodeJson(const NCProject& project, const json_value& entry);
// The stored document in the host view: entries without a type left out,
// "XVar" entries decoded, the others unchanged.
json_value HostView(const NCProject& project, const json_value& stored);

// Stores the host's limits text (not null) for the model, translated and
// checked before anything is written: Exception for a text that does not
// parse, limits that are not valid, a project without storage or a
// read-only one. What a limit watches is not held against the model: a
// component, range or term it lacks is stored as given.
void Store(const KRModel& model, const char* szLimits);
// The model's stored limits in the host view, as text; Exception for a
// project without storage or stored limits that cannot be read.
std::string Read(const KRModel& model);
} // namespace KRAlarmLimits
