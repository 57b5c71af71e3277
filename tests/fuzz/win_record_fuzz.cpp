// libFuzzer target: the game's win/loss record file as another program (or a
// damaged disk) may have left it. The record is read, saved and read again:
// the second reading must give exactly what the first gave, so whatever the
// lenient reading makes of a damaged record survives the next save. The
// record's name is relative: each input runs in a folder of the target's
// own as the current folder, and the folder the fuzzer was started in is
// current again before the input's end (libFuzzer's paths are relative to
// it), also before a failed check stops the run.
#include <fcntl.h>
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

int RecordFolder = -1;
int StartFolder = -1;

// A folder the target made for itself goes at the end; a given one stays.
std::string OwnFolder;
void RemoveOwnFolder() {
  std::remove((OwnFolder + "/" + WinRecordFileName).c_str());
  rmdir(OwnFolder.c_str());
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
    OwnFolder = folder;
    std::atexit(RemoveOwnFolder);
  }
  mkdir(folder.c_str(), 0700);
  RecordFolder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  StartFolder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (RecordFolder < 0 || StartFolder < 0) {
    std::perror("win_record_fuzz: no work folder");
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  if (fchdir(RecordFolder) != 0) std::abort();
  WriteRecordFile(data, size);
  const Fields first = ReadFresh();
  SaveWinRecord();
  const Fields second = ReadFresh();
  if (fchdir(StartFolder) != 0) std::abort();
  if (!(first == second)) {
    std::fprintf(stderr, "read %u/%u/%u, after the save %u/%u/%u\n", first.Wins, first.Losses,
                 first.HintDisplay, second.Wins, second.Losses, second.HintDisplay);
    std::abort();
  }
  return 0;
}
