// Configuration sections over INI files: named sections of key=value lines,
// one level only. The parsed content of a file is shared by every section
// object opened on it and written back by Flush() and, when changed, by the
// destruction of a section object.
#pragma once

#include <iosfwd>
#include <locale>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "utl/ConfigurationSection.h"
#include "utl/DvStdString.h"

class IniFileSectionData
{
public:
    struct KeyValue
    {
        std::string msValue;
        std::string msComment; // written before the key line
    };

    struct Section
    {
        explicit Section(const std::locale& loc) : mKeys(DvStdString::CompareLessNoCase(loc)) {}
        std::string msComment; // written before the header
        std::map<std::string, std::shared_ptr<KeyValue>, DvStdString::CompareLessNoCase> mKeys;
        std::vector<std::pair<std::string, std::shared_ptr<KeyValue>>> mKeyOrder;
    };

    IniFileSectionData();
    // A deep copy in the same order; not dirty.
    IniFileSectionData(const IniFileSectionData& other);
    IniFileSectionData& operator=(const IniFileSectionData&) = delete;

    std::shared_ptr<Section> GetSection(const std::string& name) const;
    std::shared_ptr<Section> CreateSection(const std::string& name, const std::string& comment);
    bool SetValue(const std::string& key, const std::string& value, const std::string& comment,
                  const std::shared_ptr<Section>& section);
    bool SetValue(const std::string& key, const std::string& value, const std::string& comment,
                  const std::string& sectionName);
    std::shared_ptr<KeyValue> GetKey(const std::string& key, const std::string& sectionName) const;
    bool DeleteKey(const std::string& sectionName, const std::string& key);
    bool DeleteSection(const std::string& name);
    bool IsEmpty(const std::string& name) const;
    std::size_t KeyCount() const;
    std::vector<std::string> GetKeyNames(const std::string& name) const;
    std::vector<std::string> GetSectionNames() const;

    // Replaces the content by the text read. A section header without "]"
    // throws ConfigurationSectionException and leaves the content as it was,
    // so that a later save cannot drop the unread rest of the file. source
    // names the file in the message (empty for a stream).
    void Load(std::istream& in, const std::string& source = std::string());
    void Flush(std::ostream& out) const;

    bool IsDirty() const noexcept { return mbDirty; }

private:
    void Clear();

    std::locale mLocale;
    std::map<std::string, std::shared_ptr<Section>, DvStdString::CompareLessNoCase> mSections;
    std::vector<std::pair<std::string, std::shared_ptr<Section>>> mSectionOrder;
    bool mbDirty = false;
};

class IniFileSection : public ConfigurationSection
{
public:
    // No file, unnamed section, new empty content.
    IniFileSection();
    // Loads file (when it exists), which Flush() writes.
    IniFileSection(const char* file, const char* section);
    // Content read from the stream; no file.
    IniFileSection(std::istream& stream, const char* section);
    IniFileSection(const std::string& file, std::shared_ptr<IniFileSectionData> data, const std::string& section);
    IniFileSection(const IniFileSection& other);
    // Writes the file when the shared content was changed.
    ~IniFileSection() override;

    // Replaces the shared content by the file's when it exists and opens.
    void Load(const char* file);

    std::unique_ptr<ConfigurationSection> Copy() const override;
    void ChangeSection(const char* name) override;
    bool ChangeSubSection(const char*) override { return false; }
    bool ChangeSubSection(const char*, int) override { return false; }
    std::unique_ptr<ConfigurationSection> CreateSubSection(const char*) const override { return nullptr; }
    std::unique_ptr<ConfigurationSection> CreateSubSection(const char*, int) const override { return nullptr; }
    bool SupportsSubSections() const override { return false; }
    bool DeleteKey(const char* key) override;
    bool DeleteSection() override;
    bool Flush() const override;
    void Flush(std::ostream& stream) const;
    bool IsEmpty() const override;
    bool HasSection(const char* name, int index) const override;
    bool HasKey(const char* key) const override;
    bool ReadKey(const char* key, std::string& value) const override;
    bool ReadKey(const char* key, std::wstring& value) const override;
    bool WriteKey(const char* key, const char* value) override;
    bool WriteKey(const char* key, const wchar_t* value) override;
    bool WriteToSection(ConfigurationSection&) const override { return false; }

    std::vector<std::string> GetKeyNames() const;
    std::vector<std::string> GetSectionNames() const;

private:
    std::string msFile;
    std::string msSection;
    std::shared_ptr<IniFileSectionData> mpData;
};

// Hands out section objects sharing one content per file while any of them lives.
class IniFileFactory
{
public:
    static IniFileFactory& Instance();

    // A section object on `section` of `file`; null when the file exists but
    // cannot be opened. Throws ConfigurationSectionException for a malformed
    // section header.
    std::unique_ptr<IniFileSection> GetIniFile(const std::string& file, const std::string& section);

private:
    IniFileFactory() = default;
    std::map<std::string, std::weak_ptr<IniFileSectionData>> mFiles;
};
