// The MP3 converter: frame headers, ID3 tags at both ends, the frame scan,
// the source format, decoding through the ACM stand-in's MPEG codec, seeks,
// and a stream sound played through the refill into the virtual device.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "core/MemoryStream.h"
#include "support/Mp3Encoder.h"
#include "support/SoundMaker.h"
#include "support/SoundTestFixtures.h"
#include "support/ToneSignals.h"

namespace {

constexpr double ToneHz = 1000;
constexpr double ToneLevel = 16000;

std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes) {
  // Two bytes make one 16-bit sample, so an odd last byte would be dropped.
  return PcmSamples(bytes.data(), static_cast<int>(bytes.size() / 2));
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct Mp3Case {
  const char* Name;
  Mp3Options Options;
};

const Mp3Case Mp3Cases[] = {
    {"MPEG-1 128 kbit/s 44.1 kHz stereo with its Info frame", {2, 44100, 128, true}},
    {"MPEG-2 64 kbit/s 22.05 kHz mono without an Info frame", {1, 22050, 64, false}},
};

std::vector<uint8_t> TwoSeconds(const Mp3Options& o) {
  return EncodeMp3(MakeTone(2 * o.Rate, o.Channels, ToneHz, o.Rate, ToneLevel), o);
}

using Mp3ConvertTest = AllBlocksFreedTest;

TEST(MpegFrameHeaderTest, HeadersAsTheStandardsGiveThem) {
  struct Case {
    uint8_t Bytes[4];
    int Result, Layer = 0, Version = 0, Bitrate = 0, Rate = 0, Length = 0, Samples = 0, Channels = 0;
  };
  // Result -1 stands for a header whose sync is there but whose fields can't be used, -2 for one
  // whose first twelve bits are not all set. LayerIndex counts from 0, so Layer III is 2, and
  // Version is 0 for MPEG-1 and 1 for MPEG-2.
  const Case cases[] = {
      {{0xFF, 0xFB, 0x90, 0x64}, 0, 2, 0, 128, 44100, 417, 1152, 2},  // MPEG-1 Layer III
      {{0xFF, 0xF3, 0x80, 0xC4}, 0, 2, 1, 64, 22050, 208, 576, 1},    // MPEG-2 Layer III, mono
      {{0xFF, 0xFF, 0x12, 0x00}, 0, 0, 0, 32, 44100, 36, 384, 2},     // Layer I with padding
      {{0xFF, 0xFD, 0x94, 0x00}, 0, 1, 0, 160, 48000, 480, 1152, 2},  // Layer II
      {{0xFF, 0xFB, 0xF0, 0x00}, -1},                                 // bitrate 15
      {{0xFF, 0xFB, 0x9C, 0x00}, -1},                                 // rate index 3
      {{0xFF, 0xF9, 0x90, 0x00}, -1},                                 // layer bits 00
      {{0xFF, 0xFB, 0x00, 0x00}, -1},                                 // free format
      {{0xFF, 0xEB, 0x90, 0x64}, -2},                                 // MPEG-2.5 sync
      {{0xFE, 0xFB, 0x90, 0x64}, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << int(c.Bytes[1]) << " " << int(c.Bytes[2]));
    MpegAudioFrameHeader h;
    ASSERT_EQ(ParseMpegAudioFrameHeader(c.Bytes, &h), c.Result);
    // Rows that are refused give only a result; their other columns are defaults and are not
    // compared.
    if (c.Result != 0) continue;
    EXPECT_EQ(h.LayerIndex, c.Layer);
    EXPECT_EQ(h.Version, c.Version);
    EXPECT_EQ(h.Bitrate, c.Bitrate);
    EXPECT_EQ(h.SampleRate, c.Rate);
    EXPECT_EQ(h.FrameLength, c.Length);
    EXPECT_EQ(h.SamplesPerFrame, c.Samples);
    EXPECT_EQ(h.Channels, c.Channels);
  }
}

TEST_F(Mp3ConvertTest, TagsAndGarbageAroundTheFramesAreLeftOut) {
  const std::vector<uint8_t> frames = TwoSeconds(Mp3Cases[0].Options);
  const std::vector<int> lengths = Mp3FrameLengths(frames);
  ASSERT_GT(lengths.size(), 10u);
  // The lengths add up to the whole stream, so sums of them are true frame boundaries. The cut
  // below and the offsets into frames rely on that.
  ASSERT_EQ(std::accumulate(lengths.begin(), lengths.end(), 0), static_cast<int>(frames.size()));
  // 37 bytes without 0xFF after the third frame.
  const size_t cut = static_cast<size_t>(lengths[0] + lengths[1] + lengths[2]);
  std::vector<uint8_t> withGarbage(frames.begin(), frames.begin() + static_cast<ptrdiff_t>(cut));
  withGarbage.insert(withGarbage.end(), 37, 0x11);
  withGarbage.insert(withGarbage.end(), frames.begin() + static_cast<ptrdiff_t>(cut), frames.end());
  struct Case {
    const char* Name;
    std::vector<uint8_t> File;
    int DataPosition;
  };
  // The first position is a 10-byte header, 1000 bytes of tag and a 10-byte footer, 1020 in all.
  // In the second, the tag ends at 310 and the scan passes 10 more bytes to reach the first frame
  // at 320.
  const Case cases[] = {
      {"ID3v2.4 with its footer", Join({Id3v2Tag(4, 1000, true), withGarbage, Id3v1Tag()}), 1020},
      // Version 3 has no footer: its bytes are scanned over as garbage.
      {"ID3v2.3 with a footer flag", Join({Id3v2Tag(3, 300, true), withGarbage}), 320},
      {"no tags", withGarbage, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TestConverter t(c.File, TestSource::Mp3);
    ASSERT_TRUE(t.Opened());
    const SoundConvertData* convert = t.Get();
    EXPECT_EQ(convert->Kind, SoundConvertAcm);
    // The Info frame is left out; its tag's delay and padding are cut.
    EXPECT_EQ(convert->DataPosition, c.DataPosition + lengths[0]);
    // The 37 garbage bytes still count as data, since they lie between frames, while the Info
    // frame in front and the ID3v1 tag at the end do not.
    EXPECT_EQ(convert->DataSize, static_cast<int>(withGarbage.size()) - lengths[0]);
    EXPECT_EQ(convert->Acm.KnownSampleCount, 2 * 44100) << "the samples LAME was given";
    const auto* source = reinterpret_cast<const MPEGLAYER3WAVEFORMAT*>(convert->Acm.SourceFormat);
    EXPECT_EQ(source->wfx.wFormatTag, WAVE_FORMAT_MPEGLAYER3);
    EXPECT_EQ(source->wfx.nChannels, 2);
    EXPECT_EQ(source->wfx.nSamplesPerSec, 44100u);
    // 128 kbit/s divided by 8 bits is 16000 bytes per second.
    EXPECT_EQ(source->wfx.nAvgBytesPerSec, 16000u);
    EXPECT_EQ(source->wfx.nBlockAlign, 1);
    EXPECT_EQ(source->wfx.cbSize, 12);
    EXPECT_EQ(source->wID, MPEGLAYER3_ID_MPEG);
    // The padding bit is bit 1 of a header's third byte, and lengths[0] skips the Info frame. A
    // set bit gives 1, which is MPEGLAYER3_FLAG_PADDING_ON, and a clear one gives 0, the ISO
    // setting.
    EXPECT_EQ(source->fdwFlags, (frames[lengths[0] + 2] >> 1) & 1u) << "the first audio frame's";
    EXPECT_EQ(source->nBlockSize, lengths[1]);
    EXPECT_EQ(source->nFramesPerBlock, 1);
    EXPECT_EQ(source->nCodecDelay, 700);
    // Eight seconds of the compressed stream, 128000 bytes.
    EXPECT_EQ(convert->Acm.SourceBufferSize, 8 * 16000);
    EXPECT_EQ(convert->OutputFormat.nAvgBytesPerSec, 176400u);
    // Two seconds at 44100 frames of 4 bytes, 352800 bytes.
    EXPECT_EQ(GetAcmConvertDecodedSize(convert), 2 * 44100 * 4);
    EXPECT_EQ(static_cast<int>(t.ReadAll().size()), GetAcmConvertDecodedSize(convert)) << "the garbage gives nothing";
  }
}

TEST_F(Mp3ConvertTest, FilesWithoutUsableFramesAreRefused) {
  const std::vector<uint8_t> frames = TwoSeconds(Mp3Cases[1].Options);
  const std::vector<uint8_t> freeFormat = {0xFF, 0xFB, 0x00, 0x64};
  const std::vector<uint8_t> badSync = {0xFF, 0xF9, 0x90, 0x64};  // layer bits 00
  std::vector<uint8_t> longTag = Join({Id3v2Tag(3, 100, false), frames});
  // Byte 6 is the top one of the four size bytes, which hold 7 bits each, so 0x7F alone adds 127 *
  // 2^21, or 266338304 bytes. The frames after the tag are good, so it is the size that gets the
  // file refused.
  longTag[6] = 0x7F;  // 2^27 bytes and more
  struct Case {
    const char* Name;
    std::vector<uint8_t> File;
  };
  // In the free-format and false-sync files good frames follow the bad header, yet the file is
  // refused: the scan skips bytes that hold no sync, but does not go on past a sync whose header
  // is invalid.
  const Case cases[] = {
      {"an ID3v2 size past the end", longTag},
      {"an ID3v2 header cut short", {'I', 'D', '3', 4, 0}},
      {"no frame at all", std::vector<uint8_t>(3000, 0x22)},
      {"a free-format frame", Join({std::vector<uint8_t>(10, 0), freeFormat, frames})},
      {"a false sync with an invalid header", Join({badSync, frames})},
      {"an empty file", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TestConverter t(c.File, TestSource::Mp3);
    EXPECT_FALSE(t.Opened());
  }
}

TEST_F(Mp3ConvertTest, TheDecodedToneHasItsLengthFrequencyAndLevel) {
  for (const Mp3Case& c : Mp3Cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<uint8_t> file = TwoSeconds(c.Options);
    TestConverter t(file, TestSource::Mp3);
    ASSERT_TRUE(t.Opened());
    const int frames = static_cast<int>(Mp3FrameLengths(file).size());
    // Rates from 32000 up belong to MPEG-1, with 1152 samples in a Layer III frame; the lower
    // MPEG-2 rates have 576.
    const int samplesPerFrame = c.Options.Rate >= 32000 ? 1152 : 576;
    // With the Info frame's tag the count is the file's own; without, every frame's.
    EXPECT_EQ(t.Get()->Acm.KnownSampleCount, c.Options.InfoFrame ? 2 * c.Options.Rate : frames * samplesPerFrame);
    // 5000 bytes is no multiple of a decoded frame, which is 4608 bytes for the stereo case and
    // 1152 for the mono one, so reads end inside frames and the rest has to carry over.
    const std::vector<int16_t> pcm = Samples(t.ReadAll(5000));
    EXPECT_EQ(static_cast<int>(pcm.size() * 2), GetAcmConvertDecodedSize(t.Get())) << "the last frame comes out too";
    EXPECT_EQ(t.Get()->End, 1);
    // Once End is set, a further read gives nothing.
    EXPECT_TRUE(t.Read(100).empty());
    // Measuring starts half a second in, away from the onset of the tone.
    const std::vector<double> middle =
        ChannelOf(pcm, c.Options.Channels, 0, static_cast<size_t>(c.Options.Rate / 2), static_cast<size_t>(c.Options.Rate));
    EXPECT_NEAR(MeasureFrequency(middle, c.Options.Rate), ToneHz, ToneHz * 0.01);
    // The RMS of a sine is its peak divided by the square root of 2, here about 11314, and the
    // coder may move it by 1600.
    EXPECT_NEAR(MeasureRms(middle), ToneLevel / std::sqrt(2.0), ToneLevel * 0.1);
  }
}

// A sweep has no period, so the lag at which the decoded sound matches the
// samples LAME was given is unique: 0 once the Info frame, the encoder's
// delay and the decoder's lag are gone, and the length is the input's.
TEST_F(Mp3ConvertTest, GaplessFilesDecodeToTheirOwnSamplesInPlace) {
  const Mp3Options options[] = {{2, 44100, 128, true}, {1, 22050, 64, true}, {2, 48000, 160, true}};
  for (const Mp3Options& o : options) {
    SCOPED_TRACE(o.Rate);
    const int frames = o.Rate + 777;  // not a whole number of MP3 frames
    std::vector<int16_t> input;
    for (int i = 0; i < frames; i++) {
      const double t = static_cast<double>(i) / o.Rate;
      // The phase 200t + 1500t² means a frequency of 200 + 3000t, rising from 200 Hz to 3200 Hz
      // after one second.
      const int16_t v = static_cast<int16_t>(12000 * std::sin(2 * M_PI * (200 * t + 1500 * t * t)));
      for (int ch = 0; ch < o.Channels; ch++) input.push_back(v);
    }
    TestConverter t(EncodeMp3(input, o), TestSource::Mp3);
    ASSERT_TRUE(t.Opened());
    EXPECT_EQ(t.Get()->Acm.KnownSampleCount, frames);
    const std::vector<int16_t> pcm = Samples(t.ReadAll(5000));
    // This has to stop the test on a mismatch, because the loops below index both signals by the
    // input's length.
    ASSERT_EQ(pcm.size(), input.size()) << "the decoded length is the file's";
    const std::vector<double> in = ChannelOf(input, o.Channels, 0, 0, frames);
    const std::vector<double> out = ChannelOf(pcm, o.Channels, 0, 0, frames);
    // Starting a third of the way in keeps i + lag inside the signal for every lag. At 22050 Hz
    // there are 22827 frames, so from is 7609 and the indices run from 4609 to 14704.
    const int window = 4096, from = frames / 3;
    int bestLag = 0;
    double best = -1e300;
    for (int lag = -3000; lag <= 3000; lag++) {
      double sum = 0;
      // The sum of products is largest where the two signals line up, so the lag with the highest
      // sum is the shift between them.
      for (int i = from; i < from + window; i++) sum += in[i] * out[i + lag];
      if (sum > best) best = sum, bestLag = lag;
    }
    EXPECT_EQ(bestLag, 0);
  }
}

TEST_F(Mp3ConvertTest, SeeksGiveWhatAStraightDecodeGives) {
  for (const Mp3Case& c : Mp3Cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<uint8_t> file = TwoSeconds(c.Options);
    TestConverter straight(file, TestSource::Mp3);
    ASSERT_TRUE(straight.Opened());
    // The uninterrupted decode is the reference that the large reads and each seek below are
    // compared with.
    const std::vector<uint8_t> all = straight.ReadAll();
    TestConverter large(file, TestSource::Mp3);
    EXPECT_EQ(large.ReadAll(22050), all) << "reads of many frames, decoded in place";
    TestConverter t(file, TestSource::Mp3);
    ASSERT_TRUE(t.Opened());
    const int frameBytes = t.Get()->OutputFormat.nBlockAlign;
    t.Read(c.Options.Rate * frameBytes);  // one second in
    // Seek targets are sample frames, not bytes, hence the factor frameBytes in the comparison. In
    // the stereo case they are 14700, 49100 and 10, and each starts from where the previous read
    // of 3000 bytes ended.
    for (int sample : {c.Options.Rate / 3, c.Options.Rate + 5000, 10}) {  // back, beyond the buffer, back
      SCOPED_TRACE(sample);
      SeekSoundConvertData(t.Get(), sample);
      EXPECT_EQ(t.Read(3000), std::vector<uint8_t>(all.begin() + sample * frameBytes,
                                                   all.begin() + sample * frameBytes + 3000));
    }
    SeekSoundConvertData(t.Get(), 7000);
    // Two frames on is 8 bytes in stereo and 4 in mono, both under the limit, so Position keeps
    // the value of the first seek.
    SeekSoundConvertData(t.Get(), 7002);  // less than 16 bytes on: stays
    EXPECT_EQ(t.Get()->Position, 7000 * frameBytes);
  }
}

using Mp3StreamSoundTest = VirtualSoundDeviceTest;

TEST_F(Mp3StreamSoundTest, AnMp3PlaysItsToneThroughTheRefill) {
  for (const Mp3Case& c : Mp3Cases) {
    SCOPED_TRACE(c.Name);
    const int sound = MakeTestFileStreamSound({{TwoSeconds(c.Options), TestSource::Mp3}}, 0);
    ASSERT_NE(sound, -1);
    StartTestStreamSound(sound);
    std::vector<int16_t> played(44100 * 2);
    // One second is pulled in a single call, in the device's 44100 Hz stereo. The second case is
    // 22050 Hz mono, so its tone only measures 1000 Hz if the rate is converted on the way.
    ASSERT_TRUE(HostPullVirtualAudio(played.data(), 44100));
    const std::vector<double> left = ChannelOf(played, 2, 0, 11025, 22050);
    EXPECT_NEAR(MeasureFrequency(left, 44100), ToneHz, ToneHz * 0.01);
    // Only a lower bound of 8000, well under the 11314 of the full tone, since the exact playback
    // level is not what is tested here.
    EXPECT_GT(MeasureRms(left), ToneLevel / 2);
    // The tone lasts two seconds and only one was pulled, so the sound is deleted before the next
    // case starts its own on the same device.
    DeleteSoundHandle(sound, 0);
  }
}

}  // namespace
