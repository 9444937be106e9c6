// Configuration sections over an XML document held by tinyxml2: a section is
// an element, its keys are the element's attributes and its sub-sections are
// child elements, numbered 1, 2, ... among the children of one name.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "utl/ConfigurationSection.h"

namespace tinyxml2
{
class XMLNode;
class XMLElement;
} // namespace tinyxml2

class TinyXML2Section : public ConfigurationSection
{
public:
    struct Implementation;

    // A new empty document without a file.
    TinyXML2Section();
    // Parses the whole stream; zero bytes give an empty document. Throws
    // ConfigurationSectionException for text that does not parse.
    explicit TinyXML2Section(std::istream& stream);
    // Loads the file, which Flush() writes back; a file that cannot be opened
    // gives an empty document. Throws ConfigurationSectionException for a file
    // that does not parse.
    explicit TinyXML2Section(const std::string& path);
    TinyXML2Section(const TinyXML2Section& other) = default;
    ~TinyXML2Section() override;

    // The parsed text, or null when it does not parse.
    static std::unique_ptr<TinyXML2Section> CreateXMLSectionFromString(const char* text);
    // Extension of XML configuration files, without a dot.
    static const char* DorvaneXMLExtension();

    std::unique_ptr<ConfigurationSection> Copy() const override;
    void ChangeSection(const char* name) override;
    bool ChangeSubSection(const char* name) override;
    bool ChangeSubSection(const char* name, int index) override;
    std::unique_ptr<ConfigurationSection> CreateSubSection(const char* name) const override;
    std::unique_ptr<ConfigurationSection> CreateSubSection(const char* name, int index) const override;
    std::unique_ptr<SectionList> GetAllSubSections(const char* name) const override;
    int NumSubSections(const char* name) const override;
    bool SupportsSubSections() const override { return true; }
    bool DeleteKey(const char* key) override;
    bool DeleteSection() override;
    bool Flush() const override;
    // The whole document, indented, into the stream; whether it is still good.
    bool Flush(std::ostream& stream) const;
    // The whole document, or with bCurrentOnly only the current element.
    bool Flush(std::string& text, bool bCurrentOnly) const;
    bool IsEmpty() const override;
    bool HasSection(const char* name, int index) const override;
    bool HasKey(const char* key) const override;
    bool ReadKey(const char* key, std::string& value) const override;
    bool ReadKey(const char* key, std::wstring& value) const override;
    bool WriteKey(const char* key, const char* value) override;
    bool WriteKey(const char* key, const wchar_t* value) override;
    bool WriteToSection(ConfigurationSection& target) const override;

private:
    TinyXML2Section(std::shared_ptr<Implementation> impl, tinyxml2::XMLNode* current);
    tinyxml2::XMLElement* CurrentElement() const;

    std::shared_ptr<Implementation> mpImplementation;
    tinyxml2::XMLNode* mpCurrent;
};
