// Sound within the library's start-up, pump and end: without an audio
// device the library runs on silently; with one, the pump refills stream
// sounds and the end deletes them.
#include <gtest/gtest.h>

#include <string>

#include "ZkLib.h"
#include "core/ApiLock.h"
#include "core/SystemState.h"
#include "host/HostDirectSound.h"
#include "sound/SoundSystem.h"
#include "support/LogFolder.h"
#include "support/ScratchFolder.h"
#include "support/SoundMaker.h"

namespace {

class SoundStartupTest : public ::testing::Test {
 protected:
  void TearDown() override {
    HostSetAudioDeviceMissing(false);
    HostUseVirtualAudioDevice(false);
  }
  std::string Log() const { return LogFolder::MaskStamps(folder_.ReadFile("AppLog.txt")); }
  ScratchFolder folder_;
};

TEST_F(SoundStartupTest, WithoutAnAudioDeviceTheLibraryRunsOnSilently) {
  HostSetAudioDeviceMissing(true);
  SetAppLogEnabled(1);
  ASSERT_EQ(InitLibrary(), 0);
  EXPECT_EQ(SoundSystem.DirectSound, nullptr);
  EXPECT_EQ(ProcessMessage(), 0);
  EXPECT_EQ(LoadMusicMem("none.mid"), -1);
  EXPECT_EQ(EndLibrary(), 0);
  const std::string log = Log();
  EXPECT_NE(log.find("#:DirectSound の初期化を行います\r\n"
                     "#:DirectSound インターフェースの取得を行います....  成功\r\n"
                     "#:引き続きインターフェースの初期化処理...  初期化に失敗しました\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("DirectSound の終了処理"), std::string::npos);
}

TEST_F(SoundStartupTest, ThePumpRefillsStreamSoundsAndTheEndDeletesThem) {
  HostUseVirtualAudioDevice(true);
  SetAppLogEnabled(1);
  ASSERT_EQ(InitLibrary(), 0);
  ASSERT_NE(SoundSystem.DirectSound, nullptr);
  // Under the lock, as a sound-making entry point would be: the message
  // thread refills too.
  EnterApiLock();
  const int sound = MakeTestStreamSound(MakePcmFormat(2, 44100, 16), {{PcmBytes(std::vector<int16_t>(8820, 9)), -1, 0}}, 0);
  LeaveApiLock();
  ASSERT_NE(sound, -1);
  EXPECT_EQ(ProcessMessage(), 0);
  EnterApiLock();
  EXPECT_EQ(LookupSoundRecord(sound)->WritePosition, 4 * 176400) << "a pass made the first fill";
  LeaveApiLock();
  EXPECT_EQ(EndLibrary(), 0);
  EXPECT_EQ(SoundSystem.DirectSound, nullptr);
  EXPECT_EQ(SoundSystem.SoundTable.UsedCount, 0);
  EXPECT_NE(Log().find("DirectSound の終了処理は正常に終了しました\r\n"), std::string::npos);
}

}  // namespace
