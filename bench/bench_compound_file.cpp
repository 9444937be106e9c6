// Compound-file throughput: sequential and random entry writes and reads as a
// ratio to plain file I/O of the same bytes, opening and closing a file that
// holds 10,000 entries, and an entry of many small stream directories (as a
// project stores its vectors and settings: each item's position is asked
// for, which synchronises the stream) written and committed, beside the same
// calls on a plain file stream.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "dvstream/CompoundFile.h"
#include "dvstream/EntryStream.h"
#include "dvstream/StreamDirectory.h"

namespace
{
namespace fs = std::filesystem;

// A private directory for one benchmark run, removed with everything in it when the object goes.
// It is declared ahead of the files' own objects, so those are destroyed first and no file is
// still held when the directory is deleted.
struct Scratch
{
    fs::path dir;
    Scratch()
    {
        std::string tmpl = (fs::temp_directory_path() / "kr-bench-XXXXXX").string();
        // mkdtemp replaces the six X's in place, so it needs a writable buffer that ends in them;
        // tmpl is that buffer.
        dir = mkdtemp(tmpl.data());
    }
    ~Scratch() { fs::remove_all(dir); }
};

// Bytes moved per read or write. Order steps by it and both sides of the comparison transfer it,
// so they make the same calls.
constexpr std::size_t kChunk = 4096;

std::vector<char> Payload(std::size_t n)
{
    std::vector<char> v(n);
    // The fixed seed gives the same bytes on every run; the cast keeps the low byte of each 32-bit
    // draw.
    std::mt19937 g(7);
    for (auto& c : v)
        c = static_cast<char>(g());
    return v;
}

// Offsets of the chunks in sequential or shuffled order.
std::vector<std::size_t> Order(std::size_t nBytes, bool bRandom)
{
    std::vector<std::size_t> o;
    // Only whole chunks get an offset: 10,000 bytes give 0 and 4096, since 8192 + 4096 would pass
    // the end. No transfer therefore reaches beyond the data.
    for (std::size_t p = 0; p + kChunk <= nBytes; p += kChunk)
        o.push_back(p);
    if (bRandom)
        std::shuffle(o.begin(), o.end(), std::mt19937(11));
    return o;
}

// Seconds to open the file, transfer each chunk and close it. Reading needs a file that already
// holds the data; writing empties it first. The stream's inner scope ends before the clock is
// read, so the flush on closing is counted.
double PlainFileSeconds(const fs::path& file, const std::vector<char>& data, bool bRandom, bool bRead)
{
    const auto order = Order(data.size(), bRandom);
    std::vector<char> buf(kChunk);
    const auto t0 = std::chrono::steady_clock::now();
    {
        std::fstream f(file, bRead ? std::ios::in | std::ios::binary
                                   : std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
        if (!bRead)
            f.write(data.data(), static_cast<std::streamsize>(data.size())); // size the file first
        for (std::size_t p : order) {
            f.seekg(static_cast<std::streamoff>(p));
            f.seekp(static_cast<std::streamoff>(p));
            if (bRead)
                f.read(buf.data(), kChunk);
            else
                f.write(data.data() + p, kChunk);
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Stores the entry once outside the clock, then times opening, chunk transfers and closing in each
// iteration. It keeps its own total because the ratio to the plain file needs seconds that the
// loop's timer does not hand back.
void EntryIO(benchmark::State& state, bool bRandom, bool bRead)
{
    const std::size_t nBytes = static_cast<std::size_t>(state.range(0));
    const auto data = Payload(nBytes);
    const auto order = Order(nBytes, bRandom);
    Scratch s;
    const std::string path = (s.dir / "bench.kdp").string();
    {
        CompoundFile cf;
        cf.Open(path, DvStreamE::ReadWrite);
        auto os = cf.GetIOStream("entry", "wb");
        os->write(data.data(), static_cast<std::streamsize>(data.size()));
        // The stream goes before the file closes, so whatever it still writes on destruction finds
        // the file open.
        os.reset();
        cf.Close();
    }
    std::vector<char> buf(kChunk);
    double ours = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        CompoundFile cf;
        cf.Open(path, bRead ? DvStreamE::ReadOnly : DvStreamE::ReadWrite);
        auto io = cf.GetIOStream("entry", bRead ? "rb" : "r+b");
        for (std::size_t p : order) {
            if (bRead) {
                io->seekg(static_cast<std::streamoff>(p));
                io->read(buf.data(), kChunk);
            } else {
                io->seekp(static_cast<std::streamoff>(p));
                io->write(data.data() + p, kChunk);
            }
        }
        io.reset();
        cf.Close();
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    double plain = 0;
    // The temporary stream is destroyed at the end of this statement, so the bytes are in the file
    // before the first plain read opens it.
    std::ofstream(s.dir / "plain.bin", std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    // As many plain passes as timed iterations, so the quotient of the two totals is also the
    // quotient of the means: 2 means the entry took twice as long.
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i)
        plain += PlainFileSeconds(s.dir / "plain.bin", data, bRandom, bRead);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(nBytes));
    state.counters["vs_plain_file"] = plain > 0 ? ours / plain : 0;
}

// The benchmark macro calls a function of the state alone, so four wrappers fix EntryIO's flags:
// random first, read second.
void BM_EntrySequentialWrite(benchmark::State& s)
{
    EntryIO(s, false, false);
}
void BM_EntrySequentialRead(benchmark::State& s)
{
    EntryIO(s, false, true);
}
void BM_EntryRandomWrite(benchmark::State& s)
{
    EntryIO(s, true, false);
}
void BM_EntryRandomRead(benchmark::State& s)
{
    EntryIO(s, true, true);
}

// The file is filled once before the loop; an iteration only opens it, asks for the number of
// entries and closes it.
void BM_OpenCloseManyEntries(benchmark::State& state)
{
    const int nEntries = static_cast<int>(state.range(0));
    Scratch s;
    const std::string path = (s.dir / "many.kdp").string();
    {
        CompoundFile cf;
        cf.Open(path, DvStreamE::ReadWrite);
        for (int i = 0; i < nEntries; ++i) {
            // Each stream dies at the end of its turn, so one entry is open at a time and none is
            // left when the file closes.
            auto os = cf.GetIOStream("entry" + std::to_string(i), "wb");
            *os << i;
        }
        cf.Close();
    }
    for (auto _ : state) {
        CompoundFile cf;
        cf.Open(path, DvStreamE::ReadOnly);
        benchmark::DoNotOptimize(cf.GetNumDirEntrys());
        cf.Close();
    }
}
// nDirs stream directories of 60 items of 1 to 13 bytes each.
void WriteDirectories(std::ostream& os, int nDirs)
{
    constexpr int kItems = 60;
    char item[13];
    for (int d = 0; d < nDirs; ++d) {
        OutputStreamDirectory dir(os, kItems);
        for (int i = 0; i < kItems; ++i) {
            // Lengths cycle through 1 to 13, the size of the buffer: for d = 0, item 12 has 13
            // bytes and item 13 has 1 again. The 60 items of that directory come to 400 bytes.
            const int n = 1 + (d + i) % 13;
            for (int k = 0; k < n; ++k)
                item[k] = static_cast<char>(d * 31 + i * 7 + k);
            // Item numbers start at 1, hence i + 1, and end at the count given to the constructor.
            dir.GetOutput(static_cast<std::uint16_t>(i + 1)).write(item, n);
        }
        // Each directory is closed before the next one begins on the same stream.
        dir.Close();
    }
}

// An entry of range(0) directories written to a new file, which is then
// closed (its changes committed).
void BM_DirectoryItemsWrite(benchmark::State& state)
{
    const int nDirs = static_cast<int>(state.range(0));
    Scratch s;
    const std::string path = (s.dir / "dirs.kdp").string();
    double ours = 0;
    std::uint64_t nWrites = 0;
    for (auto _ : state) {
        // Removed before the clock starts, so each iteration begins without the file; on the first
        // one there is nothing to remove, which is no error.
        fs::remove(path);
        const auto t0 = std::chrono::steady_clock::now();
        CompoundFile cf;
        cf.Open(path, DvStreamE::ReadWrite);
        // Read after opening and again once the entry stream is gone but before Close, so
        // block_writes leaves out the writes of opening and closing the file.
        const std::uint64_t before = cf.GetBlockFile()->GetDataBlockWrites();
        {
            auto os = cf.GetIOStream("entry", "wb");
            WriteDirectories(*os, nDirs);
            if (!os->good())
                state.SkipWithError("the entry stream failed");
        }
        nWrites += cf.GetBlockFile()->GetDataBlockWrites() - before;
        if (cf.Close() != DvStreamE::Success)
            state.SkipWithError("the file was not stored");
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    double plain = 0;
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        std::ofstream f(s.dir / "plain.bin", std::ios::binary | std::ios::trunc);
        WriteDirectories(f, nDirs);
        // Closed inside the clock so that the buffered tail counts, as Close does for the compound
        // file.
        f.close();
        plain += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["items"] = 60.0 * nDirs;
    state.counters["block_writes"] = static_cast<double>(nWrites) / static_cast<double>(state.iterations());
    state.counters["vs_plain_file"] = plain > 0 ? ours / plain : 0;
}
} // namespace

// 16 << 20 is 16,777,216 bytes, or 4,096 chunks.
BENCHMARK(BM_EntrySequentialWrite)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EntrySequentialRead)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EntryRandomWrite)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EntryRandomRead)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCloseManyEntries)->Arg(10000)->Unit(benchmark::kMillisecond);
// 7,200 and 720,000 items: a cost per item that grows with the entry shows up between the two.
BENCHMARK(BM_DirectoryItemsWrite)->Arg(120)->Arg(12000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
