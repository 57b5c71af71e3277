#include "host/HostCodePage.h"

#include <iconv.h>

#include <cerrno>

namespace {

enum class Direction { ToUtf8, ToCp932 };

// One converter per direction and thread, opened on first use and kept: an
// iconv_open per name costs more than the conversion itself.
class Converter {
 public:
  explicit Converter(Direction direction)
      : cd_(direction == Direction::ToUtf8 ? iconv_open("UTF-8", "CP932")
                                           : iconv_open("CP932", "UTF-8")) {}
  ~Converter() {
    if (Usable()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool Usable() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts the whole text. A byte that does not convert fails a strict
  // conversion and becomes '?' otherwise.
  bool Run(const std::string& text, bool strict, std::string* out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    char buffer[512];
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    while (inLeft > 0) {
      char* outPtr = buffer;
      size_t outLeft = sizeof buffer;
      const size_t result = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
      out->append(buffer, static_cast<size_t>(outPtr - buffer));
      if (result == static_cast<size_t>(-1) && errno != E2BIG) {
        if (strict) return false;
        out->push_back('?');  // skip one bad byte and go on
        ++in;
        --inLeft;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      }
    }
    return true;
  }

 private:
  iconv_t cd_;
};

// ASCII reads the same in both code pages.
bool IsAscii(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool Convert(Direction direction, const std::string& text, bool strict, std::string* out) {
  out->clear();
  if (IsAscii(text)) {
    *out = text;
    return true;
  }
  thread_local Converter toUtf8(Direction::ToUtf8);
  thread_local Converter toCp932(Direction::ToCp932);
  Converter& converter = direction == Direction::ToUtf8 ? toUtf8 : toCp932;
  if (!converter.Usable()) {
    if (strict) return false;
    *out = text;
    return true;
  }
  return converter.Run(text, strict, out);
}

}  // namespace

std::string Cp932ToUtf8(const std::string& text) {
  std::string out;
  Convert(Direction::ToUtf8, text, false, &out);
  return out;
}

std::string Utf8ToCp932(const std::string& text) {
  std::string out;
  Convert(Direction::ToCp932, text, false, &out);
  return out;
}

bool Cp932ToUtf8Strict(const std::string& text, std::string* utf8) {
  return Convert(Direction::ToUtf8, text, true, utf8);
}

bool Utf8ToCp932Strict(const std::string& text, std::string* cp932) {
  return Convert(Direction::ToCp932, text, true, cp932);
}

bool DecodeCodePageCharacter(unsigned codePage, const unsigned char* bytes, size_t count,
                             char32_t* character) {
  iconv_t cd = iconv_open("UTF-32LE", codePage == 949 ? "CP949" : "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  unsigned char out[8];
  char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(bytes));
  size_t inLeft = count;
  char* outPtr = reinterpret_cast<char*>(out);
  size_t outLeft = sizeof out;
  size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (result == static_cast<size_t>(-1) || inLeft != 0 || outLeft != sizeof out - 4) return false;
  *character = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
  return true;
}
