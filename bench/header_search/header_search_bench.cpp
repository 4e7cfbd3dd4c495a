// The header search over a 1 GiB file whose database header sits near its
// end: the whole file is searched before the header is found. The file is
// sparse (holes read as zero bytes), so it costs no disk space. The search
// must run at 1 GB/s or more; the bytes_per_second counter is the figure.
//
// The file is read once before timing: the very first read of a fresh sparse
// file is bounded by the kernel filling its page cache (about 0.2 GB/s here,
// whatever reads it), which measures the kernel, not the search. Each timed
// iteration opens the file through OpenReader, as the detection does, and
// searches it.
//
// Before the timed searches, where the desktop program is built, the file
// selection dialog searches a 2 GiB sparse file with its header near the
// end (on the offscreen platform unless QT_QPA_PLATFORM says otherwise),
// three times, while a 10 ms timer notes the longest time the event loop
// went without turning: the longest event-loop stall, against the goal of
// under 100 ms. On a loaded machine a turn may also wait for a processor;
// that wait is the scheduler's, not the program's: it is taken off where
// the system tells it (/proc/self/task/<id>/schedstat) and the stall with
// it is printed too.
//
// Usage: header_search_bench [--benchmark_...] ; KORVEL_BENCH_DIR picks the
// folder of the files (default: the system's temporary folder).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/database_detection.h"
#include "core/reader.h"

#ifdef KORVEL_BENCH_FILE_SELECTION
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "app/file_setting_dialog.h"
#include "app/scripted_platform.h"
#include "core/format3_layout.h"
#endif

namespace {

std::filesystem::path BenchFolder() {
  const char* folder = std::getenv("KORVEL_BENCH_DIR");
  return folder ? std::filesystem::path(folder) : std::filesystem::temp_directory_path();
}

constexpr uint64_t kFileLength = uint64_t{1} << 30;
constexpr uint64_t kHeaderPosition = kFileLength - 8192;

// Makes the sparse file once per process and removes it at exit.
const std::string& SparseFile() {
  static const std::string path = [] {
    std::string p =
        (BenchFolder() / ("korvel-header-search-" + std::to_string(::getpid()) + ".bin")).string();
    const int fd = ::open(p.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(kFileLength)) != 0) {
      throw std::runtime_error("cannot create " + p);
    }
    // A few stray near-misses on the way, then the header itself.
    for (uint64_t at : {uint64_t{4096}, kFileLength / 2, kFileLength / 4 * 3}) {
      if (::pwrite(fd, "SQLite format", 13, static_cast<off_t>(at)) != 13)
        throw std::runtime_error("write");
    }
    if (::pwrite(fd, korvel::kFormat3Magic, korvel::kFormat3MagicLength,
                 static_cast<off_t>(kHeaderPosition)) !=
        static_cast<ssize_t>(korvel::kFormat3MagicLength)) {
      throw std::runtime_error("write");
    }
    ::close(fd);
    // Warm the page cache (see above).
    const int in = ::open(p.c_str(), O_RDONLY);
    std::string block(1 << 20, '\0');
    for (off_t at = 0; ::pread(in, block.data(), block.size(), at) > 0; at += block.size()) {
    }
    ::close(in);
    std::atexit([] { std::filesystem::remove(SparseFile()); });
    return p;
  }();
  return path;
}

void BM_FindHeaderPosition(benchmark::State& state) {
  const std::string& path = SparseFile();
  const std::string_view needle(korvel::kFormat3Magic, korvel::kFormat3MagicLength);
  bool mapped = false;
  for (auto _ : state) {
    std::unique_ptr<korvel::Reader> reader = korvel::OpenReader(path);
    if (!reader) {
      state.SkipWithError("cannot open the file");
      return;
    }
    mapped = reader->Bytes() != nullptr;
    const uint64_t found = korvel::FindHeaderPosition(*reader, needle, 0, reader->length - 513);
    if (found != kHeaderPosition) {
      state.SkipWithError("the header was not found where it was written");
      return;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(kHeaderPosition));
  state.SetLabel(mapped ? "OpenReader: mapped reader" : "OpenReader: disk reader");
}
BENCHMARK(BM_FindHeaderPosition)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same search through a reader without the whole file in memory.
void BM_FindHeaderPositionDiskReader(benchmark::State& state) {
  korvel::Reader_Disk reader;
  if (!reader.Open(SparseFile(), 0)) {
    state.SkipWithError("cannot open the file");
    return;
  }
  const std::string_view needle(korvel::kFormat3Magic, korvel::kFormat3MagicLength);
  for (auto _ : state) {
    const uint64_t found = korvel::FindHeaderPosition(reader, needle, 0, reader.length - 513);
    if (found != kHeaderPosition) {
      state.SkipWithError("the header was not found where it was written");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(kHeaderPosition));
}
BENCHMARK(BM_FindHeaderPositionDiskReader)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef KORVEL_BENCH_FILE_SELECTION

// Nanoseconds the calling thread has waited for a processor so far (the
// scheduler's run-queue delay), or -1 where the system does not tell.
qint64 RunQueueWait() {
  QFile stat(QStringLiteral("/proc/self/task/%1/schedstat").arg(::gettid()));
  if (!stat.open(QIODevice::ReadOnly)) return -1;
  const QList<QByteArray> fields = stat.readAll().split(' ');
  return fields.size() >= 2 ? fields[1].trimmed().toLongLong() : -1;
}

// The longest time between two turns of a timer that ticks every 10 ms, in
// milliseconds, with and without the scheduler's waits.
class StallMeter {
 public:
  StallMeter() {
    tick_.setInterval(10);
    tick_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick_, &QTimer::timeout, [this] {
      const qint64 gap = clock_.restart();
      const qint64 wait = RunQueueWait();
      const qint64 waited = (wait >= 0 && lastWait_ >= 0) ? (wait - lastWait_) / 1000000 : 0;
      lastWait_ = wait;
      longestWall_ = std::max(longestWall_, gap);
      longest_ = std::max(longest_, gap - waited);
      ++ticks_;
    });
    lastWait_ = RunQueueWait();
    clock_.start();
    tick_.start();
  }
  qint64 Longest() const { return longest_; }
  qint64 LongestWall() const { return longestWall_; }
  int Ticks() const { return ticks_; }

 private:
  QTimer tick_;
  QElapsedTimer clock_;
  qint64 lastWait_ = -1;
  qint64 longest_ = 0;
  qint64 longestWall_ = 0;
  int ticks_ = 0;
};

constexpr uint64_t kDialogFileLength = uint64_t{2} << 30;
constexpr uint64_t kDialogHeaderPosition = kDialogFileLength - (64u << 10);

// A fresh sparse 2 GiB file with a format-3 header of 4096-byte pages near
// its end; empty when it cannot be made.
std::string MakeDialogFile(int round) {
  const std::string path = (BenchFolder() / ("korvel-file-selection-" + std::to_string(::getpid()) +
                                             "-" + std::to_string(round) + ".bin"))
                               .string();
  const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  if (fd < 0) return {};
  uint8_t header[korvel::format3::kDatabaseHeaderSize] = {};
  std::memcpy(header, korvel::kFormat3Magic, korvel::kFormat3MagicLength + 1);
  header[korvel::format3::kPageSizeOffset] = 0x10;  // 4096
  header[korvel::format3::kTextEncodingByteOffset] = 1;
  const bool made =
      ::ftruncate(fd, static_cast<off_t>(kDialogFileLength)) == 0 &&
      ::pwrite(fd, header, sizeof header, static_cast<off_t>(kDialogHeaderPosition)) ==
          static_cast<ssize_t>(sizeof header);
  ::close(fd);
  if (!made) {
    std::filesystem::remove(path);
    return {};
  }
  return path;
}

// The file selection dialog searching a fresh 2 GiB file, three times;
// returns false when a search did not find the header.
bool MeasureFileSelectionStall() {
  std::printf(
      "File selection: header search of a 2 GiB sparse file (header %llu bytes "
      "before its end), event loop watched by a 10 ms timer\n",
      static_cast<unsigned long long>(kDialogFileLength - kDialogHeaderPosition));
  qint64 worst = 0;
  bool found = true;
  for (int round = 1; round <= 3; ++round) {
    const std::string path = MakeDialogFile(round);
    if (path.empty()) {
      std::printf("  cannot make the file in %s\n", BenchFolder().string().c_str());
      return false;
    }
    korvel::app::ScriptedPlatform platform;
    korvel::app::FileSelection selection;
    korvel::app::CDravintFileSettingDlg dialog(selection, platform.Services());
    dialog.show();
    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    dialog.Examine(QString::fromStdString(path));
    const bool ended = dialog.WaitUntilExamined();
    const qint64 took = clock.elapsed();
    const bool right = ended && dialog.Chosen().startOffset == kDialogHeaderPosition + 1;
    found = found && right;
    worst = std::max(worst, meter.Longest());
    std::printf(
        "  round %d: searched in %.2f s, %d ticks, longest event-loop stall %lld ms "
        "(%lld ms with the scheduler's waits)%s\n",
        round, took / 1000.0, meter.Ticks(), static_cast<long long>(meter.Longest()),
        static_cast<long long>(meter.LongestWall()), right ? "" : ", HEADER NOT FOUND");
    std::filesystem::remove(path);
  }
  std::printf("Longest event-loop stall: %lld ms (goal: under 100 ms) %s\n\n",
              static_cast<long long>(worst), worst < 100 ? "met" : "MISSED");
  return found;
}

#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef KORVEL_BENCH_FILE_SELECTION
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  if (!MeasureFileSelectionStall()) return 1;
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
