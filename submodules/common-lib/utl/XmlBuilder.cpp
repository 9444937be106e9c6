#include "utl/XmlBuilder.h"

#include <boost/locale/encoding_utf.hpp>
#include <tinyxml2.h>

namespace
{
const char* Text(const basic_c_str<char>& s)
{
    return s.c_str() ? s.c_str() : "";
}
} // namespace

XmlBuilder::XmlBuilder(bool bCompact)
    : mbCompact(bCompact), mpPrinter(std::make_unique<tinyxml2::XMLPrinter>(nullptr, bCompact, 0))
{}

XmlBuilder::~XmlBuilder() = default;

XmlBuilder::Element::Element(const XmlBuilder& builder, const basic_c_str<char>& name) : mBuilder(builder)
{
    mBuilder.mpPrinter->OpenElement(Text(name), mBuilder.mbCompact);
}

XmlBuilder::Element::~Element()
{
    mBuilder.mpPrinter->CloseElement(mBuilder.mbCompact);
}

const XmlBuilder::Element& XmlBuilder::Element::attr(const basic_c_str<char>& name,
                                                     const basic_c_str<char>& value) const
{
    mBuilder.mpPrinter->PushAttribute(Text(name), Text(value));
    return *this;
}

void XmlBuilder::Element::text(const basic_c_str<char>& text) const
{
    mBuilder.mpPrinter->PushText(Text(text), false);
}

void XmlBuilder::Element::cdata(const basic_c_str<char>& text) const
{
    mBuilder.mpPrinter->PushText(Text(text), true);
}

std::string XmlBuilder::str() const
{
    // CStrSize counts the terminating NUL.
    const int size = mpPrinter->CStrSize();
    return size > 0 ? std::string(mpPrinter->CStr(), static_cast<std::size_t>(size - 1)) : std::string();
}

std::wstring XmlBuilder::wstr() const
{
    return boost::locale::conv::utf_to_utf<wchar_t>(str(), boost::locale::conv::skip);
}
