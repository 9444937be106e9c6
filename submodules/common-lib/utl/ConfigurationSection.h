// Settings interface: a cursor on one section of a hierarchical key/value
// store (an XML document or an INI file). Keys hold text; the typed operations
// of this base convert values to and from that text.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "utl/Exception.h"

// A store that cannot be parsed.
class ConfigurationSectionException : public Exception
{
public:
    explicit ConfigurationSectionException(const ExceptionMessage& msg) : Exception(msg) {}
    ConfigurationSectionException* Clone() const override;
};

class ConfigurationSection
{
public:
    using SectionList = std::vector<std::unique_ptr<ConfigurationSection>>;

    virtual ~ConfigurationSection() = default;

    // A new cursor on the same section of the same store.
    virtual std::unique_ptr<ConfigurationSection> Copy() const = 0;
    // Moves to the section `name` at the current level.
    virtual void ChangeSection(const char* name) = 0;
    // Moves into the first (or the index-th, 1-based) sub-section `name`;
    // false, without moving, when there is none.
    virtual bool ChangeSubSection(const char* name) = 0;
    virtual bool ChangeSubSection(const char* name, int index) = 0;
    // Copy() followed by the move; null when the sub-section is missing.
    virtual std::unique_ptr<ConfigurationSection> CopyAndChangeSection(const char* name) const;
    virtual std::unique_ptr<ConfigurationSection> CopyAndChangeSubSection(const char* name) const;
    virtual std::unique_ptr<ConfigurationSection> CopyAndChangeSubSection(const char* name, int index) const;
    // A cursor on the sub-section, created when missing; null when the store
    // has no sub-sections.
    virtual std::unique_ptr<ConfigurationSection> CreateSubSection(const char* name) const = 0;
    virtual std::unique_ptr<ConfigurationSection> CreateSubSection(const char* name, int index) const = 0;
    // One cursor per sub-section `name`; null when the store has none.
    virtual std::unique_ptr<SectionList> GetAllSubSections(const char* name) const;
    // Number of sub-sections `name`; -1 when the store has no sub-sections.
    virtual int NumSubSections(const char* name) const;
    virtual bool SupportsSubSections() const = 0;
    virtual bool DeleteKey(const char* key) = 0;
    virtual bool DeleteSection() = 0;
    // Writes the store to its file (true when it has none).
    virtual bool Flush() const = 0;
    virtual bool IsEmpty() const = 0;
    virtual bool HasSection(const char* name, int index) const = 0;
    virtual bool HasKey(const char* key) const = 0;

    // Typed reads: a missing key answers false (0) and leaves the target as it was.
    // Booleans: every text but "0" reads as true.
    virtual bool ReadBool(const char* key, bool& value) const;
    virtual bool ReadBoolVector(const char* key, std::vector<bool>& values) const;
    // Stores the parsed number; true only when the whole text was a number.
    virtual bool ReadFloat(const char* key, float& value) const;
    // Fills values[1] .. values[count] (values must hold count + 1 elements);
    // returns the number stored.
    virtual int ReadFloatVector(const char* key, float* values, int count) const;
    virtual bool ReadFloatVector(const char* key, std::vector<float>& values) const;
    virtual bool ReadDouble(const char* key, double& value) const;
    // Fills values[1] .. values[count]; returns the number stored.
    virtual int ReadDoubleVector(const char* key, double* values, int count) const;
    // Whole-text decimal; false and unchanged when the text is not an int.
    virtual bool ReadInt(const char* key, int& value) const;
    virtual bool ReadIntVector(const char* key, std::vector<int>& values) const;
    virtual bool ReadKey(const char* key, std::string& value) const = 0;
    virtual bool ReadKey(const char* key, std::wstring& value) const = 0;
    // Splits at every separator, empty pieces included; returns the count.
    virtual int ReadStringVector(const char* key, std::vector<std::string>& values, char separator) const;

    // Typed writes. Numbers are written in the classic locale, reals with 6
    // significant digits; vectors are joined with ";".
    virtual bool WriteBool(const char* key, bool value);
    virtual void WriteBoolVector(const char* key, const std::vector<bool>& values);
    virtual bool WriteFloat(const char* key, double value);
    // Writes values[1] .. values[count].
    virtual void WriteDoubleVector(const char* key, const double* values, std::size_t count);
    virtual void WriteFloatVector(const char* key, const float* values, std::size_t count);
    virtual void WriteFloatVector(const char* key, const std::vector<float>& values);
    virtual bool WriteInt(const char* key, int value);
    virtual void WriteIntVector(const char* key, const std::vector<int>& values);
    // Refuses (false, nothing written) when an element holds the separator,
    // since it would read back split.
    virtual bool WriteStringVector(const char* key, const std::vector<std::string>& values, char separator);
    virtual bool WriteKey(const char* key, const char* value) = 0;
    virtual bool WriteKey(const char* key, const wchar_t* value) = 0;
    // Copies this section's content into target.
    virtual bool WriteToSection(ConfigurationSection& target) const = 0;

protected:
    ConfigurationSection() = default;
    ConfigurationSection(const ConfigurationSection&) = default;
    ConfigurationSection& operator=(const ConfigurationSection&) = default;
};

namespace ConfigurationSectionUtilities
{
// Creates (or opens) each "/"-separated level of path below section.
std::unique_ptr<ConfigurationSection> CreateSubSection(const ConfigurationSection& section, const char* path);
// Whether every level of path exists, each entered with the same index.
bool HasSubSection(const ConfigurationSection& section, const char* path, int index);
bool WriteStringVector(ConfigurationSection& section, const char* key, const std::vector<std::string>& values,
                       char separator);
int ReadStringVector(const ConfigurationSection& section, const char* key, std::vector<std::string>& values,
                     char separator);
} // namespace ConfigurationSectionUtilities

namespace ConfigurationSectionDetail
{
// UTF-8 <-> wide text; malformed sequences and invalid code points are dropped.
std::wstring ToWide(const std::string& text);
std::string ToUtf8(const wchar_t* text);
} // namespace ConfigurationSectionDetail
