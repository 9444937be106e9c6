#include "utl/IniSection.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>

#include "utl/AtomicFileWrite.h"
#include "utl/Precondition.h"

namespace
{
std::string Trim(const std::string& text, const std::locale& loc)
{
    std::size_t first = 0, last = text.size();
    while (first < last && std::isspace(text[first], loc))
        ++first;
    while (last > first && std::isspace(text[last - 1], loc))
        --last;
    return text.substr(first, last - first);
}

template <typename Pairs>
std::vector<std::string> SortedNames(const Pairs& pairs)
{
    std::vector<std::string> names;
    for (const auto& entry : pairs)
        names.push_back(entry.first);
    std::sort(names.begin(), names.end(), DvStdString::CompareLessNoCase());
    return names;
}

template <typename Order>
void EraseFromOrder(Order& order, const void* object)
{
    order.erase(
        std::remove_if(order.begin(), order.end(), [&](const auto& entry) { return entry.second.get() == object; }),
        order.end());
}

bool PathExists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found && !ec;
}
} // namespace

// ---- IniFileSectionData ------------------------------------------------------

IniFileSectionData::IniFileSectionData() : mSections(DvStdString::CompareLessNoCase(mLocale)) {}

IniFileSectionData::IniFileSectionData(const IniFileSectionData& other) : IniFileSectionData()
{
    for (const auto& [name, section] : other.mSectionOrder) {
        auto copy = CreateSection(name, section->msComment);
        for (const auto& [key, value] : section->mKeyOrder)
            SetValue(key, value->msValue, value->msComment, copy);
    }
    mbDirty = false;
}

void IniFileSectionData::Clear()
{
    mSections.clear();
    mSectionOrder.clear();
}

std::shared_ptr<IniFileSectionData::Section> IniFileSectionData::GetSection(const std::string& name) const
{
    auto it = mSections.find(name);
    return it == mSections.end() ? nullptr : it->second;
}

std::shared_ptr<IniFileSectionData::Section> IniFileSectionData::CreateSection(const std::string& name,
                                                                               const std::string& comment)
{
    auto section = GetSection(name);
    if (!section) {
        section = std::make_shared<Section>(std::locale());
        mSections.emplace(name, section);
        mSectionOrder.emplace_back(name, section);
        mbDirty = true;
    }
    if (section->msComment != comment) {
        section->msComment = comment;
        mbDirty = true;
    }
    return section;
}

bool IniFileSectionData::SetValue(const std::string& key, const std::string& value, const std::string& comment,
                                  const std::shared_ptr<Section>& section)
{
    if (!section)
        return false;
    auto it = section->mKeys.find(key);
    if (it != section->mKeys.end()) {
        it->second->msValue = value;
        it->second->msComment = comment;
    } else {
        auto entry = std::make_shared<KeyValue>(KeyValue{value, comment});
        section->mKeys.emplace(key, entry);
        section->mKeyOrder.emplace_back(key, entry);
    }
    mbDirty = true;
    return true;
}

bool IniFileSectionData::SetValue(const std::string& key, const std::string& value, const std::string& comment,
                                  const std::string& sectionName)
{
    return SetValue(key, value, comment, CreateSection(sectionName, ""));
}

std::shared_ptr<IniFileSectionData::KeyValue> IniFileSectionData::GetKey(const std::string& key,
                                                                         const std::string& sectionName) const
{
    auto section = GetSection(sectionName);
    if (!section)
        return nullptr;
    auto it = section->mKeys.find(key);
    return it == section->mKeys.end() ? nullptr : it->second;
}

bool IniFileSectionData::DeleteKey(const std::string& sectionName, const std::string& key)
{
    auto section = GetSection(sectionName);
    if (!section)
        return false;
    auto it = section->mKeys.find(key);
    if (it == section->mKeys.end())
        return false;
    EraseFromOrder(section->mKeyOrder, it->second.get());
    section->mKeys.erase(it);
    mbDirty = true;
    return true;
}

bool IniFileSectionData::DeleteSection(const std::string& name)
{
    auto it = mSections.find(name);
    if (it == mSections.end())
        return false;
    EraseFromOrder(mSectionOrder, it->second.get());
    mSections.erase(it);
    mbDirty = true;
    return true;
}

bool IniFileSectionData::IsEmpty(const std::string& name) const
{
    auto section = GetSection(name);
    return !section || section->mKeys.empty();
}

std::size_t IniFileSectionData::KeyCount() const
{
    std::size_t count = 0;
    for (const auto& entry : mSectionOrder)
        count += entry.second->mKeys.size();
    return count;
}

std::vector<std::string> IniFileSectionData::GetKeyNames(const std::string& name) const
{
    auto section = GetSection(name);
    return section ? SortedNames(section->mKeyOrder) : std::vector<std::string>();
}

std::vector<std::string> IniFileSectionData::GetSectionNames() const
{
    return SortedNames(mSectionOrder);
}

void IniFileSectionData::Load(std::istream& in, const std::string& source)
{
    // Read into a fresh content first, so that a failure changes nothing.
    IniFileSectionData read;
    const std::locale loc;
    std::string pending, line;
    std::shared_ptr<Section> current;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        line = Trim(line, loc);
        if (line.empty())
            continue;
        if (line[0] == ';' || line[0] == '#') {
            pending += '\n';
            pending += line;
            continue;
        }
        if (line[0] == '[') {
            const std::size_t close = line.rfind(']');
            if (close == std::string::npos) {
                if (source.empty())
                    throw ConfigurationSectionException(
                        ExceptionMessage("The section header in line {1} has no closing bracket.") % number);
                throw ConfigurationSectionException(
                    ExceptionMessage("The section header in line {1} of {2} has no closing bracket.") % number %
                    source);
            }
            current = read.CreateSection(line.substr(1, close - 1), pending);
            pending.clear();
            continue;
        }
        const std::size_t equals = line.find('=');
        const std::string key = Trim(line.substr(0, equals), loc);
        const std::string value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
        if (!key.empty()) {
            if (!current) // keys before the first header
                current = read.CreateSection("", "");
            read.SetValue(key, value, pending, current);
        }
        pending.clear();
    }
    mSections.swap(read.mSections);
    mSectionOrder.swap(read.mSectionOrder);
    mbDirty = false;
}

void IniFileSectionData::Flush(std::ostream& out) const
{
    for (const auto& [name, section] : mSectionOrder) {
        if (!section->msComment.empty()) {
            out << '\n' << section->msComment << '\n';
            if (!name.empty())
                out << '\n';
        }
        if (!name.empty())
            out << '[' << name << "]\n";
        for (const auto& [key, value] : section->mKeyOrder) {
            if (key.empty())
                continue;
            if (!value->msComment.empty())
                out << value->msComment << '\n';
            out << key << '=' << value->msValue << '\n';
        }
    }
}

// ---- IniFileSection ----------------------------------------------------------

IniFileSection::IniFileSection() : mpData(std::make_shared<IniFileSectionData>()) {}

IniFileSection::IniFileSection(const char* file, const char* section)
    : msFile(file ? file : ""), msSection(section ? section : ""), mpData(std::make_shared<IniFileSectionData>())
{
    Load(file);
}

IniFileSection::IniFileSection(std::istream& stream, const char* section)
    : msSection(section ? section : ""), mpData(std::make_shared<IniFileSectionData>())
{
    mpData->Load(stream);
}

IniFileSection::IniFileSection(const std::string& file, std::shared_ptr<IniFileSectionData> data,
                               const std::string& section)
    : msFile(file), msSection(section), mpData(std::move(data))
{
    DV_PRECONDITION(mpData != nullptr);
}

IniFileSection::IniFileSection(const IniFileSection& other)
    : ConfigurationSection(other), msFile(other.msFile), msSection(other.msSection), mpData(other.mpData)
{}

IniFileSection::~IniFileSection()
{
    if (mpData->IsDirty())
        Flush();
}

void IniFileSection::Load(const char* file)
{
    if (!file || !PathExists(file))
        return;
    std::ifstream in(file, std::ios::binary);
    if (in)
        mpData->Load(in, file);
}

std::unique_ptr<ConfigurationSection> IniFileSection::Copy() const
{
    return std::make_unique<IniFileSection>(*this);
}

void IniFileSection::ChangeSection(const char* name)
{
    msSection = name ? name : "";
}

bool IniFileSection::DeleteKey(const char* key)
{
    return key && mpData->DeleteKey(msSection, key);
}

bool IniFileSection::DeleteSection()
{
    const bool deleted = mpData->DeleteSection(msSection);
    msSection.clear();
    return deleted;
}

bool IniFileSection::Flush() const
{
    if (msFile.empty())
        return true;
    std::ostringstream text;
    mpData->Flush(text);
    return DvAtomicFile::WriteFile(msFile, text.str());
}

void IniFileSection::Flush(std::ostream& stream) const
{
    mpData->Flush(stream);
}

bool IniFileSection::IsEmpty() const
{
    return mpData->IsEmpty(msSection);
}

bool IniFileSection::HasSection(const char* name, int index) const
{
    DV_PRECONDITION(index == 1);
    return mpData->GetSection(name ? name : "") != nullptr;
}

bool IniFileSection::HasKey(const char* key) const
{
    return key && mpData->GetKey(key, msSection) != nullptr;
}

bool IniFileSection::ReadKey(const char* key, std::string& value) const
{
    auto entry = key ? mpData->GetKey(key, msSection) : nullptr;
    if (!entry)
        return false;
    value = entry->msValue;
    return true;
}

bool IniFileSection::ReadKey(const char* key, std::wstring& value) const
{
    std::string text;
    if (!ReadKey(key, text))
        return false;
    value = ConfigurationSectionDetail::ToWide(text);
    return true;
}

bool IniFileSection::WriteKey(const char* key, const char* value)
{
    DV_PRECONDITION(key != nullptr && value != nullptr);
    auto section = mpData->CreateSection(msSection, "");
    return mpData->SetValue(key, value, "", section);
}

bool IniFileSection::WriteKey(const char* key, const wchar_t* value)
{
    return WriteKey(key, ConfigurationSectionDetail::ToUtf8(value).c_str());
}

std::vector<std::string> IniFileSection::GetKeyNames() const
{
    return mpData->GetKeyNames(msSection);
}

std::vector<std::string> IniFileSection::GetSectionNames() const
{
    return mpData->GetSectionNames();
}

// ---- IniFileFactory ----------------------------------------------------------

IniFileFactory& IniFileFactory::Instance()
{
    // Never destroyed: calls made while the process exits use it.
    static IniFileFactory& factory = *new IniFileFactory();
    return factory;
}

std::unique_ptr<IniFileSection> IniFileFactory::GetIniFile(const std::string& file, const std::string& section)
{
    std::error_code ec;
    std::string key = std::filesystem::canonical(file, ec).string();
    if (ec || key.empty())
        key = file;
    std::shared_ptr<IniFileSectionData> data;
    auto it = mFiles.find(key);
    if (it != mFiles.end())
        data = it->second.lock();
    if (!data) {
        data = std::make_shared<IniFileSectionData>();
        if (PathExists(file)) {
            std::ifstream in(file, std::ios::binary);
            if (!in)
                return nullptr;
            data->Load(in, file);
        }
        mFiles[key] = data;
    }
    return std::make_unique<IniFileSection>(key, data, section);
}
