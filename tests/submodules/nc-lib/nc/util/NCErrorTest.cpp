/*
 * Exercises the exception types and the function that turns the active exception into one line of
 * text. Message templates are filled with the % operator and rendered for the invariant locale, so
 * the expected strings are fixed. Copies are made through the Exception base and cast back, which
 * shows that the dynamic type, the level and the messages survive.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "nc/util/NCError.h"
#include "nc/util/NotSupportedYet.h"
#include "nc/util/lippincott.h"
#include "utl/Locales.h"

namespace
{
const std::locale& Inv()
{
    return Locales::GetInvariantLocale();
}

// lippincott takes no argument and looks at the exception being handled, so it has to be called
// inside the catch block. E may be a plain type such as int.
template <class E>
std::string Describe(const E& e)
{
    try {
        throw e;
    } catch (...) {
        return lippincott();
    }
}

// An exception of another subsystem that carries no messages.
class OtherError : public Exception
{};
} // namespace

TEST(NCError, LevelsAndClone)
{
    EXPECT_EQ(NCError().GetLevel(), NCError::Level2);
    const NCError e1(ExceptionMessage("The correlation between X and Y is zero or almost zero.\n"
                                      "Component {1} cannot be computed.") %
                         3,
                     NCError::Level1);
    std::unique_ptr<Exception> p(static_cast<const Exception&>(e1).Clone());
    auto* pNC = dynamic_cast<NCError*>(p.get());
    ASSERT_NE(pNC, nullptr);
    EXPECT_EQ(pNC->GetLevel(), NCError::Level1);
    EXPECT_EQ(pNC->Why(Inv()), "The correlation between X and Y is zero or almost zero.\n"
                               "Component 3 cannot be computed.");

    // Outer error and cause keep their own levels: 4 outside, 1 inside.
    const NCError withCause(ExceptionMessage("outer"), e1, NCError::Level4);
    EXPECT_EQ(withCause.GetLevel(), NCError::Level4);
    EXPECT_EQ(dynamic_cast<const NCError*>(withCause.GetInnerException())->GetLevel(), NCError::Level1);
}

TEST(NCInternalError, MessagesAndClone)
{
    const NCInternalError e("ProjectionModel::GetProject");
    EXPECT_EQ(e.GetLevel(), NCError::Level2);
    EXPECT_EQ(e.Why(Inv()), "Internal error in ProjectionModel::GetProject.\n");

    const NCInternalError d("Cls", ExceptionMessage("Detail {1}") % 5);
    // The class name gives the first message and the detail is the second. The line break between
    // them is the one that ends the first.
    EXPECT_EQ(d.GetMessageList().size(), 2u);
    EXPECT_EQ(d.Why(Inv()), "Internal error in Cls.\nDetail 5");

    std::unique_ptr<Exception> p(static_cast<const Exception&>(d).Clone());
    auto* pI = dynamic_cast<NCInternalError*>(p.get());
    ASSERT_NE(pI, nullptr);
    EXPECT_EQ(pI->GetLevel(), NCError::Level2);
    EXPECT_EQ(pI->Why(Inv()), d.Why(Inv()));
}

TEST(Lippincott, DescribesTheActiveException)
{
    // No exception is being handled here, so the function has to cope without one.
    EXPECT_EQ(lippincott(), "Unexpected error, no active exception");
    EXPECT_EQ(Describe(NCInternalError("F")), "NCInternalError: Internal error in F.\n");
    EXPECT_EQ(Describe(NCError(ExceptionMessage("bad {1}") % 1)), "NCError: bad 1");
    // Only the exception's own messages, not those of its cause.
    EXPECT_EQ(Describe(Exception(ExceptionMessage("top"), Exception(ExceptionMessage("cause")))), "Exception: top");
    EXPECT_EQ(Describe(OtherError()), "Exception: ");
    EXPECT_EQ(Describe(CancelException(ExceptionMessage("Cluster analysis aborted."))),
              "Exception: Cluster analysis aborted.");
    EXPECT_EQ(Describe(std::runtime_error("rt")), "std::runtime_error: rt");
    // std::out_of_range is a logic_error, not a runtime_error, so it falls through to the
    // std::exception text.
    EXPECT_EQ(Describe(std::out_of_range("oor")), "std::exception: oor");
    EXPECT_EQ(Describe(42), "Unknown Exception");
}

TEST(NotSupportedYet, IsAnNCErrorNamingTheFeature)
{
    try {
        ThrowNotSupportedYet("Batch evolution models");
        FAIL() << "nothing thrown";
    } catch (const NCError& e) {
        EXPECT_EQ(e.GetLevel(), NCError::Level2);
        EXPECT_EQ(e.Why(Inv()), "Batch evolution models is not supported yet.");
    }
}
