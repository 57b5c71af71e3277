// The renderer benchmark's main: registers our operations and the peers,
// runs them in one process, and ends with one table of each of our
// operations against its peers (ratio ours / peer, megapixels per second).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"

std::vector<BenchTableRow>& BenchTable() {
  static std::vector<BenchTableRow> table;
  return table;
}

namespace {

// Console output as usual, and every run's throughput kept for the table.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      auto it = run.counters.find("px/s");
      if (it == run.counters.end()) continue;
      // The best of the repetitions: other work on the machine only slows.
      std::string name = run.benchmark_name();
      const size_t repeats = name.find("/repeats:");
      if (repeats != std::string::npos) name.erase(repeats);
      double& best = rates_[name];
      best = std::max(best, it->second.value / 1e6);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    PrintTable();
  }

 private:
  const double* Rate(const std::string& name) const {
    auto it = rates_.find(name);
    return it == rates_.end() ? nullptr : &it->second;
  }

  static std::string Number(const double* v) {
    if (!v) return "-";
    char text[32];
    std::snprintf(text, sizeof(text), "%.0f", *v);
    return text;
  }
  static std::string Ratio(const double* a, const double* b) {
    if (!a || !b || *b <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", *a / *b);
    return text;
  }

  void PrintTable() const {
    std::vector<std::vector<std::string>> lines;
    lines.push_back({"operation (ours)", "Mpx/s", "scalar", "vs memcpy", "peer", "peer Mpx/s",
                     "ours/peer"});
    for (const BenchTableRow& row : BenchTable()) {
      const double* ours = Rate(row.Ours);
      if (!ours) continue;
      const double* scalar = row.Scalar.empty() ? nullptr : Rate(row.Scalar);
      const double* copy = row.Memcpy.empty() ? nullptr : Rate(row.Memcpy);
      std::vector<const BenchPeer*> peers;
      for (const BenchPeer& p : row.Peers)
        if (Rate(p.Benchmark)) peers.push_back(&p);
      std::vector<std::string> first = {row.Operation, Number(ours), Number(scalar),
                                        Ratio(ours, copy)};
      if (peers.empty()) {
        first.insert(first.end(), {row.Peers.empty() ? "(no peer offers it)" : "(peers not run)", "-", "-"});
        lines.push_back(first);
        continue;
      }
      for (size_t i = 0; i < peers.size(); ++i) {
        std::vector<std::string> line =
            i == 0 ? first : std::vector<std::string>{"", "", "", ""};
        const double* peer = Rate(peers[i]->Benchmark);
        line.insert(line.end(), {peers[i]->Label, Number(peer), Ratio(ours, peer)});
        lines.push_back(line);
      }
    }
    if (lines.size() == 1) return;
    std::vector<size_t> widths(lines[0].size(), 0);
    for (const auto& line : lines)
      for (size_t c = 0; c < line.size(); ++c) widths[c] = std::max(widths[c], line[c].size());
    std::printf("\nSummary (Mpx/s; ratios above 1 mean ours is faster)\n\n");
    for (size_t l = 0; l < lines.size(); ++l) {
      std::printf("|");
      for (size_t c = 0; c < lines[l].size(); ++c) {
        bool left = c == 0 || c == 4;
        std::printf(left ? " %-*s |" : " %*s |", static_cast<int>(widths[c]), lines[l][c].c_str());
      }
      std::printf("\n");
      if (l == 0) {
        std::printf("|");
        for (size_t c = 0; c < widths.size(); ++c) {
          bool left = c == 0 || c == 4;
          std::string dashes(widths[c], '-');
          if (left) dashes[0] = ':';
          else dashes.back() = ':';
          std::printf(" %s |", dashes.c_str());
        }
        std::printf("\n");
      }
    }
    std::fflush(stdout);
  }

  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  // Defaults: a short measuring time (the program measures well over a
  // hundred operations), three repetitions interleaved at random so that
  // ours and the peers share the machine's ups and downs, the best one in
  // the table. The same flags on the command line win.
  std::vector<char*> args(argv, argv + argc);
  static char defaultMinTime[] = "--benchmark_min_time=0.1";
  static char defaultRepetitions[] = "--benchmark_repetitions=3";
  static char defaultInterleaving[] = "--benchmark_enable_random_interleaving=true";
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

  RegisterOurBenchmarks();
  RegisterPeerBenchmarks();
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
