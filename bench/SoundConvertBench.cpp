// The sound converters' decoding speed as a multiple of real time: a whole
// file read through ReadSoundConvertData in the refill's pieces of an
// eighth of a second. The refill runs in the message pump under the lock,
// so the goal is above 50 times real time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "support/AdpcmEncoders.h"
#include "support/ConvertSetup.h"
#include "support/Mp3Encoder.h"
#include "support/OggEncoder.h"
#include "support/WaveWriter.h"

namespace {

constexpr int Rate = 44100;
constexpr int Seconds = 10;
constexpr int Eighth = Rate * 4 / 8;  // bytes of 16-bit stereo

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
  state.counters["x realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
}

void DecodeFile(benchmark::State& state, const std::vector<uint8_t>& file, TestSource source) {
  std::vector<uint8_t> piece(Eighth);
  int64_t bytes = 0;
  for (auto _ : state) {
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
  state.SetBytesProcessed(bytes);
}

void BM_ReadSoundConvertData_Pcm(benchmark::State& state) {
  static const std::vector<uint8_t> file = [] {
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

void BM_ReadSoundConvertData_Mp3(benchmark::State& state) {
  static const std::vector<uint8_t> file = EncodeMp3(Music(), Mp3Options{});
  DecodeFile(state, file, TestSource::Mp3);
}

void BM_ReadSoundConvertData_OggVorbis(benchmark::State& state) {
  static const std::vector<uint8_t> file = EncodeOggVorbis(Music(), 2, Rate);
  DecodeFile(state, file, TestSource::Ogg);
}

}  // namespace

BENCHMARK(BM_ReadSoundConvertData_Pcm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSoundConvertData_ImaAdpcm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSoundConvertData_MsAdpcm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSoundConvertData_Mp3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSoundConvertData_OggVorbis)->Unit(benchmark::kMillisecond);
