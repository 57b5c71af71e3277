// libFuzzer target: URLs and texts to encode. SplitURL and the request
// target write into buffers of exactly their documented sizes; the encoder
// counts first, then encodes in a buffer of exactly that size, and the
// result must decode back to the text.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "net/HTTPDownload.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

constexpr size_t TextLimit = 2048;

// Exactly `size` bytes on the heap, so that one more is an overflow.
std::unique_ptr<char[]> Buffer(size_t size) { return std::make_unique<char[]>(size); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Decode(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; p++) {
    if (*p == '+') {
      out.push_back(' ');
    } else if (*p == '%' && HexValue(p[1]) >= 0 && HexValue(p[2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(p[1]) * 16 + HexValue(p[2])));
      p += 2;
    } else {
      out.push_back(*p);
    }
  }
  return out;
}

void CheckEncoding(const std::string& text, int mode) {
  auto original = Buffer(text.size() + 1);
  std::memcpy(original.get(), text.c_str(), text.size() + 1);
  const int count = EncodeURLText(original.get(), mode, 1);
  if (std::strcmp(original.get(), text.c_str()) != 0) FuzzFail("counting changed the text");
  auto encoded = Buffer(static_cast<size_t>(count) + 1);
  std::memcpy(encoded.get(), text.c_str(), text.size() + 1);
  if (EncodeURLText(encoded.get(), mode, 0) != count) FuzzFail("the count changed");
  if (std::strlen(encoded.get()) != static_cast<size_t>(count))
    FuzzFail("the count is not the length");
  // A kept '%' of mode 0 may read as an escape: only mode 1 decodes exactly.
  if (mode == 1 && Decode(encoded.get()) != text) FuzzFail("the encoding does not decode back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const std::string text(bytes, strnlen(bytes, std::min(size, TextLimit)));
  auto host = Buffer(HTTPHostBytes);
  auto path = Buffer(HTTPRequestPathBytes);
  auto file = Buffer(HTTPFileNameBytes);
  int port = 0;
  if (SplitURL(text.c_str(), host.get(), path.get(), file.get(), &port) == 0) {
    if (strnlen(host.get(), HTTPHostBytes) == HTTPHostBytes ||
        strnlen(path.get(), HTTPRequestPathBytes) == HTTPRequestPathBytes ||
        strnlen(file.get(), HTTPFileNameBytes) == HTTPFileNameBytes) {
      FuzzFail("a split part is not terminated");
    }
    if (port == 0 || port < -1) FuzzFail("a port of 0 or less was kept");
  }
  for (int proxyMode = 0; proxyMode <= 1; proxyMode++) {
    if (MakeHTTPRequestTarget(text.c_str(), proxyMode, host.get(), path.get(), file.get(), &port) ==
            0 &&
        strnlen(path.get(), HTTPRequestPathBytes) == HTTPRequestPathBytes) {
      FuzzFail("the request path is not terminated");
    }
  }
  CheckEncoding(text, 0);
  CheckEncoding(text, 1);
  return 0;
}
