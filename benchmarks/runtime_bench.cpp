// Record-file buffering: 10,000 sequential 22-byte record writes (the size of
// an index record) and what they cost in device calls. The disk is the tests'
// in-memory fake, so the counter is exact and the time is the runtime's own.
#include <benchmark/benchmark.h>

#include "runtime/fake_drives.h"
#include "runtime/file_table.h"
#include "runtime/numbers.h"

namespace {

constexpr int kRecordLength = 22;
constexpr long kRecords = 10000;

void BM_SequentialRecordWrites(benchmark::State& state) {
  std::uint64_t calls = 0;
  for (auto _ : state) {
    runtime_test::FakeDisk disk;
    runtime_test::FakeDrives drives(disk);
    runtime::FileTable files(drives);
    runtime::OpenSpec spec;
    spec.record_length = kRecordLength;
    files.open(32, "C:XRKEYS.001", spec);
    runtime::RecordFile& f = files.random(32);
    for (long n = 1; n <= kRecords; ++n) {
      f.buffer().assign(kRecordLength, 'k');
      runtime::put_i16(f.buffer().data(), static_cast<std::int16_t>(n));
      f.put(n);
    }
    f.flush();
    calls = f.device_calls();  // before the close, which the counter does not see
    files.close(32);
    benchmark::DoNotOptimize(disk.files);
  }
  state.counters["device_calls"] = static_cast<double>(calls);
  state.counters["records"] = static_cast<double>(kRecords);
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SequentialRecordWrites)->Unit(benchmark::kMillisecond);

void BM_SequentialRecordReads(benchmark::State& state) {
  runtime_test::FakeDisk disk;
  disk.files["C:XRKEYS.001"] = std::string(kRecords * kRecordLength, 'k');
  std::uint64_t calls = 0;
  for (auto _ : state) {
    runtime_test::FakeDrives drives(disk);
    runtime::FileTable files(drives);
    runtime::OpenSpec spec;
    spec.record_length = kRecordLength;
    files.open(32, "C:XRKEYS.001", spec);
    runtime::RecordFile& f = files.random(32);
    for (long n = 1; n <= kRecords; ++n) {
      f.get(n);
      benchmark::DoNotOptimize(f.buffer().data());
    }
    calls = f.device_calls();
    files.close(32);
  }
  state.counters["device_calls"] = static_cast<double>(calls);
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SequentialRecordReads)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
