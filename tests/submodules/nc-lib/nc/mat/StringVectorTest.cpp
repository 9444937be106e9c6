/*
 * Checks NCStringVector by searching, sorting, editing, copying and streaming small lists. SV
 * builds a vector from literals and Strings turns one back into std::string values, so a result is
 * compared as a plain list. Positions count from 1, and a search result of 0 stands for no
 * position. The stream test takes a valid record, overwrites single bytes of it and reads it
 * again, which drives the reader into its refusal paths and shows what is left in the target
 * afterwards.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "dvstream/BinaryIO.h"
#include "dvstream/Factory.h"
#include "dvstream/StreamDirectory.h"
#include "nc/mat/STRVEC.h"
#include "utl/Precondition.h"

namespace kr_test_StringVectorTest
{

namespace
{
NCStringVector SV(std::initializer_list<const char*> values)
{
    std::vector<std::string> v;
    for (const char* s : values)
        v.emplace_back(s);
    return NCStringVector(v);
}

std::vector<std::string> Strings(const NCStringVector& v)
{
    std::vector<std::string> out;
    NCStringVector::Convert(v, out);
    return out;
}

using Strs = std::vector<std::string>;
} // namespace

TEST(StringVector, FindAndSortedSearch)
{
    // The last argument is the position where the search starts, so "a" is not found from 2 on,
    // and a start of 0 is a precondition violation. Without case, "b" already matches "B" at 2;
    // with case it is found at 3.
    const auto v = SV({"a", "B", "b"});
    EXPECT_EQ(v.FindString("b", true, 1), 3);
    EXPECT_EQ(v.FindString("b", false, 1), 2);
    EXPECT_EQ(v.FindString("x", true, 1), 0);
    EXPECT_EQ(v.FindString("a", true, 2), 0);
    EXPECT_THROW(v.FindString("a", true, 0), PreconditionViolation);

    // SortedStringPos gives the place before which the key belongs, and 0 when it belongs behind
    // the last element or the list is empty. SortedInsert must therefore append "c" here instead
    // of treating 0 as an error.
    auto ab = SV({"a", "b"});
    EXPECT_EQ(ab.SortedStringPos("c", true, true), 0);
    ab.SortedInsert("c", true, true);
    EXPECT_EQ(Strings(ab), (Strs{"a", "b", "c"}));
    // With duplicates the first equal element counts, so "c" gives 2 and not 3. In the descending
    // list "b" belongs before "a", at 3.
    EXPECT_EQ(SV({"a", "c", "c", "d"}).SortedStringPos("c", true, true), 2);
    EXPECT_EQ(NCStringVector().SortedStringPos("c", true, true), 0);
    EXPECT_EQ(SV({"d", "c", "a"}).SortedStringPos("b", false, true), 3);
    EXPECT_EQ(SV({"a", "b", "c"}).FindSortedString("B", true, false), 2);
    EXPECT_EQ(SV({"a", "b", "c"}).FindSortedString("B", true, true), 0);
}

TEST(StringVector, SortingModes)
{
    struct Case
    {
        bool bAscending, bCaseSensitive, bNumeric;
        Strs expected;
    };
    // As text, "10" comes before "2.5" and "9" because the first characters decide; as numbers the
    // order is 2.5, 9, 10.
    const Case cases[] = {{true, true, true, {"2.5", "9", "10"}},
                          {true, true, false, {"10", "2.5", "9"}},
                          {false, true, true, {"10", "9", "2.5"}},
                          {false, true, false, {"9", "2.5", "10"}},
                          {true, false, true, {"2.5", "9", "10"}}};
    for (const auto& c : cases) {
        auto v = SV({"10", "9", "2.5"});
        v.Sort(c.bAscending, c.bCaseSensitive, c.bNumeric);
        EXPECT_EQ(Strings(v), c.expected) << c.bAscending << c.bCaseSensitive << c.bNumeric;
    }
    // Without case "A" and "a" are equal and may come out in either order, so just the last place
    // is checked.
    auto nc = SV({"b", "A", "a"});
    nc.Sort(true, false, false);
    EXPECT_EQ(Strings(nc)[2], "b");
    // A comma reads as the decimal separator; equal values are equivalent.
    auto commas = SV({"1,5", "1.25", " 1 "});
    // The blanks around 1 do not hinder its reading as a number, and sorting moves the strings
    // without rewriting them: " 1 " keeps its blanks and "1,5" its comma.
    commas.Sort(true, true, true);
    EXPECT_EQ(Strings(commas), (Strs{" 1 ", "1.25", "1,5"}));
}

TEST(StringVector, NumericSortStaysInBoundsOnInconsistentOrders)
{
    // Numbers mixed with texts (and NaN) give no consistent order; the sort
    // must still only permute the list.
    std::mt19937 gen(3);
    const Strs pool = {"10", "9", "1a", "nan", "NaN", "-3", "abc", "B", "1e3", "", " 7 ", "2,5", "x9"};
    // The fixed seed gives the same 200 lists of 1 to 40 strings in each run, so a failure can be
    // repeated.
    for (int round = 0; round < 200; ++round) {
        Strs input;
        const int n = 1 + static_cast<int>(gen() % 40);
        for (int i = 0; i < n; ++i)
            input.push_back(pool[gen() % pool.size()]);
        for (bool bAsc : {true, false})
            for (bool bCase : {true, false}) {
                NCStringVector v(input);
                v.Sort(bAsc, bCase, true);
                // The order itself is undefined for such input. Sorting both lists as plain text
                // compares them as multisets, so a lost, doubled or damaged string still shows up.
                Strs got = Strings(v), want = input;
                std::sort(got.begin(), got.end());
                std::sort(want.begin(), want.end());
                ASSERT_EQ(got, want);
            }
    }
}

TEST(StringVector, SortWithOriginalIndex)
{
    // Element k of the index list is the original position of the string now at k. Ascending, the
    // two equal "b" keep their order (1, then 3); descending, they come out reversed (3, then 1),
    // which makes the result the mirror image of the ascending one.
    auto v = SV({"b", "a", "b"});
    std::vector<int> p;
    v.SortWithOriginalIndex(true, true, p);
    EXPECT_EQ(Strings(v), (Strs{"a", "b", "b"}));
    EXPECT_EQ(p, (std::vector<int>{2, 1, 3}));
    auto w = SV({"b", "a", "b"});
    std::vector<int> q;
    w.SortWithOriginalIndex(false, true, q);
    EXPECT_EQ(Strings(w), (Strs{"b", "b", "a"}));
    EXPECT_EQ(q, (std::vector<int>{3, 1, 2}));
}

TEST(StringVector, EditingAndSharing)
{
    auto v = SV({"a", "b", "c"});
    // An insert position past the end appends, whereas position 0 is refused. A removal is not cut
    // short in the same way: two strings from position 3 of a list of three throw.
    v.InsertStrings(99, 2, "x");
    EXPECT_EQ(Strings(v), (Strs{"a", "b", "c", "x", "x"}));
    v.RemoveStrings(2, 2);
    EXPECT_EQ(Strings(v), (Strs{"a", "x", "x"}));
    EXPECT_THROW(v.RemoveStrings(3, 2), PreconditionViolation);
    EXPECT_THROW(v(4, "y"), PreconditionViolation);
    EXPECT_THROW(v.InsertStrings(0, 1, "y"), PreconditionViolation);

    auto r = SV({"a", "A", "b", "a"});
    EXPECT_EQ(r.RemoveString("a", false), 3);
    EXPECT_EQ(Strings(r), (Strs{"b"}));

    // Remove takes a set of positions: the repeated 2 deletes one string and the 7 outside the
    // list is ignored. Reduce takes a selection, so its order and repeats shape the result, and an
    // empty selection empties the list.
    auto m = SV({"a", "b", "c"});
    m.Remove(NCIntegralVector<int, -99>{2, 2, 7});
    EXPECT_EQ(Strings(m), (Strs{"a", "c"}));
    auto red = SV({"a", "b", "c"});
    red.Reduce(NCIntegralVector<int, -99>{3, 1, 3});
    EXPECT_EQ(Strings(red), (Strs{"c", "a", "c"}));
    red.Reduce(NCIntegralVector<int, -99>());
    EXPECT_EQ(red.Size(), 0);

    // A write to one copy must not show in the other, whether or not they share storage. Concat
    // with itself is the delicate case, as the source grows while it is being read.
    const auto A = SV({"p", "q"});
    auto B = A;
    EXPECT_TRUE(A == B);
    B(1, "x");
    EXPECT_EQ(A[1], "p");
    EXPECT_EQ(B[1], "x");
    EXPECT_FALSE(A == B);
    auto C = A;
    C.Concat(C);
    EXPECT_EQ(Strings(C), (Strs{"p", "q", "p", "q"}));
    EXPECT_EQ(A.Size(), 2);
    EXPECT_THROW(NCStringVector(-1), std::length_error);
    EXPECT_EQ(NCStringVector(3).Size(), 3);
}

TEST(StringVector, StreamRoundTripAndFactory)
{
    for (const auto& values : {Strs{}, Strs{"a", "", "Grüße", "x y"}}) {
        NCStringVector v(values);
        std::stringstream ss;
        ss << v;
        ASSERT_TRUE(ss.good());
        // The target starts with content, so a read that appended instead of replacing would fail
        // the comparison.
        NCStringVector back = SV({"old"});
        ss.seekg(0);
        ss >> back;
        EXPECT_TRUE(ss.good());
        EXPECT_EQ(Strings(back), values);
    }

    // Written twice in one pass: the second write writes nothing.
    NCStringVector v = SV({"a"});
    std::stringstream once, twice;
    // Each reset opens a new write pass. The one before writing to the second stream is needed
    // because v already counts as written in the first pass.
    v.UStreamableReset();
    v.UStreamableStartWrite(once);
    v.UStreamableReset();
    v.UStreamableStartWrite(twice);
    v.UStreamableStartWrite(twice);
    v.UStreamableReset();
    EXPECT_EQ(once.str(), twice.str());

    // A stored version 3: the read fails and leaves the vector empty.
    std::string bytes = once.str();
    // The byte right behind the type name holds the stored version, and the cases below overwrite
    // this same byte.
    const size_t at = bytes.find("NCSV") + 4;
    bytes[at] = 3;
    std::stringstream v3(bytes);
    NCStringVector target = SV({"keep"});
    v3 >> target;
    EXPECT_TRUE(v3.fail());
    EXPECT_EQ(target.Size(), 0);

    // A stored version 0 is not read either.
    bytes[at] = 0;
    std::stringstream v0(bytes);
    // The failed read before left the target empty, so it is refilled to make the emptying visible
    // again.
    target = SV({"keep"});
    v0 >> target;
    EXPECT_TRUE(v0.fail());
    EXPECT_EQ(target.Size(), 0);

    // A stored version 1 fails the list's own check, after the list is
    // emptied.
    bytes[at] = 1;
    std::stringstream v1(bytes);
    target = SV({"keep"});
    // The exception is caught by hand because its condition and source texts are checked as well
    // as its type.
    try {
        v1 >> target;
        ADD_FAILURE() << "version 1 was read";
    } catch (const PreconditionViolation& e) {
        EXPECT_EQ(e.Condition(), "The dkp should have been converted");
        EXPECT_EQ(e.Source(), "submodules/nc-lib/nc/mat/STRVEC");
    }
    EXPECT_EQ(target.Size(), 0);

    // A count that cannot fit in the bytes left is refused before anything is sized.
    std::stringstream corrupt;
    {
        NCStringVector one = SV({"a"});
        corrupt << one;
    }
    std::string c = corrupt.str();
    // The count 1 is stored as four bytes, lowest first. The explicit length 4 is needed because a
    // plain literal would end at its first zero byte. The replacement reads as 2147483647.
    const size_t pos = c.find(std::string("\x01\x00\x00\x00", 4), c.find("USB"));
    ASSERT_NE(pos, std::string::npos);
    c.replace(pos, 4, std::string("\xff\xff\xff\x7f", 4));
    std::stringstream bad(c);
    NCStringVector t2;
    bad >> t2;
    EXPECT_TRUE(bad.fail());

    const std::string name = FactoryTypeName<NCStringVector>();
    EXPECT_FALSE(name.empty());
}
} // namespace kr_test_StringVectorTest
