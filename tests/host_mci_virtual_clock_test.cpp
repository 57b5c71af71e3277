// The silent sequencer's timeline on the virtual clock: the position moves
// with the clock, the end is notified once, a replay or the close takes
// back a notification still queued.
#include <gtest/gtest.h>

#include "host/HostClock.h"
#include "host/HostKernel.h"
#include "host/HostMci.h"
#include "support/MidiWriter.h"
#include "support/NotifyWindow.h"
#include "support/ScratchFolder.h"
#include "support/WaitFor.h"

namespace {

// A failed query is reported as a test failure but does not stop the test; the value returned then
// means nothing.
DWORD Item(MCIDEVICEID id, DWORD item) {
  MCI_STATUS_PARMS status{};
  status.dwItem = item;
  EXPECT_EQ(mciSendCommandA(id, MCI_STATUS, MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&status)), 0u);
  return static_cast<DWORD>(status.dwReturn);
}

// dwFrom stays zero, so with MCI_FROM each play starts again at the beginning, even while the
// device is still playing.
MCIERROR Play(MCIDEVICEID id, HWND window) {
  MCI_PLAY_PARMS play{};
  play.dwCallback = reinterpret_cast<DWORD_PTR>(window);
  return mciSendCommandA(id, MCI_PLAY, MCI_NOTIFY | MCI_FROM, reinterpret_cast<DWORD_PTR>(&play));
}

TEST(MciVirtualClock, TheSilentTimelineFollowsTheClockAndNotifiesOnce) {
  // Comes before the open, so that the device's whole timeline runs on the virtual clock.
  HostUseVirtualClock();
  ScratchFolder folder;
  folder.WriteFile("tune.mid", MidiNoteFile(1000));
  NotifyWindow window;
  MCI_OPEN_PARMSA open{};
  open.lpstrDeviceType = "sequencer";
  const std::string path = folder.WindowsPath() + "\\tune.mid";
  open.lpstrElementName = path.c_str();
  ASSERT_EQ(mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, reinterpret_cast<DWORD_PTR>(&open)), 0u);
  const MCIDEVICEID id = open.wDeviceID;
  EXPECT_FALSE(HostMciDeviceUsesSynth(id)) << "no mixer runs";
  EXPECT_EQ(Item(id, MCI_SEQ_STATUS_PORT), MIDI_MAPPER);
  EXPECT_EQ(Item(id, MCI_STATUS_LENGTH), 1000u);

  ASSERT_EQ(Play(id, window.Handle()), 0u);
  EXPECT_EQ(Item(id, MCI_STATUS_POSITION), 0u);
  Sleep(400);
  // Sleep moves the virtual clock by exactly its argument, so the position can be compared without
  // any tolerance.
  EXPECT_EQ(Item(id, MCI_STATUS_POSITION), 400u);
  MSG m;
  // 400 and 700 make 1100, which is past the end at 1000.
  Sleep(700);
  // The notification is polled for, as it need not be in the queue the moment Sleep returns.
  ASSERT_TRUE(WaitFor([&] { return window.Take(MM_MCINOTIFY, &m); }));
  EXPECT_EQ(m.lParam, static_cast<LPARAM>(id));
  EXPECT_EQ(Item(id, MCI_STATUS_MODE), MCI_MODE_STOP);
  // The position stops at the length and does not run on to 1100 with the clock.
  EXPECT_EQ(Item(id, MCI_STATUS_POSITION), 1000u);
  Sleep(2000);
  HostLetTimePass(0);
  EXPECT_FALSE(window.Take(MM_MCINOTIFY, &m)) << "once";

  // A notification still queued goes with the next play, and with the close.
  for (UINT step : {MCI_PLAY, MCI_CLOSE}) {
    // The close has to be the second round, since the id cannot be played after it.
    ASSERT_EQ(Play(id, window.Handle()), 0u);
    Sleep(1100);
    // PM_NOREMOVE leaves the message in the queue. Taking it out here would leave the play or the
    // close nothing to take back.
    ASSERT_TRUE(WaitFor([&] { return PeekMessageA(&m, window.Handle(), MM_MCINOTIFY, MM_MCINOTIFY, PM_NOREMOVE); }));
    if (step == MCI_PLAY) {
      ASSERT_EQ(Play(id, window.Handle()), 0u);
      EXPECT_EQ(Item(id, MCI_STATUS_POSITION), 0u);
    } else {
      ASSERT_EQ(mciSendCommandA(id, MCI_CLOSE, 0, 0), 0u);
    }
    // After a replay the new run stands at 0, with 1000 ms to go, so a message found now could
    // only be the old one.
    EXPECT_FALSE(window.Take(MM_MCINOTIFY, &m)) << step;
  }
}

}  // namespace
