// Helpers shared by the project tests: fixture bytes and error texts.
#pragma once

#include <fstream>
#include <iterator>
#include <locale>
#include <sstream>
#include <string>

#include "utl/Exception.h"

namespace ProjectTest
{
inline std::string ReadFixture(const std::string& strName)
{
    std::string strPath = KR_TEST_DATA_DIR;
    strPath.append("/project/").append(strName);
    std::ifstream f(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

inline std::string Text(const Exception& e)
{
    return e.GetMessageList().ToString(std::locale::classic());
}

// The text of the error the call throws; "no error" when it throws none.
template <class Call>
std::string ErrorTextOf(Call&& call)
{
    try {
        call();
    } catch (const Exception& e) {
        return Text(e);
    }
    return "no error";
}

// The bytes of one streamed object.
template <class T>
std::string Bytes(T& object)
{
    std::ostringstream os(std::ios::binary);
    os << object;
    return os.str();
}
} // namespace ProjectTest
