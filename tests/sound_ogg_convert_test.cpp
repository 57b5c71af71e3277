// The Ogg Vorbis converter: the stream callbacks, the decoded length, tone
// and level, 8-bit output, seeks, damaged files, and a stream sound played
// through the refill into the virtual device.
#include <gtest/gtest.h>

#include <vector>

#include "core/MemoryStream.h"
#include "support/OggEncoder.h"
#include "support/SoundMaker.h"
#include "support/SoundTestFixtures.h"
#include "support/ToneSignals.h"

namespace {

// This is the frequency of the first channel. The second channel of a stereo tone has twice as
// much, 2000 Hz, so swapped channels would be noticed.
constexpr double ToneHz = 1000;
// This is the peak value; a sine of this peak has an RMS of 16000 / √2, about 11,314.
constexpr double ToneLevel = 16000;
constexpr int Rate = 44100;
// Two seconds: 88,200 frames, or 352,800 bytes as 16-bit stereo.
constexpr int Frames = 2 * Rate;

// The division by 2 drops an odd last byte instead of reading past the end.
std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes) {
  return PcmSamples(bytes.data(), static_cast<int>(bytes.size() / 2));
}

// The file is encoded on the first call and shared by the later ones. Tests that damage it must
// work on a copy.
const std::vector<uint8_t>& StereoFile() {
  static const std::vector<uint8_t> file = EncodeOggVorbis(MakeTone(Frames, 2, ToneHz, Rate, ToneLevel), 2, Rate);
  return file;
}

using OggConvertTest = AllBlocksFreedTest;

TEST(OggStreamCallbackTest, TheyGoToTheStreamAndRefuseNoSource) {
  std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
  // The record pairs the stream functions with the opened stream. The stream is opened on `bytes`,
  // which is kept alive until the close at the end.
  StreamRecord s = {*GetMemoryStreamFunctions(), OpenMemoryStream(bytes.data(), static_cast<int>(bytes.size()))};
  uint8_t got[4] = {};
  EXPECT_EQ(ReadStreamForOgg(got, 1, 3, &s), 3u);
  EXPECT_EQ(got[2], 3);
  EXPECT_EQ(TellStreamForOgg(&s), 3);
  // Origin 2 counts from the end: 8 - 2 gives position 6.
  EXPECT_EQ(SeekStreamForOgg(&s, -2, 2), 0);
  EXPECT_EQ(TellStreamForOgg(&s), 6);
  // The offset is 2^32 + 1; cut to 32 bits it is 1, and that is where the stream goes.
  EXPECT_EQ(SeekStreamForOgg(&s, (int64_t{1} << 32) + 1, 0), 0) << "the low 32 bits";
  EXPECT_EQ(TellStreamForOgg(&s), 1);
  EXPECT_EQ(CloseStreamForOgg(&s), 0);
  EXPECT_EQ(TellStreamForOgg(&s), 1) << "close leaves the stream open";
  // The read returns an unsigned size, so its refusal is -1 converted to size_t, the largest
  // value.
  EXPECT_EQ(ReadStreamForOgg(got, 1, 1, nullptr), static_cast<size_t>(-1));
  EXPECT_EQ(SeekStreamForOgg(nullptr, 0, 0), -1);
  EXPECT_EQ(TellStreamForOgg(nullptr), -1);
  EXPECT_EQ(CloseStreamForOgg(nullptr), -1);
  // The close callback left the stream open, so the test has to close it itself.
  CloseMemoryStream(s.Data);
}

TEST_F(OggConvertTest, TheDecodedToneHasItsLengthFrequencyAndLevel) {
  TestConverter t(StereoFile(), TestSource::Ogg);
  ASSERT_TRUE(t.Opened());
  EXPECT_EQ(t.Get()->Kind, SoundConvertOgg);
  EXPECT_EQ(t.Get()->OutputFormat.nChannels, 2);
  EXPECT_EQ(t.Get()->OutputFormat.nSamplesPerSec, 44100u);
  // The output buffer holds one second: 44,100 frames of 4 bytes.
  EXPECT_EQ(t.Get()->OutputBufferSize, 176400);
  const std::vector<int16_t> pcm = Samples(t.ReadAll(5000));
  EXPECT_EQ(pcm.size(), static_cast<size_t>(Frames) * 2);
  EXPECT_EQ(t.Get()->End, 1);
  EXPECT_TRUE(t.Read(100).empty());
  for (int channel : {0, 1}) {
    // Measuring begins half a second in, so the edge of the file doesn't disturb frequency or
    // level.
    const std::vector<double> middle = ChannelOf(pcm, 2, channel, Rate / 2, Rate);
    EXPECT_NEAR(MeasureFrequency(middle, Rate), ToneHz * (channel + 1), ToneHz * 0.01);
    EXPECT_NEAR(MeasureRms(middle), ToneLevel / std::sqrt(2.0), ToneLevel * 0.1);
  }
}

// Reads of any size give the bytes of a straight decode: large ones are
// decoded straight into the reader's buffer, ones of less than a sample
// through the output buffer.
TEST_F(OggConvertTest, ReadsOfAnySizeGiveTheSameBytes) {
  TestConverter straight(StereoFile(), TestSource::Ogg);
  ASSERT_TRUE(straight.Opened());
  const std::vector<uint8_t> all = straight.ReadAll();
  TestConverter t(StereoFile(), TestSource::Ogg);
  ASSERT_TRUE(t.Opened());
  std::vector<uint8_t> pieces;
  // The sizes mix reads below one 4-byte frame, reads that end inside a frame (4099 = 4 * 1024 +
  // 3) and large ones. One round is 126,162 bytes, so the 352,800 bytes run out in the third
  // round, within the read of 100,000.
  const int sizes[] = {1, 3, 2, 4099, 22050, 7, 100000};
  // The count of 1000 and the break on an empty read keep a converter that yields too little from
  // looping forever.
  for (int i = 0; pieces.size() < all.size() && i < 1000; i++) {
    const std::vector<uint8_t> got = t.Read(sizes[i % 7]);
    if (got.empty()) break;
    pieces.insert(pieces.end(), got.begin(), got.end());
  }
  EXPECT_EQ(pieces, all);
  EXPECT_EQ(t.Get()->Position, static_cast<int64_t>(all.size()));
}

TEST_F(OggConvertTest, EightBitOutputIsUnsigned) {
  const std::vector<uint8_t> file = EncodeOggVorbis(MakeTone(Rate, 1, ToneHz, Rate, ToneLevel), 1, Rate);
  TestConverter t(file, TestSource::OggEightBit);
  ASSERT_TRUE(t.Opened());
  EXPECT_EQ(t.Get()->OutputFormat.wBitsPerSample, 8);
  EXPECT_EQ(t.Get()->OutputFormat.nBlockAlign, 1);
  const std::vector<uint8_t> pcm = t.ReadAll();
  EXPECT_EQ(pcm.size(), static_cast<size_t>(Rate));
  std::vector<double> middle;
  // 8-bit samples are unsigned with their zero at 128, so that is taken off before measuring.
  for (size_t i = Rate / 4; i < Rate * 3 / 4; i++) middle.push_back(pcm[i] - 128.0);
  EXPECT_NEAR(MeasureFrequency(middle, Rate), ToneHz, ToneHz * 0.01);
  // 16-bit levels shrink by 256: 16000 / 256 is 62.5, and its RMS about 44. The tolerance of 10
  // leaves room for the coarse steps.
  EXPECT_NEAR(MeasureRms(middle), ToneLevel / 256 / std::sqrt(2.0), 10);
}

TEST_F(OggConvertTest, SeeksGiveWhatAStraightDecodeGives) {
  TestConverter straight(StereoFile(), TestSource::Ogg);
  ASSERT_TRUE(straight.Opened());
  const std::vector<uint8_t> all = straight.ReadAll();
  TestConverter t(StereoFile(), TestSource::Ogg);
  ASSERT_TRUE(t.Opened());
  // This moves the converter to frame 44,100, so the first seek goes back to 12,345, the second
  // forward to 70,000 and the last back almost to the start.
  t.Read(Rate * 4);
  for (int sample : {12345, 70000, 3}) {
    SCOPED_TRACE(sample);
    SeekSoundConvertData(t.Get(), sample);
    // Position counts output bytes, 4 to a frame: frame 12,345 gives 49,380. The seek lands on the
    // exact frame, not on the start of a page.
    EXPECT_EQ(t.Get()->Position, sample * 4);
    const std::vector<int16_t> got = Samples(t.Read(4000));
    const std::vector<int16_t> expected = Samples(std::vector<uint8_t>(all.begin() + sample * 4, all.begin() + sample * 4 + 4000));
    ASSERT_EQ(got.size(), expected.size());
    // A difference of 1 is allowed, so decoding after a seek isn't held to the bit-exact match
    // that plain reads must give.
    for (size_t i = 0; i < got.size(); i++) ASSERT_NEAR(got[i], expected[i], 1) << i;
  }
  SeekSoundConvertData(t.Get(), 7000);
  SeekSoundConvertData(t.Get(), 7003);  // 12 bytes on: stays
  EXPECT_EQ(t.Get()->Position, 7000 * 4);
}

TEST_F(OggConvertTest, DamagedFilesFailToOpenOrEndEarly) {
  const std::vector<uint8_t> tenSeconds = EncodeOggVorbis(MakeTone(10 * Rate, 2, ToneHz, Rate, ToneLevel), 2, Rate);
  const std::vector<uint8_t> cut(tenSeconds.begin(), tenSeconds.begin() + static_cast<ptrdiff_t>(tenSeconds.size() / 2));
  TestConverter half(cut, TestSource::Ogg);
  ASSERT_TRUE(half.Opened());
  const size_t decoded = half.ReadAll().size();
  // The bounds are wide: more than one second (176,400 bytes) and less than the full ten
  // (1,764,000), because the cut falls at half the file's bytes and not at a known time.
  EXPECT_GT(decoded, static_cast<size_t>(Rate) * 4) << "the pages that are there";
  EXPECT_LT(decoded, static_cast<size_t>(10 * Rate) * 4);
  // 100 bytes can't hold the three Vorbis headers, which a decoder needs before any audio, so the
  // open itself fails.
  std::vector<uint8_t> headerOnly(StereoFile().begin(), StereoFile().begin() + 100);
  EXPECT_FALSE(TestConverter(headerOnly, TestSource::Ogg).Opened());
  // A run of one repeated byte never contains the "OggS" mark that begins a page.
  EXPECT_FALSE(TestConverter(std::vector<uint8_t>(5000, 0x4F), TestSource::Ogg).Opened());
}

using OggStreamSoundTest = VirtualSoundDeviceTest;

TEST_F(OggStreamSoundTest, AnOggVorbisFilePlaysItsToneThroughTheRefill) {
  const int sound = MakeTestFileStreamSound({{StereoFile(), TestSource::Ogg}}, 0);
  ASSERT_NE(sound, -1);
  StartTestStreamSound(sound);
  std::vector<int16_t> played(Rate * 2);
  // One second of frames is pulled, with two samples to each frame.
  ASSERT_TRUE(HostPullVirtualAudio(played.data(), Rate));
  const std::vector<double> left = ChannelOf(played, 2, 0, Rate / 4, Rate / 2);
  EXPECT_NEAR(MeasureFrequency(left, Rate), ToneHz, ToneHz * 0.01);
  // Only a lower bound of 8,000 is set for the level, against about 11,314 in the file, since the
  // tone's frequency is the point here.
  EXPECT_GT(MeasureRms(left), ToneLevel / 2);
}

}  // namespace
