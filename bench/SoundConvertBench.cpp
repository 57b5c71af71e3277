// The sound converters' decoding speed as a multiple of real time: a whole
// file read through ReadSoundConvertData in the refill's pieces of an
// eighth of a second. The refill runs in the message pump under the lock,
// so the goal is above 50 times real time. The compressed kinds have their
// decoders' own libraries as peers, called directly on the same file in
// reads of the same size (vorbisfile over the same kind of callbacks,
// libmpg123 fed the whole file, gapless as ours); each peer's output is
// compared with ours once.
#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "support/AdpcmEncoders.h"
#include "support/ConvertSetup.h"
#include "support/Mp3Encoder.h"
#include "support/OggEncoder.h"
#include "support/WaveWriter.h"

namespace {

// Encodes ten seconds of synthetic stereo sound once per format and decodes it repeatedly under
// the benchmark loop. DecodeFile times ReadSoundConvertData through a TestConverter, and
// DecodeWithPeer times another decoder on the very same bytes, kept in function-local statics.
// Before a peer's first timed loop its output goes through CheckOnce against DecodeAll, so the
// comparison stays out of the timing. Both timed paths report through SetRealTimeRate, which
// relies on each file holding Seconds of sound.
constexpr int Rate = 44100;
constexpr int Seconds = 10;
// 44100 * 4 / 8 = 22050 bytes, or 5512.5 stereo frames: a full piece need not end on a frame, so
// outputs are compared joined together, not piece by piece.
constexpr int Eighth = Rate * 4 / 8;  // bytes of 16-bit stereo

// Interleaved left and right, with different tones so that the channels are not alike. The peaks
// add up to at most 9000 + 5000 = 14000, well inside int16_t, so the casts never overflow.
std::vector<int16_t> Music() {
  std::vector<int16_t> s;
  for (int i = 0; i < Rate * Seconds; i++) {
    const double t = static_cast<double>(i) / Rate;
    s.push_back(static_cast<int16_t>(9000 * std::sin(2 * M_PI * 440 * t) + 5000 * std::sin(2 * M_PI * 1250 * t)));
    s.push_back(static_cast<int16_t>(9000 * std::sin(2 * M_PI * 330 * t) + 5000 * std::sin(2 * M_PI * 2100 * t)));
  }
  return s;
}

// Decoded seconds per second of work.
void SetRealTimeRate(benchmark::State& state, double seconds) {
  // The library multiplies the value by the iterations and divides by the measured time: 10
  // seconds of sound decoded in 20 ms per iteration shows as 500.
  state.counters["x realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
}

void DecodeFile(benchmark::State& state, const std::vector<uint8_t>& file, TestSource source) {
  std::vector<uint8_t> piece(Eighth);
  int64_t bytes = 0;
  for (auto _ : state) {
    // Made anew in each iteration because a converter is read to its end; opening the file is
    // therefore part of the measured time.
    TestConverter converter(file, source);
    if (!converter.Opened()) {
      state.SkipWithError("the file does not open");
      return;
    }
    int got = 0;
    while ((got = ReadSoundConvertData(converter.Get(), piece.data(), Eighth)) > 0) bytes += got;
    benchmark::DoNotOptimize(piece.data());
  }
  SetRealTimeRate(state, Seconds);
  // Takes the total over all iterations, which is why bytes is not reset inside the loop.
  state.SetBytesProcessed(bytes);
}

// Everything a converter gives, in the refill's pieces.
std::vector<uint8_t> DecodeAll(const std::vector<uint8_t>& file, TestSource source) {
  std::vector<uint8_t> out, piece(Eighth);
  TestConverter converter(file, source);
  int got = 0;
  // A file that does not open gives an empty result, which CheckOnce then reports as a size
  // difference.
  while (converter.Opened() && (got = ReadSoundConvertData(converter.Get(), piece.data(), Eighth)) > 0) {
    out.insert(out.end(), piece.begin(), piece.begin() + got);
  }
  return out;
}

// Compares the samples both outputs have and prints only when sizes or samples differ; the
// benchmark goes on either way.
void CheckOnce(const char* peer, const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs) {
  size_t differing = 0;
  int most = 0;
  for (size_t i = 0; i + 1 < std::min(ours.size(), theirs.size()); i += 2) {
    // Low byte first, then the cast restores the sign: 0x18, 0xFC gives 64536, which becomes
    // -1000. The difference is taken in int, where even 65535 fits.
    const int a = static_cast<int16_t>(ours[i] | ours[i + 1] << 8);
    const int b = static_cast<int16_t>(theirs[i] | theirs[i + 1] << 8);
    differing += a != b;
    most = std::max(most, std::abs(a - b));
  }
  if (ours.size() != theirs.size() || differing != 0) {
    std::printf("CHECK: %s gives %zu bytes, ours %zu; %zu samples differ, by %d at most\n", peer,
                theirs.size(), ours.size(), differing, most);
  }
}

// vorbisfile over a memory file with the callbacks a file reader has.
struct MemoryFile {
  // Borrowed: the vector must outlive the decoder that reads through it.
  const std::vector<uint8_t>* Bytes;
  // Stays between 0 and the size, which keeps the subtraction in ReadMemoryFile from wrapping.
  size_t At;
};

size_t ReadMemoryFile(void* to, size_t size, size_t count, void* source) {
  auto* m = static_cast<MemoryFile*>(source);
  const size_t bytes = std::min(size * count, m->Bytes->size() - m->At);
  std::memcpy(to, m->Bytes->data() + m->At, bytes);
  m->At += bytes;
  // Counts whole items as fread does; at the end of the file this falls short of count, then
  // reaches 0. The test avoids a division by zero.
  return size == 0 ? 0 : bytes / size;
}

int SeekMemoryFile(void* source, ogg_int64_t offset, int origin) {
  auto* m = static_cast<MemoryFile*>(source);
  const int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? static_cast<int64_t>(m->At)
                                                                    : static_cast<int64_t>(m->Bytes->size());
  const int64_t to = base + offset;
  // The end itself is a valid position, since vorbisfile seeks there to learn the length. With
  // 1000 bytes, -100 from the end gives 900, while +1 is refused and leaves At unchanged.
  if (to < 0 || to > static_cast<int64_t>(m->Bytes->size())) return -1;
  m->At = static_cast<size_t>(to);
  return 0;
}

long TellMemoryFile(void* source) { return static_cast<long>(static_cast<MemoryFile*>(source)->At); }

int64_t DecodeWithVorbisfile(const std::vector<uint8_t>& file, std::vector<uint8_t>* keep) {
  MemoryFile memory{&file, 0};
  // No close callback: ov_clear then leaves the memory file alone, and the caller keeps the bytes.
  const ov_callbacks callbacks = {ReadMemoryFile, SeekMemoryFile, nullptr, TellMemoryFile};
  OggVorbis_File vf;
  if (ov_open_callbacks(&memory, &vf, nullptr, 0, callbacks) != 0) return -1;
  std::vector<char> piece(Eighth);
  int64_t bytes = 0;
  int section = 0;
  long got = 0;
  // Asks for little-endian, 16-bit, signed samples, the layout CheckOnce expects. One call may
  // return much less than a piece; 0 is the end and a negative value an error, and both stop the
  // loop.
  while ((got = ov_read(&vf, piece.data(), Eighth, 0, 2, 1, &section)) > 0) {
    bytes += got;
    if (keep != nullptr) keep->insert(keep->end(), piece.begin(), piece.begin() + got);
  }
  ov_clear(&vf);
  return bytes;
}

// libmpg123 fed the whole file, its output in the same pieces.
int64_t DecodeWithMpg123(const std::vector<uint8_t>& file, std::vector<uint8_t>* keep) {
  // The static runs the library's initialisation once for the process and remembers its result for
  // later calls.
  static const bool started = mpg123_init() == MPG123_OK;
  if (!started) return -1;
  mpg123_handle* decoder = mpg123_new(nullptr, nullptr);
  if (decoder == nullptr) return -1;
  mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  // Clears the accepted formats so that the next call leaves just one; otherwise the decoder could
  // choose an output that does not compare sample by sample.
  mpg123_format_none(decoder);
  mpg123_format(decoder, Rate, MPG123_STEREO, MPG123_ENC_SIGNED_16);
  mpg123_open_feed(decoder);
  mpg123_feed(decoder, file.data(), file.size());
  std::vector<unsigned char> piece(Eighth);
  int64_t bytes = 0;
  for (;;) {
    size_t done = 0;
    const int result = mpg123_read(decoder, piece.data(), Eighth, &done);
    // Counted before the result is looked at, because the call that reports the end of the input
    // can still deliver bytes.
    bytes += static_cast<int64_t>(done);
    if (keep != nullptr) keep->insert(keep->end(), piece.begin(), piece.begin() + static_cast<ptrdiff_t>(done));
    // MPG123_NEW_FORMAT announces the stream's format and is no end. When the fed data runs out
    // the decoder asks for more, and as none follows, that ends the loop.
    if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;
  }
  mpg123_delete(decoder);
  return bytes;
}

void DecodeWithPeer(benchmark::State& state, const std::vector<uint8_t>& file, TestSource source, const char* peer,
                    int64_t (*decode)(const std::vector<uint8_t>&, std::vector<uint8_t>*)) {
  // Static because the library may call a benchmark several times while it settles the iteration
  // count. Names are compared by address, so a peer must pass the same literal each time.
  static std::vector<const char*> checked;
  if (std::find(checked.begin(), checked.end(), peer) == checked.end()) {
    checked.push_back(peer);
    std::vector<uint8_t> theirs;
    decode(file, &theirs);
    CheckOnce(peer, DecodeAll(file, source), theirs);
  }
  int64_t bytes = 0;
  for (auto _ : state) {
    // Null for keep, so the timed runs do not pay for collecting the output.
    const int64_t got = decode(file, nullptr);
    if (got < 0) {
      state.SkipWithError("the peer does not open the file");
      return;
    }
    bytes += got;
  }
  SetRealTimeRate(state, Seconds);
  state.SetBytesProcessed(bytes);
}

const std::vector<uint8_t>& Mp3File() {
  // Encoded on first use and then shared by our benchmark and the peer's, so both decode identical
  // bytes.
  static const std::vector<uint8_t> file = EncodeMp3(Music(), Mp3Options{});
  return file;
}

const std::vector<uint8_t>& OggFile() {
  static const std::vector<uint8_t> file = EncodeOggVorbis(Music(), 2, Rate);
  return file;
}

void BM_ReadSoundConvertData_Pcm(benchmark::State& state) {
  static const std::vector<uint8_t> file = [] {
    // Plain PCM, 2 channels, 44100 * 4 = 176400 bytes per second, 4 bytes per frame, 16 bits per
    // sample; these must agree with what Music returns.
    WAVEFORMATEX f{1, 2, Rate, Rate * 4, 4, 16, 0};
    std::vector<int16_t> s = Music();
    std::vector<uint8_t> pcm(s.size() * 2);
    std::memcpy(pcm.data(), s.data(), pcm.size());
    return WaveFile(f, pcm);
  }();
  DecodeFile(state, file, TestSource::Wave);
}

void BM_ReadSoundConvertData_ImaAdpcm(benchmark::State& state) {
  static const std::vector<uint8_t> file = EncodedWave(EncodeImaAdpcm(Music(), 2, Rate, 2048));
  DecodeFile(state, file, TestSource::Wave);
}

void BM_ReadSoundConvertData_MsAdpcm(benchmark::State& state) {
  static const std::vector<uint8_t> file = EncodedWave(EncodeMsAdpcm(Music(), 2, Rate, 2048));
  DecodeFile(state, file, TestSource::Wave);
}

void BM_ReadSoundConvertData_Mp3(benchmark::State& state) { DecodeFile(state, Mp3File(), TestSource::Mp3); }

void BM_Mp3_libmpg123(benchmark::State& state) {
  DecodeWithPeer(state, Mp3File(), TestSource::Mp3, "libmpg123", DecodeWithMpg123);
}

void BM_ReadSoundConvertData_OggVorbis(benchmark::State& state) { DecodeFile(state, OggFile(), TestSource::Ogg); }

void BM_OggVorbis_vorbisfile(benchmark::State& state) {
  DecodeWithPeer(state, OggFile(), TestSource::Ogg, "vorbisfile", DecodeWithVorbisfile);
}

}  // namespace

// Benchmarks run in the order registered, which puts each peer's result directly below ours.
BENCHMARK(BM_ReadSoundConvertData_Pcm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSoundConvertData_ImaAdpcm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSoundConvertData_MsAdpcm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSoundConvertData_Mp3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mp3_libmpg123)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSoundConvertData_OggVorbis)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OggVorbis_vorbisfile)->Unit(benchmark::kMillisecond);
