// E57 compressed vector speed: 10 million points (three scaled-integer
// coordinates, intensity, row and column) written and read in blocks of
// 10000, with MB/s of file; beside them, plain buffered writes of the same
// byte count. The write measurement leaves out making the points.

#include "e57/E57Format.h"
#include "platform/BinaryFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using namespace e57;

namespace {

constexpr size_t kPoints = 10'000'000;
constexpr size_t kBlock = 10'000;

std::string BenchPath(const char* name) { return "/tmp/brinemap_bench_" + std::to_string(getpid()) + name; }

struct Block {
    std::vector<double> x = std::vector<double>(kBlock), y = x, z = x;
    std::vector<int32_t> intensity = std::vector<int32_t>(kBlock), row = intensity, column = intensity;
};

std::vector<SourceDestBuffer> Bind(ImageFile& f, Block& b)
{
    return {SourceDestBuffer(f, "cartesianX", b.x.data(), kBlock, true, true),
            SourceDestBuffer(f, "cartesianY", b.y.data(), kBlock, true, true),
            SourceDestBuffer(f, "cartesianZ", b.z.data(), kBlock, true, true),
            SourceDestBuffer(f, "intensity", b.intensity.data(), kBlock),
            SourceDestBuffer(f, "rowIndex", b.row.data(), kBlock),
            SourceDestBuffer(f, "columnIndex", b.column.data(), kBlock)};
}

// Writes the file; with a state, the time spent making the points is left
// out of the measurement, so that it counts the writer alone.
void WriteFile(const std::string& path, benchmark::State* state = nullptr)
{
    ImageFile f(path, "w");
    StructureNode proto(f);
    for (const char* axis : {"cartesianX", "cartesianY", "cartesianZ"})
        proto.set(axis, ScaledIntegerNode(f, 0, -1000000, 1000000, 0.0001));
    proto.set("intensity", IntegerNode(f, 0, 0, 65535));
    proto.set("rowIndex", IntegerNode(f, 0, 0, 9999));
    proto.set("columnIndex", IntegerNode(f, 0, 0, 999));
    CompressedVectorNode points(f, proto, VectorNode(f, true));
    f.root().set("points", points);
    Block b;
    std::vector<SourceDestBuffer> bufs = Bind(f, b);
    CompressedVectorWriter w = points.writer(bufs);
    // The values of point i (x from i % 20000, y from i % 7000, z from
    // i % 300, intensity i % 65536, row i % 10000, column i / 10000 % 1000)
    // kept as running counters.
    size_t cx = 0, cy = 0, cz = 0, ci = 0, row = 0, column = 0;
    for (size_t first = 0; first < kPoints; first += kBlock) {
        if (state)
            state->PauseTiming();
        for (size_t j = 0; j < kBlock; ++j) {
            b.x[j] = static_cast<double>(cx) * 0.001;
            b.y[j] = -static_cast<double>(cy) * 0.01;
            b.z[j] = static_cast<double>(cz) * 0.1;
            b.intensity[j] = static_cast<int32_t>(ci);
            b.row[j] = static_cast<int32_t>(row);
            b.column[j] = static_cast<int32_t>(column);
            cx = cx + 1 == 20000 ? 0 : cx + 1;
            cy = cy + 1 == 7000 ? 0 : cy + 1;
            cz = cz + 1 == 300 ? 0 : cz + 1;
            ci = ci + 1 == 65536 ? 0 : ci + 1;
            if (++row == 10000) {
                row = 0;
                column = column + 1 == 1000 ? 0 : column + 1;
            }
        }
        if (state)
            state->ResumeTiming();
        w.write(kBlock);
    }
    w.close();
    f.close();
}

void BM_E57Write(benchmark::State& state)
{
    std::string path = BenchPath("_w.e57");
    for (auto _ : state)
        WriteFile(path, &state);
    state.SetBytesProcessed(state.iterations() * FileSize(path));
    RemoveFile(path);
}

void BM_E57Read(benchmark::State& state)
{
    std::string path = BenchPath("_r.e57");
    WriteFile(path);
    for (auto _ : state) {
        ImageFile f(path, "r");
        CompressedVectorNode points(f.root().get("points"));
        Block b;
        std::vector<SourceDestBuffer> bufs = Bind(f, b);
        CompressedVectorReader r = points.reader(bufs);
        size_t total = 0;
        while (unsigned n = r.read())
            total += n;
        benchmark::DoNotOptimize(total);
        f.close();
    }
    state.SetBytesProcessed(state.iterations() * FileSize(path));
    RemoveFile(path);
}

// The same number of bytes as the E57 file, written with plain buffered writes.
void BM_PlainWrite(benchmark::State& state)
{
    std::string e57 = BenchPath("_p.e57");
    WriteFile(e57);
    int64_t bytes = FileSize(e57);
    RemoveFile(e57);
    std::string path = BenchPath("_p.bin");
    std::vector<char> chunk(1 << 16, 'x');
    for (auto _ : state) {
        FILE* out = std::fopen(path.c_str(), "wb");
        for (int64_t done = 0; done < bytes; done += static_cast<int64_t>(chunk.size()))
            std::fwrite(chunk.data(), 1, chunk.size(), out);
        std::fclose(out);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    RemoveFile(path);
}

} // namespace

BENCHMARK(BM_E57Write)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_E57Read)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->Iterations(2);
