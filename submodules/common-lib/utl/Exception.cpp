/*
 * Holds error texts as untranslated messages with their arguments and renders them for a locale
 * only when they are written. Each message is turned into a Boost.Locale message and format by
 * Write, and lists and exceptions pass their writing down to it. An Exception renders its list
 * once for the invariant locale on construction, and again on each Why call for the locale asked
 * for. Inner exceptions are cloned into the outer one, forming a chain that RecursiveWhy and
 * GetRecursiveMessageList walk from the outside in.
 */
#include "utl/Exception.h"

#include <sstream>
#include <stdexcept>

#include <boost/locale/format.hpp>
#include <boost/locale/message.hpp>
#include <boost/locale/time_zone.hpp>

#include "utl/Locales.h"
#include "utl/Precondition.h"

namespace
{
// Boost.Locale keeps what every formatting stream starts from (the default
// time zone, under its own lock) in statics made on first use and destroyed
// at exit in the reverse order. Made while the library loads, they outlive
// everything the host makes or registers later: a message formed in the
// host's atexit handler or static destructor finds them alive.
struct FormattingStateAtLoad
{
    FormattingStateAtLoad()
    {
        // An exception that left this constructor would end the process while the library loads.
        try {
            static_cast<void>(boost::locale::time_zone::global());
        } catch (...) {
            // Made on first use instead.
        }
    }
} const kFormattingStateAtLoad;

// Constructing a std::string from null is undefined, so null is turned into an exception first.
// The message constructors call this in their initializers, ahead of the checks in their bodies.
std::string CheckedText(const char* sz)
{
    if (!sz)
        throw std::logic_error("ExceptionMessage: null text pointer");
    return std::string(sz);
}

// Lets Boost.Locale's format write an argument through its holder.
struct ArgumentWriter
{
    // Not owned: the argument must live until the format has been written.
    const dv3::any* mpArg;
};

std::ostream& operator<<(std::ostream& os, const ArgumentWriter& w)
{
    return os << *w.mpArg;
}

// The locale goes onto a stream of its own, because Boost.Locale takes the translation and the
// number formats from the stream it writes to.
template <class Renderable>
std::string RenderToString(const Renderable& r, const std::locale& loc)
{
    std::ostringstream os;
    os.imbue(loc);
    r.Write(os);
    return os.str();
}
} // namespace

namespace dv3
{
std::ostream& operator<<(std::ostream& os, const any& a)
{
    // An empty any has no holder and writes nothing.
    if (const detail::placeholder* p = a.holder())
        p->output(os);
    return os;
}
} // namespace dv3

// ---------------------------------------------------------------------------
// ExceptionMessage

ExceptionMessage::ExceptionMessage(const char* szSingle) : mstrSingle(CheckedText(szSingle))
{
    // Write takes an empty text for "no message", so it may not be passed in here. Context and
    // plural follow the same idea: empty means absent.
    DV_PRECONDITION_SIGNATURE(!mstrSingle.empty());
}

ExceptionMessage::ExceptionMessage(const char* szContext, const char* szSingle)
    : mstrContext(CheckedText(szContext)), mstrSingle(CheckedText(szSingle))
{
    DV_PRECONDITION_SIGNATURE(!mstrContext.empty());
    DV_PRECONDITION_SIGNATURE(!mstrSingle.empty());
}

ExceptionMessage::ExceptionMessage(const char* szSingle, const char* szPlural, int iCount)
    : mstrSingle(CheckedText(szSingle)), mstrPlural(CheckedText(szPlural)), miCount(iCount)
{
    DV_PRECONDITION_SIGNATURE(!mstrSingle.empty());
    DV_PRECONDITION_SIGNATURE(!mstrPlural.empty());
}

ExceptionMessage::ExceptionMessage(ExceptionMessage&& other) noexcept
{
    *this = std::move(other);
}

ExceptionMessage& ExceptionMessage::operator=(const ExceptionMessage& other)
{
    if (this != &other) {
        // Clone first, so that a failed allocation leaves this message whole.
        std::vector<dv3::any> vecArgs(other.mvecArguments);
        std::string strContext(other.mstrContext), strSingle(other.mstrSingle), strPlural(other.mstrPlural);
        // The swaps do not throw, so from here on the change is carried through completely.
        mstrContext.swap(strContext);
        mstrSingle.swap(strSingle);
        mstrPlural.swap(strPlural);
        miCount = other.miCount;
        mvecArguments.swap(vecArgs);
    }
    return *this;
}

ExceptionMessage& ExceptionMessage::operator=(ExceptionMessage&& other) noexcept
{
    if (this != &other) {
        mstrContext = std::move(other.mstrContext);
        mstrSingle = std::move(other.mstrSingle);
        mstrPlural = std::move(other.mstrPlural);
        miCount = other.miCount;
        mvecArguments = std::move(other.mvecArguments);
        // Moved-from strings and vectors have no specified content. Clearing them makes the source
        // a truly empty message, for which Write prints nothing.
        other.mstrContext.clear();
        other.mstrSingle.clear();
        other.mstrPlural.clear();
        other.miCount = 0;
        other.mvecArguments.clear();
    }
    return *this;
}

// Arguments are numbered in the order they arrive: the first fills {1}, the second {2}.
void ExceptionMessage::Append(dv3::any&& arg)
{
    mvecArguments.push_back(std::move(arg));
}

// Null raises logic_error here, while the overload for char* takes null as empty text.
ExceptionMessage& ExceptionMessage::operator%(const char* szText)
{
    Append(dv3::any(CheckedText(szText)));
    return *this;
}

ExceptionMessage& ExceptionMessage::operator%(char* szText)
{
    Append(dv3::any(szText ? std::string(szText) : std::string()));
    return *this;
}

ExceptionMessage& ExceptionMessage::operator%(const std::string& strText)
{
    Append(dv3::any(strText));
    return *this;
}

ExceptionMessage& ExceptionMessage::operator%(std::string_view strText)
{
    // Copied, because the viewed text may be gone by the time the message is written.
    Append(dv3::any(std::string(strText)));
    return *this;
}

void ExceptionMessage::Write(std::ostream& os) const
{
    namespace bl = boost::locale;
    if (mstrSingle.empty())
        return;

    bl::message msg;
    if (mstrPlural.empty()) {
        msg = mstrContext.empty() ? bl::message(mstrSingle) : bl::message(mstrContext, mstrSingle);
    } else {
        // The count only chooses the singular or plural form. A text that shows the number needs
        // it as an argument through operator% as well.
        msg = mstrContext.empty() ? bl::message(mstrSingle, mstrPlural, miCount)
                                  : bl::message(mstrContext, mstrSingle, mstrPlural, miCount);
    }

    // The format keeps references to its arguments: the writers must stay put.
    std::vector<ArgumentWriter> vecWriters;
    vecWriters.reserve(mvecArguments.size());
    for (const dv3::any& a : mvecArguments)
        vecWriters.push_back(ArgumentWriter{&a});

    bl::format fmt(msg);
    for (const ArgumentWriter& w : vecWriters)
        fmt % w;
    // Translation and the output of the arguments happen here, while the writers are still alive.
    fmt.write(os);
}

std::string ExceptionMessage::ToString(const std::locale& loc) const
{
    return RenderToString(*this, loc);
}

std::ostream& operator<<(std::ostream& os, const ExceptionMessage& msg)
{
    msg.Write(os);
    return os;
}

// ---------------------------------------------------------------------------
// ExceptionMessageList

ExceptionMessageList& ExceptionMessageList::operator<<(const ExceptionMessageList& other)
{
    // insert must not be given a range of the same vector, as growing it would invalidate the
    // iterators. The copy makes list << list double the entries.
    if (&other == this) {
        const container copy(mvecMessages);
        mvecMessages.insert(mvecMessages.end(), copy.begin(), copy.end());
    } else {
        mvecMessages.insert(mvecMessages.end(), other.mvecMessages.begin(), other.mvecMessages.end());
    }
    return *this;
}

// Messages follow each other without a separator; a list that needs one must contain it as a
// message.
void ExceptionMessageList::Write(std::ostream& os) const
{
    for (const ExceptionMessage& m : mvecMessages)
        m.Write(os);
}

std::string ExceptionMessageList::ToString(const std::locale& loc) const
{
    return RenderToString(*this, loc);
}

std::ostream& operator<<(std::ostream& os, const ExceptionMessageList& list)
{
    list.Write(os);
    return os;
}

// ---------------------------------------------------------------------------
// Exception

Exception::Exception(const ExceptionMessage& msg) : Exception(ExceptionMessageList(msg)) {}

Exception::Exception(const ExceptionMessageList& list)
    : mMessageList(list), mstrInvariantText(list.ToString(Locales::GetInvariantLocale()))
{}

Exception::Exception(const ExceptionMessage& msg, const Exception& inner) : Exception(ExceptionMessageList(msg), inner)
{}

// The inner exception is cloned and not copied as a plain Exception, so its derived type is kept
// and it may go out of scope afterwards.
Exception::Exception(const ExceptionMessageList& list, const Exception& inner)
    : mMessageList(list),
      mstrInvariantText(list.ToString(Locales::GetInvariantLocale())),
      mpInnerException(inner.Clone())
{}

// The caller gets a new object. Derived classes override this with their own type; without that a
// clone would be cut down to the base class.
Exception* Exception::Clone() const
{
    return new Exception(*this);
}

std::string Exception::Why(const std::locale& loc) const
{
    return mMessageList.ToString(loc);
}

// Puts each exception of the chain on a new line, the outermost first, all through one stream and
// so in one locale.
std::string Exception::RecursiveWhy(const std::locale& loc) const
{
    std::ostringstream os;
    os.imbue(loc);
    mMessageList.Write(os);
    for (const Exception* p = GetInnerException(); p; p = p->GetInnerException()) {
        os << '\n';
        p->mMessageList.Write(os);
    }
    return os.str();
}

// strWhere fills {1} as it is; only the sentence around it can be translated.
InvalidArgument::InvalidArgument(const std::string& strWhere)
    : Exception(ExceptionMessage("An invalid argument was specified in {1}.") % strWhere)
{}

InvalidArgument* InvalidArgument::Clone() const
{
    return new InvalidArgument(*this);
}

CancelException* CancelException::Clone() const
{
    return new CancelException(*this);
}

// Builds the sequence that RecursiveWhy writes, but as messages, so that it can still be rendered
// for any locale later. The line break is a message of its own: an outer and an inner exception
// with one message each give three entries. The list is a copy and e stays unchanged.
ExceptionMessageList GetRecursiveMessageList(const Exception& e)
{
    ExceptionMessageList list(e.GetMessageList());
    for (const Exception* p = e.GetInnerException(); p; p = p->GetInnerException()) {
        list.Add(ExceptionMessage("\n"));
        list << p->GetMessageList();
    }
    return list;
}
