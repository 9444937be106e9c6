// The frame every exported function of the C interface runs its body in.
//
// Error convention at the C boundary: the body throws; the frame returns the
// code. KRErrorException gives its own code, any other Exception or standard
// exception gives 1, and so does an exception of unknown type (reported and
// swallowed: an exception crossing extern "C" would end the host). Every
// failure is reported to the calling thread's sink as a fatal error and
// replaces the process-wide last-error text ("<detail>:In <name>").
//
// On success the frame costs nothing beyond the body: no lock, no allocation.
#pragma once

#include <exception>
#include <string_view>
#include <type_traits>
#include <utility>

#include "CInterface/KRErrorCodes.h"
#include "handles/KRErrorException.h"
#include "handles/KRHandleBase.h"

// The name text of an exported function: its name followed by "()".
#define KR_FN(fn) #fn "()"
// The bare name, for the functions that take a filter or a workset handle.
#define KR_FN_BARE(fn) #fn
// The name without its prefix, followed by "()", for the file-reader, import
// and encryption functions ("KR_Encrypt" -> "Encrypt()").
#define KR_FN_NOPREFIX(fn) (&(#fn "()")[KRFrame::PrefixLength(#fn)])

namespace KRFrame
{
constexpr std::size_t PrefixLength(std::string_view name)
{
    if (name.starts_with("KR_FileReader_"))
        return 14;
    return name.starts_with("KR_") ? 3 : 0;
}

// The four clauses; each reports, sets the last error and returns the code.
// None of them throws.
int OnKRError(const char* szName, const KRErrorException& e) noexcept;
int OnException(const char* szName, const Exception& e) noexcept;
int OnStdException(const char* szName, const std::exception& e) noexcept;
int OnUnknown(const char* szName) noexcept;

// Runs body; it returns void (success is 0) or an int code of its own.
template <class Body>
int Run(const char* szName, Body&& body) noexcept
{
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
            body();
            return 0;
        } else {
            return static_cast<int>(body());
        }
    } catch (const KRErrorException& e) {
        return OnKRError(szName, e);
    } catch (const Exception& e) {
        return OnException(szName, e);
    } catch (const std::exception& e) {
        return OnStdException(szName, e);
    } catch (...) {
        return OnUnknown(szName);
    }
}

// Run, for an exported function: the result as the interface's code type.
template <class Body>
KR_ErrorCode Call(const char* szName, Body&& body) noexcept
{
    return static_cast<KR_ErrorCode>(Run(szName, std::forward<Body>(body)));
}

// Throws KRErrorException(iCode) unless the handle is a live T.
template <class T>
T* Check(const void* pHandle, int iCode)
{
    T* p = KRHandleBase::Find<T>(pHandle);
    if (!p)
        throw KRErrorException(iCode);
    return p;
}

// Throws KRErrorException(iCode), code only, when bFailed.
inline void Require(bool bOk, int iCode)
{
    if (!bOk)
        throw KRErrorException(iCode);
}
} // namespace KRFrame
