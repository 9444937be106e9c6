/*
 * Saves small string vectors into an in-memory stream through SequentialSerializer and checks
 * reading by index, appending, shortening and refusal of damaged positions. ThreeObjects supplies
 * the stream several tests start from, and ReadText turns a read into a string plus a success
 * flag. Some tests also inspect or patch the raw bytes, so they depend on the stored layout as
 * well as on the calls.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "nc/mat/STRVEC.h"
#include "nc/model/SequentialSerializer.h"

namespace
{
NCStringVector Object(const std::string& text)
{
    return NCStringVector(std::vector<std::string>{text, text + "!"});
}

// NCStringVector counts from 1, so v[1] is the plain text given to Object, not the copy with "!".
// A failed read gives an empty string, so callers check rOk to tell the cases apart.
std::string ReadText(std::stringstream& s, int i, bool& rOk)
{
    NCStringVector v;
    rOk = SequentialSerializer::Read(&v, i, s);
    return rOk && v.Size() > 0 ? v[1] : std::string();
}

std::stringstream ThreeObjects()
{
    std::stringstream s(std::ios::in | std::ios::out | std::ios::binary);
    for (int i = 0; i < 3; ++i) {
        const NCStringVector v = Object('o' + std::to_string(i));
        // EXPECT is needed here because the ASSERT macros return without a value, which a function
        // returning a stream cannot do.
        EXPECT_TRUE(SequentialSerializer::Save(&v, i, s));
    }
    return s;
}
} // namespace

TEST(SequentialSerializer, ObjectsAreAppendedInOrderAndReadByIndex)
{
    std::stringstream s = ThreeObjects();
    bool ok = false;
    EXPECT_EQ(ReadText(s, 1, ok), "o1");
    EXPECT_TRUE(ok);
    EXPECT_EQ(ReadText(s, 0, ok), "o0");
    EXPECT_EQ(ReadText(s, 2, ok), "o2");
    ReadText(s, 3, ok);
    EXPECT_FALSE(ok);
    ReadText(s, -1, ok);
    EXPECT_FALSE(ok);

    // The first word is the last index; each record starts with the position
    // of the next.
    const std::string bytes = s.str();
    std::int32_t last = 0;
    std::memcpy(&last, bytes.data(), 4);
    EXPECT_EQ(last, 2);
    std::uint32_t next = 0;
    std::memcpy(&next, bytes.data() + 4, 4);
    // Record 0 starts at byte 4 and its object at byte 8, so next - 8 is the object's size. The
    // total below holds because "o0", "o1" and "o2" are equally long.
    const std::size_t objectSize = next - 8;
    EXPECT_EQ(bytes.size(), 4 + 3 * (4 + objectSize));
}

TEST(SequentialSerializer, SavingOutOfOrderFailsAndChangesNothing)
{
    std::stringstream s(std::ios::in | std::ios::out | std::ios::binary);
    const NCStringVector v = Object("x");
    ASSERT_TRUE(SequentialSerializer::Save(&v, 0, s));
    const std::string before = s.str();
    EXPECT_FALSE(SequentialSerializer::Save(&v, 2, s));
    EXPECT_EQ(s.str(), before);
    EXPECT_TRUE(SequentialSerializer::Save(&v, 1, s));
}

TEST(SequentialSerializer, ShorteningAndStartingOver)
{
    bool ok = false;
    std::stringstream s = ThreeObjects();
    const std::string full = s.str();
    SequentialSerializer::SetNumObjectsInFile(3, s);
    EXPECT_EQ(s.str(), full);
    SequentialSerializer::SetNumObjectsInFile(2, s);
    EXPECT_EQ(ReadText(s, 1, ok), "o1");
    ReadText(s, 2, ok);
    EXPECT_FALSE(ok);
    SequentialSerializer::SetNumObjectsInFile(0, s);
    ReadText(s, 0, ok);
    EXPECT_FALSE(ok);

    // Index 0 starts a new sequence of one object.
    std::stringstream t = ThreeObjects();
    const NCStringVector v = Object("new");
    ASSERT_TRUE(SequentialSerializer::Save(&v, 0, t));
    EXPECT_EQ(ReadText(t, 0, ok), "new");
    ReadText(t, 1, ok);
    EXPECT_FALSE(ok);
}

TEST(SequentialSerializer, DamagedPositionsAreNotFollowed)
{
    bool ok = false;
    const std::string bytes = ThreeObjects().str();
    // Bytes 4 to 7 hold the first record's link. 0 and 4 do not lead past that record's start, 8
    // leaves its object no room, and 0xFFFFFFF0 lies far beyond the stream.
    for (std::uint32_t damaged : {0u, 4u, 8u, 0xFFFFFFF0u}) {
        std::string copy = bytes;
        std::memcpy(copy.data() + 4, &damaged, 4);
        std::stringstream s(copy, std::ios::in | std::ios::out | std::ios::binary);
        ReadText(s, 2, ok);
        EXPECT_FALSE(ok) << damaged;
        const NCStringVector v = Object("y");
        EXPECT_FALSE(SequentialSerializer::Save(&v, 3, s)) << damaged;
    }
    // A last index far beyond the records is refused the same way.
    std::string copy = bytes;
    const std::int32_t last = 1000000;
    std::memcpy(copy.data(), &last, 4);
    std::stringstream s(copy, std::ios::in | std::ios::out | std::ios::binary);
    // 500 is below the claimed last index, so comparing the two cannot refuse it; only three
    // records exist to follow.
    ReadText(s, 500, ok);
    EXPECT_FALSE(ok);
}
