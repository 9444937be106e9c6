// Fixed data holders of the pipe front: values, clones and their streams.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "dvstream/Factory.h"
#include "nc/workset/PipeFrontFixedData.h"

// Puts a vector and a matrix into holders sharing the PipeFrontFixedData interface, then checks
// reads, cloning, a write and read through string streams, and the reaction to a changed header.
TEST(PipeFrontFixedData, VectorAnswersEveryRowAlikeAndClonesIndependently)
{
    NCDataVector<float> v(3);
    v(1, 1.5f);
    v(2, -99.0f);
    v(3, 4.0f);
    PipeFrontFixedVectorData d(v);
    EXPECT_EQ(d.SizeColumns(), 3);
    EXPECT_EQ(d.Get(1, 3), 4.0f);
    EXPECT_EQ(d.Get(1000, 3), 4.0f);
    auto pClone = d.Clone();
    // Written after cloning, so the clone still reading 4 while the holder reads 7 shows that they
    // share no storage.
    d.GetValues()(3, 7.0f);
    EXPECT_EQ(pClone->Get(1, 3), 4.0f);
    EXPECT_EQ(d.Get(1, 3), 7.0f);
}

TEST(PipeFrontFixedData, StreamsRoundTripByteExactAndByName)
{
    NCDataMatrix<float> m(2, 2);
    m(1, 1, 1.0f);
    m(2, 2, 2.0f);
    PipeFrontFixedMatrixData md(m);
    NCDataVector<float> v(2);
    v(1, 3.0f);
    PipeFrontFixedVectorData vd(v);
    // Going through the base pointer means the concrete type has to be recovered from the stream
    // itself.
    for (PipeFrontFixedData* p : std::initializer_list<PipeFrontFixedData*>{&md, &vd}) {
        std::stringstream ss;
        ASSERT_TRUE(WriteObjectToStream(p, ss));
        const std::string bytes = ss.str();
        std::unique_ptr<UStreamBase> pRead(ReadObjectFromStream<UStreamBase*>(ss, boost::any()));
        ASSERT_TRUE(pRead);
        ASSERT_TRUE(ss.good());
        auto* pData = dynamic_cast<PipeFrontFixedData*>(pRead.get());
        ASSERT_TRUE(pData);
        EXPECT_EQ(pData->SizeColumns(), p->SizeColumns());
        EXPECT_EQ(pData->Get(1, 1), p->Get(1, 1));
        std::stringstream again;
        ASSERT_TRUE(WriteObjectToStream(pData, again));
        // Comparing the rewritten bytes also covers content that Get(1, 1) misses, such as the
        // matrix's 2 at (2, 2).
        EXPECT_EQ(again.str(), bytes);
    }
    EXPECT_EQ(md.Get(2, 2), 2.0f);
}

TEST(PipeFrontFixedData, OtherVersionsAreRefused)
{
    NCDataVector<float> v(1);
    v(1, 3.0f);
    PipeFrontFixedVectorData vd(v);
    std::stringstream ss;
    ss << vd;
    std::string bytes = ss.str();
    // The header: u16 magic length, "PFFVD", u16 version.
    ASSERT_EQ(bytes.substr(2, 5), "PFFVD");
    // Length takes bytes 0-1 and the magic 2-6, so index 7 is the version's first byte.
    bytes[7] = 2;
    std::stringstream in(bytes);
    PipeFrontFixedVectorData read;
    in >> read;
    // Refusal shows in the stream state, not as an exception.
    EXPECT_FALSE(in.good());
}
