// Translatable messages, their type-erased arguments and the exception classes
// that carry them.
//
// A message is an untranslated text with numbered placeholders ("{1}",
// "{2,num=fixed,precision=2}"), an optional translation context, an optional
// plural form with its count, and the arguments that fill the placeholders.
// Nothing is translated or formatted when the message is built: it is rendered
// later, in the locale of whoever shows it, through the gettext catalogues of
// that locale (Boost.Locale translate and format).
#pragma once

#include <concepts>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <locale>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "utl/dv3any_fwd.h"

class ExceptionMessageList;

namespace dv3
{
namespace detail
{
// Abstract holder of one argument value.
class placeholder
{
public:
    virtual ~placeholder() = default;
    virtual const std::type_info& type() const = 0;
    virtual placeholder* clone() const = 0;
    // Both compare with a holder of the same type; callers compare type() first.
    virtual bool equals(const placeholder& other) const = 0;
    virtual bool before(const placeholder& other) const = 0;
    virtual void output(std::ostream& os) const = 0;
};

template <class T>
concept IsNonComparable = std::is_base_of_v<NonComparable<T>, T>;

template <class T>
class holder final : public placeholder
{
public:
    explicit holder(const T& value) : held(value) {}

    const std::type_info& type() const override { return typeid(T); }
    placeholder* clone() const override { return new holder(held); }

    bool equals(const placeholder& other) const override
    {
        if constexpr (IsNonComparable<T>)
            return false;
        else if constexpr (requires(const T& a, const T& b) { bool(a == b); })
            return held == static_cast<const holder&>(other).held;
        else
            return false;
    }

    bool before(const placeholder& other) const override
    {
        if constexpr (IsNonComparable<T>)
            return true;
        else if constexpr (requires(const T& a, const T& b) { bool(a < b); })
            return held < static_cast<const holder&>(other).held;
        else
            return true;
    }

    // A file system path writes itself through its own operator: in double
    // quotes, with '"' and '&' preceded by '&'.
    void output(std::ostream& os) const override
    {
        if constexpr (std::is_same_v<T, float>)
            os << static_cast<double>(held);
        else if constexpr (std::is_enum_v<T>)
            os << static_cast<long long>(held);
        else
            os << held;
    }

    T held;
};
} // namespace detail

// Owns at most one argument holder; copying clones it.
class any
{
public:
    any() noexcept = default;
    template <class T>
    requires(!std::is_same_v<std::decay_t<T>, any>) explicit any(const T& value) : content(new detail::holder<T>(value))
    {}
    any(const any& other) : content(other.content ? other.content->clone() : nullptr) {}
    any(any&& other) noexcept : content(other.content) { other.content = nullptr; }
    ~any() { delete content; }

    any& operator=(const any& other)
    {
        if (this != &other) {
            detail::placeholder* p = other.content ? other.content->clone() : nullptr;
            delete content;
            content = p;
        }
        return *this;
    }
    any& operator=(any&& other) noexcept
    {
        if (this != &other) {
            delete content;
            content = other.content;
            other.content = nullptr;
        }
        return *this;
    }

    bool empty() const noexcept { return content == nullptr; }
    const std::type_info& type() const { return content ? content->type() : typeid(void); }
    const detail::placeholder* holder() const noexcept { return content; }

    // Takes ownership of a holder made by the caller.
    static any FromHolder(detail::placeholder* p) noexcept
    {
        any a;
        a.content = p;
        return a;
    }

private:
    detail::placeholder* content = nullptr;
};

// Writes nothing for an empty any.
std::ostream& operator<<(std::ostream& os, const any& a);
} // namespace dv3

// One translatable message with its arguments.
class ExceptionMessage
{
public:
    ExceptionMessage() = default;
    // The message text; must not be empty (a null pointer throws std::logic_error).
    explicit ExceptionMessage(const char* szSingle);
    // Translation context first, then the text; neither may be empty.
    ExceptionMessage(const char* szContext, const char* szSingle);
    // Text and plural text selected by iCount; neither may be empty.
    ExceptionMessage(const char* szSingle, const char* szPlural, int iCount);

    ExceptionMessage(const ExceptionMessage&) = default;
    ExceptionMessage(ExceptionMessage&& other) noexcept;
    ExceptionMessage& operator=(const ExceptionMessage& other);
    ExceptionMessage& operator=(ExceptionMessage&& other) noexcept;
    ~ExceptionMessage() = default;

    // Appends one argument (the k-th fills placeholder {k}).
    template <class T>
    ExceptionMessage& operator%(const T& value)
    {
        Append(dv3::any(value));
        return *this;
    }
    // C strings are copied when the message is built. A null const char* is
    // refused with std::logic_error (the message is left as it was); a null
    // char* is appended as an empty text.
    ExceptionMessage& operator%(const char* szText);
    ExceptionMessage& operator%(char* szText);
    ExceptionMessage& operator%(const std::string& strText);
    ExceptionMessage& operator%(std::string_view strText);

    // Renders the message, translated through the stream's locale.
    void Write(std::ostream& os) const;
    std::string ToString(const std::locale& loc) const;

    const std::string& GetContext() const noexcept { return mstrContext; }
    const std::string& GetSingle() const noexcept { return mstrSingle; }
    const std::string& GetPlural() const noexcept { return mstrPlural; }
    int GetCount() const noexcept { return miCount; }
    const std::vector<dv3::any>& GetArguments() const noexcept { return mvecArguments; }

private:
    void Append(dv3::any&& arg);

    std::string mstrContext;
    std::string mstrSingle;
    std::string mstrPlural;
    std::int32_t miCount = 0;
    std::vector<dv3::any> mvecArguments;
};

std::ostream& operator<<(std::ostream& os, const ExceptionMessage& msg);

// An ordered list of messages, rendered one after the other with nothing between.
class ExceptionMessageList : public dv3::detail::NonComparable<ExceptionMessageList>
{
public:
    using container = std::vector<ExceptionMessage>;
    using const_iterator = container::const_iterator;

    ExceptionMessageList() = default;
    ExceptionMessageList(const ExceptionMessage& msg) : mvecMessages{msg} {}
    ExceptionMessageList(std::initializer_list<ExceptionMessage> msgs) : mvecMessages(msgs) {}

    void Add(const ExceptionMessage& msg) { mvecMessages.push_back(msg); }
    void Add(ExceptionMessage&& msg) { mvecMessages.push_back(std::move(msg)); }
    // Appends copies of all messages of the other list.
    ExceptionMessageList& operator<<(const ExceptionMessageList& other);
    ExceptionMessageList& operator<<(const ExceptionMessage& msg)
    {
        Add(msg);
        return *this;
    }

    const_iterator begin() const noexcept { return mvecMessages.begin(); }
    const_iterator end() const noexcept { return mvecMessages.end(); }
    std::size_t size() const noexcept { return mvecMessages.size(); }
    bool empty() const noexcept { return mvecMessages.empty(); }
    const ExceptionMessage& operator[](std::size_t i) const { return mvecMessages[i]; }
    const container& GetMessages() const noexcept { return mvecMessages; }

    void Write(std::ostream& os) const;
    std::string ToString(const std::locale& loc) const;

private:
    container mvecMessages;
};

std::ostream& operator<<(std::ostream& os, const ExceptionMessageList& list);

// The text a user-message sink shows.
class UserCommMessage
{
public:
    UserCommMessage() = default;
    UserCommMessage(const ExceptionMessage& msg) : mMessages(msg) {}
    UserCommMessage(const ExceptionMessageList& list) : mMessages(list) {}

    const ExceptionMessageList& GetMessages() const noexcept { return mMessages; }
    ExceptionMessageList& GetMessages() noexcept { return mMessages; }
    std::string ToString(const std::locale& loc) const { return mMessages.ToString(loc); }

private:
    ExceptionMessageList mMessages;
};

// Root of the library's exception classes. Not derived from std::exception.
class Exception
{
public:
    Exception() = default;
    Exception(const ExceptionMessage& msg);
    Exception(const ExceptionMessageList& list);
    // The cause is a clone of inner, shared by every copy of this exception.
    Exception(const ExceptionMessage& msg, const Exception& inner);
    Exception(const ExceptionMessageList& list, const Exception& inner);
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
    virtual ~Exception() = default;

    // A new heap copy of this exception's own class, owned by the caller.
    virtual Exception* Clone() const;

    // Own messages only.
    std::string Why(const std::locale& loc) const;
    // Own messages, then the messages of every cause, separated by line feeds.
    std::string RecursiveWhy(const std::locale& loc) const;

    const ExceptionMessageList& GetMessageList() const noexcept { return mMessageList; }
    // The messages rendered in the invariant locale when the exception was made.
    const std::string& GetInvariantText() const noexcept { return mstrInvariantText; }
    // The cause, or null.
    const Exception* GetInnerException() const noexcept { return mpInnerException.get(); }

private:
    ExceptionMessageList mMessageList;
    std::string mstrInvariantText;
    std::shared_ptr<Exception> mpInnerException;
};

// A rejected argument of the named operation.
class InvalidArgument : public Exception
{
public:
    explicit InvalidArgument(const std::string& strWhere);
    InvalidArgument* Clone() const override;
};

// A calculation stopped at the user's request.
class CancelException : public Exception
{
public:
    CancelException() = default;
    CancelException(const ExceptionMessage& msg) : Exception(msg) {}
    CancelException* Clone() const override;
};

// The exception's messages, then for each cause a line-feed message followed by
// that cause's messages.
ExceptionMessageList GetRecursiveMessageList(const Exception& e);
