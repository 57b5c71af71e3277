// The ACM stand-in: which source formats each codec takes, known answers of
// the decoders, exact round trips through the test encoders, whole blocks
// only, and damaged blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/HostAcm.h"
#include "support/AdpcmEncoders.h"
#include "support/Mp3Encoder.h"
#include "support/SoundMaker.h"
#include "support/ToneSignals.h"
#include "support/WaveWriter.h"

namespace {

// A source format with its extra bytes behind it, as a file gives it.
struct SourceFormat {
  // One buffer holds the fixed format and the extra bytes directly behind it, since the codecs
  // look for the extra data at the address after the WAVEFORMATEX.
  std::vector<uint8_t> Bytes;
  // Copies the format as it stands and leaves cbSize alone: the caller must already have set it to
  // the size of the extra bytes, or the codec sees another length than the buffer holds.
  SourceFormat(const WAVEFORMATEX& f, const std::vector<uint8_t>& extra) : Bytes(sizeof f + extra.size()) {
    std::memcpy(Bytes.data(), &f, sizeof f);
    // An empty vector may give a null data pointer, which memcpy must not be handed even for zero
    // bytes.
    if (!extra.empty()) std::memcpy(Bytes.data() + sizeof f, extra.data(), extra.size());
  }
  // The pointer goes into Bytes, so it is good only while this object lives and the vector is not
  // resized.
  WAVEFORMATEX* Get() { return reinterpret_cast<WAVEFORMATEX*>(Bytes.data()); }
};

// Asks with the format tag alone. The other fields start at zero and are the codec's to fill in,
// so the tests can check each of them against the source. The ACM result goes out through the
// pointer, because the format is returned whether or not the call succeeded.
WAVEFORMATEX Suggest(SourceFormat& source, MMRESULT* result) {
  WAVEFORMATEX pcm{};
  pcm.wFormatTag = WAVE_FORMAT_PCM;
  *result = acmFormatSuggest(nullptr, source.Get(), &pcm, sizeof pcm, ACM_FORMATSUGGESTF_WFORMATTAG);
  return pcm;
}

// A stream from the source to its suggested PCM, or null.
HACMSTREAM Open(SourceFormat& source, WAVEFORMATEX* pcm) {
  MMRESULT result = 0;
  *pcm = Suggest(source, &result);
  // Stays null on both failure paths, so callers can assert on the stream alone. A stream that
  // does open belongs to the caller, who must close it.
  HACMSTREAM stream = nullptr;
  if (result != 0) return nullptr;
  if (acmStreamOpen(&stream, nullptr, source.Get(), pcm, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) != 0) return nullptr;
  return stream;
}

struct Converted {
  // Cut to the length that the conversion reported, so its size is itself a result to check.
  std::vector<uint8_t> Pcm;
  // Source bytes the conversion consumed. Fewer than were given means that the rest is an
  // incomplete block, did not fit or was damaged.
  DWORD SourceUsed = 0;
};

// One conversion into a destination of `room` bytes with guard bytes behind it.
Converted Convert(HACMSTREAM stream, std::vector<uint8_t> source, DWORD room) {
  // The 64 bytes behind the room are filled with 0xEE and checked after the conversion. The codec
  // is told only of the room, so a changed guard byte shows a write past the end.
  std::vector<uint8_t> destination(room + 64, 0xEE);
  ACMSTREAMHEADER h{};
  h.cbStruct = sizeof h;
  h.pbSrc = source.data();
  h.cbSrcLength = static_cast<DWORD>(source.size());
  h.pbDst = destination.data();
  h.cbDstLength = room;
  // The same call is made before and after preparing the header: the first must be refused with
  // ACMERR_UNPREPARED, the second must succeed. The checks here are EXPECT, as ASSERT cannot be
  // used in a function that returns a value.
  EXPECT_EQ(acmStreamConvert(stream, &h, ACM_STREAMCONVERTF_BLOCKALIGN), static_cast<MMRESULT>(ACMERR_UNPREPARED));
  EXPECT_EQ(acmStreamPrepareHeader(stream, &h, 0), 0u);
  EXPECT_EQ(acmStreamConvert(stream, &h, ACM_STREAMCONVERTF_BLOCKALIGN), 0u);
  EXPECT_EQ(acmStreamUnprepareHeader(stream, &h, 0), 0u);
  for (size_t i = room; i < destination.size(); i++) EXPECT_EQ(destination[i], 0xEE) << "written past the destination";
  // Checked before the resize below, which would otherwise let a too large length take guard bytes
  // for output.
  EXPECT_LE(h.cbDstLengthUsed, room);
  destination.resize(h.cbDstLengthUsed);
  return {destination, h.cbSrcLengthUsed};
}

// Two bytes make one sample; the division drops an odd last byte.
std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes) {
  return PcmSamples(bytes.data(), static_cast<int>(bytes.size() / 2));
}

// Writes each value as a little-endian 16-bit word, in two's complement for negative ones: -256
// becomes 0x00, 0xFF.
std::vector<uint8_t> Words(std::initializer_list<int> words) {
  std::vector<uint8_t> out;
  for (int w : words) {
    out.push_back(static_cast<uint8_t>(w & 0xFF));
    out.push_back(static_cast<uint8_t>((w >> 8) & 0xFF));
  }
  return out;
}

// 500 samples per block, 7 coefficient pairs, then the pairs themselves: 16 words, 32 bytes. The
// 500 belongs to a mono block of 256 bytes: 7 header bytes leave 249, two samples each, plus the
// two samples stored in the header.
const std::vector<uint8_t> StandardMsExtra = Words({500, 7, 256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232});
// MPEG: identifier 1, flags 0, 417-byte frames, 1 frame per block, codec delay 700.
const std::vector<uint8_t> MpegExtra = Words({1, 0, 0, 417, 1, 700});

// The average rate is in bytes a second, so 128 kbit/s gives 16000. The block size is 1 because
// frames vary in length. cbSize is set as if MpegExtra followed; the format test sets it anew for
// its case without extra bytes.
WAVEFORMATEX MpegFormat(int channels, int rate, int kbps) {
  WAVEFORMATEX f = MakeWaveFormat(WAVE_FORMAT_MPEGLAYER3, channels, rate, kbps * 1000 / 8, 1, 0);
  f.cbSize = static_cast<WORD>(MpegExtra.size());
  return f;
}

TEST(AcmFormatTest, EachCodecTakesOnlyTheFormatsItDecodes) {
  struct Case {
    const char* Name;
    WAVEFORMATEX Format;
    std::vector<uint8_t> Extra;
    bool Accepted;
    int Bits;  // of the suggested PCM
  };
  // The refused rows differ from a valid one in mostly one value, so the numbers matter. IMA mono
  // 256 holds (256 - 4) * 2 + 1 = 505 samples, and stereo 1024 holds 1024 - 8 + 1 = 1017. Stereo
  // 1020 leaves 1012 data bytes, not a multiple of 8. Mono PCM at 22050 Hz makes 44100 bytes a
  // second, so an average of 44101 is too high. Eight MS ADPCM pairs need 18 words where 16 are
  // given, and a stereo MS header takes 14 bytes, one more than the block of 13. 449 kbit/s is
  // just over the limit.
  const Case cases[] = {
      {"PCM 16-bit stereo keeps its layout", MakePcmFormat(2, 44100, 16), {}, true, 16},
      {"PCM 8-bit mono keeps its layout", MakePcmFormat(1, 11025, 8), {}, true, 8},
      {"PCM 24-bit", MakePcmFormat(2, 44100, 24), {}, false, 0},
      {"PCM with a wrong block", MakeWaveFormat(1, 2, 44100, 176400, 2, 16), {}, false, 0},
      {"PCM with a zero average", MakeWaveFormat(1, 2, 44100, 0, 4, 16), {}, false, 0},
      {"PCM at 99 Hz", MakePcmFormat(1, 99, 16), {}, false, 0},
      {"A-law stereo", MakeWaveFormat(6, 2, 8000, 16000, 2, 8), {}, true, 16},
      {"mu-law mono", MakeWaveFormat(7, 1, 8000, 8000, 1, 8), {}, true, 16},
      {"mu-law 16 bits", MakeWaveFormat(7, 1, 8000, 8000, 1, 16), {}, false, 0},
      {"IMA mono 256", MakeWaveFormat(0x11, 1, 22050, 11100, 256, 4), Words({505}), true, 16},
      {"IMA stereo 1024", MakeWaveFormat(0x11, 2, 44100, 44359, 1024, 4), Words({1017}), true, 16},
      {"IMA samples per block disagree", MakeWaveFormat(0x11, 1, 22050, 11100, 256, 4), Words({504}), false, 0},
      {"IMA block not whole groups", MakeWaveFormat(0x11, 2, 44100, 44359, 1020, 4), Words({1013}), false, 0},
      {"IMA block below its header", MakeWaveFormat(0x11, 2, 44100, 4000, 6, 4), Words({0}), false, 0},
      {"IMA without extra bytes", MakeWaveFormat(0x11, 1, 22050, 11100, 256, 4), {}, false, 0},
      {"IMA with 3 channels", MakeWaveFormat(0x11, 3, 22050, 11100, 256, 4), Words({505}), false, 0},
      {"IMA average above its PCM", MakeWaveFormat(0x11, 1, 22050, 44101, 256, 4), Words({505}), false, 0},
      {"MS ADPCM mono 256", MakeWaveFormat(2, 1, 22050, 11155, 256, 4), StandardMsExtra, true, 16},
      {"MS ADPCM with 6 coefficients",
       MakeWaveFormat(2, 1, 22050, 11155, 256, 4),
       Words({500, 6, 256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208}),
       false,
       0},
      {"MS ADPCM table past the extra bytes",
       MakeWaveFormat(2, 1, 22050, 11155, 256, 4),
       Words({500, 8, 256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232}),
       false,
       0},
      {"MS ADPCM samples per block disagree", MakeWaveFormat(2, 1, 22050, 11155, 256, 4),
       Words({499, 7, 256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232}), false, 0},
      {"MS ADPCM block below its header", MakeWaveFormat(2, 2, 22050, 11155, 13, 4), StandardMsExtra, false, 0},
      {"MPEG stereo 44.1 kHz", MpegFormat(2, 44100, 128), MpegExtra, true, 16},
      {"MPEG mono 22.05 kHz", MpegFormat(1, 22050, 64), MpegExtra, true, 16},
      {"MPEG at 11.025 kHz", MpegFormat(2, 11025, 64), MpegExtra, false, 0},
      {"MPEG without its extra bytes", MpegFormat(2, 44100, 128), {}, false, 0},
      {"MPEG with 3 channels", MpegFormat(3, 44100, 128), MpegExtra, false, 0},
      {"MPEG above 448 kbit/s", MpegFormat(2, 44100, 449), MpegExtra, false, 0},
      {"MPEG of 0 bytes a second", MpegFormat(2, 44100, 0), MpegExtra, false, 0},
      {"GSM 6.10", MakeWaveFormat(0x31, 1, 8000, 1625, 65, 0), Words({320}), false, 0},
      {"an unknown tag", MakeWaveFormat(0x1234, 2, 44100, 176400, 4, 16), {}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WAVEFORMATEX f = c.Format;
    // Derived from the bytes of the case, so that the format always tells the truth about what
    // lies behind it, also for the MPEG case without any.
    f.cbSize = static_cast<WORD>(c.Extra.size());
    SourceFormat source(f, c.Extra);
    MMRESULT result = 0;
    const WAVEFORMATEX pcm = Suggest(source, &result);
    WAVEFORMATEX out = pcm;
    HACMSTREAM stream = nullptr;
    // Opened even when the suggestion failed: the open has to refuse a bad source by itself, not
    // rely on the caller having asked first.
    const MMRESULT opened = acmStreamOpen(&stream, nullptr, source.Get(), &out, nullptr, 0, 0, 0);
    if (!c.Accepted) {
      EXPECT_NE(result, 0u);
      EXPECT_NE(opened, 0u);
      // A refused open must leave the handle null.
      EXPECT_EQ(stream, nullptr);
      continue;
    }
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(pcm.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(pcm.nChannels, c.Format.nChannels);
    EXPECT_EQ(pcm.nSamplesPerSec, c.Format.nSamplesPerSec);
    EXPECT_EQ(pcm.wBitsPerSample, c.Bits);
    // For 16-bit stereo at 44100 Hz this gives a block of 2 * 16 / 8 = 4 bytes, and the next check
    // an average of 176400.
    EXPECT_EQ(pcm.nBlockAlign, pcm.nChannels * c.Bits / 8);
    EXPECT_EQ(pcm.nAvgBytesPerSec, pcm.nSamplesPerSec * pcm.nBlockAlign);
    EXPECT_EQ(pcm.cbSize, 0);
    ASSERT_EQ(opened, 0u);
    EXPECT_EQ(acmStreamClose(stream, 0), 0u);
  }
}

TEST(AcmFormatTest, OnlyTheSuggestedPcmIsMade) {
  SourceFormat source(MakeWaveFormat(7, 1, 8000, 8000, 1, 8), {});
  WAVEFORMATEX pcm = MakePcmFormat(1, 16000, 16);  // resampling: not offered
  HACMSTREAM stream = nullptr;
  EXPECT_NE(acmStreamOpen(&stream, nullptr, source.Get(), &pcm, nullptr, 0, 0, 0), 0u);
  // The right rate but 8 bits: mu-law is offered as 16-bit PCM only, so this is refused just like
  // the other rate.
  pcm = MakePcmFormat(1, 8000, 8);
  EXPECT_NE(acmStreamOpen(&stream, nullptr, source.Get(), &pcm, nullptr, 0, 0, 0), 0u);
  EXPECT_EQ(stream, nullptr);
}

TEST(AcmDecoderTest, KnownAnswers) {
  WAVEFORMATEX pcm;
  {
    SCOPED_TRACE("IMA: predictor 0, index 0, then 0x77");
    WAVEFORMATEX f = MakeWaveFormat(0x11, 1, 8000, 4000, 8, 4);
    f.cbSize = 2;
    // An 8-byte mono block has 4 header bytes and 4 data bytes, so 8 nibbles; with the sample in
    // the header that makes 9.
    SourceFormat source(f, Words({9}));
    HACMSTREAM s = Open(source, &pcm);
    ASSERT_NE(s, nullptr);
    const Converted out = Convert(s, {0, 0, 0, 0, 0x77, 0, 0, 0}, 1000);
    EXPECT_EQ(out.SourceUsed, 8u);
    const std::vector<int16_t> samples = Samples(out.Pcm);
    ASSERT_EQ(samples.size(), 9u);
    // Index 0 has step 7, and nibble 7 adds 0 + 7 + 3 + 1 = 11. The index then rises by 8 to step
    // 16, and the second 7 adds 2 + 16 + 8 + 4 = 30, giving 41. The zero nibbles after it still
    // add an eighth of the step each, so only the first three samples are compared.
    EXPECT_EQ(std::vector<int16_t>(samples.begin(), samples.begin() + 3), (std::vector<int16_t>{0, 11, 41}));
    acmStreamClose(s, 0);
  }
  {
    SCOPED_TRACE("MS ADPCM: the header's second stored sample comes out first");
    WAVEFORMATEX f = MakeWaveFormat(2, 1, 8000, 4000, 8, 4);
    f.cbSize = 32;
    std::vector<uint8_t> extra = StandardMsExtra;
    // The block is 8 bytes: 7 of header and one data byte with two nibbles. With the two header
    // samples that makes 4, and the codec refuses a count that disagrees with the block size.
    extra[0] = 4;  // 4 samples per block
    extra[1] = 0;
    SourceFormat source(f, extra);
    HACMSTREAM s = Open(source, &pcm);
    ASSERT_NE(s, nullptr);
    // Predictor 2 (0, 0): a sample is the nibble × delta.
    std::vector<uint8_t> block = {2};
    // The initial delta, then the newer and the older of the two stored samples. The older, -567,
    // is the earlier in time and so is played first.
    for (uint8_t b : Words({100, 1234, -567})) block.push_back(b);
    block.push_back(0x1F);  // +1, -1
    const Converted out = Convert(s, block, 1000);
    // The high nibble comes first: +1 * 100 = 100. The delta then becomes 100 * 230 / 256 = 89,
    // cut to a whole number, and the low nibble -1 gives -89.
    EXPECT_EQ(Samples(out.Pcm), (std::vector<int16_t>{-567, 1234, 100, -89})) << "the delta adapts: 100 × 230 / 256";
    acmStreamClose(s, 0);
  }
  {
    SCOPED_TRACE("G.711");
    for (int tag : {6, 7}) {
      SourceFormat source(MakeWaveFormat(tag, 1, 8000, 8000, 1, 8), {});
      HACMSTREAM s = Open(source, &pcm);
      ASSERT_NE(s, nullptr);
      // Both laws get the same four bytes, and each checks the two that matter to it: for mu-law
      // the largest negative value and zero, for A-law the two smallest values. A-law has no zero,
      // so its quietest codes give 8 and -8.
      const std::vector<int16_t> samples = Samples(Convert(s, {0x00, 0xFF, 0xD5, 0x55}, 100).Pcm);
      if (tag == 7) {
        EXPECT_EQ(samples[0], -32124);
        EXPECT_EQ(samples[1], 0);
      } else {
        EXPECT_EQ(samples[2], 8);
        EXPECT_EQ(samples[3], -8);
      }
      acmStreamClose(s, 0);
    }
  }
}

TEST(AcmDecoderTest, AdpcmDecodesExactlyWhatTheEncoderReconstructed) {
  struct Case {
    const char* Name;
    bool Ima;
    int Channels, Block;
  };
  const Case cases[] = {{"IMA mono", true, 1, 256},      {"IMA stereo", true, 2, 2048},
                        {"MS ADPCM mono", false, 1, 256}, {"MS ADPCM stereo", false, 2, 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A loud tone with a step in it, so the step sizes range widely.
    std::vector<int16_t> input = MakeTone(30000, c.Channels, 440, 44100, 30000);
    // A hundred values at the limits of 16 bits. In mono they swing from one end to the other at
    // every sample; in stereo the even ones are the left channel and the odd ones the right, so
    // each channel jumps to one end and stays there.
    for (size_t i = 10000; i < 10100; i++) input[i] = static_cast<int16_t>(i % 2 ? 32767 : -32768);
    const EncodedSound e = c.Ima ? EncodeImaAdpcm(input, c.Channels, 44100, c.Block)
                                 : EncodeMsAdpcm(input, c.Channels, 44100, c.Block);
    WAVEFORMATEX f = e.Format;
    SourceFormat source(f, e.Extra);
    WAVEFORMATEX pcm;
    HACMSTREAM s = Open(source, &pcm);
    ASSERT_NE(s, nullptr);
    const Converted out = Convert(s, e.Data, 4000000);
    EXPECT_EQ(out.SourceUsed, e.Data.size());
    // Compared with the encoder's own reconstruction, not with the input: ADPCM loses detail, but
    // a decoder must reach exactly the values that the encoder predicted from.
    EXPECT_EQ(Samples(out.Pcm), e.Decoded);
    DWORD size = 0;
    // Five bytes more than whole blocks must add nothing to the size. Decoded counts samples, so
    // twice that is the bytes.
    EXPECT_EQ(acmStreamSize(s, static_cast<DWORD>(e.Data.size()) + 5, &size, ACM_STREAMSIZEF_SOURCE), 0u);
    EXPECT_EQ(size, e.Decoded.size() * 2) << "whole blocks only";
    acmStreamClose(s, 0);
  }
}

TEST(AcmDecoderTest, ConversionTakesWholeBlocksThatFitAndStopsAtADamagedOne) {
  // Four blocks of 505 samples, each 256 bytes encoded and 1010 bytes decoded.
  const EncodedSound e = EncodeImaAdpcm(MakeTone(505 * 4, 1, 300, 22050, 8000), 1, 22050, 256);
  SourceFormat source(e.Format, e.Extra);
  WAVEFORMATEX pcm;
  HACMSTREAM s = Open(source, &pcm);
  ASSERT_NE(s, nullptr);
  const int blockOut = 505 * 2;
  // Room for two and a half blocks, three and a half blocks of source.
  std::vector<uint8_t> source3(e.Data.begin(), e.Data.begin() + 3 * 256 + 128);
  // Room for 2525 bytes: two blocks take 2020 and a third does not fit, so 2 * 256 = 512 source
  // bytes are used.
  Converted out = Convert(s, source3, blockOut * 5 / 2);
  EXPECT_EQ(out.SourceUsed, 512u);
  EXPECT_EQ(Samples(out.Pcm), std::vector<int16_t>(e.Decoded.begin(), e.Decoded.begin() + 1010));
  // One byte short of a block yields nothing, yet the call still succeeds; the caller sees it only
  // from the zero lengths.
  out = Convert(s, source3, blockOut - 1);
  EXPECT_EQ(out.SourceUsed, 0u);
  EXPECT_TRUE(out.Pcm.empty());
  // A step index past the table in the third block.
  std::vector<uint8_t> damaged = e.Data;
  // The third block starts at 512 and its step index is the third header byte. The table ends at
  // index 88, so 89 is the first bad value.
  damaged[2 * 256 + 2] = 89;
  // There is room for all four blocks, so the damage alone ends the conversion. The good fourth
  // block is not reached, and the two before the damage are kept.
  out = Convert(s, damaged, 4 * blockOut);
  EXPECT_EQ(out.SourceUsed, 512u);
  EXPECT_EQ(out.Pcm.size(), 2u * blockOut);
  acmStreamClose(s, 0);

  // An MS ADPCM predictor index at the coefficient count.
  const EncodedSound m = EncodeMsAdpcm(MakeTone(500 * 2, 1, 300, 22050, 8000), 1, 22050, 256);
  SourceFormat msSource(m.Format, m.Extra);
  s = Open(msSource, &pcm);
  ASSERT_NE(s, nullptr);
  damaged = m.Data;
  // The first byte of a mono block picks the coefficient pair. With 7 pairs the last valid index
  // is 6. As the first block is the bad one, nothing at all is used.
  damaged[0] = 7;
  out = Convert(s, damaged, 100000);
  EXPECT_EQ(out.SourceUsed, 0u);
  EXPECT_TRUE(out.Pcm.empty());
  acmStreamClose(s, 0);
}

TEST(AcmDecoderTest, MpegConversionTakesWholeFramesThatFitAndSkipsWhatIsNoFrame) {
  const std::vector<uint8_t> mp3 = EncodeMp3(MakeTone(22050, 2, 1000, 44100, 12000), Mp3Options{});
  const std::vector<int> lengths = Mp3FrameLengths(mp3);
  ASSERT_GT(lengths.size(), 6u);
  // 1152 samples a frame, two channels, two bytes each: 4608 bytes.
  const DWORD frameOut = 1152 * 4;
  // 9 bytes without a sync after the second frame.
  std::vector<uint8_t> source = mp3;
  source.insert(source.begin() + lengths[0] + lengths[1], 9, 0x42);
  SourceFormat format(MpegFormat(2, 44100, 128), MpegExtra);
  WAVEFORMATEX pcm;
  HACMSTREAM s = Open(format, &pcm);
  ASSERT_NE(s, nullptr);
  // The room of two and a half frames holds two. The garbage behind them needs no room, so it is
  // consumed in the same call and the next one starts at a frame.
  Converted out = Convert(s, source, frameOut * 5 / 2);
  EXPECT_EQ(out.SourceUsed, static_cast<DWORD>(lengths[0] + lengths[1] + 9)) << "the frames that fit and the garbage";
  EXPECT_EQ(out.Pcm.size(), 2 * frameOut);
  source.erase(source.begin(), source.begin() + out.SourceUsed);
  // The rest, its last frame cut by a byte: that frame waits.
  source.pop_back();
  out = Convert(s, source, 1 << 20);
  // Adding 1 restores the byte cut off above; taking away the last frame's whole length leaves
  // what came before it. A frame short of one byte is not consumed in part.
  EXPECT_EQ(out.SourceUsed, source.size() + 1 - static_cast<size_t>(lengths.back()));
  // All frames but the two converted before and the cut last one.
  EXPECT_EQ(out.Pcm.size(), (lengths.size() - 3) * frameOut);
  const std::vector<int16_t> samples = Samples(out.Pcm);
  const std::vector<double> left = ChannelOf(samples, 2, 0, 2000, 4000);
  // Sizes alone would also fit silence or noise; the pitch and loudness show that the tone itself
  // came through, across two conversions on one stream.
  EXPECT_NEAR(MeasureFrequency(left, 44100), 1000, 10);
  EXPECT_GT(MeasureRms(left), 6000);
  acmStreamClose(s, 0);

  // Layer I and II frames come out too: three silent Layer II frames at 48 kHz.
  std::vector<uint8_t> layer2;
  for (int i = 0; i < 3; i++) {
    const std::vector<uint8_t> frame = [] {
      std::vector<uint8_t> f(480, 0);  // 160 kbit/s: 480 bytes
      // The header of an MPEG-1 Layer II frame without a checksum: 160 kbit/s at 48 kHz, stereo.
      // Its length is 144 * 160000 / 48000 = 480 bytes. The zeros after it allocate no bits to any
      // band, which decodes to silence.
      f[0] = 0xFF, f[1] = 0xFD, f[2] = 0x94, f[3] = 0x00;
      return f;
    }();
    layer2.insert(layer2.end(), frame.begin(), frame.end());
  }
  SourceFormat layer2Format(MpegFormat(2, 48000, 160), MpegExtra);
  s = Open(layer2Format, &pcm);
  ASSERT_NE(s, nullptr);
  out = Convert(s, layer2, 1 << 20);
  EXPECT_EQ(out.SourceUsed, layer2.size());
  // Layer II frames hold 1152 samples too, so frameOut serves here as well.
  EXPECT_EQ(out.Pcm.size(), 3 * frameOut);
  acmStreamClose(s, 0);
}

TEST(AcmDecoderTest, CallsWithBadArgumentsFail) {
  SourceFormat source(MakeWaveFormat(7, 1, 8000, 8000, 1, 8), {});
  WAVEFORMATEX pcm;
  HACMSTREAM s = Open(source, &pcm);
  ASSERT_NE(s, nullptr);
  ACMSTREAMHEADER h{};
  h.cbStruct = sizeof h - 1;
  uint8_t byte = 0;
  // Valid pointers and zero lengths, so the structure size, one byte short, is what the prepare
  // call must refuse.
  h.pbSrc = h.pbDst = &byte;
  EXPECT_NE(acmStreamPrepareHeader(s, &h, 0), 0u);
  h.cbStruct = sizeof h;
  // The failed prepare above must not have marked the header as prepared.
  EXPECT_NE(acmStreamUnprepareHeader(s, &h, 0), 0u) << "not prepared";
  EXPECT_NE(acmStreamConvert(nullptr, &h, 0), 0u);
  WAVEFORMATEX small{};
  small.wFormatTag = WAVE_FORMAT_PCM;
  // 16 bytes is less than a WAVEFORMATEX, which has cbSize as its last two bytes, so there is no
  // room for the answer.
  EXPECT_NE(acmFormatSuggest(nullptr, source.Get(), &small, 16, ACM_FORMATSUGGESTF_WFORMATTAG), 0u);
  EXPECT_EQ(acmStreamClose(s, 0), 0u);
  EXPECT_NE(acmStreamClose(nullptr, 0), 0u);
}

}  // namespace
