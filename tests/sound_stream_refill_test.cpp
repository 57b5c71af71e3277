// The stream refill on the virtual device: fill sizes, the window, the
// played bytes, the entries' order and loops, the end and its silence.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/SystemState.h"
#include "host/HostKernel.h"
#include "sound/SoundSeams.h"
#include "sound/SoundSystem.h"
#include "support/SoundMaker.h"

namespace {

constexpr int Stereo16 = 176400;          // bytes per second
constexpr int Ring = 6 * Stereo16;        // 1,058,400
constexpr int FirstFill = 4 * Stereo16;   // 705,600

// 16-bit samples that tell the entry (tag) and the sample index apart.
std::vector<int16_t> Tagged(int samples, int tag) {
  std::vector<int16_t> s(static_cast<size_t>(samples));
  // The value repeats every 10,000 samples: tag 1 at index 12,345 gives 10,000 + 2,345. From tag 3
  // on the sums pass 32,767 and wrap in the cast, but stay distinct within one run of 10,000.
  for (int i = 0; i < samples; i++) s[static_cast<size_t>(i)] = static_cast<int16_t>(tag * 10000 + i % 10000);
  return s;
}

class StreamRefillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostUseVirtualAudioDevice(true);
    // COM has to be up before InitDirectSound, which fails without it. The block count is taken
    // after the start, so it covers only what the sounds allocate later.
    CoInitialize(nullptr);
    ASSERT_EQ(InitDirectSound(), 0);
    liveBlocks = SystemState.TrackedMemory.LiveBlocks;
  }
  void TearDown() override {
    // The sounds go first, so the block count can be compared before the system itself is shut
    // down.
    DeleteAllSoundHandles(0);
    EXPECT_EQ(SystemState.TrackedMemory.LiveBlocks, liveBlocks) << "every block of the sounds is freed";
    EndDirectSound();
    CoUninitialize();
    HostUseVirtualAudioDevice(false);
  }

  // The constants Stereo16, Ring and FirstFill hold only for the default format. Tests that pass
  // another format have to work out their own sizes.
  int Make(const std::vector<TestStreamEntry>& entries, int playType, WAVEFORMATEX format = MakePcmFormat(2, 44100, 16)) {
    const int handle = MakeTestStreamSound(format, entries, playType);
    EXPECT_NE(handle, -1);
    return handle;
  }
  static SoundRecord* R(int handle) { return LookupSoundRecord(handle); }
  static std::vector<uint8_t> RingBytes(int handle) { return ReadSoundBuffer(R(handle)->Buffers[0]); }
  static std::vector<int16_t> RingSamples(int handle, int fromByte, int count) {
    const std::vector<uint8_t> bytes = RingBytes(handle);
    return PcmSamples(bytes.data() + fromByte, count);
  }
  static void Pull(int frames) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
    ASSERT_TRUE(HostPullVirtualAudio(out.data(), frames));
  }
  // The buffer playing with its cursor at `cursor`, the refill's record at `write`.
  static void Place(int handle, int cursor, int write) {
    SoundRecord* r = R(handle);
    r->Buffers[0]->SetCurrentPosition(static_cast<DWORD>(cursor));
    r->Buffers[0]->Play(0, 0, DSBPLAY_LOOPING);
    // LastCursor is set equal to the cursor, so the next refill counts no played bytes for the
    // jump.
    r->LastCursor = cursor;
    r->WritePosition = write;
    // The valid data reaches four seconds back from the write position, wrapped into the ring: for
    // 500,000 it starts at 500,000 - 705,600 + 1,058,400 = 852,800.
    r->ValidStart = write - FirstFill < 0 ? write - FirstFill + Ring : write - FirstFill;
  }

  int liveBlocks = 0;
};

TEST_F(StreamRefillTest, TheFirstFillWritesFourSecondsAtTheRingStart) {
  // Ten seconds are more than the first fill takes, so the end of the data doesn't come into play.
  const std::vector<int16_t> data = Tagged(44100 * 2 * 10, 1);  // 10 s
  const int sound = Make({{PcmBytes(data), 0, 0}}, 0);
  SoundRecord* r = R(sound);
  EXPECT_EQ(r->RingSize, Ring);
  EXPECT_EQ(RefillAllStreamSounds(), 0);
  EXPECT_EQ(r->WritePosition, FirstFill);
  EXPECT_EQ(r->ValidStart, 0);
  EXPECT_EQ(r->SourcePosition, FirstFill);
  EXPECT_EQ(RingSamples(sound, 0, FirstFill / 2), std::vector<int16_t>(data.begin(), data.begin() + FirstFill / 2));
  EXPECT_EQ(RingSamples(sound, FirstFill, 4), (std::vector<int16_t>{0, 0, 0, 0}));
  EXPECT_EQ(RefillStreamSound(sound), 0) << "stopped after the first fill: nothing more";
  EXPECT_EQ(r->WritePosition, FirstFill);
}

TEST_F(StreamRefillTest, ThePassTopsTheQueueUpToThreeSecondsOrAddsAnEighth) {
  struct Case {
    int Cursor, Write, Chunk;
  };
  // q is the queue in 128ths of a second, rounded down, and 384 of them are three seconds. In the
  // first case 400,000 * 128 / 176,400 gives 290; the missing 94 parts are 129,543 bytes, cut to
  // whole 4-byte frames: 129,540. From 384 up an eighth of a second is added, 22,050 cut to
  // 22,048.
  const Case cases[] = {
      {100000, 500000, 129540},  // 400,000 queued: q 290, (384 - 290) / 128 s
      {0, FirstFill, 22048},     // 4 s queued: q 512, an eighth
      {1000000, 400000, 71660},  // 458,400 queued across the wrap: q 332
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Cursor);
    const int sound = Make({{PcmBytes(Tagged(44100 * 2 * 10, 2)), 0, 0}}, 0);
    // The first fill takes the sound out of its not-started state; without it the positions set
    // next would not be treated as a running stream.
    RefillStreamSound(sound);
    Place(sound, c.Cursor, c.Write);
    EXPECT_EQ(RefillStreamSound(sound), 0);
    EXPECT_EQ(R(sound)->WritePosition, (c.Write + c.Chunk) % Ring);
    DeleteSoundHandle(sound, 0);
  }
}

TEST_F(StreamRefillTest, NothingIsWrittenWhileTheCursorIsOutsideTheWindow) {
  const int sound = Make({{PcmBytes(Tagged(44100 * 2 * 10, 3)), 0, 0}}, 0);
  RefillStreamSound(sound);
  // The window runs from 100,000 forward to 805,600; 900,000 lies ahead of
  // the data, 50,000 more than 4 s behind.
  for (int cursor : {900000, 50000}) {
    Place(sound, cursor, 805600);
    // The copy is taken after the cursor is placed, so that a refused pass can be shown to leave
    // both the ring's bytes and the write position alone.
    const std::vector<uint8_t> before = RingBytes(sound);
    EXPECT_EQ(RefillStreamSound(sound), -1) << cursor;
    EXPECT_EQ(R(sound)->WritePosition, 805600);
    EXPECT_EQ(RingBytes(sound), before);
  }
  Place(sound, 100000, 805600);  // the bound itself is inside
  EXPECT_EQ(RefillStreamSound(sound), 0);
}

TEST_F(StreamRefillTest, PlayedBytesFollowTheCursorAcrossTheWrapAndRestartAtTheLoopMark) {
  const int sound = Make({{PcmBytes(Tagged(1000, 4)), 0, 0}}, 0);
  SoundRecord* r = R(sound);
  struct Case {
    int Last, Cursor, Pending, Mark;
    int64_t Before, After;
    int PendingAfter;
  };
  // Without a mark the distance moved is added: across the wrap 1,058,400 - 1,000,000 + 5,000 =
  // 63,400. When the cursor passes a pending mark, the old count is dropped and only the bytes
  // beyond the mark remain, 5,000 - 3,000 = 2,000 in the third case. In the last case the mark
  // lies behind a cursor that hasn't moved, so it stays pending.
  const Case cases[] = {
      {1000, 5000, 0, 0, 7, 4007, 0},
      {1000000, 5000, 0, 0, 7, 7 + Ring - 1000000 + 5000, 0},  // the wrap
      {1000, 5000, 1, 3000, 7, 2000, 0},                       // forward across the mark
      {1000, 5000, 1, 8000, 7, 4007, 1},                       // mark not reached
      {1000000, 5000, 1, 1030000, 7, Ring - 1030000 + 5000, 0},  // mark before the wrap
      {1000000, 5000, 1, 2000, 7, 3000, 0},                      // mark after the wrap
      {5000, 5000, 1, 2000, 7, 7, 1},                            // no movement
  };
  for (const Case& c : cases) {
    r->LastCursor = c.Last;
    r->LoopPending = c.Pending;
    r->LoopMark = c.Mark;
    r->PlayedBytes = c.Before;
    EXPECT_EQ(UpdateStreamPlayedBytes(sound, c.Cursor), 0);
    EXPECT_EQ(r->PlayedBytes, c.After) << c.Last << " → " << c.Cursor << " mark " << c.Mark;
    EXPECT_EQ(r->LoopPending, c.PendingAfter);
    EXPECT_EQ(r->LastCursor, c.Cursor);
  }
  // 2^31 bytes and more: about 3.4 hours of 44.1 kHz stereo.
  r->PlayedBytes = 0x7FFFFFF0;
  r->LoopPending = 0;
  r->LastCursor = 0;
  UpdateStreamPlayedBytes(sound, 0x100);
  EXPECT_EQ(r->PlayedBytes, 0x800000F0LL);
}

TEST_F(StreamRefillTest, AStreamShorterThanTheFirstFillStopsOnceTheCursorPassesItsEnd) {
  const std::vector<int16_t> data = Tagged(44100 * 2, 5);  // 1 s
  const int sound = Make({{PcmBytes(data), 0, 0}}, 0);
  SoundRecord* r = R(sound);
  StartTestStreamSound(sound);
  // EndWritten and AllPlayed are set as soon as the last data is in the ring, long before it is
  // heard. EndPosition marks where it ends, and the rest of the fill is silence.
  EXPECT_EQ(r->EndWritten, 1);
  EXPECT_EQ(r->AllPlayed, 1);
  EXPECT_EQ(r->EndPosition, Stereo16);
  EXPECT_EQ(r->EndCursor, 0);
  EXPECT_EQ(RingSamples(sound, Stereo16 - 4, 2), std::vector<int16_t>(data.end() - 2, data.end()));
  for (int16_t s : RingSamples(sound, Stereo16, 22048 / 2)) ASSERT_EQ(s, 0);

  // 44,090 frames put the cursor at byte 176,360, which is 40 short of the end. The queue of
  // 529,240 bytes is still just over three seconds, so the pass adds an eighth.
  Pull(44100 - 10);
  EXPECT_EQ(RefillStreamSound(sound), 0);
  DWORD status = 0;
  r->Buffers[0]->GetStatus(&status);
  EXPECT_TRUE(status & DSBSTATUS_PLAYING) << "not past the end yet";
  EXPECT_EQ(r->WritePosition, FirstFill + 22048) << "silence follows";
  // Twenty more frames bring the cursor to 176,440, 40 bytes beyond the end. This pass stops the
  // buffer and clears EndWritten.
  Pull(20);
  EXPECT_EQ(RefillStreamSound(sound), 0);
  r->Buffers[0]->GetStatus(&status);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(r->EndWritten, 0);
  EXPECT_EQ(r->PlayedBytes, 44110 * 4);
}

TEST_F(StreamRefillTest, PlayType3GoesBackToTheFirstEntryAtTheLoopMark) {
  const std::vector<int16_t> a = Tagged(44100, 1), b = Tagged(44100, 2);  // 0.5 s each
  const int sound = Make({{PcmBytes(a), 0, 0}, {PcmBytes(b), 0, 0}}, StreamPlayLoop);
  SoundRecord* r = R(sound);
  StartTestStreamSound(sound);
  // One entry is 88,200 bytes, so both together last a second and the first fill holds them four
  // times.
  const int half = Stereo16 / 2;
  for (int at = 0; at < FirstFill; at += 2 * half) {
    SCOPED_TRACE(at);
    EXPECT_EQ(RingSamples(sound, at, 44100), a);
    EXPECT_EQ(RingSamples(sound, at + half, 44100), b);
  }
  EXPECT_EQ(r->AllPlayed, 1);
  EXPECT_EQ(r->LoopPending, 1);
  // There is a single mark, and it stays at the start of the latest time round: 705,600 - 176,400
  // = 529,200.
  EXPECT_EQ(r->LoopMark, FirstFill - 2 * half);
  // The fill stopped exactly at the end of the second entry. The step back to the first is taken
  // only when the next bytes are needed.
  EXPECT_EQ(r->CurrentEntry, 1);
  EXPECT_EQ(r->EndWritten, 0);

  // This plays up to the mark and 100 frames beyond it, which are the 400 bytes counted below.
  Pull((FirstFill - 2 * half) / 4 + 100);
  EXPECT_EQ(RefillStreamSound(sound), 0);
  EXPECT_EQ(r->PlayedBytes, 400) << "counted from the loop mark";
  EXPECT_EQ(RingSamples(sound, FirstFill, 44100), a) << "the next pass starts again with the first entry";
  // With 176,000 bytes queued the pass writes 354,176: two full rounds of 176,400 and the
  // beginning of a third. That third round starts at 705,600 + 352,800 = 1,058,400, which wraps to
  // 0.
  EXPECT_EQ(r->LoopMark, (FirstFill + 4 * half) % Ring) << "and marks each time round";
}

TEST_F(StreamRefillTest, AnEntryRepeatsFromItsLoopStartAsOftenAsItsLoopCount) {
  const WAVEFORMATEX mono = MakePcmFormat(1, 8000, 16);  // 16,000 bytes per second
  const std::vector<int16_t> data = Tagged(1000, 6);
  const int sound = Make({{PcmBytes(data), 2, 600}}, 0, mono);
  SoundRecord* r = R(sound);
  StartTestStreamSound(sound);
  std::vector<int16_t> expected = data;
  // A loop count of 2 means two repeats after the first play: 1000 + 400 + 400 samples make 1,800,
  // or 3,600 bytes. The repeats start at sample 600.
  for (int again = 0; again < 2; again++) expected.insert(expected.end(), data.begin() + 600, data.end());
  EXPECT_EQ(RingSamples(sound, 0, 1800), expected);
  EXPECT_EQ(r->EndPosition, 3600);
  for (int16_t s : RingSamples(sound, 3600, 1000)) ASSERT_EQ(s, 0);
  // The last repeat goes back to byte 1,200 and reads 800, so the source position ends at 2,000,
  // the end of the data.
  EXPECT_EQ(r->SourcePosition, 2000) << "from the loop start's byte offset";
}

TEST_F(StreamRefillTest, An8BitStreamEndsIn0x80) {
  const WAVEFORMATEX eight = MakePcmFormat(1, 11025, 8);
  const int sound = Make({{std::vector<uint8_t>(500, 0x10), 0, 0}}, 0, eight);
  StartTestStreamSound(sound);
  const std::vector<uint8_t> ring = RingBytes(sound);
  EXPECT_EQ(ring[499], 0x10);
  // An eighth of a second is 1,378 bytes here. Silence in unsigned 8-bit sound is 0x80; zero bytes
  // would be a full negative swing.
  const int eighth = 11025 / 8;
  for (int i = 500; i < 500 + eighth; i++) ASSERT_EQ(ring[static_cast<size_t>(i)], 0x80) << i;
}

TEST_F(StreamRefillTest, EntriesThatYieldNothingEndTheSound) {
  for (int playType : {0, StreamPlayLoop}) {
    SCOPED_TRACE(playType);
    // Both entries are empty, and the first has the loop count -1, which repeats an entry without
    // end. The refill must still give up after finding no bytes, even when the whole list loops
    // too.
    const int sound = Make({{{}, -1, 0}, {{}, 0, 0}}, playType);
    SoundRecord* r = R(sound);
    EXPECT_EQ(RefillStreamSound(sound), 0);
    EXPECT_EQ(r->EndWritten, 1);
    EXPECT_EQ(r->EndPosition, 0);
    // The fill still has its full size, all of it silence, with the end at position 0.
    EXPECT_EQ(r->WritePosition, FirstFill);
    DeleteSoundHandle(sound, 0);
  }
  // A source that yields, after one that does not, keeps the loop going.
  const int sound = Make({{{}, 0, 0}, {PcmBytes(Tagged(4410, 7)), 0, 0}}, StreamPlayLoop);
  EXPECT_EQ(RefillStreamSound(sound), 0);
  EXPECT_EQ(R(sound)->EndWritten, 0);
  // One copy is 8,820 bytes and 80 copies fill the 705,600 exactly, so the last 8,820 bytes are a
  // whole copy.
  EXPECT_EQ(RingSamples(sound, FirstFill - 8820, 4410), Tagged(4410, 7));
}

TEST_F(StreamRefillTest, OnlyActiveStreamStyleSoundsAreRefilled) {
  const int sound = Make({{PcmBytes(Tagged(1000, 8)), 0, 0}}, 0);
  // An inactive stream returns 0 like a successful pass, so only the untouched write position
  // shows that nothing was done.
  R(sound)->Active = 0;
  EXPECT_EQ(RefillStreamSound(sound), 0);
  EXPECT_EQ(R(sound)->WritePosition, StreamNotStarted);
  const int normal = MakeTestSound(MakePcmFormat(2, 44100, 16), PcmBytes({1, 2}));
  EXPECT_EQ(RefillStreamSound(normal), 0);
  // The refill passes over an invalid handle with 0, while the played-byte update reports it with
  // -1.
  EXPECT_EQ(RefillStreamSound(-1), 0);
  EXPECT_EQ(UpdateStreamPlayedBytes(-1, 0), -1);
}

}  // namespace
