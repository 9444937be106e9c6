// The project core at scale: opening a project of 200 models and loading one
// model beside a plain read of the same stream bytes; the digest step of the
// prediction cache (MD5 of the float32 values) beside python's hashlib
// (bench/project_md5_hashlib.py times the same bytes).
#include <cstring>
#include <istream>
#include <ostream>
#include <vector>

#include <benchmark/benchmark.h>

#include "dvstream/BinaryIO.h"
#include "dvstream/MD5.h"

#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/project/MemoryStreamSource.h"
#include "nc/project/ModelClassRegistry.h"
#include "nc/project/Project.h"
#include "nc/util/NCError.h"
#include "nc/results/FullProjectServices.h"

namespace
{
// Times opening a stored project against reading its streams plainly, and times MD5 separately.
// ProjectSource writes the descriptors and model blobs into a memory source once, and the first
// two benchmarks both read from it. Opening goes through NCProject, and the one model requested is
// made by the function registered for type 257, a BlobModel that reads its blob back. That
// function must be registered before GetModel runs, under the same type number as the stored
// descriptors carry. BM_PredictionDigest uses none of this.
constexpr int kModels = 200;
constexpr std::uint32_t kModelBytes = 1u << 20; // one stored model: 1 MiB

// A model whose stream is a length and that many bytes.
class BlobModel : public ModelBase, public UStreamBase
{
public:
    explicit BlobModel(int iModel) : miModel(iModel) {}
    const ObservationInfoVector& GetObservationInfoVector() const override { return mRows; }
    std::shared_ptr<ModelProject> GetProject() const override { return nullptr; }
    int SizeObservations() const override { return 0; }
    int GetComponents() const override { return 0; }
    int SizeXTerms() const override { return 0; }
    const ColumnTerms* GetXTerms() const override { return nullptr; }
    int GetModelNumber() const override { return miModel; }
    NCDataMatrix<float> GetT() const override { return {}; }
    DatasetComponents* SetHierarchicalBaseModel(std::shared_ptr<CompoundDataset>, int) override { return nullptr; }
    void SetObservationCVGroups(const NCIntegralVector<int, -99>*, int) override {}
    void SetZeroComponentModel() override {}
    std::shared_ptr<const NCDataContainerBase> GetModelDataContainer() const override { return nullptr; }
    // Returns a reference with no options object behind it to refer to, so it throws where the
    // other overrides give empty answers.
    const NCModelOptions& GetModelOptions() const override { throw NCInternalError("BlobModel"); }
    void SetModelOptions(const NCModelOptions*) override {}
    void AutoFit(NCProgress*) override {}
    int GetCVRounds() const override { return 0; }
    NCIntegralVector<int, -99> GetObservationCVGroupsVector() const override { return {}; }
    void LoadWSData() override {}
    void ClearCache() const override {}
    // The model is its own stream object, which leads a load to UStreamableStartRead below.
    const UStreamBase& GetUstream() const override { return *this; }
    UStreamBase& GetUstream() override { return *this; }
    const NCIntegralVector<int, -99>* GetClasses() const override { return nullptr; }
    NCDataMatrix<float> GetXVariables(bool, bool, TriState::State, TriState::State) const override { return {}; }
    // Reads the four-byte length, then that many bytes into mBytes. If the length cannot be read,
    // the && stops there and mBytes stays untouched; either failure returns false.
    bool UStreamableStartRead(std::istream& is) override
    {
        std::uint32_t n = 0;
        return ReadFourBytes(&n, 1, is) && DvStreamBounds::ReadToString(mBytes, n, is);
    }

private:
    int miModel;
    std::string mBytes;
    ObservationInfoVector mRows;
};

std::shared_ptr<MemoryStreamSource> ProjectSource()
{
    // The lambda runs on the first call only; later calls share the same source. The project that
    // wrote the descriptors is local to it, while the source lives on in the static pointer.
    static std::shared_ptr<MemoryStreamSource> pSource = [] {
        auto pNew = std::make_shared<MemoryStreamSource>("Bench.kdp");
        auto pProject = NCProject::Create(FullProjectServices());
        pProject->Init(pNew, true, {});
        // Length prefix plus payload, 4 + 1,048,576 = 1,048,580 bytes. The memcpy puts the count
        // into the first four bytes, in the layout BlobModel reads back.
        std::string blob(4 + kModelBytes, '\x5a');
        std::memcpy(blob.data(), &kModelBytes, 4);
        for (int iModel = 1; iModel <= kModels; ++iModel) {
            ModelInfo info;
            info.miModelNumber = iModel;
            info.meModelType = 257;
            info.mstrName = 'M' + std::to_string(iModel);
            pProject->SaveModelInfo(&info, 0x20);
            // The blob goes straight into the source, bypassing the project, so the stream name
            // has to carry the same number as the descriptor saved above.
            pNew->SetBytes("ncmodel" + std::to_string(iModel), blob);
        }
        return pNew;
    }();
    return pSource;
}

void BM_OpenProjectAndLoadOneModel(benchmark::State& state)
{
    ModelClassRegistry::Register(
        257, [](int iModel, const std::shared_ptr<ModelProject>&) { return std::make_shared<BlobModel>(iModel); });
    const auto pSource = ProjectSource();
    for (auto _ : state) {
        // A new project object per iteration, so that no model loaded by an earlier one can be
        // reused.
        auto pProject = NCProject::GetProject(pSource, EmptyConvertProjectFunc, false, FullProjectServices());
        benchmark::DoNotOptimize(pProject->GetModel(kModels / 2));
    }
    // Leaves an empty function for type 257 after the run; a repeated call of this benchmark
    // registers the real one again at its top.
    ModelClassRegistry::Register(257, {});
}

// The same stream bytes read plainly: the project streams, every descriptor
// and the one model.
void BM_RawReadOfTheSameBytes(benchmark::State& state)
{
    const auto pSource = ProjectSource();
    // Model 100 here must stay the model that the open benchmark requests. With the 200
    // descriptors added below, the list holds 205 streams.
    std::vector<std::string> names = {"NCVersionInfo", "ncvariables", "ncobservations", "ncproject",
                                      "ncmodel" + std::to_string(kModels / 2)};
    for (int iModel = 1; iModel <= kModels; ++iModel)
        names.push_back("ncmodelinfo" + std::to_string(iModel));
    std::string buffer;
    for (auto _ : state) {
        std::size_t nTotal = 0;
        for (const auto& strName : names) {
            auto pStream = pSource->GetIStream(strName);
            // istreambuf_iterator takes the raw bytes without skipping white space, and the empty
            // braces stand for the end of the stream.
            buffer.assign(std::istreambuf_iterator<char>(*pStream), {});
            nTotal += buffer.size();
        }
        benchmark::DoNotOptimize(nTotal);
    }
}

// The digest of the prediction cache: MD5 of rows x 1,000 float32 values.
void BM_PredictionDigest(benchmark::State& state)
{
    const int nRows = static_cast<int>(state.range(0));
    std::vector<float> values(static_cast<std::size_t>(nRows) * 1000);
    // Values run from 0 to 976 x 0.25 = 244 and then repeat. Quarters are exact in float32, so
    // another program can produce the same values without rounding differences.
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float>(i % 977) * 0.25f;
    for (auto _ : state) {
        // The length is passed as 32 bits: 10,000 rows make 40,000,000 bytes, well within range,
        // but beyond about 1,073,000 rows the cast would cut it off.
        MD5 digest(values.data(), static_cast<std::uint32_t>(values.size() * sizeof(float)));
        benchmark::DoNotOptimize(digest.GetRawDigest());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(values.size() * sizeof(float)));
}
} // namespace

BENCHMARK(BM_OpenProjectAndLoadOneModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawReadOfTheSameBytes)->Unit(benchmark::kMillisecond);
// One row is 4,000 bytes, where fixed costs weigh more; 10,000 rows show the sustained rate.
BENCHMARK(BM_PredictionDigest)->Arg(1)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
