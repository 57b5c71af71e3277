#include "host/HostCodePage.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "host/HostKernel.h"

namespace {

// Converts the whole text. A byte that does not convert becomes
// `replacement` (bytes in the target encoding), or, when that is null,
// ends the conversion with false.
bool Convert(const char* to, const char* from, const std::string& text,
             const std::string* replacement, std::string* out) {
  out->clear();
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    if (replacement) *out = text;
    return false;
  }
  char buffer[512];
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  bool whole = true;
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out->append(buffer, static_cast<size_t>(outPtr - buffer));
    if (result == static_cast<size_t>(-1) && errno != E2BIG) {
      if (!replacement) {
        whole = false;
        break;
      }
      out->append(*replacement);  // skip one bad byte and go on
      ++in;
      --inLeft;
    }
  }
  iconv_close(cd);
  return whole;
}

// UTF-16LE bytes, as iconv reads and writes them, and code units.
std::u16string FromUtf16Bytes(const std::string& bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return units;
}

std::string ToUtf16Bytes(const std::u16string& units) {
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t unit : units) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

const std::string QuestionMark = "?";

}  // namespace

std::string Cp932ToUtf8(const std::string& text) {
  std::string out;
  Convert("UTF-8", "CP932", text, &QuestionMark, &out);
  return out;
}

std::string Utf8ToCp932(const std::string& text) {
  std::string out;
  Convert("CP932", "UTF-8", text, &QuestionMark, &out);
  return out;
}

bool HostUtf16ToCp932(const std::u16string& utf16, std::string* cp932) {
  return Convert("CP932", "UTF-16LE", ToUtf16Bytes(utf16), nullptr, cp932);
}

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int bytes, WCHAR* wide,
                        int wideSize) {
  if (codePage != CP_ACP && codePage != CP_OEMCP && codePage != 932) return 0;
  if ((flags & ~MB_ERR_INVALID_CHARS) != 0) return 0;
  if (!text || bytes == 0 || bytes < -1 || wideSize < 0 || (wideSize > 0 && !wide)) return 0;
  // -1: the text ends at its terminator, which is converted too.
  const std::string input(text, bytes == -1 ? std::strlen(text) + 1 : static_cast<size_t>(bytes));
  static const std::string wideQuestionMark("?\0", 2);
  std::string converted;
  if (!Convert("UTF-16LE", "CP932", input,
               (flags & MB_ERR_INVALID_CHARS) ? nullptr : &wideQuestionMark, &converted)) {
    return 0;
  }
  const std::u16string units = FromUtf16Bytes(converted);
  const int needed = static_cast<int>(units.size());
  if (wideSize == 0) return needed;
  if (needed > wideSize) return 0;
  std::memcpy(wide, units.data(), units.size() * sizeof(WCHAR));
  return needed;
}
