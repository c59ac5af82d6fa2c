// Chained-integer encode and decode throughput through BinaryFile, plain and gzip.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/binary_file.h"

namespace {

constexpr int kValues = 1 << 20;

// Bit lengths spread evenly over 0-32, so small deltas and full-width values both occur.
const std::vector<uint32_t> &Values() {
    // Built once on first call and shared by every benchmark, so each writes and reads the same
    // 1048576 values.
    static const std::vector<uint32_t> values = [] {
        std::mt19937 gen(42);
        std::vector<uint32_t> v(kValues);
        for (uint32_t &x : v) {
            // Shifting a random 32-bit word right by 32 - bits keeps its top bits, so the value
            // lies below 2^bits. For example, bits 5 shifts by 27 and gives 0 to 31. Zero is set
            // apart because a shift by 32 is undefined for uint32_t.
            unsigned bits = gen() % 33;
            x = bits == 0 ? 0 : static_cast<uint32_t>(gen()) >> (32 - bits);
        }
        return v;
    }();
    return values;
}

std::string ScratchPath(bool gz) {
    // The process id keeps concurrent runs from sharing a scratch file.
    return "/tmp/torvex_bench_" + std::to_string(getpid()) + (gz ? ".gz" : "");
}

void WriteAll(BinaryFile &f, bool isSigned) {
    for (uint32_t v : Values()) {
        // The same bits are read as int32_t, so values with the top bit set go in as negatives.
        if (isSigned)
            f.WriteSigned(static_cast<int32_t>(v));
        else
            f.WriteUnsigned(v);
    }
}

// Arguments: gzip (0/1), signed (0/1).
void BM_ChainedWrite(benchmark::State &state) {
    const bool gz = state.range(0), isSigned = state.range(1);
    const std::string path = ScratchPath(gz);
    int64_t bytes = 0;
    for (auto _ : state) {
        BinaryFile f(path, true, gz);
        if (!f.Open()) {
            state.SkipWithError("cannot open scratch file");
            return;
        }
        WriteAll(f, isSigned);
        // Tell is taken before Close and summed over iterations, giving the encoded bytes for the
        // bytes-per-second rate.
        bytes += f.Tell();
        f.Close();
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * kValues);
    state.SetBytesProcessed(bytes);
}

void BM_ChainedRead(benchmark::State &state) {
    const bool gz = state.range(0), isSigned = state.range(1);
    const std::string path = ScratchPath(gz);
    {
        BinaryFile f(path, true, gz);
        if (!f.Open()) {
            state.SkipWithError("cannot open scratch file");
            return;
        }
        WriteAll(f, isSigned);
        f.Close();
    }
    int64_t bytes = 0;
    uint64_t sum = 0;
    for (auto _ : state) {
        BinaryFile f(path, false, gz);
        f.Open();
        for (int i = 0; i < kValues; ++i)
            sum += isSigned ? static_cast<uint32_t>(f.ReadSigned()) : f.ReadUnsigned();
        bytes += f.Tell();
        f.Close();
    }
    // Without this the sum, and with it the reads, could be optimised away.
    benchmark::DoNotOptimize(sum);
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * kValues);
    state.SetBytesProcessed(bytes);
}

BENCHMARK(BM_ChainedWrite)->ArgNames({"gzip", "signed"})->ArgsProduct({{0, 1}, {0, 1}});
BENCHMARK(BM_ChainedRead)->ArgNames({"gzip", "signed"})->ArgsProduct({{0, 1}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
