#include "utl/ConfigurationSection.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <locale>
#include <sstream>

#include <boost/locale/encoding_utf.hpp>

#include "utl/DvStdString.h"
#include "utl/DvString.h"
#include "utl/Precondition.h"

ConfigurationSectionException* ConfigurationSectionException::Clone() const
{
    return new ConfigurationSectionException(*this);
}

namespace ConfigurationSectionDetail
{
std::wstring ToWide(const std::string& text)
{
    return boost::locale::conv::utf_to_utf<wchar_t>(text, boost::locale::conv::skip);
}

std::string ToUtf8(const wchar_t* text)
{
    if (!text)
        return std::string();
    return boost::locale::conv::utf_to_utf<char>(std::wstring(text), boost::locale::conv::skip);
}
} // namespace ConfigurationSectionDetail

namespace
{
// The pieces of text between ";" separators; a trailing separator gives an
// empty last piece. The callback answers false to stop.
template <typename F>
void ForEachPiece(const std::string& text, char separator, F&& piece)
{
    std::size_t offset = 0;
    for (;;) {
        const std::size_t next = text.find(separator, offset);
        const std::string part = text.substr(offset, next == std::string::npos ? std::string::npos : next - offset);
        if (!piece(part) || next == std::string::npos)
            return;
        offset = next + 1;
    }
}

// Whole-text base-10 int: blanks and a sign may lead; an empty text is 0.
// Values outside int are refused rather than cut to 32 bits.
bool ParseInt(const std::string& text, int& value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(begin, &end, 10);
    if (*end != '\0' || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

// Whole-text real with either decimal separator; the parsed number is
// always stored.
bool ParseReal(const std::string& text, double& value)
{
    char* end = nullptr;
    value = DvString::dvstrtod(text.c_str(), &end);
    return end && *end == '\0';
}

// A double as a classic-locale stream prints it by default ("%g").
std::string FormatReal(double value)
{
    std::ostringstream os;
    os.imbue(std::locale::classic());
    os << value;
    return os.str();
}

template <typename T, typename F>
std::string Join(const T* first, const T* last, F&& format)
{
    std::string text;
    for (const T* p = first; p != last; ++p) {
        if (p != first)
            text += ';';
        text += format(*p);
    }
    return text;
}

// Reads pieces into elements 1, 2, ... of values; returns the count stored.
template <typename T>
int ReadRealArray(const ConfigurationSection& section, const char* key, T* values, int count)
{
    std::string text;
    if (count < 1 || !section.ReadKey(key, text))
        return 0;
    int stored = 0;
    ForEachPiece(text, ';', [&](const std::string& piece) {
        double value;
        if (!ParseReal(piece, value))
            return false;
        values[++stored] = static_cast<T>(value);
        return stored < count;
    });
    return stored;
}

// Key present and not empty: clear, then parse pieces until one fails.
template <typename T, typename F>
bool ReadVector(const ConfigurationSection& section, const char* key, std::vector<T>& values, F&& parse)
{
    std::string text;
    if (!section.ReadKey(key, text))
        return false;
    if (text.empty())
        return true;
    values.clear();
    ForEachPiece(text, ';', [&](const std::string& piece) {
        T value;
        if (!parse(piece, value))
            return false;
        values.push_back(value);
        return true;
    });
    return true;
}
} // namespace

std::unique_ptr<ConfigurationSection> ConfigurationSection::CopyAndChangeSection(const char* name) const
{
    auto copy = Copy();
    if (copy)
        copy->ChangeSection(name);
    return copy;
}

std::unique_ptr<ConfigurationSection> ConfigurationSection::CopyAndChangeSubSection(const char* name) const
{
    auto copy = Copy();
    if (copy && !copy->ChangeSubSection(name))
        copy.reset();
    return copy;
}

std::unique_ptr<ConfigurationSection> ConfigurationSection::CopyAndChangeSubSection(const char* name, int index) const
{
    auto copy = Copy();
    if (copy && !copy->ChangeSubSection(name, index))
        copy.reset();
    return copy;
}

std::unique_ptr<ConfigurationSection::SectionList> ConfigurationSection::GetAllSubSections(const char*) const
{
    return nullptr;
}

int ConfigurationSection::NumSubSections(const char*) const
{
    return -1;
}

namespace
{
// Only the exact text "0" reads as false; any other text, an empty one
// included, reads as true.
bool IsFalseText(const std::string& text)
{
    return text == "0";
}
} // namespace

bool ConfigurationSection::ReadBool(const char* key, bool& value) const
{
    std::string text;
    if (!ReadKey(key, text))
        return false;
    value = !IsFalseText(text);
    return true;
}

bool ConfigurationSection::ReadBoolVector(const char* key, std::vector<bool>& values) const
{
    std::string text;
    if (!ReadKey(key, text))
        return false;
    if (text.empty())
        return true;
    values.clear();
    ForEachPiece(text, ';', [&](const std::string& piece) {
        values.push_back(!IsFalseText(piece));
        return true;
    });
    return true;
}

bool ConfigurationSection::ReadFloat(const char* key, float& value) const
{
    std::string text;
    if (!ReadKey(key, text))
        return false;
    double parsed;
    const bool whole = ParseReal(text, parsed);
    value = static_cast<float>(parsed);
    return whole;
}

bool ConfigurationSection::ReadDouble(const char* key, double& value) const
{
    std::string text;
    if (!ReadKey(key, text))
        return false;
    return ParseReal(text, value);
}

int ConfigurationSection::ReadFloatVector(const char* key, float* values, int count) const
{
    return ReadRealArray(*this, key, values, count);
}

int ConfigurationSection::ReadDoubleVector(const char* key, double* values, int count) const
{
    return ReadRealArray(*this, key, values, count);
}

bool ConfigurationSection::ReadFloatVector(const char* key, std::vector<float>& values) const
{
    return ReadVector(*this, key, values,
                      [](const std::string& piece, float& value) { return DvString::ToFloat(piece.c_str(), value); });
}

bool ConfigurationSection::ReadInt(const char* key, int& value) const
{
    std::string text;
    if (!ReadKey(key, text))
        return false;
    return ParseInt(text, value);
}

bool ConfigurationSection::ReadIntVector(const char* key, std::vector<int>& values) const
{
    return ReadVector(*this, key, values, ParseInt);
}

int ConfigurationSection::ReadStringVector(const char* key, std::vector<std::string>& values, char separator) const
{
    std::string text;
    if (!ReadKey(key, text))
        return 0;
    values.clear();
    if (text.empty())
        return 0;
    ForEachPiece(text, separator, [&](const std::string& piece) {
        values.push_back(piece);
        return true;
    });
    return static_cast<int>(values.size());
}

bool ConfigurationSection::WriteBool(const char* key, bool value)
{
    return WriteKey(key, value ? "1" : "0");
}

void ConfigurationSection::WriteBoolVector(const char* key, const std::vector<bool>& values)
{
    std::string text;
    for (std::size_t n = 0; n < values.size(); ++n) {
        if (n)
            text += ';';
        text += values[n] ? '1' : '0';
    }
    WriteKey(key, text.c_str());
}

bool ConfigurationSection::WriteFloat(const char* key, double value)
{
    return WriteKey(key, FormatReal(value).c_str());
}

void ConfigurationSection::WriteDoubleVector(const char* key, const double* values, std::size_t count)
{
    const std::string text = count ? Join(values + 1, values + 1 + count, FormatReal) : std::string();
    WriteKey(key, text.c_str());
}

void ConfigurationSection::WriteFloatVector(const char* key, const float* values, std::size_t count)
{
    const std::string text =
        count ? Join(values + 1, values + 1 + count, [](float v) { return FormatReal(v); }) : std::string();
    WriteKey(key, text.c_str());
}

void ConfigurationSection::WriteFloatVector(const char* key, const std::vector<float>& values)
{
    const std::string text = Join(values.data(), values.data() + values.size(), [](float v) { return FormatReal(v); });
    WriteKey(key, text.c_str());
}

bool ConfigurationSection::WriteInt(const char* key, int value)
{
    return WriteKey(key, std::to_string(value).c_str());
}

void ConfigurationSection::WriteIntVector(const char* key, const std::vector<int>& values)
{
    const std::string text =
        Join(values.data(), values.data() + values.size(), [](int v) { return std::to_string(v); });
    WriteKey(key, text.c_str());
}

bool ConfigurationSection::WriteStringVector(const char* key, const std::vector<std::string>& values, char separator)
{
    std::string text;
    for (std::size_t n = 0; n < values.size(); ++n) {
        if (values[n].find(separator) != std::string::npos)
            return false;
        if (n)
            text += separator;
        text += values[n];
    }
    return WriteKey(key, text.c_str());
}

namespace ConfigurationSectionUtilities
{
std::unique_ptr<ConfigurationSection> CreateSubSection(const ConfigurationSection& section, const char* path)
{
    DV_PRECONDITION(section.SupportsSubSections());
    std::string rest = path ? path : "";
    std::unique_ptr<ConfigurationSection> result;
    do {
        const std::string name = DvStdString::SplitString(rest, '/');
        auto next = (result ? *result : section).CreateSubSection(name.c_str());
        result = std::move(next);
        if (!result)
            break;
    } while (!rest.empty());
    return result;
}

bool HasSubSection(const ConfigurationSection& section, const char* path, int index)
{
    DV_PRECONDITION(section.SupportsSubSections());
    auto copy = section.Copy();
    std::string rest = path ? path : "";
    while (!rest.empty()) {
        const std::string name = DvStdString::SplitString(rest, '/');
        if (!copy->ChangeSubSection(name.c_str(), index))
            return false;
    }
    return true;
}

bool WriteStringVector(ConfigurationSection& section, const char* key, const std::vector<std::string>& values,
                       char separator)
{
    return section.WriteStringVector(key, values, separator);
}

int ReadStringVector(const ConfigurationSection& section, const char* key, std::vector<std::string>& values,
                     char separator)
{
    return section.ReadStringVector(key, values, separator);
}
} // namespace ConfigurationSectionUtilities
