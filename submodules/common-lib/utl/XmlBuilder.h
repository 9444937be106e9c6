// Builds a small XML text in memory. Elements open when an Element object is
// made and close when it is destroyed, so scopes in the calling code become
// the nesting of the XML.
#pragma once

#include <memory>
#include <string>

#include "utl/basic_c_str.h"

namespace tinyxml2
{
class XMLPrinter;
}

class XmlBuilder
{
public:
    // bCompact: no line breaks or indentation are added.
    explicit XmlBuilder(bool bCompact);
    ~XmlBuilder();
    XmlBuilder(const XmlBuilder&) = delete;
    XmlBuilder& operator=(const XmlBuilder&) = delete;

    // One open element; attributes must be added before any text or child.
    class Element
    {
    public:
        Element(const XmlBuilder& builder, const basic_c_str<char>& name);
        ~Element();
        Element(const Element&) = delete;
        Element& operator=(const Element&) = delete;

        const Element& attr(const basic_c_str<char>& name, const basic_c_str<char>& value) const;
        // Character data, escaped.
        void text(const basic_c_str<char>& text) const;
        // A CDATA section holding the text unchanged.
        void cdata(const basic_c_str<char>& text) const;

    private:
        const XmlBuilder& mBuilder;
    };

    // The text printed so far, as UTF-8.
    std::string str() const;
    // The same converted to wide characters; malformed UTF-8 is dropped.
    std::wstring wstr() const;

private:
    bool mbCompact;
    std::unique_ptr<tinyxml2::XMLPrinter> mpPrinter;
};
