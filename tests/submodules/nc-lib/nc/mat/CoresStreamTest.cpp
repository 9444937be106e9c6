// Damaged stream records of the projection cores: every truncation is refused
// and leaves the target as it was, and a record with any single byte
// overwritten either reads into a consistent object or is refused; it never
// crashes or allocates by a damaged count.
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CoresTestUtil.h"
#include "nc/mat/pca.h"
#include "nc/mat/pls.h"
#include "nc/mat/scale.h"
#include "nc/mat/transform.h"
#include "nc/mat/yopls.h"
#include "utl/Exception.h"

using namespace CoresTest;

namespace
{
std::string Record(const UStreamBase& object)
{
    // The string keeps the raw bytes, zero bytes included, so its size is the record length that
    // the cutting and overwriting loops run over.
    std::stringstream ss;
    ss << object;
    return ss.str();
}

// Reads bytes into target; false when the read reports failure or throws one
// of the library's exceptions.
bool Read(UStreamBase& target, const std::string& bytes)
{
    std::stringstream in(bytes);
    try {
        // A stream that ends inside a value may only set its fail bit, so that counts as a refusal
        // too. An exception that does not derive from Exception is not caught here and fails the
        // test.
        return target.UStreamableStartRead(in) && !in.fail();
    } catch (const Exception&) {
        return false;
    }
}

// Runs one record through three stages: intact, cut at every length, and with single bytes
// overwritten. prepare puts a mark on a fresh target, unchanged tells whether that mark is still
// there, and consistent tells whether the counts and sizes of an object that was read agree with
// each other.
template <class T>
void ExpectDamageRefused(const std::string& bytes, const std::function<void(T&)>& prepare,
                         const std::function<bool(const T&)>& unchanged,
                         const std::function<bool(const T&)>& consistent, const char* szWhat)
{
    {
        // The intact record has to read first; otherwise a reader that refuses everything would
        // pass the stages below.
        T whole;
        prepare(whole);
        ASSERT_TRUE(Read(whole, bytes)) << szWhat;
        EXPECT_TRUE(consistent(whole)) << szWhat;
    }
    // n runs from 0, an empty input, to one byte short of the whole record. Each cut gets its own
    // target, so the outcome of one read cannot hide that of another.
    for (size_t n = 0; n < bytes.size(); ++n) {
        T target;
        prepare(target);
        EXPECT_FALSE(Read(target, bytes.substr(0, n))) << szWhat << " cut at " << n;
        EXPECT_TRUE(unchanged(target)) << szWhat << " cut at " << n;
    }
    // In the top byte of a signed count, 0xff makes the number negative, 0x7f makes it huge and 0
    // clears the byte, so these three values reach both the sign and the size checks of a reader.
    for (size_t n = 0; n < bytes.size(); ++n)
        for (char c : {'\xff', '\x7f', '\x00'}) {
            std::string damaged = bytes;
            // A byte that already holds c would leave the record intact, which the first stage has
            // covered.
            if (damaged[n] == c)
                continue;
            damaged[n] = c;
            T target;
            prepare(target);
            // A changed byte inside a matrix value can still give a readable record, so no refusal
            // is demanded here. Only a record that is accepted has to give a consistent object.
            if (Read(target, damaged)) {
                EXPECT_TRUE(consistent(target)) << szWhat << " byte " << n;
            }
        }
}

// Five rows by four columns with one missing value, -99 in row 2, column 3. The matrix is static
// because the cores take its address, which thus stays valid for the whole run.
const FMat& Data()
{
    static const FMat X = Make({{1, 2, 3, 0}, {2, 1, -99, 1}, {4, 4, 5, 2}, {0, 1, 1, 7}, {3, 0, 2, 2}});
    return X;
}

TEST(CoresStreams, PcaRecord)
{
    // Two components are fitted, with the residuals updated in between, so that the record holds
    // matrices of more than one row. The mark 5 differs from the limit 50 used here, so a limit
    // taken over from the record would show.
    NCPCA pca(&Data(), 50);
    pca.NextComponent(nullptr);
    pca.CalculateResiduals();
    pca.NextComponent(nullptr);
    ExpectDamageRefused<NCPCA>(
        Record(pca), [](NCPCA& t) { t.miMaxIterations = 5; },
        [](const NCPCA& t) { return t.miMaxIterations == 5 && t.mpLoadings->SizeRows() == 0; },
        [](const NCPCA& t) {
            // Loadings and scores hold one row per component, so a damaged component count must
            // not get through with a different number of rows.
            return t.mpLoadings->SizeRows() == t.miNumComponents && t.mpScores->SizeRows() == t.miNumComponents;
        },
        "NCPCA");
}

TEST(CoresStreams, PlsRecord)
{
    const FMat Y = Make({{1, 0}, {2, 1}, {3, 3}, {1, 1}, {0, 2}});
    NCPLS pls(&Data(), &Y, 50);
    pls.NextComponent(nullptr, nullptr, true, true);
    pls.CalculateResiduals();
    ExpectDamageRefused<NCPLS>(
        Record(pls), [](NCPLS& t) { t.miMaxIterations = 5; },
        [](const NCPLS& t) { return t.miMaxIterations == 5 && t.mpWeights->SizeRows() == 0; },
        [](const NCPLS& t) {
            // All five matrices grow by one row per component, so each is held against the same
            // count.
            const int A = t.miNumComponents;
            return t.mpWeights->SizeRows() == A && t.mpLoadings->SizeRows() == A && t.mpYWeights->SizeRows() == A &&
                   t.mpScores->SizeRows() == A && t.mpYScores->SizeRows() == A;
        },
        "NCPLS");
}

TEST(CoresStreams, ScalingRecord)
{
    NCScale s(4);
    s.SetType(1, NCScale::UnitVariance);
    s.SetType(2, NCScale::Pareto);
    s.SetType(3, NCScale::Center);
    // Scaling works on a copy, because the shared matrix is const and is used by the other tests
    // too.
    FMat X(Data());
    s.ScaleWithNewModel(X);
    // The target has two columns and the record four, so a refused read that had already resized
    // the target would be noticed by its count.
    ExpectDamageRefused<NCScale>(
        Record(s), [](NCScale& t) { t.SetSize(2); },
        [](const NCScale& t) { return t.GetCount() == 2 && t.GetType(1) == NCScale::None; },
        [](const NCScale& t) {
            // The type is stored as a number, and a damaged byte can turn it into one outside the
            // enumeration. Such a type must not be accepted.
            for (int k = 1; k <= t.GetCount(); ++k)
                if (t.GetType(k) < NCScale::None || t.GetType(k) > NCScale::UnitVariance)
                    return false;
            return t.GetCentres().Size() == t.GetCount() && t.GetFactors().Size() == t.GetCount();
        },
        "NCS");
}

TEST(CoresStreams, TransformRecord)
{
    // Entry 2 is left as constructed between two that are set, so the record mixes touched and
    // untouched entries. Entries and constants are both set from index 1 upwards.
    NCTransform list(3);
    list[1].meType = TransformE::Log;
    list[1].mfConstants[1] = 1;
    list[3].meType = TransformE::Power;
    list[3].mfConstants[3] = 2;
    // A failed read empties the list, whatever it held.
    ExpectDamageRefused<NCTransform>(
        Record(list), [](NCTransform& t) { t.SetSize(-1); }, [](const NCTransform& t) { return t.mTransforms.empty(); },
        [](const NCTransform& t) {
            // Damage may change how many entries are read, so their number is not checked, only
            // that each entry has a valid type.
            for (const TransformStruct& e : t.mTransforms)
                if (!TransformE::IsValid(e.meType))
                    return false;
            return true;
        },
        "NCT");
}

TEST(CoresStreams, YOrthogonalPlsRecord)
{
    const FMat Y = Make({{1}, {2}, {3}, {1}, {0}});
    NCYOrthogonalPLS osc(&Data(), &Y, 20, 1);
    osc.NextComponent(false);
    // No mark is needed here: a default object has no components and an empty mpP, which is what a
    // refused read has to leave behind.
    ExpectDamageRefused<NCYOrthogonalPLS>(
        Record(osc), [](NCYOrthogonalPLS&) {},
        [](const NCYOrthogonalPLS& t) { return t.miNumComponents == 0 && t.mpP->SizeRows() == 0; },
        [](const NCYOrthogonalPLS& t) {
            return t.mpP->SizeRows() == t.miNumComponents && t.mpW->SizeRows() == t.miNumComponents &&
                   t.mpT->SizeRows() == t.miNumComponents;
        },
        "YOPLS");
}
// The stored version of the class header (after the u16 magic length and the
// magic) set to nVersion.
std::string WithVersion(std::string bytes, std::uint16_t nVersion)
{
    // The magic length is stored low byte first. For "NCPCA" the first two bytes are 5 and 0, the
    // magic fills bytes 2 to 6 and the version starts at 2 + 5 = 7. The casts keep a length byte
    // above 127 from turning negative where char is signed.
    const size_t at = 2 + static_cast<unsigned char>(bytes[0]) + 256 * static_cast<unsigned char>(bytes[1]);
    // The version is written low byte first as well: 258 becomes the bytes 2 and 1.
    bytes[at] = static_cast<char>(nVersion & 0xff);
    bytes[at + 1] = static_cast<char>(nVersion >> 8);
    return bytes;
}

// Each core reads its current stored version only: any other version is
// refused and leaves the target as it was.
TEST(CoresStreams, OnlyTheCurrentVersionIsRead)
{
    NCPCA pca(&Data(), 50);
    pca.NextComponent(nullptr);
    const FMat Y = Make({{1}, {2}, {3}, {1}, {0}});
    NCPLS pls(&Data(), &Y, 50);
    pls.NextComponent(nullptr, nullptr, true, true);
    NCYOrthogonalPLS osc(&Data(), &Y, 20, 1);
    osc.NextComponent(false);
    NCScale scale(2);
    scale.SetType(1, NCScale::Pareto);
    TransformStruct entry;
    entry.meType = TransformE::Log;
    NCTransform list(1);
    list[1].meType = TransformE::Power;

    // Each case reads into a marked target and tells whether the target is as
    // a refused read leaves it.
    struct Case
    {
        // szTag is the magic expected in the record and nCurrent the one version that may be read.
        // read returns whether the read succeeded and reports separately, through its second
        // argument, whether the target looks refused, so that a wrong return value and a changed
        // target are told apart.
        const char* szTag;
        std::string bytes;
        std::uint16_t nCurrent;
        std::function<bool(const std::string&, bool&)> read;
    };
    const std::vector<Case> cases = {
        {"NCPCA", Record(pca), 2,
         [](const std::string& b, bool& bRefused) {
             NCPCA t;
             t.miMaxIterations = 5;
             const bool bRead = Read(t, b);
             bRefused = t.miMaxIterations == 5 && t.mpLoadings->SizeRows() == 0;
             return bRead;
         }},
        {"NCPLS", Record(pls), 2,
         [](const std::string& b, bool& bRefused) {
             NCPLS t;
             t.miMaxIterations = 5;
             const bool bRead = Read(t, b);
             bRefused = t.miMaxIterations == 5 && t.mpWeights->SizeRows() == 0;
             return bRead;
         }},
        {"YOPLS", Record(osc), 2,
         [](const std::string& b, bool& bRefused) {
             NCYOrthogonalPLS t;
             const bool bRead = Read(t, b);
             bRefused = t.miNumComponents == 0 && t.mpP->SizeRows() == 0;
             return bRead;
         }},
        {"NCS", Record(scale), 2,
         [](const std::string& b, bool& bRefused) {
             // Three columns against the two in the record: the count shows whether the record was
             // taken over.
             NCScale t(3);
             const bool bRead = Read(t, b);
             bRefused = t.GetCount() == 3;
             return bRead;
         }},
        {"TS", Record(entry), 1,
         [](const std::string& b, bool& bRefused) {
             TransformStruct t;
             // The record holds the type Log, so an accepted read changes the type, while the
             // constant 8 shows whether a refused one had already started to overwrite the entry.
             t.mfConstants[2] = 8;
             const bool bRead = Read(t, b);
             bRefused = t.meType == TransformE::None && t.mfConstants[2] == 8;
             return bRead;
         }},
        // The list is emptied before its version is looked at.
        {"NCT", Record(list), 2,
         [](const std::string& b, bool& bRefused) {
             NCTransform t(3);
             const bool bRead = Read(t, b);
             bRefused = t.mTransforms.empty();
             return bRead;
         }},
    };
    for (const Case& c : cases) {
        // Confirms that the magic sits where WithVersion expects it, directly after the two length
        // bytes.
        ASSERT_EQ(c.bytes.substr(2, std::string(c.szTag).size()), c.szTag);
        // For a current version of 2 this tries 0, 1, 2, 3 and 258. The last has the same low byte
        // as 2, so a reader that compared only one byte would accept it. For version 1 the value 0
        // is simply tried twice.
        for (const std::uint16_t nVersion : {std::uint16_t(0), std::uint16_t(c.nCurrent - 1), c.nCurrent,
                                             std::uint16_t(c.nCurrent + 1), std::uint16_t(c.nCurrent + 0x100)}) {
            const bool bCurrent = nVersion == c.nCurrent;
            bool bRefused = false;
            // The call also sets bRefused, so it has to stay in a statement of its own ahead of
            // the check below.
            EXPECT_EQ(c.read(WithVersion(c.bytes, nVersion), bRefused), bCurrent) << c.szTag << " v" << nVersion;
            EXPECT_EQ(bRefused, !bCurrent) << c.szTag << " v" << nVersion;
        }
    }
}

// Records whose matrices disagree in width are refused: a core read from them
// would index past its rows in the next component or the coefficients.
TEST(CoresStreams, PlsRecordWithDisagreeingWidthsIsRefused)
{
    const FMat Y = Make({{1, 0}, {2, 1}, {3, 3}, {1, 1}, {0, 2}});
    NCPLS fitted(&Data(), &Y, 50);
    fitted.NextComponent(nullptr, nullptr, true, true);
    fitted.CalculateResiduals();
    // With one component, C is 1 x 2, P and W are 1 x 4, U and T are 1 x 5, E is 5 x 4 and F is 5
    // x 2. The replacements below depart from these sizes.
    const FMat C = *fitted.mpYWeights, P = *fitted.mpLoadings, W = *fitted.mpWeights, U = *fitted.mpYScores,
               T = *fitted.mpScores, E = *fitted.mpXResiduals, F = *fitted.mpYResiduals;
    // Each replacement is wrong in one dimension only: wide is 1 x 5, longScores 1 x 6, shortE 4 x
    // 4 and narrowF 5 x 1. The number of components still agrees, so only a check of the widths or
    // observations can refuse the record.
    const FMat wide(1, P.SizeColumns() + 1, 0.5f), longScores(1, T.SizeColumns() + 1, 0.5f);
    const FMat shortE(E.SizeRows() - 1, E.SizeColumns(), 0.5f), narrowF(F.SizeRows(), 1, 0.5f);
    struct Case
    {
        const char* name;
        const FMat *e, *f, *c, *p, *w, *u, *t;
        bool readable;
    } cases[] = {
        {"as fitted", &E, &F, &C, &P, &W, &U, &T, true},
        {"weights wider than loadings", &E, &F, &C, &P, &wide, &U, &T, false},
        {"Y scores longer than X scores", &E, &F, &C, &P, &W, &longScores, &T, false},
        {"X residuals with a row too few", &shortE, &F, &C, &P, &W, &U, &T, false},
        {"Y residuals narrower than Y weights", &E, &narrowF, &C, &P, &W, &U, &T, false},
    };
    // The first case stores the unchanged matrices and shows that this way of building a record
    // gives a readable one.
    for (const Case& c : cases) {
        // Building the core straight from matrices, without a fit, is what allows a record with
        // disagreeing sizes to be written. The arguments must keep the order e, f, c, p, w, u, t.
        NCPLS stored(c.e, c.f, c.c, c.p, c.w, c.u, c.t, 50);
        NCPLS back;
        EXPECT_EQ(Read(back, Record(stored)), c.readable) << c.name;
        EXPECT_EQ(back.miNumComponents, c.readable ? 1 : 0) << c.name;
    }
}

} // namespace
