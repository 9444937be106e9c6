/*
 * Stores conditional-delete entries as numbered "Item" sub-sections under "ConditionalDeleteRows"
 * of one held configuration section. Init or SetSection must supply that section before an entry
 * can be written; reading, counting and removing treat a missing section as an empty list. Each
 * operation looks up the sub-section afresh, so no count or position is cached between calls.
 */
#include "nc/ncimport/ImportInfo.h"

#include <algorithm>
#include <charconv>

#include "nc/project/Project.h"
#include "nc/util/NCError.h"
#include "utl/ConfigurationSection.h"
#include "utl/XmlSection.h"

namespace
{
constexpr const char* kSection = "ImportInfo";
constexpr const char* kItem = "Item";
constexpr char kSeparator = '$';
} // namespace

ImportInfo::ImportInfo() = default;
ImportInfo::~ImportInfo() = default;

ImportInfo& ImportInfo::operator=(const ImportInfo& other)
{
    if (this != &other)
        SetSection(other.mpSection.get());
    return *this;
}

const char* ImportInfo::GetSubSectionName(ESection)
{
    return "ConditionalDeleteRows";
}

// The new section is filled completely before it replaces the held one. A project without these
// settings gives an empty section, just as no project does.
void ImportInfo::Init(const std::shared_ptr<const NCProject>& pProject)
{
    TinyXML2Section document;
    auto pSection = document.CreateSubSection(kSection);
    if (pProject) {
        const auto pSettings = pProject->GetProjectSettings(kSection);
        if (pSettings)
            pSettings->WriteToSection(*pSection);
    }
    mpSection = std::move(pSection);
}

void ImportInfo::SetSection(const ConfigurationSection* pSection)
{
    mpSection = pSection ? pSection->Copy() : nullptr;
}

std::unique_ptr<ConfigurationSection> ImportInfo::GetSection() const
{
    return mpSection ? mpSection->Copy() : nullptr;
}

void ImportInfo::WriteConditionalDeleteSection(const std::string& strItem, const std::string& strCondition, int iValue,
                                               const std::vector<std::string>* pBatches)
{
    if (!mpSection)
        throw NCError(ExceptionMessage("The import information has no section to write to."));
    const auto pRows = mpSection->CreateSubSection(GetSubSectionName(ConditionalDeleteRows));
    // Entries are numbered from 1, so with two present the new one becomes Item 3.
    const int n = pRows->NumSubSections(kItem);
    const auto pEntry = pRows->CreateSubSection(kItem, n + 1);
    pEntry->WriteKey("Item", strItem.c_str());
    pEntry->WriteKey("Condition", strCondition.c_str());
    pEntry->WriteInt("Value", iValue);
    if (pBatches)
        pEntry->WriteStringVector("Batches", *pBatches, kSeparator);
}

// Without a held section the output arguments stay untouched. Past that test the item, condition
// and value are cleared first, so a false answer for a missing entry leaves them empty and zero.
bool ImportInfo::ReadConditionalDeleteSection(int i, std::string& rstrItem, std::string& rstrCondition, int& riValue,
                                              std::vector<std::string>& rBatches) const
{
    if (!mpSection)
        return false;
    rstrItem.clear();
    rstrCondition.clear();
    riValue = 0;
    const auto pRows = mpSection->CopyAndChangeSubSection(GetSubSectionName(ConditionalDeleteRows));
    if (!pRows)
        return false;
    if (i == -1)
        i = pRows->NumSubSections(kItem);
    // Also catches -1 on an empty list, where the count just taken is 0.
    if (i < 1)
        return false;
    const auto pEntry = pRows->CopyAndChangeSubSection(kItem, i);
    if (!pEntry)
        return false;
    pEntry->ReadKey("Item", rstrItem);
    pEntry->ReadKey("Condition", rstrCondition);
    // Only a whole decimal number is taken.
    std::string strValue;
    int value = 0;
    // The parse must use up the whole text: "12" gives 12 and "-3" gives -3, while "12a", " 12",
    // "+5" and a number too large for int leave the value at 0.
    if (pEntry->ReadKey("Value", strValue)) {
        const char* pEnd = strValue.data() + strValue.size();
        const auto [ptr, ec] = std::from_chars(strValue.data(), pEnd, value);
        if (ec == std::errc() && ptr == pEnd && !strValue.empty())
            riValue = value;
    }
    if (pEntry->HasKey("Batches")) {
        std::vector<std::string> batches;
        pEntry->ReadStringVector("Batches", batches, kSeparator);
        rBatches = std::move(batches);
    }
    return true;
}

void ImportInfo::RemoveLastConditionalDeleteEntry()
{
    // On an empty list the count is 0, which the removal ignores as an index below 1.
    RemoveConditionalDeleteEntry(GetNumConditionalDeleteEntries());
}

void ImportInfo::RemoveConditionalDeleteEntry(int i)
{
    if (!mpSection || i < 1)
        return;
    const auto pRows = mpSection->CopyAndChangeSubSection(GetSubSectionName(ConditionalDeleteRows));
    if (!pRows)
        return;
    if (const auto pEntry = pRows->CopyAndChangeSubSection(kItem, i))
        pEntry->DeleteSection();
}

int ImportInfo::GetNumConditionalDeleteEntries() const
{
    if (!mpSection)
        return 0;
    const auto pRows = mpSection->CopyAndChangeSubSection(GetSubSectionName(ConditionalDeleteRows));
    return pRows ? std::max(0, pRows->NumSubSections(kItem)) : 0;
}
