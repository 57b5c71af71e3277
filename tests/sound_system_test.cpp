// DirectSound start-up and end on the virtual device: the log, the primary
// format, the beep and silence buffers, the sound table's buffers, stop and
// delete; and a start without any audio device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/AppLog.h"
#include "core/SystemState.h"
#include "core/TrackedMemory.h"
#include "host/HostKernel.h"
#include "sound/SoundSeams.h"
#include "sound/SoundSystem.h"
#include "support/LogFolder.h"
#include "support/SoundMaker.h"

namespace {

class SoundSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostUseVirtualAudioDevice(true);
    CoInitialize(nullptr);
  }
  void TearDown() override {
    // Tests that ended the system themselves, or never got it started, reach this too; the call
    // then just returns -1. It comes before CoUninitialize so that the interfaces are released
    // while COM is still up.
    EndDirectSound();
    CoUninitialize();
    HostUseVirtualAudioDevice(false);
    HostSetAudioDeviceMissing(false);
  }
  std::string Log() const { return LogFolder::MaskStamps(folder.Read()); }
  static std::vector<int16_t> Pull(int frames) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
    EXPECT_TRUE(HostPullVirtualAudio(out.data(), frames));
    return out;
  }

  LogFolder folder;
};

TEST_F(SoundSystemTest, StartUpLogsEveryStepAndEndReleasesEverything) {
  ASSERT_EQ(InitDirectSound(), 0);
  // The refused second start comes before the log is read, so the checks below also show that it
  // logged no failure.
  EXPECT_EQ(InitDirectSound(), -1) << "already running";
  const std::string log = Log();
  const char* lines[] = {
      "#:DirectSound の初期化を行います\r\n",
      "#:DirectSound インターフェースの取得を行います....  成功\r\n",
      "#:引き続きインターフェースの初期化処理...  成功\r\n",
      "#:\tDirectSound デバイスを列挙します\r\n",
      "#:\tモジュール名:                 ドライバ記述:プライマリ サウンド ドライバー \r\n",
      "#:\t最大サンプリングレート:200.00KHz 最小サンプリングレート:0.10KHz \r\n",
      "#:\t総サウンドメモリ領域:0.00KB 空きサウンドメモリ領域:0.00KB \r\n",
      "#:\t利用可能サンプリング精度\r\n",
      "#:\t プライマリ １６bit = OK  ８bit = OK \r\n",
      "#:\t セカンダリ １６bit = OK  ８bit = OK \r\n",
      "#:\t利用可能チャンネル\r\n",
      "#:\t プライマリ MONO = OK  STEREO = OK \r\n",
      "#:\t セカンダリ MONO = OK  STEREO = OK \r\n",
      "#:DirectSound の初期化は正常に終了しました\r\n",
  };
  // Each search begins where the last line was found, which checks the order as well as the
  // presence. A missing line leaves the position alone, so the lines after it are still checked.
  size_t at = 0;
  for (const char* line : lines) {
    const size_t found = log.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\nin\n" << log;
    if (found != std::string::npos) at = found;
  }
  EXPECT_EQ(log.find("失敗"), std::string::npos);

  WAVEFORMATEX primary{};
  // The format is read back from the primary buffer itself. The byte rate follows from the rest:
  // 44,100 frames of 4 bytes.
  SoundSystem.PrimaryBuffer->GetFormat(&primary, sizeof primary, nullptr);
  EXPECT_EQ(primary.nChannels, 2);
  EXPECT_EQ(primary.nSamplesPerSec, 44100u);
  EXPECT_EQ(primary.wBitsPerSample, 16);
  EXPECT_EQ(primary.nBlockAlign, 4);
  EXPECT_EQ(primary.nAvgBytesPerSec, 176400u);

  // The silence buffer loops and the mix stays silent.
  DWORD status = 0;
  SoundSystem.SilenceBuffer->GetStatus(&status);
  EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  for (int16_t s : Pull(1000)) ASSERT_EQ(s, 0);

  EXPECT_EQ(EndDirectSound(), 0);
  EXPECT_EQ(EndDirectSound(), -1);
  EXPECT_NE(Log().find("#:DirectSound の終了処理は正常に終了しました\r\n"), std::string::npos);
  EXPECT_EQ(SoundSystem.PrimaryBuffer, nullptr);
  EXPECT_EQ(SoundSystem.SilenceBuffer, nullptr);
  EXPECT_EQ(SoundSystem.BeepBuffer, nullptr);
  // With no frames asked for, the call only tells whether a mixer is still there to pull from.
  EXPECT_FALSE(HostPullVirtualAudio(nullptr, 0)) << "the last release closes the mixer";
}

TEST_F(SoundSystemTest, TheBeepIsASineWhosePhaseRestartsEveryWholePeriod) {
  ASSERT_EQ(InitDirectSound(), 0);
  void* p[2];
  DWORD n[2];
  // The whole buffer comes back as one piece of 88,200 bytes, 44,100 samples of 16 bits, so only
  // the first pointer is read.
  ASSERT_EQ(SoundSystem.BeepBuffer->Lock(0, 0, &p[0], &n[0], &p[1], &n[1], DSBLOCK_ENTIREBUFFER), DS_OK);
  ASSERT_EQ(n[0], 88200u);
  const std::vector<int16_t> beep = PcmSamples(static_cast<uint8_t*>(p[0]), 44100);
  SoundSystem.BeepBuffer->Unlock(p[0], n[0], p[1], n[1]);
  // The values step by about 65.3 degrees, so a full turn would take about 5.5 samples, but the
  // phase goes back to 0 after 5.
  EXPECT_EQ(std::vector<int16_t>(beep.begin(), beep.begin() + 10),
            (std::vector<int16_t>{0, 29767, 24872, -8986, -32380, 0, 29767, 24872, -8986, -32380}));
  // 44,099 leaves 4 when divided by 5, so the last sample equals the fifth of the period.
  EXPECT_EQ(beep[44099], -32380);
  DWORD status = 1;
  SoundSystem.BeepBuffer->GetStatus(&status);
  EXPECT_EQ(status, 0u) << "nothing plays the beep";
}

TEST_F(SoundSystemTest, NormalSoundsGetDuplicatesAndGoWithTheirHandles) {
  ASSERT_EQ(InitDirectSound(), 0);
  // The count is taken once the system runs and before any sound is made. Both comparisons below
  // return to it, so a block kept by a deleted sound would show.
  const int liveBlocks = SystemState.TrackedMemory.LiveBlocks;
  const WAVEFORMATEX format = MakePcmFormat(2, 44100, 16);
  const int sound = MakeTestSound(format, PcmBytes(std::vector<int16_t>(400, 1000)), 3);
  ASSERT_NE(sound, -1);
  SoundRecord* r = LookupSoundRecord(sound);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->BufferCount, 3);
  EXPECT_EQ(r->Kind, 0);
  EXPECT_EQ(r->BytesPerSecond, 176400);
  DSBCAPS caps{};
  caps.dwSize = sizeof caps;
  r->Buffers[0]->GetCaps(&caps);
  // The device may add the flag for its software location, so that flag is masked out before
  // comparing.
  EXPECT_EQ(caps.dwFlags & ~DSBCAPS_LOCSOFTWARE, 0x80E2u);
  r->Buffers[0]->Play(0, 0, 0);
  // Buffers 0 and 2 play together, and the mix adds their samples: 1000 + 1000 = 2000. A duplicate
  // with other data or none would give a different sum.
  r->Buffers[2]->Play(0, 0, 0);
  EXPECT_EQ(Pull(1), (std::vector<int16_t>{2000, 2000})) << "the duplicate plays the same data";
  EXPECT_EQ(StopSoundHandle(sound), 0);
  // The stop reaches the duplicates too; with one buffer still running the mix would be 1000.
  EXPECT_EQ(Pull(1), (std::vector<int16_t>{0, 0}));

  // Three buffers were accepted above; a count of 0 or 11 is refused.
  for (int count : {0, 11}) EXPECT_EQ(CreateSoundHandleBuffers(&format, 400, 0, count, sound), -1) << count;
  // Alignment rounds down to whole 4-byte frames: 22,050 becomes 5,512 * 4 = 22,048, and 7 becomes
  // 4.
  EXPECT_EQ(AlignToSoundBlock(22050, r), 22048);
  EXPECT_EQ(AlignToWaveFormatBlock(7, &format), 4);

  EXPECT_EQ(DeleteSoundHandle(sound, 0), 0);
  EXPECT_EQ(LookupSoundRecord(sound), nullptr);
  // After the delete the handle no longer finds a record, so a second delete and a stop are
  // refused instead of touching freed memory.
  EXPECT_EQ(DeleteSoundHandle(sound, 0), -1);
  EXPECT_EQ(StopSoundHandle(sound), -1);
  EXPECT_EQ(SoundSystem.SoundTable.UsedCount, 0);
  // The high-water mark drops back as well once the last used slot is free.
  EXPECT_EQ(SoundSystem.SoundTable.HighWater, 0);
  EXPECT_EQ(SystemState.TrackedMemory.LiveBlocks, liveBlocks);

  // The end deletes what is left.
  ASSERT_NE(MakeTestSound(format, PcmBytes({1, 2})), -1);
  ASSERT_NE(MakeTestStreamSound(format, {{PcmBytes({1, 2}), 0, 0}}, 0), -1);
  EXPECT_EQ(EndDirectSound(), 0);
  EXPECT_EQ(SoundSystem.SoundTable.UsedCount, 0);
  EXPECT_EQ(SystemState.TrackedMemory.LiveBlocks, liveBlocks);
}

TEST_F(SoundSystemTest, WithoutAnAudioDeviceTheStartFailsAndEverythingRefuses) {
  HostSetAudioDeviceMissing(true);
  EXPECT_EQ(InitDirectSound(), -1);
  // The log is compared whole: the interface itself is obtained, and the start breaks off at its
  // initialization, with no line after that.
  EXPECT_EQ(Log(),
            "#:DirectSound の初期化を行います\r\n"
            "#:DirectSound インターフェースの取得を行います....  成功\r\n"
            "#:引き続きインターフェースの初期化処理...  初期化に失敗しました\r\n");
  EXPECT_EQ(SoundSystem.DirectSound, nullptr);
  EXPECT_EQ(RefillAllStreamSounds(), -1);
  EXPECT_EQ(EndDirectSound(), -1);
  // The handle is well formed, with a valid kind and slot 0, so the refusal doesn't come from a
  // malformed value.
  EXPECT_EQ(StopSoundHandle(MakeLibraryHandle(HandleKindSound, 0, 0)), -1);
  EXPECT_EQ(MakeTestSound(MakePcmFormat(1, 8000, 8), {0x80}), -1);
}

TEST_F(SoundSystemTest, WithoutComTheInterfaceIsNotMade) {
  // This takes back the CoInitialize made in SetUp. The call at the end of the test restores it,
  // so that TearDown's CoUninitialize still has its counterpart.
  CoUninitialize();
  EXPECT_EQ(InitDirectSound(), -1);
  EXPECT_NE(Log().find("DirectSoundインターフェースの作成に失敗しました\r\n"), std::string::npos);
  CoInitialize(nullptr);
}

}  // namespace
