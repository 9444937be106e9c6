// Escaping text for HTML, percent-encoding for URIs, and cutting an HTML
// document down to the content of its body.
#pragma once

#include <string>

namespace HtmlUtilities
{
// Thrown by URIDecode for a malformed escape or a result that is not UTF-8.
class URIDecodeException
{};

// & " ' > < become &amp; &quot; &#39; &gt; &lt; (ampersands first).
void EscapeToHtml(std::string& text);
// The five entities back to their characters, in the order of EscapeToHtml.
void Unescape(std::string& text);
// Percent-encodes the URI-special characters, white space and quotes.
void URIEncode(std::string& text);
// Decodes %XX escapes (either case); + stays +.
std::string URIDecode(const std::string& text);
// Keeps only what lies between "<body>" and "</body>" (or their upper-case forms).
void StripHeaderAndBodyTags(std::string& html);
} // namespace HtmlUtilities
