// The stored dataset records: their bytes, pinned by digests, and the stored
// versions each record and each of its persistent bases reads. A version
// outside a record's range is refused by the record walk before the reader
// runs, so the target keeps everything it held.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "nc/dataset/BatchInfo.h"
#include "nc/dataset/DateTimeVariableInfo.h"
#include "nc/dataset/LocalCenteringData.h"
#include "nc/dataset/LocalCenteringInfo.h"
#include "nc/dataset/TrimdVarStruct.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/mat/STRVEC.h"
#include "tests/submodules/common-lib/dvstream/StoredVersionCheck.h"

namespace
{
// One stored record: make(0) is the record, make(1) an object holding other
// data. The header whose version is replaced is the record's own unless
// bOwnHeader is false (a persistent base inside it).
struct RecordKind
{
    const char* szName;
    // Tag of the header whose version is replaced. The qualitative variable comes up under three
    // tags: QVI for itself, VIO and VOI for two bases stored inside it.
    const char* szMagic;
    // Both ends belong to the range: the centring table has 1 and 1, so version 1 alone is
    // readable.
    std::uint16_t nOldest, nCurrent;
    // Builds a new object at each call, so a read into one target cannot spoil the next. Any
    // argument other than 0 gives the same second object.
    std::function<std::shared_ptr<UStreamBase>(int)> make;
    // Expected digest of make(0). Rows with bOwnHeader false leave it empty, because the digest
    // test skips them.
    const char* szDigest;
    bool bOwnHeader = true;
    // Versions nOldest .. nFirstKept - 1 throw the conversion error; 0 when
    // there are none.
    std::uint16_t nFirstKept = 0;
};

// The values set for v == 0 belong to the object whose digest is pinned in Kinds(), so a change
// here can call for a new digest there. The other object keeps what its constructor gives it.
std::shared_ptr<ClassInfo> Phase(int v)
{
    auto p = std::make_shared<ClassInfo>(v == 0 ? "P1" : "Q");
    if (v == 0) {
        p->SetNumObs(5);
        p->SetMaturityID(33u);
        p->SetPhaseSlot(4);
        p->SetIncluded(12u, false);
    }
    return p;
}

std::shared_ptr<BatchInfo> Batch(int v)
{
    auto p = std::make_shared<BatchInfo>(v == 0 ? "B1" : "C");
    if (v == 0) {
        p->SetNumObs(5);
        auto* pPhases = new ClassInfoVector;
        // The batch nests the phase from Phase(0). A change in how a phase is stored can therefore
        // show up in the batch and batch list digests as well as its own.
        pPhases->push_back(Phase(0));
        p->SetClassVectorPtr(pPhases);
        p->SetBatchConditionSecIDs({"s1", "s2"});
    }
    return p;
}

std::shared_ptr<QualitativeVariableInfo> Qualitative(int v)
{
    // The two objects differ in name, id (20 or 21) and number of settings (three or one), so a
    // target that took over data from the record no longer equals a fresh make(1).
    auto p = std::make_shared<QualitativeVariableInfo>(
        v == 0 ? "Grade" : "H", v == 0 ? 20u : 21u,
        NCStringVector(v == 0 ? std::vector<std::string>{"A", "B", "C"} : std::vector<std::string>{"x"}), "");
    if (v == 0) {
        p->SetBlock(VariableInfo::Y_BLOCK);
        p->SetFirstText("first");
        p->SetValueParameter(2.5f);
    }
    return p;
}

// The table both tests walk. A new stored record needs one row with its own header and digest,
// plus a row with bOwnHeader false for a persistent base that has a version of its own. The list
// is rebuilt at each call, so the tests share no objects.
std::vector<RecordKind> Kinds()
{
    return {
        {"trimmed values", "TVS", 1, 1,
         [](int v) {
             auto p = std::make_shared<TrimdVarStruct>();
             p->msetTrimValues = v == 0 ? std::set<float>{-1.5f, 2.0f, 7.25f} : std::set<float>{3.0f};
             return p;
         },
         "75d481c005ff8f20f3da38e107d56b36:56"},
        {"phase", "DPINFO", 1, 4, [](int v) { return Phase(v); }, "072920776fecbadda9ea372d1517585c:175", true, 4},
        {"batch", "DBINFO", 1, 2, [](int v) { return Batch(v); }, "5de764cfa2140d9416a5ec337383a4ae:421", true, 2},
        {"batch list", "BI", 1, 2,
         [](int v) {
             auto p = std::make_shared<BatchInfoVector>();
             p->mvecBatches.push_back(Batch(v));
             // The record holds two batches, "B1" and "C", and the other object just "C", so the
             // element count differs too.
             if (v == 0)
                 p->mvecBatches.push_back(Batch(1));
             return p;
         },
         "d31a8a7d4aca22241376084122a703e4:781", true, 2},
        {"averaged centring", "LCI", 2, 2,
         [](int v) {
             auto p = std::make_shared<AVGLocalCenteringInfo>();
             p->AddData(v == 0 ? "Phase1" : "Phase2", 7u, 1.0f);
             // Adds an entry under the empty phase name, so the pinned bytes cover a named and an
             // unnamed phase.
             if (v == 0)
                 p->AddData("", 8u, 4.0f);
             return p;
         },
         "ba616b2fbd26b91dd938f84daf7e2baf:82"},
        {"centring table", "LCD", 1, 1,
         [](int v) {
             auto p = std::make_shared<LocalCenteringData>();
             p->AddInfo(v == 0 ? 5.0f : 6.0f, 7u, 2, "B1", 3, "P1");
             // The second entry has no outer key (-1 and a null text), so the digest covers the
             // default key next to real ones.
             if (v == 0)
                 p->AddInfo(2.0f, 8u, 4, "X", -1, nullptr);
             return p;
         },
         "fe1ea6e27195288d28d940dab58c7fd6:118"},
        {"default centres", "DCV", 1, 1,
         [](int v) {
             auto p = std::make_shared<DefaultCenterValues>();
             p->AddVar(v == 0 ? 3u : 4u, {{{LocalCenteringKey{2, "B1"}, LocalCenteringKey{3, "P"}}, 4.0f}});
             return p;
         },
         "a3ce7075accff3c46daacb5e11ab8bdc:75"},
        {"qualitative variable", "QVI", 2, 3, [](int v) { return Qualitative(v); },
         "9588ac610daa71aae382a427e89eeab7:371"},
        {"qualitative variable, variable part", "VIO", 4, 4, [](int v) { return Qualitative(v); }, "", false},
        {"qualitative variable, identifier part", "VOI", 3, 3, [](int v) { return Qualitative(v); }, "", false},
        {"time variable", "DTVI", 1, 1,
         [](int v) {
             namespace bpt = boost::posix_time;
             // The origin is a constant date. One taken from the clock would give other bytes, and
             // so another digest, on each run.
             return std::make_shared<DateTimeVariableInfo>(
                 v == 0 ? "T" : "U", v == 0 ? 9u : 10u, DvTimeUtl::ExactFormat, "dd/MM/yyyy", "yyyy-MM-dd",
                 DvTimeUtl::SimpDateTime(bpt::ptime(boost::gregorian::date(2020, 1, 1))), DvTimeUtl::Day);
         },
         "4647373e31f0d25f562d70cab3931159:427"},
        {"variables, list part", "VO", 2, 4,
         [](int v) {
             auto p = std::make_shared<NCVariables>();
             // The list takes a unique_ptr while Qualitative returns a shared one, hence the copy.
             p->AddVariable(std::make_unique<QualitativeVariableInfo>(*Qualitative(v)), nullptr);
             if (v == 0)
                 p->AddVariable(std::make_unique<QuantitativeVariableInfo>(std::vector<std::string>{"A", "a2"}, 1u,
                                                                           VariableInfo::REGULAR_VARIABLE, "", -1, -1,
                                                                           -99.0f),
                                nullptr);
             return p;
         },
         "", false},
    };
}
} // namespace

// Digests of the bytes each record wrote before its version check moved into
// the record walk: moving it changed no stored byte.
TEST(DatasetRecordVersions, RecordsKeepTheirStoredBytes)
{
    for (const RecordKind& k : Kinds()) {
        // A base's header lies inside the bytes of a record that contains it, so such a row has no
        // digest of its own to compare.
        if (!k.bOwnHeader)
            continue;
        const std::shared_ptr<UStreamBase> p = k.make(0);
        EXPECT_EQ(StoredVersionCheck::Digest(*p), k.szDigest) << k.szName;
    }
}

TEST(DatasetRecordVersions, OnlyTheReadableRangeIsRead)
{
    for (const RecordKind& k : Kinds()) {
        const std::shared_ptr<UStreamBase> p = k.make(0);
        // With nFirstKept at 0 the whole range must be kept: the qualitative variable gives 2, so
        // versions 2 and 3 both read. The phase gives 4, so 1 to 3 must throw the conversion
        // error. The lambda holds k by reference and is valid just within this loop pass.
        StoredVersionCheck::ExpectReadableRange({k.szName, StoredVersionCheck::Bytes(*p), k.szMagic, k.nOldest,
                                                 k.nCurrent, k.nFirstKept ? k.nFirstKept : k.nOldest,
                                                 [&k] { return k.make(1); }, k.bOwnHeader});
    }
}
