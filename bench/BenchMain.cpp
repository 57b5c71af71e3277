// The renderer benchmark's main: registers each operation of the table with
// its peers on every size and layout, checks each peer's output once
// against ours, runs everything in one process, and ends with the tables
// (ratio ours / peer, megapixels per second).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchPeers.h"
#include "bench/BenchSupport.h"
#include "core/SystemInfo.h"
#include "render/BlendTables.h"
#include "render/VectorRows.h"

namespace {

// ---- The check of a peer against ours ----

struct CheckOutcome {
  bool Done = false;
  int MaxDifference = 0;  // the largest channel difference, in the destination's units
  bool Passed = true;
  // The first pixel that differs most, for the report of a failed check.
  int X = 0, Y = 0;
  uint32_t Ours = 0, Peer = 0;
};

int ChannelDifference(uint32_t a, uint32_t b, int depth) {
  int worst = 0;
  auto channel = [&](int shift, uint32_t mask) {
    const int d = std::abs(static_cast<int>((a >> shift) & mask) - static_cast<int>((b >> shift) & mask));
    worst = std::max(worst, d);
  };
  if (depth == 16) {
    channel(11, 0x1F);
    channel(5, 0x3F);
    channel(0, 0x1F);
  } else {
    channel(16, 0xFF);
    channel(8, 0xFF);
    channel(0, 0xFF);
  }
  return worst;
}

// Both sides draw once from the same pictures; every destination pixel is
// compared, the undrawn ones as well.
CheckOutcome RunCheck(const TargetMaker& ours, BenchTarget& peer, const BenchScene& scene,
                      const BenchCheck& rule) {
  CheckOutcome out;
  out.Done = true;
  std::unique_ptr<BenchTarget> mine = ours(scene);
  if (!mine) {
    out.Passed = false;
    out.MaxDifference = -1;
    return out;
  }
  mine->Draw();
  peer.Draw();
  const int w = scene.Size.W, h = scene.Size.H;
  const double diagonal = std::sqrt(static_cast<double>(w) * w + static_cast<double>(h) * h);
  for (int y = 0; y + rule.ShiftY < h; ++y) {
    for (int x = 0; x + rule.ShiftX < w; ++x) {
      if (rule.SkipDiagonal) {
        // Distance of the pixel's centre from the line (w, 0) - (0, h).
        const double f = (x + 0.5) * h + (y + 0.5) * w - static_cast<double>(w) * h;
        if (std::fabs(f) / diagonal <= 1.5) continue;
      }
      const uint32_t a = mine->Result(x + rule.ShiftX, y + rule.ShiftY), b = peer.Result(x, y);
      const int d = ChannelDifference(a, b, scene.Depth);
      if (d > out.MaxDifference) out = {true, d, true, x, y, a, b};
    }
  }
  if (rule.What == BenchCheck::Same) out.Passed = out.MaxDifference == 0;
  if (rule.What == BenchCheck::Near) out.Passed = out.MaxDifference <= rule.Tolerance;
  return out;
}

// ---- Registration ----

struct PeerEntry {
  std::string Label;
  std::string Benchmark;
  BenchCheck Check;
};

// One line of the tables: one of our operations at one depth, size and
// layout, with the benchmarks it is compared with.
struct TableRow {
  std::string Operation;
  int Depth;
  std::string Size;
  BenchLayout Layout;
  std::string Ours;
  std::string Scalar;  // empty off the whole layout
  std::string Memcpy;
  std::vector<PeerEntry> Peers;
};

std::vector<TableRow>& Table() {
  static std::vector<TableRow> table;
  return table;
}
std::map<std::string, double>& PixelsOf() {
  static std::map<std::string, double> pixels;
  return pixels;
}
std::map<std::string, CheckOutcome>& Checks() {
  static std::map<std::string, CheckOutcome> checks;
  return checks;
}

std::string Name(const std::string& side, const std::string& op, int depth, const BenchSize& size,
                 BenchLayout layout) {
  return side + "/" + op + "/" + std::to_string(depth) + "/" + size.Name + "/" + LayoutName(layout);
}

// The images of the benchmark that ran last, set up once and kept while it
// runs again (its iteration trials and repetitions follow each other).
struct KeptTarget {
  std::string Name;
  std::unique_ptr<BenchTarget> Target;
};
KeptTarget& Kept() {
  static KeptTarget kept;
  return kept;
}

// The timed body: `make` builds the side's images outside the loop; a peer
// is checked once against `ours` first.
void Register(const std::string& name, const BenchScene& scene, TargetMaker make, int level,
              TargetMaker ours = nullptr, BenchCheck check = CheckSame()) {
  PixelsOf()[name] = scene.Pixels();
  benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
    ForceVectorLevelForTests(level);
    KeptTarget& kept = Kept();
    if (kept.Name != name) {
      kept.Target.reset();
      kept.Name = name;
      kept.Target = make(scene);
    }
    BenchTarget* target = kept.Target.get();
    if (!target) {
      state.SkipWithError("could not be set up");
      ForceVectorLevelForTests(-1);
      for (auto _ : state) {
      }
      return;
    }
    CheckOutcome& outcome = Checks()[name];
    if (ours && !outcome.Done) {
      ForceVectorLevelForTests(-1);
      outcome = RunCheck(ours, *target, scene, check);
      ForceVectorLevelForTests(level);
    }
    for (auto _ : state) {
      target->Draw();
      benchmark::ClobberMemory();
    }
    ForceVectorLevelForTests(-1);
    state.counters["px/s"] =
        benchmark::Counter(scene.Pixels(), benchmark::Counter::kIsIterationInvariantRate);
  })->Unit(benchmark::kMicrosecond);
}

void RegisterAll() {
  static std::vector<BenchOperation> ops[2] = {BenchOperationList(32), BenchOperationList(16)};
  // Size by size, so the pictures of one size are made once.
  for (const BenchSize& size : BenchSizes()) {
  for (int d = 0; d < 2; ++d) {
    const int depth = d == 0 ? 32 : 16;
    for (const BenchOperation& op : ops[d]) {
      {
        int sw = size.W, sh = size.H;
        if (op.Source == BenchSourceScale::Half) sw /= 2, sh /= 2;
        if (op.Source == BenchSourceScale::Double) sw *= 2, sh *= 2;
        std::vector<BenchLayout> layouts = {BenchLayout::Whole};
        if (op.Shape == BenchShape::Blit) layouts = {BenchLayout::Whole, BenchLayout::Padded, BenchLayout::Clipped};
        for (BenchLayout layout : layouts) {
          const BenchScene scene = MakeScene(depth, size, layout, sw, sh);
          TableRow row;
          row.Operation = op.Title;
          row.Depth = depth;
          row.Size = size.Name;
          row.Layout = layout;
          row.Ours = Name("ours", op.Id, depth, size, layout);
          Register(row.Ours, scene, op.Ours, -1);
          // memcpy of the same rows, next to the first operation of the
          // scene (the plain copy) so both share the machine's state.
          row.Memcpy = Name("memcpy", "copy", depth, size, layout);
          if (PixelsOf().count(row.Memcpy) == 0) {
            Register(row.Memcpy, MakeScene(depth, size, layout, size.W, size.H), MemcpyTarget(), -1);
          }
          for (const BenchPeer& peer : op.Peers) {
            if (layout != BenchLayout::Whole && !peer.Layouts) continue;
            const std::string name = Name(peer.Id, op.Id, depth, size, layout);
            Register(name, scene, peer.Make, -1, op.Ours, peer.Check);
            row.Peers.push_back({peer.Label, name, peer.Check});
          }
          if (layout == BenchLayout::Whole) {
            row.Scalar = Name("ours-scalar", op.Id, depth, size, layout);
            Register(row.Scalar, scene, op.Ours, VectorLevelScalar);
          }
          Table().push_back(row);
        }
      }
    }
  }
  }
}

// ---- The tables ----

struct Rates {
  std::vector<double> Real, Cpu;  // Mpx/s of each repetition
  double BestReal() const { return Real.empty() ? 0 : *std::max_element(Real.begin(), Real.end()); }
  double BestCpu() const { return Cpu.empty() ? 0 : *std::max_element(Cpu.begin(), Cpu.end()); }
  // How far the median repetition falls short of the best, in percent of
  // the best (real time): small when the best is no lucky outlier.
  double Spread() const {
    if (Real.size() < 2) return 0;
    std::vector<double> sorted = Real;
    std::sort(sorted.begin(), sorted.end());
    const double best = sorted.back(), median = sorted[sorted.size() / 2];
    return best > 0 ? 100.0 * (best - median) / best : 0;
  }
};

// Every repetition kept for the tables; the console shows the aggregates
// (mean, median, deviation) of each benchmark, and errors.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate || run.error_occurred || runs.size() == 1) {
        shown.push_back(run);
      }
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string name = run.run_name.function_name;
      auto pixels = PixelsOf().find(name);
      if (pixels == PixelsOf().end() || run.real_accumulated_time <= 0) continue;
      const double total = pixels->second * static_cast<double>(run.iterations) / 1e6;
      Rates& r = rates_[name];
      r.Real.push_back(total / run.real_accumulated_time);
      if (run.cpu_accumulated_time > 0) r.Cpu.push_back(total / run.cpu_accumulated_time);
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    PrintDetails();
    PrintRatios(false);
    PrintRatios(true);
    PrintFailedChecks();
  }

  bool AnyCheckFailed() const {
    for (const auto& [name, outcome] : Checks())
      if (outcome.Done && !outcome.Passed) return true;
    return false;
  }

 private:
  const Rates* Find(const std::string& name) const {
    auto it = rates_.find(name);
    return it == rates_.end() || it->second.Real.empty() ? nullptr : &it->second;
  }
  static std::string Number(double v, const char* format = "%.0f") {
    char text[32];
    std::snprintf(text, sizeof(text), format, v);
    return text;
  }
  std::string Ratio(const std::string& a, const std::string& b, bool cpu = false) const {
    const Rates* x = Find(a);
    const Rates* y = Find(b);
    if (!x || !y) return "-";
    const double over = cpu ? y->BestCpu() : y->BestReal();
    if (over <= 0) return "-";
    return Number((cpu ? x->BestCpu() : x->BestReal()) / over, "%.2f");
  }
  static std::string CheckText(const PeerEntry& p) {
    auto it = Checks().find(p.Benchmark);
    if (p.Check.What == BenchCheck::DifferentWork) return "different work: " + p.Check.Note;
    if (it == Checks().end() || !it->second.Done) return "not checked";
    const CheckOutcome& c = it->second;
    std::string text;
    if (!c.Passed) {
      text = c.MaxDifference < 0 ? "FAILED (ours not set up)"
                                 : "FAILED: differs by " + std::to_string(c.MaxDifference);
    } else {
      text = c.MaxDifference == 0 ? "same pixels" : "within " + std::to_string(c.MaxDifference);
    }
    if (!p.Check.Note.empty()) text += " (" + p.Check.Note + ")";
    return text;
  }

  static void PrintLines(const std::vector<std::vector<std::string>>& lines,
                         const std::vector<bool>& leftAligned) {
    if (lines.size() <= 1) return;
    std::vector<size_t> widths(lines[0].size(), 0);
    for (const auto& line : lines)
      for (size_t c = 0; c < line.size(); ++c) widths[c] = std::max(widths[c], line[c].size());
    for (size_t l = 0; l < lines.size(); ++l) {
      std::printf("|");
      for (size_t c = 0; c < lines[l].size(); ++c) {
        std::printf(leftAligned[c] ? " %-*s |" : " %*s |", static_cast<int>(widths[c]),
                    lines[l][c].c_str());
      }
      std::printf("\n");
      if (l == 0) {
        std::printf("|");
        for (size_t c = 0; c < widths.size(); ++c) {
          std::string dashes(widths[c], '-');
          if (leftAligned[c]) dashes[0] = ':';
          else dashes.back() = ':';
          std::printf(" %s |", dashes.c_str());
        }
        std::printf("\n");
      }
    }
  }

  // Every measured line: real-time rates (the best repetition and the
  // spread of all), CPU-time rates, and each peer with its check.
  void PrintDetails() const {
    std::vector<std::vector<std::string>> lines = {
        {"operation (ours)", "depth", "size", "layout", "Mpx/s", "spread", "CPU Mpx/s", "scalar",
         "vs memcpy", "peer", "peer Mpx/s", "spread", "ours/peer", "check"}};
    for (const TableRow& row : Table()) {
      const Rates* ours = Find(row.Ours);
      if (!ours) continue;
      const Rates* scalar = row.Scalar.empty() ? nullptr : Find(row.Scalar);
      std::vector<std::string> first = {row.Operation,
                                        std::to_string(row.Depth),
                                        row.Size,
                                        LayoutName(row.Layout),
                                        Number(ours->BestReal()),
                                        Number(ours->Spread(), "%.0f%%"),
                                        Number(ours->BestCpu()),
                                        scalar ? Number(scalar->BestReal()) : "-",
                                        Ratio(row.Ours, row.Memcpy)};
      std::vector<const PeerEntry*> peers;
      for (const PeerEntry& p : row.Peers)
        if (Find(p.Benchmark)) peers.push_back(&p);
      if (peers.empty()) {
        first.insert(first.end(), {row.Peers.empty() ? "(no peer offers it)" : "(peers not run)",
                                   "-", "-", "-", ""});
        lines.push_back(first);
        continue;
      }
      for (size_t i = 0; i < peers.size(); ++i) {
        std::vector<std::string> line =
            i == 0 ? first : std::vector<std::string>(first.size(), "");
        const Rates* peer = Find(peers[i]->Benchmark);
        line.insert(line.end(), {peers[i]->Label, Number(peer->BestReal()),
                                 Number(peer->Spread(), "%.0f%%"),
                                 Ratio(row.Ours, peers[i]->Benchmark), CheckText(*peers[i])});
        lines.push_back(line);
      }
    }
    std::printf(
        "\nAll measurements (Mpx/s of real time, the best of the repetitions; spread: how far "
        "the median repetition falls below it; ratios above 1 mean ours is faster)\n\n");
    PrintLines(lines, {true, false, true, true, false, false, false, false, false, true, false,
                       false, false, true});
  }

  // ours / peer at every size on one line, and ours / memcpy for copies.
  void PrintRatios(bool cpu) const {
    std::vector<std::string> sizes;
    for (const BenchSize& s : BenchSizes()) sizes.push_back(s.Name);
    std::vector<std::vector<std::string>> lines;
    std::vector<std::string> head = {"operation", "depth", "layout", "against"};
    head.insert(head.end(), sizes.begin(), sizes.end());
    lines.push_back(head);
    std::map<std::string, std::vector<std::string>> byKey;
    std::vector<std::string> order;
    auto cell = [&](const std::string& key, const std::vector<std::string>& prefix, size_t column,
                    const std::string& value) {
      auto it = byKey.find(key);
      if (it == byKey.end()) {
        std::vector<std::string> line = prefix;
        line.resize(prefix.size() + sizes.size(), "-");
        it = byKey.emplace(key, line).first;
        order.push_back(key);
      }
      it->second[prefix.size() + column] = value;
    };
    for (const TableRow& row : Table()) {
      if (!Find(row.Ours)) continue;
      const size_t column = static_cast<size_t>(
          std::find(sizes.begin(), sizes.end(), row.Size) - sizes.begin());
      const std::string base = row.Operation + "|" + std::to_string(row.Depth) + "|" + LayoutName(row.Layout);
      const std::vector<std::string> prefix = {row.Operation, std::to_string(row.Depth),
                                               LayoutName(row.Layout)};
      if (row.Operation.rfind("copy", 0) == 0 || row.Operation == "filled box") {
        std::vector<std::string> p = prefix;
        p.push_back("memcpy");
        cell(base + "|memcpy", p, column, Ratio(row.Ours, row.Memcpy, cpu));
      }
      for (const PeerEntry& peer : row.Peers) {
        if (!Find(peer.Benchmark)) continue;
        std::vector<std::string> p = prefix;
        p.push_back(peer.Check.What == BenchCheck::DifferentWork ? peer.Label + " (different work)"
                                                                  : peer.Label);
        cell(base + "|" + peer.Label, p, column, Ratio(row.Ours, peer.Benchmark, cpu));
      }
    }
    for (const std::string& key : order) lines.push_back(byKey[key]);
    std::printf("\nRatios ours / peer by size (%s time, best repetitions)\n\n",
                cpu ? "CPU" : "real");
    std::vector<bool> left = {true, false, true, true};
    left.resize(head.size(), false);
    PrintLines(lines, left);
  }

  void PrintFailedChecks() const {
    for (const auto& [name, outcome] : Checks()) {
      if (outcome.Done && !outcome.Passed) {
        std::printf("CHECK FAILED: %s differs from ours by %d (first at %d,%d: ours %06X, peer %06X)\n",
                    name.c_str(), outcome.MaxDifference, outcome.X, outcome.Y, outcome.Ours,
                    outcome.Peer);
      }
    }
    std::fflush(stdout);
  }

  std::map<std::string, Rates> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  // Defaults: many short repetitions of each draw (the best of them is the
  // one the rest of the machine disturbed least), one after the other so a
  // benchmark's images are set up once; ours and its peers run next to each
  // other. The tables give the best repetition and the spread. The same
  // flags on the command line win.
  std::vector<char*> args(argv, argv + argc);
  static char defaultMinTime[] = "--benchmark_min_time=0.01";
  static char defaultRepetitions[] = "--benchmark_repetitions=20";
  static char defaultInterleaving[] = "--benchmark_enable_random_interleaving=false";
  auto given = [&](const char* flag) {
    for (int i = 1; i < argc; ++i)
      if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
    return false;
  };
  if (!given("--benchmark_min_time")) args.insert(args.begin() + 1, defaultMinTime);
  if (!given("--benchmark_repetitions")) args.insert(args.begin() + 1, defaultRepetitions);
  if (!given("--benchmark_enable_random_interleaving")) {
    args.insert(args.begin() + 1, defaultInterleaving);
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);

  // The blend tables and the MMX choice, as the library's start-up makes them.
  BuildFixedBlendTables();
  CpuIdentity cpu;
  ReadCpuIdentity(&cpu);
  OverrideMmxFlagForTests(cpu.HasMmx ? 1 : 0);
  SetMmxFlagFromProcessor();
  RegisterAll();
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  Kept().Target.reset();
  ReleaseImageMemory();
  benchmark::Shutdown();
  return reporter.AnyCheckFailed() ? 2 : 0;
}
