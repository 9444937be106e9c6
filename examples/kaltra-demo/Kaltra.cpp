#include "Kaltra.h"

#include <limits>

#include "DemoError.h"

namespace demo
{
namespace
{
// The library's last-error text reads "<detail>:In <function>()"; the
// detail, on one line, when the text is about this call.
std::string LastErrorDetail(const char* call)
{
    char last[1024] = "";
    KR_GetLastError(last, static_cast<int>(sizeof last));
    std::string text = last;
    const auto in = text.rfind(":In ");
    if (in == std::string::npos)
        return {};
    const std::string function = text.substr(in + 4);
    const std::string name = std::string(call).substr(3); // without "KR_"
    if (function.find(name) == std::string::npos)
        return {};
    text.erase(in);
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}
} // namespace

void Check(KR_ErrorCode code, const char* call, const std::string& subject)
{
    if (code == KR_OK)
        return;
    const std::string failed = std::string(call) + " failed" + (subject.empty() ? "" : " for " + subject) + ": ";
    const std::string detail = LastErrorDetail(call);
    if (!detail.empty())
        throw DemoError(failed + detail);
    char description[256] = "";
    KR_GetErrorDescription(code, description, static_cast<int>(sizeof description));
    throw DemoError(failed + description);
}

IntVector MakeIntVector(const std::vector<int>& values)
{
    IntVector v;
    Check(KR_InitIntVector(v.Slot(), static_cast<int>(values.size())), "KR_InitIntVector");
    if (!values.empty())
        Check(KR_SetIntVector(v.Get(), values.data()), "KR_SetIntVector");
    return v;
}

Matrix ReadTable(KR_VectorData table)
{
    KR_FloatMatrix view = nullptr; // owned by the table
    Check(KR_GetDataMatrix(table, &view), "KR_GetDataMatrix");
    int rows = 0, columns = 0;
    Check(KR_GetNumRowsInFloatMatrix(view, &rows), "KR_GetNumRowsInFloatMatrix");
    Check(KR_GetNumColumnsInFloatMatrix(view, &columns), "KR_GetNumColumnsInFloatMatrix");
    float missing = -99.0f;
    Check(KR_GetMissingValue(&missing), "KR_GetMissingValue");
    Matrix m(static_cast<std::size_t>(rows));
    std::vector<float> row(static_cast<std::size_t>(columns));
    for (int r = 1; r <= rows && columns > 0; ++r) {
        Check(KR_GetRowDataFromFloatMatrix(view, r, row.data()), "KR_GetRowDataFromFloatMatrix");
        for (const float v : row)
            m[r - 1].push_back(v == missing ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(v));
    }
    return m;
}

std::vector<double> ReadColumn(KR_VectorData table)
{
    std::vector<double> column;
    for (const auto& row : ReadTable(table))
        column.push_back(row.empty() ? std::numeric_limits<double>::quiet_NaN() : row.back());
    return column;
}
} // namespace demo
