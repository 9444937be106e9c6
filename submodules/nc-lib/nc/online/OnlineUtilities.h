// Helpers of the online alarm classes: the invariant text of a column term,
// and the strict reading of one JSON value from a text.
//
// The column-term text is a run of factor groups without separators:
// "M" and a mother variable identifier, then "L" and the factor's lag
// (steps in decimal, or "X", the byte-reversed bit pattern of the lag value
// in hexadecimal, "T" the time-distance variable, "S" the speed variable),
// then "Q" and the qualitative setting. Numbers are written in the classic
// locale, whatever the global locale; the reader takes letters in either
// case, white space between items, a plus sign before a number, and digits
// grouped in threes as a grouping locale writes them (texts written under
// one); it refuses a minus sign where no sign belongs, any other grouping and
// numbers that overflow their type.
//
// Error convention: ParseInvariantString answers false and leaves the term
// unchanged for a text that does not parse; ToInvariantString throws
// NCError for a term whose text would not read back to the same term.
#pragma once

#include <string>

class ColumnTerm;
class json_value;
class StreamReader;

class OnlineUtilities
{
public:
    static std::string ToInvariantString(const ColumnTerm& term);
    // Replaces the term with the one the text describes (the empty text: the
    // empty term); false, term unchanged, when the text does not parse.
    static bool ParseInvariantString(const std::string& strText, ColumnTerm& rTerm);

    // One JSON value with optional blanks, tabs, line feeds and carriage
    // returns around it; throws json_parse_exception ("expected end" for
    // anything after the value).
    static json_value ParseJsonText(const char* szText);
    // As ParseJsonText, false instead of an exception.
    static bool TryParseJsonText(const std::string& strText, json_value& rValue);

    // One length-prefixed text of a stream form (u32 length, bytes), of any
    // length the stream holds: a length beyond the bytes left throws
    // StreamException "ReadStdString failed" before anything is allocated,
    // and where the stream cannot tell what is left the text grows only as
    // its bytes arrive.
    static std::string ReadFormText(StreamReader& reader);
};
