// Response lines and numbers, and the texts of byte counts and durations.
#include <cstring>

#include "core/StringRoutines.h"
#include "net/HTTPDownload.h"

namespace {

constexpr int PeekBytes = 255;
constexpr size_t CountTextBytes = 32;
constexpr size_t DurationTextBytes = 64;

}  // namespace

// Peeks first and receives only once it knows how much to take, so a -1 leaves the stream
// untouched for a later try. "AB\r\n" gives "AB\r": the "\r" stays in the text. When 255 bytes
// hold no "\n", they are handed over as a piece with -2, so `line` needs room for 256 bytes.
int ReadNetWorkLine(int handle, char* line) {
  char bytes[PeekBytes];
  const int peeked = NetWorkRecvToPeek(handle, bytes, PeekBytes);
  if (peeked <= 0) return -1;
  // No trail byte is "\n", and a lead byte just before one does not hide it:
  // the line ends at the first "\n".
  const void* end = std::memchr(bytes, '\n', static_cast<size_t>(peeked));
  if (end == nullptr) {
    if (peeked < PeekBytes) return -1;  // not complete yet
    std::memcpy(line, bytes, PeekBytes);
    line[PeekBytes] = '\0';
    NetWorkRecv(handle, bytes, PeekBytes);
    return -2;
  }
  const int length = static_cast<int>(static_cast<const char*>(end) - bytes);
  std::memcpy(line, bytes, static_cast<size_t>(length));
  line[length] = '\0';
  // One byte more than was copied: the "\n" leaves the stream too, or the next call would read an
  // empty line.
  NetWorkRecv(handle, bytes, length + 1);
  return 0;
}

// From "HTTP/1.1 200 OK" the parser gets " 200 OK", blank included; a line without a blank gives
// -1.
int ParseNumberAfterBlank(const char* line) {
  const char* blank = line;
  while (*blank != '\0' && *blank != ' ' && *blank != '\t') blank++;
  if (*blank == '\0') return -1;
  return ParseDecimalInt(blank);
}

int FormatByteCountUnit(int64_t bytes, char* text) {
  const double count = static_cast<double>(bytes);
  // Units change at 0.8 of the next one, so 900000 bytes read "0.9" with 'M', while 838860 still
  // read "819.2" with 'k'.
  if (count > 858993459.2) {
    FormatString(text, CountTextBytes, "%.1f", count / 1073741824.0);
    return 'G';
  }
  if (count > 838860.8) {
    FormatString(text, CountTextBytes, "%.1f", count / 1048576.0);
    return 'M';
  }
  FormatString(text, CountTextBytes, "%.1f", count / 1024.0);
  // A small negative count such as -1 rounds to "-0.0".
  if (std::strcmp(text, "-0.0") == 0) CopyString(text, "0.0");
  return 'k';
}

// Larger units drop the small ones: from a day on only days and hours are written, from an hour on
// no seconds. 90061000 gives "1日 1時間 ", 3661000 gives "1時間 1分 ", and 999 gives "0秒".
int FormatDurationText(int milliseconds, char* text) {
  char part[DurationTextBytes];
  text[0] = '\0';
  int rest = milliseconds;
  const bool days = rest >= 86400000;
  if (days) {
    FormatString(part, sizeof part, "%d日 ", rest / 86400000);
    AppendString(text, part);
    rest %= 86400000;
  }
  const bool hours = rest >= 3600000;
  if (hours) {
    FormatString(part, sizeof part, "%d時間 ", rest / 3600000);
    AppendString(text, part);
    rest %= 3600000;
  }
  if (!days && rest >= 60000) {
    FormatString(part, sizeof part, "%d分 ", rest / 60000);
    AppendString(text, part);
    rest %= 60000;
  }
  if (!days && !hours) {
    FormatString(part, sizeof part, "%d秒", rest / 1000);
    AppendString(text, part);
  }
  return 0;
}
