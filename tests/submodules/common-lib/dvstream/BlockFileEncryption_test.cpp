/*
 * Tests encryption as callers of BlockFile and CompoundFile meet it: reading, converting, writing
 * and deleting, with and without the password. An enciphered file opens and lists its directory
 * freely, but work on its data blocks is refused with PasswordNeeded until SetPassword accepts the
 * password, which also sets the status back to Success. The results are compared with reference
 * files in plain and enciphered form. Tests that may write do so on a copy in a temporary folder,
 * so the reference files stay as they are.
 */
#include "BlockFileTestUtil.h"
#include "dvstream/BlockFile.h"
#include "dvstream/CompoundFile.h"
#include "dvstream/EntryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace blockfile_test;

namespace
{
TEST(BlockFileEncryption, ReadsFileEncipheredByIndependentImplementation)
{
    CompoundFile cf;
    ASSERT_EQ(cf.Open(DataPath("blockfile_v2_enc.kdp"), DvStreamE::ReadOnly), DvStreamE::Success);
    EXPECT_TRUE(cf.IsEncrypted());
    // The directory is readable without the password.
    EXPECT_EQ(cf.GetNumDirEntrys(), 5u);
    {
        // Getting the stream succeeds without a password, since that takes only the directory. The
        // refusal comes with the first read of a data block and shows as the stream's bad state.
        auto s = cf.GetIOStream("Gamma", "rb");
        ASSERT_TRUE(s);
        ReadAll(*s);
        EXPECT_TRUE(s->bad());
    }
    EXPECT_EQ(cf.GetStatus(), DvStreamE::PasswordNeeded);
    // While the status is PasswordNeeded IsEncrypted answers false, so a caller should ask it
    // before reading or look at the status instead.
    EXPECT_FALSE(cf.IsEncrypted()); // status 5
    EXPECT_FALSE(cf.SetPassword("wrong password"));
    EXPECT_EQ(cf.GetStatus(), DvStreamE::PasswordNeeded);
    // The same object recovers: the accepted password clears the status, and streams obtained from
    // now on can read.
    EXPECT_TRUE(cf.SetPassword(kReferencePassword));
    EXPECT_EQ(cf.GetStatus(), DvStreamE::Success);
    for (const auto& e : ReferenceEntries()) {
        auto s = cf.GetIOStream(e.name, "rb");
        ASSERT_TRUE(s);
        EXPECT_EQ(ReadAll(*s), Pattern(e.seed, e.size)) << e.name;
    }
}

TEST(BlockFileEncryption, EncryptProducesTheIndependentImplementationsBytes)
{
    TempFolder tmp;
    const std::string path = tmp.File("p.kdp");
    WriteFile(path, ReadFile(DataPath("blockfile_v2.kdp")));
    {
        BlockFile bf;
        ASSERT_EQ(bf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
        // The password accepted here has no bearing on the pass below, which uses the one given to
        // Encrypt.
        EXPECT_TRUE(bf.SetPassword("anything")); // not enciphered: no password needed
        ASSERT_EQ(bf.Encrypt(kReferencePassword), DvStreamE::Success);
        EXPECT_TRUE(bf.IsEncrypted());
        ASSERT_EQ(bf.Close(), DvStreamE::Success);
    }
    const std::string mine = ReadFile(path);
    const std::string reference = ReadFile(DataPath("blockfile_v2_enc.kdp"));
    for (std::uint32_t n : kDataBlocks)
        EXPECT_EQ(Block(mine, n), Block(reference, n)) << "block " << n;
    // Flags and the password digest in block 1.
    EXPECT_EQ(mine.substr(1006, 18), reference.substr(1006, 18));
}

TEST(BlockFileEncryption, DecryptRestoresClearPayloads)
{
    TempFolder tmp;
    const std::string path = tmp.File("p.kdp");
    WriteFile(path, ReadFile(DataPath("blockfile_v2_enc.kdp")));
    {
        BlockFile bf;
        ASSERT_EQ(bf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
        // Without an accepted password nothing changes.
        EXPECT_EQ(bf.Encrypt("new"), DvStreamE::PasswordNeeded);
        EXPECT_EQ(bf.GetStatus(), DvStreamE::PasswordNeeded);
        // The result is not checked here; what matters is that closing after a refusal writes
        // nothing, which the comparison below shows.
        bf.Close();
    }
    EXPECT_EQ(ReadFile(path), ReadFile(DataPath("blockfile_v2_enc.kdp")));
    {
        BlockFile bf;
        ASSERT_EQ(bf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
        ASSERT_TRUE(bf.SetPassword(kReferencePassword));
        ASSERT_EQ(bf.Decrypt(), DvStreamE::Success);
        EXPECT_FALSE(bf.IsEncrypted());
        ASSERT_EQ(bf.Close(), DvStreamE::Success);
    }
    const std::string mine = ReadFile(path);
    const std::string plain = ReadFile(DataPath("blockfile_v2.kdp"));
    for (std::uint32_t n : kDataBlocks)
        EXPECT_EQ(Block(mine, n), Block(plain, n)) << "block " << n;
    // Deciphering clears the digest and flags to zero. The string is built with a count because
    // one made from a literal would end at its first zero byte.
    EXPECT_EQ(mine.substr(1006, 18), std::string(18, '\0'));
}

TEST(BlockFileEncryption, WritesThroughStreamsAreEncipheredAndSurviveReopen)
{
    TempFolder tmp;
    const std::string path = tmp.File("w.kdp");
    // 2100 bytes need three blocks, 1003 + 1003 + 94, so the chain and a partly filled last block
    // are both covered.
    const std::string text = Pattern(11, 2100);
    {
        CompoundFile cf;
        // The path does not exist yet; opening it for writing creates the file.
        ASSERT_EQ(cf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
        auto s = cf.GetIOStream("Secret", "wb");
        s->write(text.data(), static_cast<std::streamsize>(text.size()));
        // The stream is released before the pass, so no stream is open on the entry while its
        // blocks are converted.
        s.reset();
        ASSERT_EQ(cf.Encrypt(""), DvStreamE::Success); // the empty password is valid
        // The first entry was written in clear and converted by the pass. This one is written
        // afterwards, so its block has to be enciphered on its way to the file.
        auto t = cf.GetIOStream("More", "wb");
        *t << "more text";
        t.reset();
        EXPECT_EQ(cf.Close(), DvStreamE::Success);
    }
    // Looks at the raw bytes of the file, where the clear text must not appear.
    EXPECT_EQ(ReadFile(path).find("more text"), std::string::npos);
    CompoundFile cf;
    ASSERT_EQ(cf.Open(path, DvStreamE::ReadOnly), DvStreamE::Success);
    ASSERT_TRUE(cf.IsEncrypted());
    EXPECT_FALSE(cf.SetPassword("x"));
    // An empty password still has to be given, and another one is refused as for any enciphered
    // file.
    ASSERT_TRUE(cf.SetPassword(""));
    // The entry was made as "Secret": names are found without regard to case.
    auto s = cf.GetIOStream("secret", "rb");
    EXPECT_EQ(ReadAll(*s), text);
    auto t = cf.GetIOStream("More", "rb");
    EXPECT_EQ(ReadAll(*t), "more text");
}

// Deleting an entry reads its chain like any reading of its blocks: before
// a password was accepted the block file answers status 5, the entry stays
// and nothing reaches the file; with the password the entry goes.
TEST(BlockFileEncryption, DeletingBeforeThePasswordIsRefused)
{
    TempFolder tmp;
    const std::string enciphered = ReadFile(DataPath("blockfile_v2_enc.kdp"));
    const std::string path = WriteCopy(tmp, "p.kdp", enciphered);
    {
        BlockFile bf;
        ASSERT_EQ(bf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
        // The call only says that it failed; the reason is in the status. The entry must still be
        // found, so the directory in memory is not changed ahead of the refusal.
        EXPECT_FALSE(bf.DeleteCFFile("Gamma"));
        EXPECT_EQ(bf.GetStatus(), DvStreamE::PasswordNeeded);
        EXPECT_NE(bf.FindFileName("Gamma"), nullptr);
        bf.Close();
    }
    EXPECT_EQ(ReadFile(path), enciphered);
    {
        CompoundFile cf;
        ASSERT_EQ(cf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
        // Opening an existing entry for writing first deletes the old one, so it meets the same
        // refusal and gives no stream.
        EXPECT_EQ(cf.GetIOStream("Gamma", "wb"), nullptr); // the old entry cannot go
        EXPECT_EQ(cf.GetStatus(), DvStreamE::PasswordNeeded);
        ASSERT_TRUE(cf.SetPassword(kReferencePassword));
        EXPECT_TRUE(cf.DeleteCFFile("Gamma"));
        EXPECT_EQ(cf.GetStatus(), DvStreamE::Success);
        ASSERT_EQ(cf.Close(), DvStreamE::Success);
    }
    CompoundFile cf;
    ASSERT_EQ(cf.Open(path, DvStreamE::ReadOnly), DvStreamE::Success);
    ASSERT_TRUE(cf.SetPassword(kReferencePassword));
    EXPECT_EQ(cf.GetIOStream("Gamma", "rb"), nullptr);
    // Another entry must read back whole, which shows that the deletion took only Gamma's blocks.
    auto s = cf.GetIOStream("Beta", "rb");
    ASSERT_TRUE(s);
    EXPECT_EQ(ReadAll(*s), Pattern(2, 1003));
}

// A block written before a password was accepted could only land in clear
// among enciphered ones: the write answers status 5 and nothing reaches the
// file, whether an entry is made or a block is written directly.
TEST(BlockFileEncryption, WritingBeforeThePasswordIsRefused)
{
    // Each case opens the file in its own way and checks the answers it gets. The loop below
    // supplies the copy and checks that its bytes are unchanged. An ASSERT that fails inside a
    // case leaves only that function, so the comparison still runs.
    struct Case
    {
        const char* what;
        std::function<void(const std::string&)> write;
    } cases[] = {
        {"a new entry",
         [](const std::string& path) {
             CompoundFile cf;
             ASSERT_EQ(cf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
             EXPECT_EQ(cf.GetIOStream("New", "wb"), nullptr);
             EXPECT_EQ(cf.GetStatus(), DvStreamE::PasswordNeeded);
             // The refused entry leaves no trace in memory either: the count stays at the five
             // entries of the reference file.
             EXPECT_EQ(cf.GetNumDirEntrys(), 5u);
             EXPECT_FALSE(cf.Exists("New"));
             // Close reports the status left by the refused write, so a caller who checks only
             // Close still learns of it.
             EXPECT_EQ(cf.Close(), DvStreamE::PasswordNeeded);
         }},
        {"a block written directly",
         [](const std::string& path) {
             BlockFile bf;
             ASSERT_EQ(bf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
             DataBlock b;
             // The reference file's last block is 10, so a write that slipped through here would
             // make the file longer and fail the comparison.
             b.nBlockNumber = 11;
             b.nFlag = 1;
             b.nUsed = 5;
             std::memcpy(b.aPayload, "clear", 5);
             EXPECT_EQ(bf.WriteDataBlock(b), DvStreamE::PasswordNeeded);
             EXPECT_EQ(bf.Close(), DvStreamE::PasswordNeeded);
         }},
    };
    const std::string enciphered = ReadFile(DataPath("blockfile_v2_enc.kdp"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder and copy for each case keep one case's damage from reaching the next.
        TempFolder tmp;
        const std::string path = WriteCopy(tmp, "p.kdp", enciphered);
        c.write(path);
        EXPECT_EQ(ReadFile(path), enciphered);
    }
}

// A damaged used count beyond the payload deciphers the bytes of a full
// block (the first 1000), so the entry reads as it was written.
TEST(BlockFileEncryption, UsedCountBeyondThePayloadDeciphersAFullBlock)
{
    std::string bytes = ReadFile(DataPath("blockfile_v2_enc.kdp"));
    // Only the high byte changes: 1003 is 0x03EB, and with 0x40 in place of 0x03 the count reads
    // 16619. The number of bytes to decipher is capped at 1000, the same as for 1003.
    bytes[BlockAt(3) + 20] = 0x40; // Beta's first block: 1003 used becomes 0x40EB
    TempFolder tmp;
    const std::string path = WriteCopy(tmp, "p.kdp", bytes);
    CompoundFile cf;
    ASSERT_EQ(cf.Open(path, DvStreamE::ReadOnly), DvStreamE::Success);
    ASSERT_TRUE(cf.SetPassword(kReferencePassword));
    for (const auto& e : ReferenceEntries()) {
        auto s = cf.GetIOStream(e.name, "rb");
        ASSERT_TRUE(s);
        EXPECT_EQ(ReadAll(*s), Pattern(e.seed, e.size)) << e.name;
        // Reading to the end of an entry may set the end-of-file state, but it must not turn the
        // stream bad: the damaged count is not treated as a read error.
        EXPECT_FALSE(s->bad()) << e.name;
    }
    EXPECT_EQ(cf.GetStatus(), DvStreamE::Success);
}

TEST(BlockFileEncryption, ReadOnlyFileRefusesEncryption)
{
    BlockFile bf;
    // The reference file is opened in place without a copy, as a read-only open cannot change it.
    // The file is plain, so the refusal is Failure and not PasswordNeeded.
    ASSERT_EQ(bf.Open(DataPath("blockfile_v2.kdp"), DvStreamE::ReadOnly), DvStreamE::Success);
    EXPECT_EQ(bf.Encrypt("pw"), DvStreamE::Failure);
}
} // namespace
