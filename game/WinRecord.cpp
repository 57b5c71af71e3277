#include "WinRecord.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "GameState.h"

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

// A record that exists but cannot be opened for writing is left alone, as a
// plain overwrite of it would fail too.
bool RecordIsWritable() {
  errno = 0;
  std::FILE* probe = std::fopen(WinRecordFileName, "r+b");
  if (probe != nullptr) {
    std::fclose(probe);
    return true;
  }
  return errno == ENOENT;
}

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

// Creates a temporary record under a new name of its own; "x" refuses any
// name that exists, a symbolic link included.
std::FILE* CreateTempRecord(std::string* name) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx",
                  static_cast<unsigned long long>(DrawNameBits()));
    *name = std::string(WinRecordTempPrefix) + digits + WinRecordTempSuffix;
    if (std::FILE* file = std::fopen(name->c_str(), "wbx")) return file;
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

}  // namespace

void LoadWinRecord() {
  std::FILE* file = std::fopen(WinRecordFileName, "rb");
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
  std::string tempName;
  std::FILE* file = CreateTempRecord(&tempName);
  if (file == nullptr) return;
  bool written = WriteRecord(file);
  if (std::fclose(file) != 0) written = false;
  if (!written || std::rename(tempName.c_str(), WinRecordFileName) != 0) {
    std::remove(tempName.c_str());
  }
}
