// libFuzzer target: the game's win/loss record file as another program (or a
// damaged disk) may have left it. The record is read, saved and read again:
// the second reading must give exactly what the first gave, so whatever the
// lenient reading makes of a damaged record survives the next save. The
// files live in a folder of the target's own, the current folder of this
// process (the record's name is relative).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "GameState.h"
#include "WinRecord.h"

namespace {

void WriteRecordFile(const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(WinRecordFileName, "wb");
  if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
    std::perror("win_record_fuzz: cannot write the record");
    std::abort();
  }
}

struct Fields {
  uint32_t Wins, Losses;
  uint8_t HintDisplay;
  bool operator==(const Fields& o) const {
    return Wins == o.Wins && Losses == o.Losses && HintDisplay == o.HintDisplay;
  }
};

Fields ReadFresh() {
  GameState.Wins = 0;
  GameState.Losses = 0;
  GameState.HintDisplay = 0;
  LoadWinRecord();
  return {GameState.Wins, GameState.Losses, GameState.HintDisplay};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* fixed = std::getenv("ZK_FUZZ_WORK_FOLDER");
  std::string folder;
  if (fixed != nullptr && fixed[0] == '/') {
    folder = std::string(fixed) + "/record";
  } else {
    const char* base = std::getenv("TMPDIR");
    folder = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/zk_record_fuzz_XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) std::abort();
  }
  mkdir(folder.c_str(), 0700);
  if (chdir(folder.c_str()) != 0) {
    std::perror("win_record_fuzz: no work folder");
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  WriteRecordFile(data, size);
  const Fields first = ReadFresh();
  SaveWinRecord();
  const Fields second = ReadFresh();
  if (!(first == second)) {
    std::fprintf(stderr, "read %u/%u/%u, after the save %u/%u/%u\n", first.Wins, first.Losses,
                 first.HintDisplay, second.Wins, second.Losses, second.HintDisplay);
    std::abort();
  }
  return 0;
}
