// The library started with Direct3D up on a 32-bit desktop, the lock held,
// for tests of the rebuild after a display loss: the loss as the desktop
// makes it and the one pump pass that rebuilds, the current device slot and
// a look at its device.
#pragma once

#include <gtest/gtest.h>

#include "ZkLib.h"
#include "core/FileAccess.h"
#include "core/MessagePump.h"
#include "d3d/D3DState.h"
#include "display/ImageDecoders.h"
#include "display/MaskScreen.h"
#include "host/HostDirect3DFake.h"
#include "host/HostDisplay.h"
#include "support/CountingBmpDecoder.h"
#include "support/DisplayWindowFixture.h"

namespace d3dtest {

class D3DRebuildTest : public displaytest::DisplayWindowTest {
 protected:
  // Graphs load from the test's folder through the counting BMP decoder,
  // with magenta as the key.
  void StartWithDirect3D() {
    HostD3DReset();
    HostEnableDirect3D(true);
    StartLocked(0);
    ASSERT_EQ(GetDirect3DAvailable(), 1);
    SetTransparentColorUnlocked(255, 0, 255);
    SetFileAccessDirectory(folder_.WindowsPath().c_str());
    counting_decoder::InstallCountingBmpDecoder();
  }
  void TearDown() override {
    UserImageDecoderCount = 0;
    DisplayWindowTest::TearDown();
    HostD3DReset();
    MaskScreenState = MaskScreenStateRecord{};
  }
  // The loss as the desktop makes it, and the pump pass that rebuilds.
  static void LoseAndRebuild() {
    HostChangeDesktopSize(1280, 1024);
    EXPECT_EQ(ProcessMessageUnlocked(), 0);
  }
  static D3DDeviceSlot& Slot(int slot = 0) { return D3DSystemState.DeviceSlots[slot]; }
  static HostD3DDeviceView DeviceView() {
    HostD3DDeviceView view{};
    EXPECT_TRUE(HostD3DInspect(Slot().Device, &view));
    return view;
  }
};

}  // namespace d3dtest
