/*
 * Checks user text against per-class rules and keeps one translated message about the last
 * refusal. The base helpers do the work: CheckBase tests for blank text and for the characters in
 * mstrIllegalChars, CheckControls looks for control bytes, and both report through Refuse, which
 * stores the message and returns false. Derived constructors set only the character list and field
 * name, and derived IsValid overrides combine the helpers. CheckBase must come first, since it is
 * the step that handles null and clears an earlier message.
 */
#include "utl/DVVALID.h"

#include <cctype>
#include <cstring>
#include <libintl.h>

#include <boost/format.hpp>

#include "utl/DvString.h"
#include "utl/Locales.h"

namespace
{
std::string Tr(const char* text)
{
    return ::gettext(text);
}

// The translated message as a format; a translation that leaves out a
// placeholder drops that argument instead of failing.
boost::format MessageFormat(const char* text)
{
    boost::format f(Tr(text));
    // Removing just this bit from the mask keeps the other format errors active, so a malformed
    // placeholder in a translation still throws.
    f.exceptions(boost::io::all_error_bits ^ boost::io::too_many_args_bit);
    return f;
}

// Message text with the field name and further arguments filled in. The
// arguments are data, never part of the format.
std::string Message(const char* text, const std::string& arg1)
{
    return (MessageFormat(text) % arg1).str();
}

bool IsBlank(const char* text)
{
    for (const char* p = text; *p; ++p) {
        // The cast keeps bytes above 127, as in UTF-8 text, from reaching isspace as negative
        // values, which is undefined behaviour. Empty text never enters the loop and counts as
        // blank.
        if (!std::isspace(static_cast<unsigned char>(*p)))
            return false;
    }
    return true;
}

// Whether any byte of text is a control character 1-31 (tab allowed or not).
bool HasControl(const char* text, bool allowTab)
{
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 1 && c <= 31 && !(allowTab && c == '\t'))
            return true;
    }
    return false;
}
} // namespace

DorvanFilterValidator::DorvanFilterValidator(const char* text) : mstrInitialText(text ? text : "") {}

bool DorvanFilterValidator::Refuse(std::string message)
{
    mstrErrorMessage = std::move(message);
    return false;
}

bool DorvanFilterValidator::CheckBase(const char* text)
{
    if (text == nullptr || IsBlank(text))
        return Refuse(Message("%1% can not be empty.", mstrFieldName));
    if (!mstrIllegalChars.empty() && std::strpbrk(text, mstrIllegalChars.c_str()) != nullptr)
        return Refuse((MessageFormat("%1% cannot contain any of the following characters: %2%") % mstrFieldName %
                       mstrIllegalChars)
                          .str());
    // Success must clear the message, because GetErrorMessage takes an empty one to mean valid.
    // CheckControls does not clear it and relies on this having run.
    mstrErrorMessage.clear();
    return true;
}

bool DorvanFilterValidator::CheckControls(const char* text, bool allowTab)
{
    if (HasControl(text, allowTab))
        return Refuse(Message("%1% cannot contain non-printable characters.", mstrFieldName));
    return true;
}

bool DorvanFilterValidator::IsValid(const char* text)
{
    return CheckBase(text);
}

bool DorvanFilterValidator::IsValidInput(const char* text, bool)
{
    // The call is virtual, so a derived class that overrides only IsValid gets its own rule while
    // typing too.
    return IsValid(text);
}

std::string DorvanFilterValidator::GetErrorMessage() const
{
    return mstrErrorMessage.empty() ? Tr("The string is valid.") : mstrErrorMessage;
}

std::string DorvanFilterValidator::GetAllIllegalChars() const
{
    return mstrIllegalChars;
}

MaxStringValidator::MaxStringValidator(const char* text) : DorvanFilterValidator(text)
{
    mstrIllegalChars = "?*=\\$";
}

bool MaxStringValidator::IsValid(const char* text)
{
    return CheckBase(text) && CheckControls(text, true);
}

std::string MaxStringValidator::GetAllIllegalChars() const
{
    std::string all = mstrIllegalChars;
    // Appends the control codes that IsValid refuses through CheckControls, leaving out tab
    // because that call allows it.
    for (char c = 1; c <= 31; ++c) {
        if (c != '\t')
            all += c;
    }
    return all;
}

NCObservationNameValidator::NCObservationNameValidator(const char* text) : MaxStringValidator(text)
{
    // The base constructor has already stored its longer list, and this assignment replaces it
    // with the single character. IsValid is inherited, so tabs stay allowed inside the text.
    mstrIllegalChars = '$';
    mstrFieldName = Tr("An observation ID");
}

NCVariableNameValidator::NCVariableNameValidator(const char* text) : MaxStringValidator(text)
{
    mstrIllegalChars = '$';
    mstrFieldName = Tr("A variable ID");
}

FileNameValidator::FileNameValidator(const char* text) : DorvanFilterValidator(text)
{
    mstrIllegalChars = "\\/:*\"?<>|";
    mstrFieldName = Tr("A file name");
}

FloatValidator::FloatValidator(const char* text) : DorvanFilterValidator(text)
{
    mstrFieldName = Tr("A floating point value");
}

bool FloatValidator::IsValid(const char* text)
{
    float v = 0;
    if (text != nullptr && DvString::ToFloat(text, v)) {
        mstrErrorMessage.clear();
        return true;
    }
    if (text != nullptr && *text != '\0')
        return Refuse(Message("Invalid floating point value '%1%'.", text));
    return Refuse(Tr("The value cannot be empty."));
}

bool FloatValidator::IsValidInput(const char* text, bool)
{
    const bool loneSign = text != nullptr && (std::strcmp(text, "+") == 0 || std::strcmp(text, "-") == 0);
    // A lone sign is no number yet, so it skips IsValid. Null text is not a lone sign and is
    // refused here, which keeps it away from strchr below.
    if (!loneSign && !IsValid(text))
        return false;
    const char refused = Locales::GetDecimalSeparator() == Locales::DecSeparator::Point ? ',' : '.';
    return std::strchr(text, refused) == nullptr;
}

PelorinVariableNameValidator::PelorinVariableNameValidator(const char* text) : DorvanFilterValidator(text)
{
    mstrIllegalChars = "~*?\\=[]$";
    mstrFieldName = dv3::pgettext<char>("Variable identifier", "A variable ID", std::locale());
}

bool PelorinVariableNameValidator::IsValid(const char* text)
{
    return CheckBase(text) && CheckControls(text, false);
}
