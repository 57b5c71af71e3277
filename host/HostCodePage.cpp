/*
 * Converts text between CP932, UTF-8 and UTF-16 through iconv, and decodes single characters of
 * CP932 or CP949. The string functions go through Convert, which copies plain ASCII between the
 * 8-bit encodings and otherwise borrows the calling thread's converter for that direction. A
 * replacement string makes a conversion repair bad input, while a null one makes it fail.
 * DecodeCodePageCharacter stands apart and opens its own descriptor on each call.
 */
#include "host/HostCodePage.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "host/HostKernel.h"

namespace {

enum class Direction { ToUtf8, ToCp932, Utf16ToCp932, Cp932ToUtf16 };

// One converter per direction and thread, opened on first use and kept: an
// iconv_open per name costs more than the conversion itself.
class Converter {
 public:
  explicit Converter(Direction direction) : cd_(Open(direction)) {}
  ~Converter() {
    if (Usable()) iconv_close(cd_);
  }
  // A copy would close the same descriptor twice.
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // iconv_open reports failure as -1, not null. Convert tests this before calling Run.
  bool Usable() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts the whole text. A byte that does not convert becomes
  // `replacement` (bytes in the target encoding), or, when that is null,
  // fails the conversion.
  bool Run(const std::string& text, const std::string* replacement, std::string* out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    char buffer[512];
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    // A full buffer is not an error: iconv stops with E2BIG, having moved `in` forward, and the
    // next round continues from there. Long texts thus pass through in pieces of up to 512 bytes.
    while (inLeft > 0) {
      char* outPtr = buffer;
      size_t outLeft = sizeof buffer;
      const size_t result = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
      // Appended before the error test, so whatever converted ahead of a bad byte is kept.
      out->append(buffer, static_cast<size_t>(outPtr - buffer));
      // A character cut off at the end of the text lands here too, just like an invalid one.
      if (result == static_cast<size_t>(-1) && errno != E2BIG) {
        if (!replacement) return false;
        out->append(*replacement);  // skip one bad byte and go on
        ++in;
        --inLeft;
        // Clears any shift state the bad input left behind, so the next byte starts a new
        // character.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      }
    }
    return true;
  }

 private:
  static iconv_t Open(Direction direction) {
    switch (direction) {
      case Direction::ToUtf8:
        return iconv_open("UTF-8", "CP932");
      case Direction::ToCp932:
        return iconv_open("CP932", "UTF-8");
      case Direction::Utf16ToCp932:
        return iconv_open("CP932", "UTF-16LE");
      case Direction::Cp932ToUtf16:
        return iconv_open("UTF-16LE", "CP932");
    }
    return reinterpret_cast<iconv_t>(-1);
  }

  iconv_t cd_;
};

// ASCII reads the same in both code pages.
bool IsAscii(const std::string& text) {
  for (char c : text) {
    // The cast matters where char is signed: bytes from 0x80 up would compare as negative and pass
    // for ASCII.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// A descriptor carries conversion state, so threads must not share one. A thread's first call
// opens all four, and they close when the thread ends.
Converter& ConverterFor(Direction direction) {
  thread_local Converter toUtf8(Direction::ToUtf8);
  thread_local Converter toCp932(Direction::ToCp932);
  thread_local Converter utf16ToCp932(Direction::Utf16ToCp932);
  thread_local Converter cp932ToUtf16(Direction::Cp932ToUtf16);
  switch (direction) {
    case Direction::ToUtf8:
      return toUtf8;
    case Direction::ToCp932:
      return toCp932;
    case Direction::Utf16ToCp932:
      return utf16ToCp932;
    case Direction::Cp932ToUtf16:
      break;
  }
  return cp932ToUtf16;
}

// `replacement` as in Converter::Run. Without a converter, a repairing
// conversion between the 8-bit encodings passes the text through; any other
// fails.
bool Convert(Direction direction, const std::string& text, const std::string* replacement,
             std::string* out) {
  // `out` must not be the same string as `text`, which this would empty. After a failure it may
  // hold the part converted so far.
  out->clear();
  const bool utf16 = direction == Direction::Utf16ToCp932 || direction == Direction::Cp932ToUtf16;
  // UTF-16 is excluded because its bytes can look like ASCII and still need converting: "A" is 41
  // 00.
  if (!utf16 && IsAscii(text)) {
    *out = text;
    return true;
  }
  Converter& converter = ConverterFor(direction);
  if (!converter.Usable()) {
    if (!replacement || utf16) return false;
    *out = text;
    return true;
  }
  return converter.Run(text, replacement, out);
}

// UTF-16LE bytes, as iconv reads and writes them, and code units.
std::u16string FromUtf16Bytes(const std::string& bytes) {
  // An odd last byte is dropped.
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return units;
}

// Writes the low byte first whatever the machine's byte order; surrogate pairs pass as two
// separate units.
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
  Convert(Direction::ToUtf8, text, &QuestionMark, &out);
  return out;
}

std::string Utf8ToCp932(const std::string& text) {
  std::string out;
  Convert(Direction::ToCp932, text, &QuestionMark, &out);
  return out;
}

// False if even one byte does not convert, where Cp932ToUtf8 would put a question mark.
bool Cp932ToUtf8Strict(const std::string& text, std::string* utf8) {
  return Convert(Direction::ToUtf8, text, nullptr, utf8);
}

bool Utf8ToCp932Strict(const std::string& text, std::string* cp932) {
  return Convert(Direction::ToCp932, text, nullptr, cp932);
}

bool HostUtf16ToCp932(const std::u16string& utf16, std::string* cp932) {
  return Convert(Direction::Utf16ToCp932, ToUtf16Bytes(utf16), nullptr, cp932);
}

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int bytes, WCHAR* wide,
                        int wideSize) {
  // Each refusal returns 0, which no successful call does, since empty input is refused as well.
  if (codePage != CP_ACP && codePage != CP_OEMCP && codePage != 932) return 0;
  if ((flags & ~MB_ERR_INVALID_CHARS) != 0) return 0;
  if (!text || bytes == 0 || bytes < -1 || wideSize < 0 || (wideSize > 0 && !wide)) return 0;
  // -1: the text ends at its terminator, which is converted too.
  const std::string input(text, bytes == -1 ? std::strlen(text) + 1 : static_cast<size_t>(bytes));
  // The length is given because the literal holds a zero byte, at which the plain constructor
  // would stop.
  static const std::string wideQuestionMark("?\0", 2);
  std::string converted;
  if (!Convert(Direction::Cp932ToUtf16, input,
               (flags & MB_ERR_INVALID_CHARS) ? nullptr : &wideQuestionMark, &converted)) {
    return 0;
  }
  const std::u16string units = FromUtf16Bytes(converted);
  // Counted in UTF-16 units, including the terminator for -1: "AB" needs 3.
  const int needed = static_cast<int>(units.size());
  // A size of 0 only asks for the length. A buffer that is too small gets nothing written, not a
  // shortened text.
  if (wideSize == 0) return needed;
  if (needed > wideSize) return 0;
  std::memcpy(wide, units.data(), units.size() * sizeof(WCHAR));
  return needed;
}

// Succeeds only if the bytes form exactly one character. Code page 949 selects CP949, and any
// other value CP932.
bool DecodeCodePageCharacter(unsigned codePage, const unsigned char* bytes, size_t count,
                             char32_t* character) {
  iconv_t cd = iconv_open("UTF-32LE", codePage == 949 ? "CP949" : "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Room for two characters, so a second one shows up in outLeft instead of stopping iconv.
  unsigned char out[8];
  char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(bytes));
  size_t inLeft = count;
  char* outPtr = reinterpret_cast<char*>(out);
  size_t outLeft = sizeof out;
  size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  // Exactly 4 bytes written means one UTF-32 character. Empty input writes none and fails here; a
  // lone lead byte fails in iconv.
  if (result == static_cast<size_t>(-1) || inLeft != 0 || outLeft != sizeof out - 4) return false;
  *character = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
  return true;
}
