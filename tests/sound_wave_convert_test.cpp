// The WAVE converters: the chunk walk, both opens, reading, seeking, the
// decoded size, and one stream sound per codec played through the refill
// into the virtual device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/MemoryStream.h"
#include "core/TrackedMemory.h"
#include "support/AdpcmEncoders.h"
#include "support/SoundMaker.h"
#include "support/SoundTestFixtures.h"
#include "support/ToneSignals.h"
#include "support/WaveWriter.h"

namespace {

// A frame is 4 bytes in this format, so the tests that seek in it turn a sample number into a byte
// position by multiplying by 4: sample 27 is byte 108.
const WAVEFORMATEX Stereo16 = MakePcmFormat(2, 44100, 16);

// 7 shares no factor with 256, so the values repeat only after 256 bytes and a read from a
// slightly wrong position can't match by chance. The row starts 1, 8, 15, 22.
std::vector<uint8_t> Ramp(int bytes) {
  std::vector<uint8_t> data(static_cast<size_t>(bytes));
  for (int i = 0; i < bytes; i++) data[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + 1);
  return data;
}

// Counts whole 16-bit samples, so an odd last byte is dropped.
std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes) {
  return PcmSamples(bytes.data(), static_cast<int>(bytes.size() / 2));
}

using WaveConvertTest = AllBlocksFreedTest;

// Every case goes through both openers, which return 0 for an opened file and -1 for a refused
// one. The two differ only for IMA ADPCM, which the PCM opener turns down.
TEST_F(WaveConvertTest, TheChunkWalkFindsTheDataOrRefusesTheFile) {
  const std::vector<uint8_t> data = Ramp(400);
  const std::vector<uint8_t> fmt = FormatChunkBody(Stereo16);
  WAVEFORMATEX noBits = Stereo16;
  noBits.wBitsPerSample = 0;  // a 16-byte chunk's bits follow from the block alignment
  // At 505 samples per 256-byte mono block, 1000 samples are filled up to two blocks, which makes
  // 512 bytes of data.
  const EncodedSound ima = EncodeImaAdpcm(MakeTone(1000, 1, 440, 22050, 5000), 1, 22050, 256);
  WAVEFORMATEX threeChannels = MakePcmFormat(3, 44100, 16);
  WAVEFORMATEX noAverage = Stereo16;
  noAverage.nAvgBytesPerSec = 0;
  // Three bytes after the fmt chunk are fewer than the 8 of a chunk header, so the walk can't get
  // a size for the next chunk.
  std::vector<uint8_t> cutHeader = RiffWave({{"fmt ", fmt}});
  cutHeader.insert(cutHeader.end(), {'d', 'a', 't'});
  struct Case {
    const char* Name;
    std::vector<uint8_t> File;
    int PcmResult, AcmResult;
    // The position is where the data bytes start in the file: 12 for the RIFF header, 8 + 18 for
    // the fmt chunk and 8 for the data header give 46. An odd chunk takes a pad byte, so a 5-byte
    // LIST adds 8 + 5 + 1 and moves the data to 60. The size is limited to the bytes present: a
    // declared 1000 with 400 in the file gives 400.
    int DataPosition, DataSize;
  };
  const Case cases[] = {
      {"fmt and data", RiffWave({{"fmt ", fmt}, {"data", data}}), 0, 0, 46, 400},
      {"a 16-byte fmt", RiffWave({{"fmt ", FormatChunkBody(noBits, {}, 16)}, {"data", data}}), 0, 0, 44, 400},
      {"a 14-byte fmt", RiffWave({{"fmt ", FormatChunkBody(noBits, {}, 14)}, {"data", data}}), 0, 0, 42, 400},
      {"an odd LIST before the data", RiffWave({{"fmt ", fmt}, {"LIST", {1, 2, 3, 4, 5}}, {"data", data}}), 0, 0, 60, 400},
      {"data longer than the file", RiffWave({{"fmt ", fmt}, {"data", data, 1000}}), 0, 0, 46, 400},
      {"data of 0xFFFFFFFF", RiffWave({{"fmt ", fmt}, {"data", data, 0xFFFFFFFF}}), 0, 0, 46, 400},
      {"empty data", RiffWave({{"fmt ", fmt}, {"data", {}}}), 0, 0, 46, 0},
      {"IMA ADPCM", EncodedWave(ima), -1, 0, 12 + 8 + 20 + 8, static_cast<int>(ima.Data.size())},
      {"JUNK before fmt", RiffWave({{"JUNK", std::vector<uint8_t>(28)}, {"fmt ", fmt}, {"data", data}}), 0, 0, 82, 400},
      {"an odd bext before fmt", RiffWave({{"bext", {1, 2, 3}}, {"fmt ", fmt}, {"data", data}}), 0, 0, 58, 400},
      {"data before fmt", RiffWave({{"data", data}, {"LIST", {1}}, {"fmt ", fmt}}), 0, 0, 20, 400},
      {"data before fmt passing the end", RiffWave({{"data", data, 1000}, {"fmt ", fmt}}), -1, -1, 0, 0},
      {"a second data chunk is not taken", RiffWave({{"data", data}, {"fmt ", fmt}, {"data", {1, 2}}}), 0, 0, 20, 400},
      {"a 12-byte fmt", RiffWave({{"fmt ", FormatChunkBody(Stereo16, {}, 12)}, {"data", data}}), -1, -1, 0, 0},
      {"fmt past the end", RiffWave({{"fmt ", fmt, 5000}}), -1, -1, 0, 0},
      {"no data", RiffWave({{"fmt ", fmt}, {"LIST", {1, 2}}}), -1, -1, 0, 0},
      {"a chunk header cut short", cutHeader, -1, -1, 0, 0},
      {"a chunk of 0xFFFFFFF8", RiffWave({{"fmt ", fmt}, {"LIST", {}, 0xFFFFFFF8}, {"data", data}}), -1, -1, 0, 0},
      {"not RIFF", [&] { auto f = RiffWave({{"fmt ", fmt}, {"data", data}}); f[0] = 'X'; return f; }(), -1, -1, 0, 0},
      {"not WAVE", [&] { auto f = RiffWave({{"fmt ", fmt}, {"data", data}}); f[8] = 'X'; return f; }(), -1, -1, 0, 0},
      {"3 channels", WaveFile(threeChannels, data), -1, -1, 0, 0},
      {"no bytes per second", WaveFile(noAverage, data), -1, -1, 0, 0},
      {"extra bytes past the chunk",
       RiffWave({{"fmt ", [&] { auto b = FormatChunkBody(ima.Format, ima.Extra); b.resize(18); return b; }()}, {"data", ima.Data}}),
       -1, -1, 0, 0},
      {"an empty file", {}, -1, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    for (int route = 0; route < 2; route++) {
      // Each route gets its own copy and a newly opened stream, so the second open starts at the
      // beginning of the file whatever the first one read. The copy lives until the stream has
      // been closed.
      std::vector<uint8_t> file = c.File;
      SoundConvertData convert;
      // The openers are called directly here, so the record is zeroed, marked in use and given its
      // stream by hand before either of them runs.
      std::memset(&convert, 0, sizeof convert);
      convert.InUse = 1;
      convert.Stream = {*GetMemoryStreamFunctions(), OpenMemoryStream(file.data(), static_cast<int>(file.size()))};
      const int result = route == 0 ? OpenWavePcmConvert(&convert) : OpenWaveAcmConvert(&convert);
      EXPECT_EQ(result, route == 0 ? c.PcmResult : c.AcmResult) << (route == 0 ? "PCM" : "ACM");
      if (result == 0) {
        EXPECT_EQ(convert.DataPosition, c.DataPosition);
        EXPECT_EQ(convert.DataSize, c.DataSize);
        // The route numbers double as the expected kinds: 0 for PCM and 1 for ACM.
        EXPECT_EQ(convert.Kind, route);
        EXPECT_EQ(convert.OutputFormat.wBitsPerSample, 16);
        // The output buffer holds one second of decoded 16-bit sound, whatever the codec of the
        // source.
        EXPECT_EQ(convert.OutputBufferSize, static_cast<int>(convert.OutputFormat.nAvgBytesPerSec));
        ReleaseSoundConvertData(&convert);
      }
      // The stream is closed for opened and refused files alike. Releasing the converter comes
      // first and leaves the stream to its owner.
      CloseMemoryStream(convert.Stream.Data);
    }
  }
}

// With 400 bytes of data, two reads of 300 give 300 and then 100. The short read sets End, further
// reads return nothing, and a seek to the start clears End again.
TEST_F(WaveConvertTest, ReadingPastTheEndGivesWhatIsLeftThenNothingUntilASeek) {
  const std::vector<uint8_t> data = Ramp(400);
  for (const bool acm : {false, true}) {
    SCOPED_TRACE(acm ? "ACM" : "PCM");
    TestConverter t(WaveFile(Stereo16, data), TestSource::Wave);
    ASSERT_TRUE(t.Opened());
    if (acm) {  // the same file through the ACM's PCM codec
      // The converter is released and set up again on the same stream. The first open has moved
      // the stream, so it must go back to 0 before the chunk walk runs a second time.
      ReleaseSoundConvertData(t.Get());
      t.Get()->InUse = 1;
      t.Get()->Stream.Functions.Seek(t.Get()->Stream.Data, 0, 0);
      ASSERT_EQ(OpenWaveAcmConvert(t.Get()), 0);
      // The buffer can only be allocated after the open, because the open works out its size.
      t.Get()->OutputBuffer = static_cast<uint8_t*>(ZK_ALLOC(t.Get()->OutputBufferSize));
    }
    EXPECT_EQ(t.Read(300), std::vector<uint8_t>(data.begin(), data.begin() + 300));
    EXPECT_EQ(t.Get()->End, 0);
    EXPECT_EQ(t.Read(300), std::vector<uint8_t>(data.begin() + 300, data.end()));
    EXPECT_EQ(t.Get()->End, 1);
    EXPECT_TRUE(t.Read(300).empty());
    EXPECT_TRUE(t.Read(1).empty());
    EXPECT_EQ(SeekSoundConvertData(t.Get(), 0), 0);
    EXPECT_EQ(t.Get()->End, 0);
    EXPECT_EQ(t.Read(8), std::vector<uint8_t>(data.begin(), data.begin() + 8));
  }
}

// The distance is measured in bytes from the current position and has to be under 16 for the seek
// to be ignored; exactly 16 already moves.
TEST_F(WaveConvertTest, ASeekWithin16BytesOfThePositionDoesNothing) {
  const std::vector<uint8_t> data = Ramp(4000);
  TestConverter t(WaveFile(Stereo16, data), TestSource::Wave);
  ASSERT_TRUE(t.Opened());
  t.Read(100);
  SeekSoundConvertData(t.Get(), 27);  // 108: 8 bytes on
  EXPECT_EQ(t.Get()->Position, 100);
  // The position is still 100, so the next read goes on from there and leaves it at 104. That
  // makes the seek to 120 exactly 16 bytes.
  SeekSoundConvertData(t.Get(), 22);  // 88: 12 bytes back
  EXPECT_EQ(t.Read(4), std::vector<uint8_t>(data.begin() + 100, data.begin() + 104));
  SeekSoundConvertData(t.Get(), 30);  // 120: 16 bytes on
  EXPECT_EQ(t.Get()->Position, 120);
  EXPECT_EQ(t.Read(4), std::vector<uint8_t>(data.begin() + 120, data.begin() + 124));
  // At the end, a seek that does nothing keeps the end.
  t.ReadAll();
  ASSERT_EQ(t.Get()->End, 1);
  // Sample 998 is byte 3992, 8 bytes before the end at 4000, so the seek is ignored and End stays
  // set.
  SeekSoundConvertData(t.Get(), 998);
  EXPECT_EQ(t.Get()->End, 1);
  EXPECT_TRUE(t.Read(4).empty());
}

// 600000000 * 4 is above 2147483647, the largest 32-bit signed value, so the product has to be
// formed in 64 bits. The position is kept as asked and not cut to the data size; reads there are
// empty until a seek comes back inside.
TEST_F(WaveConvertTest, PositionsPastTwoGigabytesDoNotWrap) {
  const std::vector<uint8_t> data = Ramp(4000);
  TestConverter t(WaveFile(Stereo16, data), TestSource::Wave);
  ASSERT_TRUE(t.Opened());
  SeekSoundConvertData(t.Get(), 600000000);  // 2.4e9 bytes: 3.8 hours
  EXPECT_EQ(t.Get()->Position, 2400000000LL);
  EXPECT_TRUE(t.Read(4).empty());
  SeekSoundConvertData(t.Get(), 5);
  EXPECT_EQ(t.Read(4), std::vector<uint8_t>(data.begin() + 20, data.begin() + 24));
}

struct CodecCase {
  const char* Name;
  EncodedSound Sound;
};

// The lengths are chosen per codec without regard to block size. IMA mono has 1017 samples in 512
// bytes, so 20000 samples become 20 blocks and 20340 decoded samples, silence included.
std::vector<CodecCase> CodecCases() {
  const std::vector<int16_t> stereo = MakeTone(20000, 2, 440, 44100, 20000);
  return {
      {"IMA mono", EncodeImaAdpcm(MakeTone(20000, 1, 440, 22050, 20000), 1, 22050, 512)},
      {"IMA stereo", EncodeImaAdpcm(stereo, 2, 44100, 2048)},
      {"MS ADPCM mono", EncodeMsAdpcm(MakeTone(20000, 1, 440, 22050, 20000), 1, 22050, 256)},
      {"MS ADPCM stereo", EncodeMsAdpcm(stereo, 2, 44100, 1024)},
  };
}

TEST_F(WaveConvertTest, AdpcmDecodesToTheEncodersReconstructionAndItsKnownSize) {
  for (const CodecCase& c : CodecCases()) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> file = EncodedWave(c.Sound);
    file.resize(file.size() - 3);  // a cut last block gives nothing
    TestConverter t(file, TestSource::Wave);
    ASSERT_TRUE(t.Opened());
    EXPECT_EQ(t.Get()->Kind, SoundConvertAcm);
    const int block = c.Sound.Format.nBlockAlign;
    // Samples of all channels in the blocks that remain whole. For IMA mono, 10240 / 512 gives 20
    // blocks of 20340 / 20 = 1017 samples, and the 19 uncut ones hold 19323.
    const size_t whole = (c.Sound.Data.size() / block - 1) * (c.Sound.Decoded.size() / (c.Sound.Data.size() / block));
    const std::vector<int16_t> expected(c.Sound.Decoded.begin(), c.Sound.Decoded.begin() + static_cast<ptrdiff_t>(whole));
    // The decoded size leaves out the cut block, while the source size still counts its remaining
    // bytes: 38646 and 10237 for IMA mono.
    EXPECT_EQ(GetAcmConvertDecodedSize(t.Get()), static_cast<int>(whole * 2));
    EXPECT_EQ(GetSoundConvertSourceSize(t.Get()), static_cast<int>(c.Sound.Data.size()) - 3);
    EXPECT_EQ(Samples(t.ReadAll(3000)), expected);
  }
}

// ADPCM can only start decoding at a block header, so a seek into a block has to decode from the
// block's start and drop what comes before the target. Comparing with the encoder's reconstruction
// shows a wrong block, a wrong skip or stale buffer contents.
TEST_F(WaveConvertTest, AcmSeeksMatchAStraightDecode) {
  for (const CodecCase& c : CodecCases()) {
    SCOPED_TRACE(c.Name);
    TestConverter t(EncodedWave(c.Sound), TestSource::Wave);
    ASSERT_TRUE(t.Opened());
    const int frameBytes = t.Get()->OutputFormat.nBlockAlign;
    const std::vector<uint8_t> straight = [&] {
      std::vector<uint8_t> b(c.Sound.Decoded.size() * 2);
      std::memcpy(b.data(), c.Sound.Decoded.data(), b.size());
      return b;
    }();
    // `sample` counts frames, as the seek does, and `bytes` is the length of the piece.
    auto From = [&](int sample, int bytes) {
      return std::vector<uint8_t>(straight.begin() + sample * frameBytes, straight.begin() + sample * frameBytes + bytes);
    };
    TestConverter large(EncodedWave(c.Sound), TestSource::Wave);
    EXPECT_EQ(large.ReadAll(30000), straight) << "reads of many blocks, decoded in place";
    t.Read(30000);
    // After each 400-byte read the next target is more than 16 bytes away, even from 7000 to 7001,
    // so none of these seeks is ignored. In IMA mono, sample 7001 lies 899 samples into the
    // seventh block.
    for (int sample : {1000, 1500, 7000, 7001, 3, 19000}) {  // back, on inside the buffer, beyond, back to the start
      SCOPED_TRACE(sample);
      SeekSoundConvertData(t.Get(), sample);
      EXPECT_EQ(t.Get()->Position, static_cast<int64_t>(sample) * frameBytes);
      EXPECT_EQ(t.Read(400), From(sample, 400));
    }
    SeekSoundConvertData(t.Get(), 100000);  // past the end
    EXPECT_TRUE(t.Read(4).empty());
    SeekSoundConvertData(t.Get(), 0);
    EXPECT_EQ(t.Read(400), From(0, 400));
    // Moves the position well away from 0, so the start can only be reached by a real seek.
    t.Read(4000);
    SeekSoundConvertData(t.Get(), -50);  // before the start: the start
    EXPECT_EQ(t.Get()->Position, 0);
    EXPECT_EQ(t.Read(400), From(0, 400));
  }
}

TEST_F(WaveConvertTest, LongBlocksDecodeUnlessOneOutgrowsASecond) {
  // 8 kHz mono IMA in 2,048-byte blocks: an eighth of a second is less than a block.
  const EncodedSound longBlocks = EncodeImaAdpcm(MakeTone(30000, 1, 300, 8000, 9000), 1, 8000, 2048);
  TestConverter t(EncodedWave(longBlocks), TestSource::Wave);
  ASSERT_TRUE(t.Opened());
  // A block holds 4089 samples and a second takes about 4006 source bytes. An eighth of that is
  // some 500 bytes, so the source buffer is raised to one whole block.
  EXPECT_EQ(t.Get()->Acm.SourceBufferSize, 2048);
  EXPECT_EQ(Samples(t.ReadAll()), longBlocks.Decoded);
  // 8,192-byte blocks hold 16,377 samples: more than one second at 8 kHz.
  const EncodedSound tooLong = EncodeImaAdpcm(MakeTone(30000, 1, 300, 8000, 9000), 1, 8000, 8192);
  TestConverter refused(EncodedWave(tooLong), TestSource::Wave);
  // One such block decodes to 32754 bytes, but the one-second output buffer has only 16000, so the
  // open fails.
  EXPECT_FALSE(refused.Opened());
}

// Stream sounds of each codec through the refill into the virtual device.
class WaveStreamSoundTest : public VirtualSoundDeviceTest {
 protected:
  static std::vector<int16_t> Pull(int frames) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
    // A function that returns a value can't use ASSERT_TRUE, so a failed pull is recorded and the
    // buffer is still returned.
    EXPECT_TRUE(HostPullVirtualAudio(out.data(), frames));
    return out;
  }
};

TEST_F(WaveStreamSoundTest, EachCodecPlaysItsSamples) {
  // Format tags 6 and 7 are A-law and mu-law. One byte per sample and two channels give 2-byte
  // frames and 88200 bytes per second.
  WAVEFORMATEX alaw{6, 2, 44100, 88200, 2, 8, 0};
  WAVEFORMATEX mulaw{7, 2, 44100, 88200, 2, 8, 0};
  std::vector<uint8_t> alawData, mulawData;
  std::vector<int16_t> alawSamples, mulawSamples;
  for (int i = 0; i < 4000; i++) {
    // Even entries are the left channel and odd ones the right, so swapped channels would show.
    // The A-law codes are the smallest positive and negative values; the mu-law ones are the
    // largest negative value and zero.
    alawData.push_back(i % 2 ? 0x55 : 0xD5);
    alawSamples.push_back(i % 2 ? -8 : 8);
    mulawData.push_back(i % 2 ? 0xFF : 0x00);
    mulawSamples.push_back(i % 2 ? 0 : -32124);
  }
  const std::vector<int16_t> pcm = MakeTone(3000, 2, 500, 44100, 12000);
  const EncodedSound ima = EncodeImaAdpcm(MakeTone(9000, 2, 440, 44100, 20000), 2, 44100, 2048);
  const EncodedSound ms = EncodeMsAdpcm(MakeTone(9000, 2, 440, 44100, 20000), 2, 44100, 1024);
  struct Case {
    const char* Name;
    std::vector<uint8_t> File;
    std::vector<int16_t> Expected;
  };
  const Case cases[] = {
      {"PCM", WaveFile(Stereo16, PcmBytes(pcm)), pcm},
      {"IMA ADPCM", EncodedWave(ima), ima.Decoded},
      {"MS ADPCM", EncodedWave(ms), ms.Decoded},
      {"A-law", WaveFile(alaw, alawData), alawSamples},
      {"mu-law", WaveFile(mulaw, mulawData), mulawSamples},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const int sound = MakeTestFileStreamSound({{c.File}}, 0);
    ASSERT_NE(sound, -1);
    StartTestStreamSound(sound);
    const int frames = static_cast<int>(c.Expected.size() / 2);
    // The 100 extra frames reach past the end of the sound, where leftovers of the buffer would be
    // heard if the refill did not clear it.
    std::vector<int16_t> played = Pull(frames + 100);
    EXPECT_EQ(std::vector<int16_t>(played.begin(), played.begin() + frames * 2), c.Expected);
    for (size_t i = static_cast<size_t>(frames) * 2; i < played.size(); i++) ASSERT_EQ(played[i], 0) << "then silence";
    DeleteSoundHandle(sound, 0);
  }
}

TEST_F(WaveStreamSoundTest, AFileThatDoesNotOpenMakesNoSound) {
  // The first file is a playable one, so the result shows that one bad file, here with a 2-byte
  // fmt chunk, is enough to refuse the whole sound.
  EXPECT_EQ(MakeTestFileStreamSound({{WaveFile(Stereo16, Ramp(40))}, {RiffWave({{"fmt ", {1, 2}}})}}, 0), -1);
}

}  // namespace
