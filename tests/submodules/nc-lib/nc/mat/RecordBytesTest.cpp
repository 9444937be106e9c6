// The stored bytes of the numeric records, pinned by their digests: a change
// of any record's layout (header, directory, items) shows here, so records
// can be moved between streaming helpers without changing a stored byte.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dvstream/MD5.h"
#include "nc/mat/BoolVector.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"
#include "nc/mat/STRVEC.h"
#include "nc/mat/pca.h"
#include "nc/mat/pls.h"
#include "nc/mat/scale.h"
#include "nc/mat/transform.h"
#include "nc/mat/yopls.h"

namespace
{
// Takes the common base, so every record goes through the same stream operator. The length follows
// the digest, which lets a failure show whether the record changed in size or only in content.
std::string Digest(const UStreamBase& object)
{
    std::ostringstream os;
    os << object;
    EXPECT_TRUE(os.good());
    const std::string bytes = os.str();
    return std::string(MD5(bytes.data(), static_cast<std::uint32_t>(bytes.size())).GetDigest()) + ":" +
           std::to_string(bytes.size());
}

NCDataMatrix<float> Data(int n, int k, int seed)
{
    NCDataMatrix<float> X(n, k);
    // The values are quarters from -2 to 2, which a float holds exactly. For i = j = 1 and seed 1
    // the sum is 21, its remainder by 17 is 4, and the value is (4 - 8) / 4 = -1.
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= k; ++j)
            X(i, j, static_cast<float>(((i * 7 + j * 13 + seed) % 17) - 8) / 4.0f);
    // One missing cell brings the counting of missing values into the record.
    X(2, 1, -99.0f);
    return X;
}
} // namespace

TEST(RecordBytes, ContainersAndCoresKeepTheirStoredBytes)
{
    NCDataVector<float> v(4, 1.5f);
    v(3, -99.0f);
    NCIntVector iv(3, 7);
    iv(2) = -4;
    BoolVector bv;
    bv.SetSize(3);
    bv(2) = true;
    // An empty string and one with a letter outside ASCII. The digest covers the literal's bytes,
    // so it also depends on the encoding this source is compiled with.
    NCStringVector sv(std::vector<std::string>{"a", "", "Ärger"});
    const NCDataMatrix<float> X = Data(6, 4, 1);
    const NCDataMatrix<float> Y = Data(6, 2, 5);
    // The records of the fitted models hold computed floats. Their digests therefore change with
    // any bit of the fit, and not only with the layout.
    NCPCA pca(&X, 100);
    pca.NextComponent(nullptr);
    pca.CalculateResiduals();
    NCPLS pls(&X, &Y, 100);
    pls.NextComponent(nullptr);
    pls.CalculateResiduals();
    NCYOrthogonalPLS yopls(&X, &Y, 100, 1);
    NCScale scale(3);
    // Only one column is set, so the record contains both a changed entry and default ones.
    scale.SetType(2, NCScale::UnitVariance);
    NCTransform transform(2);
    transform[1].meType = TransformE::Log;
    transform[1].mfConstants[0] = 2.0f;

    // Each digest is paired with a name so that a mismatch can be traced to its record. The order
    // has to match the expected list below.
    const std::vector<std::pair<std::string, std::string>> digests = {
        {"NCDV", Digest(v)},    {"NCIV", Digest(iv)},       {"BoolVector", Digest(bv)}, {"NCSV", Digest(sv)},
        {"NCDM", Digest(X)},    {"NCPCA", Digest(pca)},     {"NCPLS", Digest(pls)},     {"YOPLS", Digest(yopls)},
        {"NCS", Digest(scale)}, {"NCT", Digest(transform)},
    };
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"NCDV", "dccc65be03bc15906b15cdda98aa8a2d:85"},       {"NCIV", "a7929b733aafcced9a7278ec6e2d06a1:57"},
        {"BoolVector", "e68dbb8787ec3bcc193febc910c3934c:78"}, {"NCSV", "2ab1c9689e3f963d23cca08ff33e9a67:60"},
        {"NCDM", "02453ddd42fb246685de64f5d7a6175c:664"},      {"NCPCA", "373b853eef9c4f30514febb7b81f1036:1248"},
        {"NCPLS", "9bf691da7838fd012969307386309377:2613"},    {"YOPLS", "cd93c7960cecdd696bb844502e02d460:1254"},
        {"NCS", "b7cab8631edbe808e9b5bacb4c2490c8:234"},       {"NCT", "b60a747779b1c935c7dc0593bf1ac252:245"},
    };
    // Comparing the lists as a whole reports all changed records in one run.
    EXPECT_EQ(digests, expected);
}
