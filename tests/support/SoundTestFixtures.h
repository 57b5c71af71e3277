// Fixtures of the sound converter tests: every tracked block a test made is
// freed by its end; and the same with DirectSound running on the virtual
// device, for stream sounds played through the refill.
#pragma once

#include <gtest/gtest.h>

#include "core/SystemState.h"
#include "host/HostCom.h"
#include "sound/SoundSeams.h"
#include "sound/SoundSystem.h"

class AllBlocksFreedTest : public ::testing::Test {
 protected:
  void SetUp() override { liveBlocks_ = SystemState.TrackedMemory.LiveBlocks; }
  void TearDown() override { EXPECT_EQ(SystemState.TrackedMemory.LiveBlocks, liveBlocks_); }

 private:
  int liveBlocks_ = 0;
};

class VirtualSoundDeviceTest : public AllBlocksFreedTest {
 protected:
  void SetUp() override {
    HostUseVirtualAudioDevice(true);
    CoInitialize(nullptr);
    ASSERT_EQ(InitDirectSound(), 0);
    AllBlocksFreedTest::SetUp();
  }
  void TearDown() override {
    DeleteAllSoundHandles(0);
    AllBlocksFreedTest::TearDown();
    EndDirectSound();
    CoUninitialize();
    HostUseVirtualAudioDevice(false);
  }
};
