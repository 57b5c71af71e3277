// Writes the seed corpus of the win/loss record target: records made by the
// game's own save (no games, a few, the largest count, the hint display on),
// and a few damaged ones. Usage: win_record_fuzz_seeds <folder>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "GameState.h"
#include "WinRecord.h"
#include "fuzz/SeedFiles.h"

namespace {

bool SaveMade(const std::string& folder, const std::string& name, uint32_t wins, uint32_t losses,
              uint8_t hints) {
  GameState.Wins = wins;
  GameState.Losses = losses;
  GameState.HintDisplay = hints;
  SaveWinRecord();
  return std::rename(WinRecordFileName, (folder + "/" + name).c_str()) == 0;
}

std::vector<uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  // The save writes in the current folder; the seed folder serves for it.
  if (chdir(folder.c_str()) != 0) return 1;
  bool ok = SaveMade(".", "empty", 0, 0, 0);
  ok &= SaveMade(".", "some", 12, 3, 1);
  ok &= SaveMade(".", "limit", WinCountLimit, 4294967295u, 0);
  SaveSeed(".", "no_losses_end", Text("21v3"));
  SaveSeed(".", "letters", Text("1x2v9z9va"));
  SaveSeed(".", "long_digits", Text("99999999999999999999v1vaa"));
  return ok ? 0 : 1;
}
