// The summary frame and the "comp" numbers shared by the data vector and
// limit descriptor forms.
#include "nc/online/OnlineForms.h"

#include <cmath>
#include <limits>

namespace OnlineForms
{
json_value FactorySummary(json_value summary, const std::string& strType)
{
    summary.put_child("type") = "object";
    json_value& type = summary.put_child("properties").put_child("type");
    // Drops whatever the kind's summary already put under this property, so only the three members
    // below remain.
    type = json_value();
    type.put_child("description") = "Atom for the data type.";
    type.put_child("type") = "string";
    type.put_child("value") = strType;
    return summary;
}

bool IsNumber(const json_value& value)
{
    return value.is_integer() || value.is_float();
}

int ToComponent(const json_value& number)
{
    constexpr double dMin = std::numeric_limits<int>::min();
    constexpr double dMax = std::numeric_limits<int>::max();
    double d = number.is_integer() ? static_cast<double>(number.get_integer()) : std::trunc(number.get_float());
    // Replaced before the clamp: fmax ignores a NaN operand, so NaN would otherwise come out as
    // the smallest int instead of 0.
    if (std::isnan(d))
        d = 0.0;
    // Clamping as a double keeps the cast in range: 2.9 arrives truncated and gives 2, 1e12 gives
    // 2147483647.
    return static_cast<int>(std::fmin(std::fmax(d, dMin), dMax));
}

json_value RangeJson(int iFrom, int iTo)
{
    json_value range;
    range.put_child("from") = iFrom;
    range.put_child("to") = iTo;
    return range;
}
} // namespace OnlineForms
