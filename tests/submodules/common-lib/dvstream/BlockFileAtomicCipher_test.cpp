// Enciphering and deciphering replace the file as a whole: a disk failure in
// the middle of a pass leaves the original file byte for byte, and the block
// file keeps working on it.
#include "BlockFileTestUtil.h"
#include "dvstream/BlockFile.h"

#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>

using namespace blockfile_test;

namespace
{
// The data blocks and block 1's digest and flags of a file in its enciphered
// or plain reference form.
void ExpectReferenceForm(const std::string& bytes, const std::string& reference)
{
    // The sizes must agree before blocks are compared. A failed ASSERT leaves only this helper,
    // and the calling test runs on.
    ASSERT_EQ(bytes.size(), reference.size());
    for (std::uint32_t n : kDataBlocks)
        EXPECT_EQ(Block(bytes, n), Block(reference, n)) << "block " << n;
    // Offsets 1006 to 1023 are the last 18 bytes of block 1. The rest of that block is not
    // compared here, so a difference there goes unnoticed.
    EXPECT_EQ(bytes.substr(1006, 18), reference.substr(1006, 18));
}

// An entry's bytes read block by block through the block file.
std::string EntryBytes(BlockFile& bf, const std::string& name)
{
    // The directory entry gives the first block and the size, and each block names the next.
    // Failures come back as marker strings, so the caller's comparison with the expected pattern
    // fails and shows the reason.
    const DirEntry* e = bf.FindFileName(name);
    if (!e)
        return "<missing>";
    std::string out;
    DataBlock b;
    // Block number 0 ends the chain, and so does reaching the entry's size, which keeps a chain
    // that loops back from running forever. An empty entry reads no block at all.
    for (std::uint32_t n = e->nFirstBlock; n != 0 && out.size() < e->nSize; n = b.nNext) {
        if (bf.ReadDataBlock(n, b) != DvStreamE::Success)
            return "<unreadable>";
        // The length comes from the entry's size and not from the block's used count. For 2100
        // bytes the blocks give 1003, 1003 and 94. This is why a damaged used count does not
        // disturb the result.
        out.append(reinterpret_cast<const char*>(b.aPayload),
                   std::min<std::size_t>(BlockFormat::kPayloadSize, e->nSize - out.size()));
    }
    return out;
}

void ExpectReferenceEntries(BlockFile& bf)
{
    for (const auto& e : ReferenceEntries())
        EXPECT_EQ(EntryBytes(bf, e.name), Pattern(e.seed, e.size)) << e.name;
}

std::size_t FilesIn(const TempFolder& tmp)
{
    std::size_t n = 0;
    // Everything directly in the folder counts, so a replacement file left behind by a pass shows
    // up as a second entry.
    for ([[maybe_unused]] const auto& f : std::filesystem::directory_iterator(tmp.Path()))
        ++n;
    return n;
}

unsigned ModeOf(const std::string& path)
{
    struct stat st = {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits:
    // 0100640 becomes 0640.
    return st.st_mode & 07777;
}

TEST(BlockFileAtomicCipher, RoundTripGivesReferenceBytesAndKeepsTheFileMode)
{
    TempFolder tmp;
    const std::string path = tmp.File("p.kdp");
    const std::string plain = ReadFile(DataPath("blockfile_v2.kdp"));
    const std::string enciphered = ReadFile(DataPath("blockfile_v2_enc.kdp"));
    WriteFile(path, plain);
    // The mode is set explicitly so that the test does not depend on the umask. The pass puts a
    // new file under this name, and that file must take over the mode.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);

    BlockFile bf;
    ASSERT_EQ(bf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
    ASSERT_EQ(bf.Encrypt(kReferencePassword), DvStreamE::Success);
    // Complete on disk as soon as the pass returns, with nothing left beside it.
    ExpectReferenceForm(ReadFile(path), enciphered);
    EXPECT_EQ(ModeOf(path), 0640u);
    EXPECT_EQ(FilesIn(tmp), 1u);
    EXPECT_TRUE(bf.IsEncrypted());
    ExpectReferenceEntries(bf);

    // No password is given here: the block file still holds the one that Encrypt was called with.
    ASSERT_EQ(bf.Decrypt(), DvStreamE::Success);
    ExpectReferenceForm(ReadFile(path), plain);
    EXPECT_EQ(ModeOf(path), 0640u);
    EXPECT_EQ(FilesIn(tmp), 1u);
    EXPECT_FALSE(bf.IsEncrypted());

    // The block file works on the new file: a new entry written now is there
    // after reopening.
    ASSERT_EQ(bf.Encrypt(kReferencePassword), DvStreamE::Success);
    DirEntry* e = bf.CreateNewDirEntry("Later");
    ASSERT_NE(e, nullptr);
    // The first block file must be closed before the second opens the path, because a writer's
    // lock refuses other opens, even from the same process.
    ASSERT_EQ(bf.Close(), DvStreamE::Success);
    BlockFile again;
    ASSERT_EQ(again.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
    ASSERT_TRUE(again.SetPassword(kReferencePassword));
    EXPECT_NE(again.FindFileName("Later"), nullptr);
    ExpectReferenceEntries(again);
}

TEST(BlockFileAtomicCipher, NewPasswordReplacesOldOneInOnePass)
{
    TempFolder tmp;
    const std::string path = tmp.File("p.kdp");
    WriteFile(path, ReadFile(DataPath("blockfile_v2_enc.kdp")));
    {
        BlockFile bf;
        ASSERT_EQ(bf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
        // An enciphered file needs its current password accepted first; without it Encrypt answers
        // PasswordNeeded and changes nothing.
        ASSERT_TRUE(bf.SetPassword(kReferencePassword));
        // Every step of the pass sees an enciphered original: no plain
        // intermediate file is ever written.
        std::vector<std::string> seen;
        // The hook is asked at each step of the replacement, and returning false lets the step go
        // ahead. At the rename step the path still names the old file, so its digest and flags can
        // be read there.
        bf.SetReplaceFaultHookForTesting([&](BlockFile::ReplaceStep step, std::uint32_t) {
            if (step == BlockFile::ReplaceStep::Rename)
                seen.push_back(ReadFile(path).substr(1006, 18));
            return false;
        });
        ASSERT_EQ(bf.Encrypt("other"), DvStreamE::Success);
        // One rename means one pass. Deciphering first and enciphering afterwards would replace
        // the file twice. The check also guards the access to seen[0].
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], ReadFile(DataPath("blockfile_v2_enc.kdp")).substr(1006, 18));
        ASSERT_EQ(bf.Close(), DvStreamE::Success);
    }
    BlockFile bf;
    ASSERT_EQ(bf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
    // The old password no longer fits. A refused password does not spoil the object, and the right
    // one is accepted straight after it.
    EXPECT_FALSE(bf.SetPassword(kReferencePassword));
    ASSERT_TRUE(bf.SetPassword("other"));
    ExpectReferenceEntries(bf);
}

// A point at which the hook makes the pass fail. Steps other than WriteBlock are matched with
// block 0, the number the hook receives for them.
struct FaultCase
{
    const char* name;
    BlockFile::ReplaceStep step;
    std::uint32_t block; // for WriteBlock
};

// These faults all strike before the new file has taken the name, so the original must survive
// each of them. SyncFolder is left out because it comes after the rename, where the outcome
// differs; it has its own test below.
const FaultCase kFaults[] = {
    {"first block write", BlockFile::ReplaceStep::WriteBlock, 1},
    {"middle block write", BlockFile::ReplaceStep::WriteBlock, 5},
    {"last block write", BlockFile::ReplaceStep::WriteBlock, 10},
    {"file sync", BlockFile::ReplaceStep::SyncFile, 0},
    {"rename", BlockFile::ReplaceStep::Rename, 0},
};

// Rekey is a call of Encrypt on a file that is already enciphered, with a different password.
// Encrypt alone starts from the plain file.
enum class Pass
{
    Encrypt,
    Decrypt,
    Rekey,
};

TEST(BlockFileAtomicCipher, FailureDuringPassLeavesOriginalAndObjectIntact)
{
    // Three passes with five faults give fifteen runs, each with its own folder and a fresh copy
    // of the file.
    for (const Pass pass : {Pass::Encrypt, Pass::Decrypt, Pass::Rekey}) {
        for (const auto& fault : kFaults) {
            SCOPED_TRACE(std::string(fault.name) + " pass " + std::to_string(int(pass)));
            TempFolder tmp;
            const std::string path = tmp.File("p.kdp");
            const bool startEnciphered = pass != Pass::Encrypt;
            const std::string original =
                ReadFile(DataPath(startEnciphered ? "blockfile_v2_enc.kdp" : "blockfile_v2.kdp"));
            WriteFile(path, original);

            BlockFile bf;
            ASSERT_EQ(bf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
            if (startEnciphered) {
                ASSERT_TRUE(bf.SetPassword(kReferencePassword));
            }
            int calls = 0;
            bf.SetReplaceFaultHookForTesting([&](BlockFile::ReplaceStep step, std::uint32_t n) {
                const bool hit = step == fault.step && n == fault.block;
                // Adds one for a hit and zero otherwise. The count must end at 1: zero would mean
                // the fault point was never reached, and more would mean the pass tried the failed
                // step again.
                calls += hit;
                return hit;
            });
            const DvStreamE::Status st =
                pass == Pass::Decrypt ? bf.Decrypt() : bf.Encrypt(pass == Pass::Rekey ? "other" : kReferencePassword);
            // The failure is told through the return value only; the object's own status stays
            // Success, as checked below, because the file it works on is unharmed.
            EXPECT_EQ(st, DvStreamE::Failure);
            EXPECT_EQ(calls, 1);
            EXPECT_EQ(ReadFile(path), original);
            EXPECT_EQ(FilesIn(tmp), 1u);

            // The object still describes the original and goes on working.
            EXPECT_EQ(bf.GetStatus(), DvStreamE::Success);
            EXPECT_EQ(bf.IsEncrypted(), startEnciphered);
            ExpectReferenceEntries(bf);
            // With the hook removed the next pass can run to its end on the same object.
            bf.SetReplaceFaultHookForTesting(nullptr);
            if (pass == Pass::Encrypt) {
                ASSERT_EQ(bf.Encrypt(kReferencePassword), DvStreamE::Success);
                ExpectReferenceForm(ReadFile(path), ReadFile(DataPath("blockfile_v2_enc.kdp")));
            } else {
                // After a failed Rekey this also shows that the object kept the old password's
                // key: with the new one the clear bytes would not come back.
                ASSERT_EQ(bf.Decrypt(), DvStreamE::Success);
                ExpectReferenceForm(ReadFile(path), ReadFile(DataPath("blockfile_v2.kdp")));
            }
            EXPECT_EQ(bf.Close(), DvStreamE::Success);
        }
    }
}

TEST(BlockFileAtomicCipher, FolderSyncFailureAfterRenameIsReportedWithTheNewFileInPlace)
{
    TempFolder tmp;
    const std::string path = tmp.File("p.kdp");
    WriteFile(path, ReadFile(DataPath("blockfile_v2.kdp")));
    BlockFile bf;
    ASSERT_EQ(bf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
    bf.SetReplaceFaultHookForTesting(
        [](BlockFile::ReplaceStep step, std::uint32_t) { return step == BlockFile::ReplaceStep::SyncFolder; });
    EXPECT_EQ(bf.Encrypt(kReferencePassword), DvStreamE::Failure);
    // Here the object's status turns to Failure as well, unlike a fault before the rename, and
    // Close goes on to report it.
    EXPECT_EQ(bf.GetStatus(), DvStreamE::Failure);
    // The file is the complete new one, never a mix.
    ExpectReferenceForm(ReadFile(path), ReadFile(DataPath("blockfile_v2_enc.kdp")));
    EXPECT_EQ(FilesIn(tmp), 1u);
    EXPECT_EQ(bf.Close(), DvStreamE::Failure);
    ExpectReferenceForm(ReadFile(path), ReadFile(DataPath("blockfile_v2_enc.kdp")));
}

TEST(BlockFileAtomicCipher, CallersStreamIsConvertedToTheSameBytes)
{
    // The test keeps its share of the stream, so it can look at the bytes while the block file is
    // still open. They must be converted when the pass returns, without a Close.
    auto stream = std::make_shared<std::stringstream>(ReadFile(DataPath("blockfile_v2.kdp")),
                                                      std::ios::in | std::ios::out | std::ios::binary);
    BlockFile bf;
    ASSERT_EQ(bf.Open(stream, true), DvStreamE::Success);
    ASSERT_EQ(bf.Encrypt(kReferencePassword), DvStreamE::Success);
    ExpectReferenceForm(stream->str(), ReadFile(DataPath("blockfile_v2_enc.kdp")));
    ExpectReferenceEntries(bf);
    ASSERT_EQ(bf.Decrypt(), DvStreamE::Success);
    ExpectReferenceForm(stream->str(), ReadFile(DataPath("blockfile_v2.kdp")));
}
} // namespace

namespace
{
// A used count beyond the payload (a damaged field) enciphers and deciphers
// the bytes of a full block: the pass goes through, and the block's payload
// ends as a block of 1003 used bytes would.
TEST(BlockFileAtomicCipher, UsedCountBeyondThePayloadIsConvertedAsAFullBlock)
{
    TempFolder tmp;
    const std::string path = tmp.File("p.kdp");
    std::string original = ReadFile(DataPath("blockfile_v2.kdp"));
    // Block 5 (Gamma's first, 1003 bytes used) claims 2000 used bytes.
    original[(5 - 1) * 1024 + 19] = char(0xD0);
    // The used count lies at offsets 19 and 20 of the block, low byte first: 0xD0 + 0x07 * 256 =
    // 208 + 1792 = 2000.
    original[(5 - 1) * 1024 + 20] = char(0x07);
    WriteFile(path, original);
    BlockFile bf;
    ASSERT_EQ(bf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
    ASSERT_EQ(bf.Encrypt(kReferencePassword), DvStreamE::Success);
    std::string enciphered = ReadFile(path);
    EXPECT_EQ(enciphered.substr((5 - 1) * 1024 + 19, 2), "\xD0\x07"); // the field is carried
    // The reference gets the same damaged count, so a remaining difference can only come from the
    // payload or the digest. Both 2000 and the true 1003 lead to 1000 converted bytes.
    std::string reference = ReadFile(DataPath("blockfile_v2_enc.kdp"));
    reference[(5 - 1) * 1024 + 19] = char(0xD0);
    reference[(5 - 1) * 1024 + 20] = char(0x07);
    ExpectReferenceForm(enciphered, reference);
    ExpectReferenceEntries(bf);
    ASSERT_EQ(bf.Decrypt(), DvStreamE::Success);
    ExpectReferenceForm(ReadFile(path), original);
    EXPECT_EQ(bf.Close(), DvStreamE::Success);
}

TEST(BlockFileAtomicCipher, LongFileNameStillGetsAReplacement)
{
    TempFolder tmp;
    // With its extension the name has 254 characters, one below the usual limit of 255 for a file
    // name. A replacement named by adding a longer suffix to it could not be created.
    std::string name(250, 'n');
    name.append(".kdp");
    const std::string path = tmp.File(name);
    WriteFile(path, ReadFile(DataPath("blockfile_v2.kdp")));
    BlockFile bf;
    ASSERT_EQ(bf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
    ASSERT_EQ(bf.Encrypt(kReferencePassword), DvStreamE::Success);
    ExpectReferenceForm(ReadFile(path), ReadFile(DataPath("blockfile_v2_enc.kdp")));
    EXPECT_EQ(FilesIn(tmp), 1u);
}
} // namespace
