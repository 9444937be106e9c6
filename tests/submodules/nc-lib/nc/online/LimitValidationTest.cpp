// The checks of alarm limits documents and the trigger logic: each edge
// case with its message byte for byte, in the reporting and the quiet mode.
#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <utility>

#include "nc/online/AlarmsAndLimits.h"
#include "nc/online/OnlineUtilities.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"

namespace kr_test_LimitValidationTest
{

namespace
{
using AlarmsAndLimits::Limits;
using AlarmsAndLimits::TriggerLogic;

// Gives the messages predictable names: the term "M7" becomes "var7", which the expected texts
// contain as "XVar(var7)".
struct Names : DataVectorTranslator
{
    std::string Translate(const ColumnTerm& term) const override { return "var" + std::to_string(term.GetMother(1)); }
};

// "" when the document passes; else the reported message. The quiet mode
// must agree and throw nothing.
std::string Check(const std::string& strDocument, bool bBatchEvolution = false)
{
    // The document is parsed outside the try block, so a text that is not valid JSON is not
    // mistaken for a message of the check.
    const json_value document = OnlineUtilities::ParseJsonText(strDocument.c_str());
    const Names names;
    // Declared outside the macro because it is needed after it. False is also what remains if the
    // quiet call throws.
    bool bQuiet = false;
    // Quiet mode reports a bad document only through the return value; the flag false selects it.
    EXPECT_NO_THROW(bQuiet = Limits::IsValidLimits(document, false, names, bBatchEvolution)) << strDocument;
    try {
        // In reporting mode a bad document leaves through the exception, so reaching the next line
        // means that it passed and the quiet result must be true too.
        EXPECT_TRUE(Limits::IsValidLimits(document, true, names, bBatchEvolution));
        EXPECT_TRUE(bQuiet) << strDocument;
        return "";
    } catch (const Exception& e) {
        EXPECT_FALSE(bQuiet) << strDocument;
        // The invariant text is compared, so the expected messages do not depend on a translation.
        return e.GetInvariantText();
    }
}
} // namespace

// Shows three stages: the form of an element, then its limits, then its trigger logic. A document
// that is no array, such as null or a lone object, passes unchecked. With two elements the second
// is checked too: a good DModX followed by one with "hihi":"x" fails.
TEST(OnlineLimitValidation, EdgeCasesAndMessages)
{
    // A value of -99 counts as not set and is left out of the order check: with lolo -99, lo 5, hi
    // -99 and hihi 1, lo is compared with hihi and fails. Equal neighbours pass, as hi 3 and hihi
    // 3 show. Unknown names inside "limits" are ignored, whatever their type.
    const struct
    {
        // XVar may come without limits, but not once its trigger logic asks for something:
        // numObservations 0 passes and 1 demands limits. For t, limits are required in both cases.
        const char* szDocument;
        // Empty means that the document passes. Small differences count: a missing "limits" ends
        // in "t[1]" without a full stop, an empty one in "t[1]." with it.
        const char* szMessage;
        // Decides whether a window count needs a window size: numObsInWindow 10 alone fails when
        // this is false and passes when it is true. A negative numObservations fails even when it
        // is true.
        bool bBatchEvolution;
    } cases[] = {
        {"[]", "", false},
        {"null", "", false},
        {R"({"type":"DModX"})", "", false},
        {R"([{"type":"Unknown"}])", "Incorrectly formed alarm limit.", false},
        {R"([{"comp":1}])", "Incorrectly formed alarm limit.", false},
        {R"([1])", "Incorrectly formed alarm limit.", false},
        {R"([{"type":"t","comp":1}])", "No limits specified for t[1]", false},
        {R"([{"type":"t","comp":1,"limits":{}}])", "No limits specified for t[1].", false},
        {R"([{"type":"XVar","term":"M7"}])", "", false},
        {R"([{"type":"XVar","term":"M7","triggerLogic":{"numObservations":0}}])", "", false},
        {R"([{"type":"XVar","term":"M7","triggerLogic":{"numObservations":1}}])", "No limits specified for XVar(var7)",
         false},
        {R"([{"type":"XVar","term":"M7","limits":{}}])", "", false},
        {R"([{"type":"XVar","term":"M7","limits":{"lo":1}}])", "'lo' cannot be used with XVar-limits.", false},
        {R"([{"type":"XVar","term":"M7","limits":{"lolo":1,"target":2,"hihi":3}}])", "", false},
        {R"([{"type":"DModX","limits":{"lo":1}}])", "'lo' cannot be used with DModX-limits.", false},
        {R"([{"type":"DModX","limits":{"hi":"3"}}])", "'hi' limit must be a number.", false},
        {R"([{"type":"DModX","limits":{"hi":3,"hihi":3}}])", "", false},
        {R"([{"type":"PModX","limits":{"hi":0.5}}])", "'hi' cannot be used with PModX-limits.", false},
        {R"([{"type":"t","comp":1,"limits":{"target":0}}])", "'target' cannot be used with t-limits.", false},
        {R"([{"type":"t","comp":1,"limits":{"lo":2,"hi":1}}])", "lo = 2 limit must be less than hi = 1.", false},
        {R"([{"type":"t","comp":1,"limits":{"lolo":-99,"lo":5,"hi":-99,"hihi":1}}])",
         "lo = 5 limit must be less than hihi = 1.", false},
        {R"([{"type":"t","comp":1,"limits":{"lolo":-99,"lo":-99}}])", "", false},
        {R"([{"type":"t","comp":1,"limits":{"hi":1,"missing":5,"other":"x"}}])", "", false},
        {R"([{"type":"t","comp":1,"limits":{"hi":1},"triggerLogic":{"sizeWindow":1.5}}])",
         "'sizeWindow' limit for 'triggerLogic' must be an integer value", false},
        {R"([{"type":"t","comp":1,"limits":{"hi":1},"triggerLogic":{"numObservations":3.0}}])",
         "'numObservations' limit for 'triggerLogic' must be an integer value", false},
        {R"([{"type":"t","comp":1,"limits":{"hi":1},"triggerLogic":{"missing":1}}])",
         "'missing' limit for 'triggerLogic' must be a bool value", false},
        {R"([{"type":"t","comp":1,"limits":{"hi":1},"triggerLogic":{"numObsInWindow":2,"numObservations":"x"}}])",
         "'numObservations' limit for 'triggerLogic' must be an integer value", false},
        {R"([{"type":"t","comp":1,"limits":{"hi":1},"triggerLogic":{"numObsInWindow":10}}])",
         "'triggerLogic' settings are not valid.", false},
        {R"([{"type":"t","comp":1,"limits":{"hi":1},"triggerLogic":{"numObsInWindow":10}}])", "", true},
        {R"([{"type":"t","comp":1,"limits":{"hi":1},"triggerLogic":{"numObservations":-1}}])",
         "'triggerLogic' settings are not valid.", true},
        {R"([{"type":"t","comp":1,"limits":{"hi":1},"triggerLogic":[1]}])", "'triggerLogic' settings are not valid.",
         false},
        {R"([{"type":"DModX","limits":{"hi":1}},{"type":"DModX","limits":{"hihi":"x"}}])",
         "'hihi' limit must be a number.", false},
        // Kinds without rules and a "limits" that is no object fail with a
        // message instead of ending the process.
        {R"([{"type":"YVar","term":"M7","limits":{"hi":1}}])", "'YVar' data vectors cannot carry alarm limits.", false},
        {R"([{"type":"Maturity"}])", "'Maturity' data vectors cannot carry alarm limits.", false},
        {R"([{"type":"ObsNum","limits":{}}])", "'ObsNum' data vectors cannot carry alarm limits.", false},
        {R"([{"type":"YPredConfIntPlus","term":"M7"}])", "'YPredConfIntPlus' data vectors cannot carry alarm limits.",
         false},
        {R"([{"type":"YPredConfIntMinus","term":"M7"}])", "'YPredConfIntMinus' data vectors cannot carry alarm limits.",
         false},
        {R"([{"type":"DModX","limits":[1]}])", "The 'limits' of an alarm limit must be an object.", false},
    };
    // The expectation is not fatal, so one run reports every failing row, each with its document.
    for (const auto& c : cases)
        EXPECT_EQ(Check(c.szDocument, c.bBatchEvolution), c.szMessage) << c.szDocument;
}

// Follows trigger logic from JSON through validity to its wording, and the defaults back through
// the same reader.
TEST(OnlineTriggerLogic, ReadingCheckingAndWords)
{
    // The strict flag decides what a member of the wrong type does: strict reading throws, lenient
    // reading leaves the default.
    const auto Read = [](const char* sz, bool bStrict) {
        return TriggerLogic::FromJson(OnlineUtilities::ParseJsonText(sz), bStrict);
    };
    // A limit that is not an object has no trigger logic to read: it reads
    // as absent, strict or not, and nothing is raised.
    for (const char* sz : {R"({})", R"({"triggerLogic":{}})", R"({"triggerLogic":null})",
                           R"([{"triggerLogic":{"numObservations":3}}])", R"(3)", R"("triggerLogic")"}) {
        // Read strictly, so these inputs also prove that an empty or null member is no type error.
        const TriggerLogic t = Read(sz, true);
        EXPECT_TRUE(!t.missing && t.numObservations == 0 && t.numObsInWindow == 0 && t.sizeWindow == 0);
        // Logic that asks for nothing is valid both with and without the batch flag.
        EXPECT_TRUE(t.IsValid(false) && t.IsValid(true));
        EXPECT_EQ(t.ToString(), "") << sz;
        EXPECT_NO_THROW(Read(sz, false)) << sz;
    }
    // The type decides, not the value: 3.0 is stored as a floating-point number, so lenient
    // reading yields 0 rather than 3.
    EXPECT_EQ(Read(R"({"triggerLogic":{"numObservations":3.0}})", false).numObservations, 0);
    EXPECT_THROW(Read(R"({"triggerLogic":{"numObservations":3.0}})", true), Exception);
    // Only the low 32 bits of a larger integer are kept.
    EXPECT_EQ(Read(R"({"triggerLogic":{"numObservations":4294967298}})", true).numObservations, 2);
    // Ten observations cannot fit in a window of five. With the flag true the window size is not
    // held against the count, so the same logic passes on the next line.
    EXPECT_FALSE(Read(R"({"triggerLogic":{"numObsInWindow":10,"sizeWindow":5}})", true).IsValid(false));
    EXPECT_TRUE(Read(R"({"triggerLogic":{"numObsInWindow":10,"sizeWindow":5}})", true).IsValid(true));
    // The parts appear in a fixed order, joined by "or": observations, missing, window. A count of
    // 1 is written "Outside" without a number, while 4 becomes "4 outside".
    EXPECT_EQ(Read(R"({"triggerLogic":{"missing":true,"numObservations":1,"numObsInWindow":2,"sizeWindow":5}})", true)
                  .ToString(),
              "Outside or Missing or 2 of 5");
    EXPECT_EQ(Read(R"({"triggerLogic":{"missing":true}})", true).ToString(), "Missing");
    EXPECT_EQ(Read(R"({"triggerLogic":{"numObservations":4}})", true).ToString(), "4 outside");
    // The defaults are compared as JSON text, so the order of the members is part of the
    // expectation.
    EXPECT_EQ(TriggerLogic::DefaultTriggerLogic(true, false, false).to_string(),
              R"({"missing":false,"numObservations":1})");
    EXPECT_EQ(TriggerLogic::DefaultTriggerLogic(false, true, true).to_string(),
              R"({"missing":false,"numObservations":1})");
    // With all three flags false the default has both a run of 3 and a window of 10 in 100.
    const json_value second = TriggerLogic::DefaultTriggerLogic(false, false, false);
    EXPECT_EQ(second.to_string(), R"({"numObsInWindow":10,"numObservations":3,"sizeWindow":100})");
    json_value limit;
    // FromJson looks for the "triggerLogic" member of a limit, so the default has to be wrapped
    // before it can be read back.
    limit.put_child("triggerLogic") = second;
    EXPECT_EQ(TriggerLogic::FromJson(limit, true).ToString(), "3 outside or 10 of 100");
    // The third flag drops the window size, and the wording changes from "10 of 100" to "10 within
    // a batch/phase".
    limit.put_child("triggerLogic") = TriggerLogic::DefaultTriggerLogic(false, false, true);
    EXPECT_EQ(limit.get_child("triggerLogic").to_string(), R"({"numObsInWindow":10,"numObservations":3})");
    EXPECT_EQ(TriggerLogic::FromJson(limit, true).ToString(), "3 outside or 10 within a batch/phase");
    // The size now reads as 0, less than the count of 10, and this passes because the flag is
    // true.
    EXPECT_TRUE(TriggerLogic::FromJson(limit, true).IsValid(true));
}

// Everything that remains is read: a text longer than 64 MiB whole, and a
// stream that claims 2^60 bytes (far more than memory or an address space
// holds, so that a text sized by the claim could not be had) for the few it
// holds.
TEST(OnlineLimitsDocument, TheWholeStoredTextIsReadHoweverLongOrClaimed)
{
    // One byte above 64 MiB for the string alone, that is 67,108,865 characters, so a reader that
    // stopped at that size would cut the text.
    const std::size_t nLong = (std::size_t{64} << 20) + 1;
    // The 7 after the long string shows that reading goes on to the end of the array.
    std::istringstream is("[\"" + std::string(nLong, 'x') + "\",7]");
    // Starts from a number, not an array, so the size of 2 can only come from Load.
    Limits limits(json_value(1));
    EXPECT_TRUE(limits.Load(is));
    EXPECT_EQ(limits.size(), 2u);
    const std::string& strLong = limits.get(0).get_string();
    EXPECT_EQ(strLong.size(), nLong);
    // Checks the contents as well as the length, so a block lost or filled with other bytes would
    // show.
    EXPECT_EQ(strLong.find_first_not_of('x'), std::string::npos);
    EXPECT_EQ(limits.get(1).to_string(), "7");

    // A read buffer over a short text that reports a false end position. Its characters come from
    // the get area alone; when that is used up, the inherited underflow reports the end of the
    // stream.
    struct Claiming : std::streambuf
    {
        explicit Claiming(std::string text) : mText(std::move(text))
        {
            // The get area points into the buffer's own string, so mText must not be changed while
            // the stream is in use.
            setg(mText.data(), mText.data(), mText.data() + mText.size());
        }
        // Answers position queries without moving the read pointer. Asking for the end gives 2^60,
        // while asking for the current position gives the true offset.
        pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override
        {
            if (dir == std::ios_base::end)
                return pos_type(off_type{1} << 60);
            return pos_type(gptr() - eback() + (dir == std::ios_base::cur ? off : 0));
        }
        // Accepts the position but moves nothing, so a reader that seeks to the end and back still
        // gets the text from its first character.
        pos_type seekpos(pos_type pos, std::ios_base::openmode) override { return pos; }
        std::string mText;
    } claiming(R"([{"type":"DModX"},2])");
    std::istream claimed(&claiming);
    Limits fromClaim(json_value(1));
    EXPECT_TRUE(fromClaim.Load(claimed));
    // The whole document must arrive although the claimed size is wrong.
    EXPECT_EQ(fromClaim.GetDocument().to_string(), R"([{"type":"DModX"},2])");
}

TEST(OnlineLimitsDocument, StoredFormAndElements)
{
    using namespace AlarmsAndLimits;
    // Stored names are matched exactly and in lower case; "HiHi" is a display name and finds
    // nothing. A text without a match gives NotSet instead of an error.
    EXPECT_EQ(GetLimitLevel("hihi"), HiHi);
    EXPECT_EQ(GetLimitLevel("NotSet"), NotSet);
    EXPECT_EQ(GetLimitLevel("HiHi"), NotSet);
    EXPECT_EQ(GetLimitLevel(""), NotSet);
    EXPECT_STREQ(GetConfigLevelName(NotSet), "");
    EXPECT_STREQ(GetConfigLevelName(LoLo), "LoLo Limit");
    EXPECT_EQ(GetLevelDisplayName(NotSet), L"");
    EXPECT_EQ(GetLevelDisplayName(HiHi), L"HiHi");
    // A level outside 0 to 6 is a programming error with its own condition text.
    for (const int bad : {7, -1}) {
        try {
            (void)GetLevelDisplayName(static_cast<LimitLevel>(bad));
            // Without this line, a call that returned normally would let the test pass.
            ADD_FAILURE() << bad << ": no exception";
        } catch (const PreconditionViolation& v) {
            EXPECT_EQ(v.Condition(), "!\"Invalid LimitLevel\"") << bad;
            // Only the end of the source is compared, so a leading path does not matter.
            EXPECT_TRUE(v.Source().ends_with("nc/online/AlarmsAndLimits")) << v.Source();
        }
    }
    EXPECT_STREQ(GetVectorName(DModXPlus), "DModX+");

    const auto Saved = [](const Limits& l) {
        std::ostringstream os;
        l.Save(os);
        return os.str();
    };
    // Loads into an object that holds a number and checks that an array results even when Load
    // returns false, so callers can use the document after a failure.
    const auto Loaded = [](const std::string& s, bool bExpected) {
        std::istringstream is(s);
        Limits l(json_value(1));
        EXPECT_EQ(l.Load(is), bExpected) << s;
        EXPECT_TRUE(l.GetDocument().is_array()) << s;
        return l.size();
    };
    EXPECT_EQ(Saved(Limits()), "[]");
    // A null document is saved as one zero byte. The expected string is built by count, because a
    // literal passed as a C string would end at that byte.
    EXPECT_EQ(Saved(Limits(json_value())), std::string(1, '\0'));
    // The zero byte loads as an empty array, so null does not survive saving and loading: it comes
    // back as "[]".
    EXPECT_EQ(Loaded(std::string(1, '\0'), true), 0u);
    EXPECT_EQ(Loaded("", true), 0u);
    EXPECT_EQ(Loaded("[ {\"type\":\"DModX\"} ]\n", true), 1u);
    // Load checks only that the text is an array; what the elements are is left to IsValidLimits.
    EXPECT_EQ(Loaded("[1,\"a\",null]", true), 3u);
    // Damaged texts read as an empty array and say so.
    EXPECT_EQ(Loaded("[1] x", false), 0u);
    // Valid JSON, but not an array, so Load refuses it, whereas IsValidLimits lets a lone object
    // pass.
    EXPECT_EQ(Loaded("{\"type\":\"DModX\"}", false), 0u);
    EXPECT_EQ(Loaded("[{\"type\":", false), 0u);

    Limits abc(OnlineUtilities::ParseJsonText(R"(["a","b","c"])"));
    // Index 3 is one past the end, and erasing there changes nothing.
    abc.erase(3);
    EXPECT_EQ(abc.size(), 3u);
    abc.erase(0);
    EXPECT_EQ(abc.GetDocument().to_string(), R"(["b","c"])");
    // A document that is an object counts as having no elements: erase does nothing and get
    // returns null, but indexing and push_back throw.
    Limits object(OnlineUtilities::ParseJsonText(R"({"a":1})"));
    object.erase(0);
    EXPECT_EQ(object.size(), 0u);
    EXPECT_TRUE(object.get(0).is_null());
    EXPECT_THROW(object[0], Exception);
    EXPECT_THROW(object.push_back(json_value(1)), Exception);
    Limits one(OnlineUtilities::ParseJsonText("[1]"));
    // Reading through a const object past the end gives null and must not lengthen the array, as
    // the next line checks.
    EXPECT_TRUE(std::as_const(one).get(3).is_null());
    EXPECT_EQ(one.size(), 1u);
    // Writing past the end does lengthen it: index 3 on one element fills positions 1 and 2 with
    // null.
    one[3] = 4;
    EXPECT_EQ(one.GetDocument().to_string(), "[1,null,null,4]");
    // The inner braces matter: with empty parentheses this line would declare a function. A null
    // document, unlike an object, becomes an array on the first push_back.
    Limits none(json_value{});
    none.push_back(json_value(2));
    EXPECT_EQ(none.GetDocument().to_string(), "[2]");
}
} // namespace kr_test_LimitValidationTest
