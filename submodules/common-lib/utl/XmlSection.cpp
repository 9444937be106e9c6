#include "utl/XmlSection.h"

#include <climits>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>

#include <tinyxml2.h>

#include "utl/AtomicFileWrite.h"

using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

struct TinyXML2Section::Implementation
{
    tinyxml2::XMLDocument mDocument{true, tinyxml2::PRESERVE_WHITESPACE};
    std::string msPath;
};

namespace
{
std::string ReadWholeStream(std::istream& stream)
{
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// The index-th (1-based) child element `name` of node; a null name matches
// every element.
XMLElement* NthChild(const XMLNode* node, const char* name, int index)
{
    if (index < 1)
        return nullptr;
    XMLElement* child = const_cast<XMLNode*>(node)->FirstChildElement(name);
    for (int n = 1; child && n < index; ++n)
        child = child->NextSiblingElement(name);
    return child;
}

int CountChildren(const XMLNode* node, const char* name)
{
    int count = 0;
    for (const XMLElement* child = node->FirstChildElement(name); child; child = child->NextSiblingElement(name))
        ++count;
    return count;
}

std::string Print(const XMLNode& node)
{
    tinyxml2::XMLPrinter printer;
    node.Accept(&printer);
    return std::string(printer.CStr(), static_cast<std::size_t>(printer.CStrSize() - 1));
}
} // namespace

namespace ConfigurationSectionDetail
{
// The attributes of element into target, then (when target has sub-sections)
// each child element appended as a new sub-section, recursively.
void WriteAttributesToSection(const XMLElement& element, ConfigurationSection& target)
{
    for (const tinyxml2::XMLAttribute* a = element.FirstAttribute(); a; a = a->Next())
        target.WriteKey(a->Name(), a->Value());
}

void WriteElementsToSection(const XMLNode& node, ConfigurationSection& target)
{
    if (!target.SupportsSubSections())
        return;
    for (const XMLElement* child = node.FirstChildElement(); child; child = child->NextSiblingElement()) {
        auto sub = target.CreateSubSection(child->Name(), INT_MAX);
        if (!sub)
            continue;
        WriteAttributesToSection(*child, *sub);
        WriteElementsToSection(*child, *sub);
    }
}
} // namespace ConfigurationSectionDetail

TinyXML2Section::TinyXML2Section()
    : mpImplementation(std::make_shared<Implementation>()), mpCurrent(&mpImplementation->mDocument)
{}

TinyXML2Section::TinyXML2Section(std::istream& stream) : TinyXML2Section()
{
    const std::string text = ReadWholeStream(stream);
    if (!text.empty() && mpImplementation->mDocument.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
        throw ConfigurationSectionException(ExceptionMessage("An error occurred during parsing."));
}

TinyXML2Section::TinyXML2Section(const std::string& path) : TinyXML2Section()
{
    mpImplementation->msPath = path;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return;
    const std::string text = ReadWholeStream(file);
    if (mpImplementation->mDocument.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
        throw ConfigurationSectionException(ExceptionMessage("An error occurred during parsing {1}.") % path);
}

TinyXML2Section::TinyXML2Section(std::shared_ptr<Implementation> impl, XMLNode* current)
    : mpImplementation(std::move(impl)), mpCurrent(current)
{}

TinyXML2Section::~TinyXML2Section() = default;

std::unique_ptr<TinyXML2Section> TinyXML2Section::CreateXMLSectionFromString(const char* text)
{
    auto section = std::make_unique<TinyXML2Section>();
    if (!text || section->mpImplementation->mDocument.Parse(text) != tinyxml2::XML_SUCCESS)
        return nullptr;
    return section;
}

const char* TinyXML2Section::DorvaneXMLExtension()
{
    return "vxl";
}

XMLElement* TinyXML2Section::CurrentElement() const
{
    return mpCurrent->ToElement();
}

std::unique_ptr<ConfigurationSection> TinyXML2Section::Copy() const
{
    return std::unique_ptr<ConfigurationSection>(new TinyXML2Section(mpImplementation, mpCurrent));
}

void TinyXML2Section::ChangeSection(const char* name)
{
    // On the document node the top-level elements are searched.
    XMLNode* parent = mpCurrent->Parent() ? mpCurrent->Parent() : mpCurrent;
    XMLElement* element = parent->FirstChildElement(name);
    if (!element) {
        if (!name || !*name)
            return;
        element = parent->InsertEndChild(mpImplementation->mDocument.NewElement(name))->ToElement();
    }
    mpCurrent = element;
}

bool TinyXML2Section::ChangeSubSection(const char* name)
{
    return ChangeSubSection(name, 1);
}

bool TinyXML2Section::ChangeSubSection(const char* name, int index)
{
    XMLElement* child = NthChild(mpCurrent, name, index);
    if (!child)
        return false;
    mpCurrent = child;
    return true;
}

std::unique_ptr<ConfigurationSection> TinyXML2Section::CreateSubSection(const char* name) const
{
    return CreateSubSection(name, 1);
}

std::unique_ptr<ConfigurationSection> TinyXML2Section::CreateSubSection(const char* name, int index) const
{
    XMLNode* child = NthChild(mpCurrent, name, index);
    if (!child) {
        // An element needs a name; without one there is no such section.
        if (!name || !*name)
            return nullptr;
        child = mpCurrent->InsertEndChild(mpImplementation->mDocument.NewElement(name));
    }
    return std::unique_ptr<ConfigurationSection>(new TinyXML2Section(mpImplementation, child));
}

std::unique_ptr<ConfigurationSection::SectionList> TinyXML2Section::GetAllSubSections(const char* name) const
{
    auto list = std::make_unique<SectionList>();
    for (XMLElement* child = mpCurrent->FirstChildElement(name); child; child = child->NextSiblingElement(name))
        list->push_back(std::unique_ptr<ConfigurationSection>(new TinyXML2Section(mpImplementation, child)));
    return list;
}

int TinyXML2Section::NumSubSections(const char* name) const
{
    return CountChildren(mpCurrent, name);
}

bool TinyXML2Section::DeleteKey(const char* key)
{
    XMLElement* element = CurrentElement();
    if (!element || !key || !element->FindAttribute(key))
        return false;
    element->DeleteAttribute(key);
    return true;
}

bool TinyXML2Section::DeleteSection()
{
    XMLNode* parent = mpCurrent->Parent();
    if (!parent)
        return false; // the document node itself
    parent->DeleteChild(mpCurrent);
    mpCurrent = parent;
    return true;
}

bool TinyXML2Section::Flush() const
{
    if (mpImplementation->msPath.empty())
        return true;
    return DvAtomicFile::WriteFile(mpImplementation->msPath, Print(mpImplementation->mDocument));
}

bool TinyXML2Section::Flush(std::ostream& stream) const
{
    stream << Print(mpImplementation->mDocument);
    return stream.good();
}

bool TinyXML2Section::Flush(std::string& text, bool bCurrentOnly) const
{
    text = Print(bCurrentOnly && CurrentElement() ? *mpCurrent : mpImplementation->mDocument);
    return true;
}

bool TinyXML2Section::IsEmpty() const
{
    if (mpCurrent->FirstChildElement())
        return false;
    const XMLElement* element = CurrentElement();
    return !element || !element->FirstAttribute();
}

bool TinyXML2Section::HasSection(const char* name, int index) const
{
    return NthChild(mpCurrent, name, index) != nullptr;
}

bool TinyXML2Section::HasKey(const char* key) const
{
    const XMLElement* element = CurrentElement();
    return element && key && element->FindAttribute(key);
}

bool TinyXML2Section::ReadKey(const char* key, std::string& value) const
{
    const XMLElement* element = CurrentElement();
    const char* text = element && key ? element->Attribute(key) : nullptr;
    if (!text)
        return false;
    value = text;
    return true;
}

bool TinyXML2Section::ReadKey(const char* key, std::wstring& value) const
{
    std::string text;
    if (!ReadKey(key, text))
        return false;
    value = ConfigurationSectionDetail::ToWide(text);
    return true;
}

bool TinyXML2Section::WriteKey(const char* key, const char* value)
{
    XMLElement* element = CurrentElement();
    if (!element || !key || !*key)
        return false;
    element->SetAttribute(key, value ? value : "");
    return true;
}

bool TinyXML2Section::WriteKey(const char* key, const wchar_t* value)
{
    return WriteKey(key, ConfigurationSectionDetail::ToUtf8(value).c_str());
}

bool TinyXML2Section::WriteToSection(ConfigurationSection& target) const
{
    if (const XMLElement* element = CurrentElement())
        ConfigurationSectionDetail::WriteAttributesToSection(*element, target);
    ConfigurationSectionDetail::WriteElementsToSection(*mpCurrent, target);
    return true;
}
