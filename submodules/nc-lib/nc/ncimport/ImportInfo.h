// The settings of imports that outlive one import run, kept as the
// configuration section "ImportInfo" of the project settings: a list of
// conditional-delete entries (item, condition, value and optional batch
// names). The entries are only stored, read, counted and removed here; the
// caller stores the section (GetSection) with the project.
#pragma once

#include <memory>
#include <string>
#include <vector>

class ConfigurationSection;
class NCProject;

class ImportInfo
{
public:
    enum ESection
    {
        ConditionalDeleteRows = 0
    };

    ImportInfo();
    ImportInfo(const ImportInfo&) = delete;
    ImportInfo& operator=(const ImportInfo& other);
    ~ImportInfo();

    static const char* GetSubSectionName(ESection e);

    // A new in-memory section, with the project's "ImportInfo" settings
    // copied into it when a project is given.
    void Init(const std::shared_ptr<const NCProject>& pProject);
    // A view of the given section (none for null).
    void SetSection(const ConfigurationSection* pSection);
    // A view of the held section, or null.
    std::unique_ptr<ConfigurationSection> GetSection() const;

    // Appends an entry; NCError without a section.
    void WriteConditionalDeleteSection(const std::string& strItem, const std::string& strCondition, int iValue,
                                       const std::vector<std::string>* pBatches);
    // Entry i (1-based; -1 the last); false without it. The batch list is
    // replaced only when the entry has one.
    bool ReadConditionalDeleteSection(int i, std::string& rstrItem, std::string& rstrCondition, int& riValue,
                                      std::vector<std::string>& rBatches) const;
    void RemoveLastConditionalDeleteEntry();
    void RemoveConditionalDeleteEntry(int i);
    int GetNumConditionalDeleteEntries() const;

private:
    std::unique_ptr<ConfigurationSection> mpSection;
};
