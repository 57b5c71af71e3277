// libFuzzer target: source formats and blocks from outside through the ACM
// stand-in's codecs, converted into destinations of chosen sizes. No codec
// may write past its destination or use more than it was given, and the
// block codecs' output must be what acmStreamSize promised.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "host/HostAcm.h"

namespace {

constexpr WORD Tags[] = {WAVE_FORMAT_PCM, WAVE_FORMAT_ADPCM, WAVE_FORMAT_ALAW, WAVE_FORMAT_MULAW,
                         WAVE_FORMAT_IMA_ADPCM, WAVE_FORMAT_MPEGLAYER3};
constexpr int ConversionLimit = 64;
constexpr DWORD FrameRoom = 1152 * 4;  // an MPEG frame's output

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const WORD tag = Tags[input.ConsumeIntegral<uint8_t>() % (sizeof Tags / sizeof Tags[0])];
  uint16_t rooms[4];
  for (uint16_t& room : rooms) room = input.ConsumeIntegral<uint16_t>();
  std::vector<uint8_t> format = input.ConsumeBytes<uint8_t>(sizeof(WAVEFORMATEX));
  if (format.size() < sizeof(WAVEFORMATEX)) return 0;
  WAVEFORMATEX head;
  std::memcpy(&head, format.data(), sizeof head);
  const std::vector<uint8_t> extra = input.ConsumeBytes<uint8_t>(head.cbSize);
  head.wFormatTag = tag;
  head.cbSize = static_cast<WORD>(extra.size());
  std::memcpy(format.data(), &head, sizeof head);
  format.insert(format.end(), extra.begin(), extra.end());
  auto* source = reinterpret_cast<WAVEFORMATEX*>(format.data());

  WAVEFORMATEX pcm{};
  pcm.wFormatTag = WAVE_FORMAT_PCM;
  if (acmFormatSuggest(nullptr, source, &pcm, sizeof pcm, ACM_FORMATSUGGESTF_WFORMATTAG) != 0) return 0;
  HACMSTREAM stream = nullptr;
  if (acmStreamOpen(&stream, nullptr, source, &pcm, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) != 0) __builtin_trap();
  std::vector<uint8_t> blocks = input.ConsumeRemainingBytes<uint8_t>();
  size_t at = 0;
  uint64_t decoded = 0;
  DWORD blockRoom = 0;  // one block's output: room that always suffices
  acmStreamSize(stream, source->nBlockAlign, &blockRoom, ACM_STREAMSIZEF_SOURCE);
  blockRoom = std::max(blockRoom, FrameRoom);
  // One conversion into exactly `room` bytes, not zeroed (ASan sees any
  // overrun); the source bytes used.
  auto convert = [&](DWORD room) {
    std::unique_ptr<uint8_t[]> destination(new uint8_t[room]);
    ACMSTREAMHEADER h{};
    h.cbStruct = sizeof h;
    h.pbSrc = blocks.data() + at;
    h.cbSrcLength = static_cast<DWORD>(blocks.size() - at);
    h.pbDst = destination.get();
    h.cbDstLength = room;
    if (acmStreamPrepareHeader(stream, &h, 0) != 0) __builtin_trap();
    acmStreamConvert(stream, &h, ACM_STREAMCONVERTF_BLOCKALIGN);
    acmStreamUnprepareHeader(stream, &h, 0);
    if (h.cbSrcLengthUsed > h.cbSrcLength || h.cbDstLengthUsed > h.cbDstLength) __builtin_trap();
    at += h.cbSrcLengthUsed;
    decoded += h.cbDstLengthUsed;
    return h.cbSrcLengthUsed;
  };
  for (int i = 0; i < ConversionLimit && at < blocks.size(); i++) {
    // Nothing even with room to spare: a damaged block, or less than one left.
    if (convert(rooms[i % 4]) == 0 && convert(blockRoom) == 0) break;
  }
  DWORD promised = 0;
  acmStreamSize(stream, static_cast<DWORD>(at), &promised, ACM_STREAMSIZEF_SOURCE);
  if (tag != WAVE_FORMAT_MPEGLAYER3 && decoded != promised) __builtin_trap();
  acmStreamClose(stream, 0);
  return 0;
}
