// The column-term invariant text and the strict JSON text reader of the
// online alarm classes.
#include "nc/online/OnlineUtilities.h"

#include <bit>
#include <cstdio>
#include <limits>
#include <string_view>
#include <vector>

#include "dvstream/BinaryIO.h"
#include "dvstream/TypedStream.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "utl/json_parser.h"

namespace
{
// The 8 bytes of a double's bit pattern in reversed order.
std::uint64_t ByteSwap(std::uint64_t u)
{
    std::uint64_t r = 0;
    for (int i = 0; i < 8; ++i, u >>= 8)
        r = (r << 8) | (u & 0xFFu);
    return r;
}

char Upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

void SkipSpace(const std::string& s, std::size_t& i)
{
    while (i < s.size() && IsSpace(s[i]))
        ++i;
}

// A digit-group separator that a grouping locale may have put into a number.
bool IsGroupSeparator(char c)
{
    return c == ',' || c == '.' || c == '\'';
}

int Decimal(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : -1;
}

int Hex(char c)
{
    if (const int d = Decimal(c); d >= 0)
        return d;
    const char u = Upper(c);
    return u >= 'A' && u <= 'F' ? u - 'A' + 10 : -1;
}

// Digits of one base from position i (white space before them skipped when
// asked), after an optional plus sign (and, in base 16, an optional "0x");
// false when there is no digit or the value exceeds uMax. A number may be
// grouped as a grouping locale writes it: one separator character
// throughout, a first group of one to three digits and groups of exactly
// three after it; any other grouping does not parse.
bool ReadDigits(const std::string& s, std::size_t& i, int (*digit)(char), std::uint64_t uBase, std::uint64_t uMax,
                bool bSkipSpace, bool bPlus, std::uint64_t& rValue)
{
    if (bSkipSpace)
        SkipSpace(s, i);
    if (bPlus && i < s.size() && s[i] == '+')
        ++i;
    // A hexadecimal number may carry the "0x" a hexadecimal stream takes.
    if (uBase == 16 && i + 2 < s.size() && s[i] == '0' && Upper(s[i + 1]) == 'X' && digit(s[i + 2]) >= 0)
        i += 2;
    std::uint64_t v = 0;
    std::size_t nGroup = 0;
    bool bFirstGroup = true;
    char cSeparator = 0;
    for (; i < s.size(); ++i) {
        const int d = digit(s[i]);
        if (d < 0) {
            const bool bSeparator = nGroup > 0 && i + 1 < s.size() && digit(s[i + 1]) >= 0 && IsGroupSeparator(s[i]) &&
                                    (cSeparator == 0 || s[i] == cSeparator);
            if (!bSeparator)
                break;
            if (bFirstGroup ? nGroup > 3 : nGroup != 3)
                return false;
            cSeparator = s[i];
            bFirstGroup = false;
            nGroup = 0;
            continue;
        }
        if (v > (uMax - static_cast<std::uint64_t>(d)) / uBase)
            return false;
        v = v * uBase + static_cast<std::uint64_t>(d);
        ++nGroup;
    }
    if (nGroup == 0 || (!bFirstGroup && nGroup != 3))
        return false;
    rValue = v;
    return true;
}

bool ReadUnsigned(const std::string& s, std::size_t& i, unsigned int& rValue)
{
    std::uint64_t v = 0;
    if (!ReadDigits(s, i, Decimal, 10, std::numeric_limits<unsigned int>::max(), true, true, v))
        return false;
    rValue = static_cast<unsigned int>(v);
    return true;
}

// A step lag: an optional sign, then digits that fit an int.
bool ReadSteps(const std::string& s, std::size_t& i, int& rValue)
{
    SkipSpace(s, i);
    const bool bNegative = i < s.size() && s[i] == '-';
    if (bNegative)
        ++i;
    const std::uint64_t uMax = static_cast<std::uint64_t>(std::numeric_limits<int>::max()) + (bNegative ? 1 : 0);
    std::uint64_t v = 0;
    if (!ReadDigits(s, i, Decimal, 10, uMax, false, !bNegative, v))
        return false;
    rValue = bNegative ? static_cast<int>(-static_cast<std::int64_t>(v)) : static_cast<int>(v);
    return true;
}

bool Peek(const std::string& s, std::size_t i, char cUpper)
{
    return i < s.size() && Upper(s[i]) == cUpper;
}

// "X", the hexadecimal pattern and the optional T and S parts of a lag
// (the letter L and the X already taken); false when it does not parse.
// A value without a T or S part appends no lag.
bool ReadDynamicLag(const std::string& s, std::size_t& i, TermLagInfoVector& rLags)
{
    std::uint64_t uBits = 0;
    if (!ReadDigits(s, i, Hex, 16, std::numeric_limits<std::uint64_t>::max(), true, true, uBits))
        return false;
    const double dValue = std::bit_cast<double>(ByteSwap(uBits));
    unsigned int uTime = UNIQUEID_UNKNOWN;
    unsigned int uSpeed = UNIQUEID_UNKNOWN;
    bool bTime = false;
    bool bSpeed = false;
    for (;;) {
        if (!bTime && Peek(s, i, 'T')) {
            bTime = true;
            if (!ReadUnsigned(s, ++i, uTime))
                return false;
        } else if (!bSpeed && Peek(s, i, 'S')) {
            bSpeed = true;
            if (!ReadUnsigned(s, ++i, uSpeed))
                return false;
        } else {
            break;
        }
    }
    // A T or S part appends the lag with the variables as read, a variable 0
    // included (which the writer leaves out, as it does none).
    if (bTime || bSpeed)
        rLags.emplace_back(uTime, uSpeed, dValue);
    return true;
}

std::string Text(unsigned long long u)
{
    return std::to_string(u);
}
} // namespace

namespace
{
std::string WriteText(const ColumnTerm& term)
{
    std::string strText;
    const int n = term.GetMotherVariables() ? term.GetTermOrder() : 0;
    for (int k = 1; k <= n; ++k) {
        if (term.HasMothers())
            strText += 'M' + Text(term.GetMother(k));
        if (term.HasLags()) {
            const TermLagInfo& lag = term.GetLag(k);
            strText += "L";
            if (!lag.IsDynamic()) {
                strText += std::to_string(lag.GetSteps());
            } else if (!lag.IsZero()) {
                char szHex[24];
                std::snprintf(szHex, sizeof szHex, "X%llX",
                              static_cast<unsigned long long>(ByteSwap(std::bit_cast<std::uint64_t>(lag.mdLag))));
                strText += szHex;
                if (lag.muiTimeDistanceVariable != UNIQUEID_UNKNOWN && lag.muiTimeDistanceVariable != 0)
                    strText += 'T' + Text(lag.muiTimeDistanceVariable);
                if (lag.muiSpeedVariable != 0 && lag.muiSpeedVariable != UNIQUEID_UNKNOWN)
                    strText += 'S' + Text(lag.muiSpeedVariable);
            }
        }
        if (term.IsQualitative() && term.GetQualSettings())
            strText += 'Q' + Text((*term.GetQualSettings())[k]);
    }
    return strText;
}
} // namespace

std::string OnlineUtilities::ToInvariantString(const ColumnTerm& term)
{
    // Only a text that reads back to a term written the same way may be
    // stored (a step lag is written as its whole steps, so 2.95 steps and 3
    // steps share a text).
    const std::string strText = WriteText(term);
    ColumnTerm check;
    if (!ParseInvariantString(strText, check) || WriteText(check) != strText)
        throw NCError(ExceptionMessage("The model term cannot be written as an invariant text ({1}).") % strText);
    return strText;
}

bool OnlineUtilities::ParseInvariantString(const std::string& strText, ColumnTerm& rTerm)
{
    if (strText.empty()) {
        rTerm = ColumnTerm();
        return true;
    }
    std::vector<unsigned int> mothers;
    std::vector<unsigned int> settings;
    TermLagInfoVector lags;
    std::size_t i = 0;
    for (;;) {
        SkipSpace(strText, i);
        if (i >= strText.size())
            break;
        const char c = Upper(strText[i++]);
        unsigned int u = 0;
        int iSteps = 0;
        if (c == 'M' && ReadUnsigned(strText, i, u)) {
            mothers.push_back(u);
        } else if (c == 'Q' && ReadUnsigned(strText, i, u)) {
            settings.push_back(u);
        } else if (c == 'L' && Peek(strText, i, 'X')) {
            if (!ReadDynamicLag(strText, ++i, lags))
                return false;
        } else if (c == 'L' && ReadSteps(strText, i, iSteps)) {
            lags.emplace_back(static_cast<double>(iSteps));
        } else {
            return false;
        }
    }
    if (mothers.empty() || (!lags.empty() && lags.size() != mothers.size()) ||
        (!settings.empty() && settings.size() != mothers.size()))
        return false;
    const auto Vector = [](const std::vector<unsigned int>& values) {
        NCUIntVector v(static_cast<int>(values.size()));
        for (std::size_t k = 0; k < values.size(); ++k)
            v(static_cast<int>(k) + 1) = values[k];
        return v;
    };
    const NCUIntVector settingVector = Vector(settings);
    ColumnTerm term(Vector(mothers), lags, settings.empty() ? nullptr : &settingVector);
    rTerm.swap(term);
    return true;
}

namespace
{
// The library's JSON reader keeps an integral real ("3.0") as an integer;
// alarm limits tell them apart ("numObservations": 3.0 is no integer), so a
// number written with a fraction or an exponent stays a real here. The
// number ends at the parse position; it starts after the last character
// that cannot belong to a number.
class RealKeepingBuilder : public json_builder
{
public:
    RealKeepingBuilder(json_value& result, const char* const& rpPosition, const char* pBegin)
        : json_builder(result), mrpPosition(rpPosition), mpBegin(pBegin)
    {}
    void set_integer(std::int64_t i)
    {
        const char* p = mrpPosition;
        bool bReal = false;
        while (p > mpBegin && std::string_view("0123456789.eE+-").find(p[-1]) != std::string_view::npos) {
            --p;
            bReal = bReal || *p == '.' || *p == 'e' || *p == 'E';
        }
        if (bReal)
            json_builder::set_float(static_cast<double>(i));
        else
            json_builder::set_integer(i);
    }

private:
    const char* const& mrpPosition;
    const char* mpBegin;
};
} // namespace

json_value OnlineUtilities::ParseJsonText(const char* szText)
{
    json_value value;
    const char* p = szText;
    RealKeepingBuilder builder(value, p, szText);
    json_parser::skip_space(p);
    json_parser::parse_value(p, builder);
    json_parser::skip_space(p);
    if (*p != 0)
        throw json_parse_exception("expected end");
    return value;
}

bool OnlineUtilities::TryParseJsonText(const std::string& strText, json_value& rValue)
{
    try {
        rValue = ParseJsonText(strText.c_str());
        return true;
    } catch (const json_parse_exception&) {
        return false;
    }
}

std::string OnlineUtilities::ReadFormText(StreamReader& reader)
{
    const std::uint32_t n = reader.ReadUInt32();
    const auto left = DvStreamBounds::BytesLeft(reader.GetStream());
    if (left && n > *left)
        throw StreamException(ExceptionMessage("{1}") % std::string("ReadStdString failed"));
    std::string strText;
    if (!DvStreamBounds::ReadToString(strText, n, reader.GetStream()) || strText.size() != n)
        throw StreamException(ExceptionMessage("{1}") % std::string("ReadStdString failed"));
    return strText;
}
