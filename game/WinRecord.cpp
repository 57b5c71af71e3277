#include "WinRecord.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "GameState.h"
#include "RecordFiles.h"

namespace {

enum class RecordField { Wins, Losses, Done };

bool WriteCount(std::FILE* file, uint32_t count) {
  do {
    if (std::fputc('0' + static_cast<int>(count % 10), file) == EOF) return false;
    count /= 10;
  } while (count != 0);
  return true;
}

bool WriteRecord(std::FILE* file) {
  return WriteCount(file, GameState.Wins) && std::fputc('v', file) != EOF &&
         WriteCount(file, GameState.Losses) && std::fputc('v', file) != EOF &&
         (!GameState.HintDisplay || std::fputc('a', file) != EOF);
}

// A record that exists but is no regular file, or cannot be opened for
// writing, is left alone, as a plain overwrite of it would fail too.
bool RecordIsWritable() { return CheckReplaceable(WinRecordFileName) != ReplaceCheck::Refused; }

// 64 bits no other writer is likely to draw; exclusive creation settles a
// clash all the same.
uint64_t DrawNameBits() {
  uint64_t bits = static_cast<uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  try {
    std::random_device device;
    bits ^= static_cast<uint64_t>(device()) << 32 | device();
  } catch (...) {
    // No random source: the clock alone.
  }
  return bits;
}

// Creates a temporary record under a new name of its own, locked while it
// is written; a name that exists, a symbolic link included, is refused.
std::FILE* CreateTempRecord(std::string* name) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx",
                  static_cast<unsigned long long>(DrawNameBits()));
    *name = std::string(WinRecordTempPrefix) + digits + WinRecordTempSuffix;
    if (std::FILE* file = CreateLockedFile(name->c_str())) return file;
  }
  return nullptr;
}

bool IsTempRecordName(const std::string& name) {
  const std::string prefix = WinRecordTempPrefix, suffix = WinRecordTempSuffix;
  if (name.size() != prefix.size() + 16 + suffix.size() || name.rfind(prefix, 0) != 0 ||
      name.compare(prefix.size() + 16, suffix.size(), suffix) != 0) {
    return false;
  }
  for (size_t i = prefix.size(); i < prefix.size() + 16; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Temporary records of saves that were killed: each save removes those no
// live writer holds, so a kill costs one file until the next save.
void RemoveStaleTempRecords() {
  std::error_code error;
  for (std::filesystem::directory_iterator it(".", error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (IsTempRecordName(name)) RemoveIfStale(name);
  }
}

}  // namespace

void LoadWinRecord() {
  // A FIFO or device at the name is no record: nothing is read, and
  // nothing waits for a writer at its other end.
  std::FILE* file = OpenRegularFileForReading(WinRecordFileName);
  if (file == nullptr) return;

  // Every character takes one decimal place, letters included (as 0).
  // Unsigned arithmetic: a long run of digits wraps instead of overflowing.
  RecordField field = RecordField::Wins;
  uint32_t value = 0;
  uint32_t place = 1;
  int c;
  while ((c = std::fgetc(file)) != EOF) {
    uint32_t digit = (c >= '0' && c <= '9') ? static_cast<uint32_t>(c - '0') : 0;
    value += digit * place;
    place *= 10;
    if (c == 'v' && field != RecordField::Done) {
      if (field == RecordField::Wins) {
        GameState.Wins = value;
        field = RecordField::Losses;
      } else {
        GameState.Losses = value;
        field = RecordField::Done;
      }
      value = 0;
      place = 1;
    }
    if (c == 'a') GameState.HintDisplay = 1;
  }
  std::fclose(file);
}

void SaveWinRecord() {
  if (!RecordIsWritable()) return;
  RemoveStaleTempRecords();
  std::string tempName;
  std::FILE* file = CreateTempRecord(&tempName);
  if (file == nullptr) return;
  bool written = WriteRecord(file);
  if (std::fclose(file) != 0) written = false;
  if (!written || std::rename(tempName.c_str(), WinRecordFileName) != 0) {
    std::remove(tempName.c_str());
  }
}
