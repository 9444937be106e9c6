// The frame every exported function of the C interface runs its body in.
//
// Error convention at the C boundary: the body throws, or returns a code of
// its own; the frame returns the code. KRErrorException gives its own code,
// any other Exception or standard exception (exhausted memory included)
// 1, and so does an exception of unknown type (reported and
// swallowed: an exception crossing extern "C" would end the host). Every
// exception is reported to the calling
// thread's sink as a fatal error. Every failure, a code the body returns
// included, replaces the process-wide last-error text ("<detail>:In
// <name>"), so the text always names the function that failed last; a
// returned code is not reported to the sink again.
//
// The detail is never empty: a failure that carries no text of its own (a
// code alone, thrown or returned) takes the detail of the failure that an
// inner frame of the same call reported, and without one the text of its
// code, the reason the sink is told ("The model handle supplied is
// invalid.:In KR_GetP()").
//
// A handle that fails its check names the argument in the detail.
//
// Calls on one project run one at a time: the first lookup of a handle of a
// project inside the body takes the project's lock, held until the
// outermost frame of the thread returns (KRHandleBase, invariant 5). A
// frame that reaches no project takes no lock. Beyond that lock, on success
// the frame costs nothing: no allocation.
//
// What a frame keeps lives in the outermost frame of the call (the locks,
// the detail passed outwards) or in plain per-thread values that are never
// destroyed, so a frame runs in a host's atexit handler or static or
// thread_local destructor as anywhere else.
#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

#include "CInterface/KRErrorCodes.h"
#include "handles/KRErrorException.h"
#include "handles/KRHandleBase.h"
#include "handles/KRSlot.h"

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
// uFailuresBefore is FailureCount() at the start of the body.
int OnKRError(const char* szName, const KRErrorException& e, std::uint64_t uFailuresBefore) noexcept;
int OnException(const char* szName, const Exception& e) noexcept;
int OnStdException(const char* szName, const std::exception& e) noexcept;
int OnUnknown(const char* szName) noexcept;
// A code the body returned; uFailuresBefore is FailureCount() at its start.
int OnCode(const char* szName, int iCode, std::uint64_t uFailuresBefore) noexcept;

// A failure that is told by its code and the last error alone, without a
// report to the sink: sets the last error to "<detail>:In <name>" and
// returns iCode.
int OnQuietFailure(const char* szName, int iCode, const char* szDetail) noexcept;

// The number of failures the calling thread has reported so far.
std::uint64_t FailureCount() noexcept;

// Forgets the storage write that failed, or that a read-only project
// refused, on the calling thread before this call; a failure of the call
// names the reason of one in it ("No space left on device", the project
// opened read-only).
void ForgetWriteFailure() noexcept;

// Runs body; it returns void (success is 0) or an int code of its own.
template <class Body>
int Run(const char* szName, Body&& body) noexcept
{
    const std::uint64_t uFailures = FailureCount();
    ForgetWriteFailure();
    // Declared before the clauses run: a failure is reported while the
    // project is still held.
    KRHandleBase::CallScope scope;
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
            body();
            return 0;
        } else {
            const int iCode = static_cast<int>(body());
            return iCode == 0 ? 0 : OnCode(szName, iCode, uFailures);
        }
    } catch (const KRErrorException& e) {
        return OnKRError(szName, e, uFailures);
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

// The failure of a function without a frame: reported, last error set, code
// returned.
inline KR_ErrorCode Fail(const char* szName, int iCode) noexcept
{
    return static_cast<KR_ErrorCode>(OnCode(szName, iCode, FailureCount()));
}

// Throws the handle error: KRErrorException(iCode) whose detail names the
// argument ("The argument hModel is null."), code only without a name.
[[noreturn]] void ThrowHandleError(const void* pHandle, int iCode, const char* szArgument);

// Throws the handle error unless the handle is a live T. szArgument is the
// argument's name as the public header gives it.
template <class T>
T* Check(const void* pHandle, int iCode, const char* szArgument = nullptr)
{
    T* p = KRHandleBase::Find<T>(pHandle);
    if (!p)
        ThrowHandleError(pHandle, iCode, szArgument);
    return p;
}

// Throws the handle error for a null slot pointer.
inline void RequireSlot(const void* pSlot, int iCode, const char* szArgument)
{
    if (!pSlot)
        ThrowHandleError(nullptr, iCode, szArgument);
}

// Throws KRErrorException(iCode), code only, when bFailed.
inline void Require(bool bOk, int iCode)
{
    if (!bOk)
        throw KRErrorException(iCode);
}

// An out-argument the caller must give: null is a bad parameter.
inline void RequireOut(const void* p)
{
    Require(p != nullptr, KR_E_INVALID_PARAMETER);
}
} // namespace KRFrame
