// What the network's fuzz targets share: a failed check of the target's
// own, and a peer's stream cut into fuzz-chosen pieces.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/HostSocketScript.h"

// Says which check failed and stops, so that libFuzzer keeps the input.
[[noreturn]] inline void FuzzFail(const char* what) {
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

// The stream as incoming steps: the choices in turn give each piece's size
// (low seven bits, plus one) and a pause after it (top bit); without
// choices the stream comes whole.
inline SocketScript StreamInPieces(const std::string& stream, const uint8_t* choices,
                                   size_t count) {
  SocketScript script;
  for (size_t at = 0, piece = 0; at < stream.size(); piece++) {
    const uint8_t choice = count ? choices[piece % count] : 0;
    const size_t n =
        count ? std::min<size_t>((choice & 0x7F) + 1, stream.size() - at) : stream.size();
    script.Incoming.push_back({SocketScriptStep::Bytes, stream.substr(at, n)});
    if (choice & 0x80) script.Incoming.push_back({SocketScriptStep::Pause, ""});
    at += n;
  }
  return script;
}
