// Direct3D within the library's start, end and screen-mode changes:
// switched on, it comes up on the back surface with a device in slot 0, and
// again after a change; off, the start goes on without it after three log
// lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "d3d/D3DState.h"
#include "ZkLib.h"
#include "display/ScreenMode.h"
#include "display/ScreenState.h"
#include "host/HostDirect3DFake.h"
#include "support/DisplayWindowFixture.h"

namespace {

class D3DStartupWindowTest : public displaytest::DisplayWindowTest {
 protected:
  void TearDown() override {
    DisplayWindowTest::TearDown();
    EXPECT_EQ(D3DSystemState.Direct3DObject, nullptr);
    EXPECT_EQ(HostD3DGetCounts().Devices, 0);
    EXPECT_EQ(HostD3DGetCounts().Direct3DObjects, 0);
    HostD3DReset();
  }
  static void ExpectDeviceOnTheBackSurface() {
    const D3DDeviceSlot& slot = D3DSystemState.DeviceSlots[0];
    EXPECT_EQ(D3DSystemState.Direct3DStarted, 1);
    EXPECT_EQ(D3DSystemState.CurrentSlot, 0);
    EXPECT_EQ(slot.InUse, 1);
    EXPECT_NE(slot.Device, nullptr);
    EXPECT_EQ(slot.CreationSurface, GetScreenBackSurface());
    EXPECT_EQ(D3DSystemState.DeviceSlots[1].InUse, 0);
  }
};

TEST_F(D3DStartupWindowTest, SwitchedOnTheLibraryStartsWithADeviceOnTheBackSurface) {
  for (int windowMode : {1, 0}) {
    SCOPED_TRACE(windowMode);
    HostEnableDirect3D(true);
    Start(windowMode);
    ExpectDeviceOnTheBackSurface();
    ExpectLinesInOrder({"\t\tDirect3D 関連の初期化を行います",
                        "\t\tＤｉｒｅｃｔ３Ｄオブジェクトを取得しました",
                        "\t\t３Ｄデバイスを作成します... ３Ｄデバイスの作成に成功しました",
                        "\t\tDirect3D 関連の初期化は正常に終了しました"});
    End();
    EXPECT_EQ(D3DSystemState.Direct3DStarted, 0);
    EXPECT_EQ(D3DSystemState.DeviceSlots[0].InUse, 0);
    ExpectLinesInOrder({"\tDirect3D 関連の終了処理を行います",
                        "\t３Ｄデバイスの削除は正常に終了しました",
                        "\tDirect3D 関連の終了処理は正常に終了しました"});
    displaytest::ForgetScreenSettings();
  }
}

TEST_F(D3DStartupWindowTest, SwitchedOffTheStartGoesOnWithoutDirect3D) {
  HostEnableDirect3D(false);
  Start(1);
  EXPECT_EQ(D3DSystemState.Direct3DObject, nullptr);
  EXPECT_EQ(D3DSystemState.Direct3DStarted, 0);
  const size_t last = ExpectLinesInOrder({"\t\tDirect3D 関連の初期化を行います",
                                          "\t\tＤｉｒｅｃｔ３Ｄオブジェクトを取得します",
                                          "\t\tDirect3Dオブジェクトの作成に失敗しました"});
  const std::vector<std::string> lines = LogLines();
  ASSERT_LT(last + 1, lines.size());
  EXPECT_EQ(lines[last + 1].find("Direct3D"), std::string::npos) << lines[last + 1];
}

// A later screen-mode change ends Direct3D before the screens go and starts
// it again on the new back surface.
TEST_F(D3DStartupWindowTest, AScreenModeChangeStartsDirect3DAgainOnTheNewBackSurface) {
  HostEnableDirect3D(true);
  Start(1);
  ExpectDeviceOnTheBackSurface();
  for (int windowMode : {0, 1}) {
    SCOPED_TRACE(windowMode);
    LastModeChangeTime = 0;  // no spacing between the changes
    ASSERT_EQ(ChangeWindowMode(windowMode), 0);
    ExpectDeviceOnTheBackSurface();
    EXPECT_EQ(HostD3DGetCounts().Devices, 1);
    EXPECT_EQ(HostD3DGetCounts().Direct3DObjects, 1);
  }
  int starts = 0, ends = 0;
  for (const std::string& line : LogLines()) {
    starts += line.find("Direct3D 関連の初期化は正常に終了しました") != std::string::npos;
    ends += line.find("Direct3D 関連の終了処理は正常に終了しました") != std::string::npos;
  }
  EXPECT_EQ(starts, 3);
  EXPECT_EQ(ends, 2);
}

}  // namespace
