// Music handles in the running library, on the silent sequencer and the
// real clock: the handle table, play types 0 and 3, one piece at a time,
// the start errors and their temporary files, and no late notification.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include "ZkLib.h"
#include "core/ApiLock.h"
#include "core/MessagePump.h"
#include "core/StringRoutines.h"
#include "core/SystemState.h"
#include "host/HostDirectSound.h"
#include "host/HostKernel.h"
#include "host/HostMci.h"
#include "host/HostWindow.h"
#include "sound/MusicHandles.h"
#include "sound/SoundSystem.h"
#include "support/LogFolder.h"
#include "support/MidiWriter.h"
#include "support/ScratchFolder.h"

namespace {

// A name that HostMapPath can't map counts as absent, just like one for which stat fails, so a
// false result covers both.
bool FileExists(const char* windowsName) {
  char posix[4096];
  struct stat st;
  return HostMapPath(windowsName, posix, sizeof posix) && stat(posix, &st) == 0;
}

class MusicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host switches are set before InitLibrary because the library brings its sound up during
    // that call. A switch set later would miss the start-up.
    HostUseVirtualAudioDevice(true);
    HostSetMciSilent(true);
    SetAppLogEnabled(1);
    ASSERT_EQ(InitLibrary(), 0);
    // The test calls the internal operations: it holds the lock, as their
    // entry points would, and the pump runs only where the test pumps.
    EnterApiLock();
  }
  // This undoes SetUp in reverse: the lock is given back before EndLibrary, then the host switches
  // return to their defaults. They are global, so a port or status failure left set by one test
  // would otherwise reach the next.
  void TearDown() override {
    LeaveApiLock();
    EndLibrary();
    HostSetMciSilent(false);
    HostSetMciSequencerPort(MIDI_MAPPER);
    HostSetMciStatusFails(false);
    HostUseVirtualAudioDevice(false);
  }
  // Each call writes the same file name, so a second Load in a test overwrites the first tune's
  // file. The handle is what tells the tunes apart.
  int Load(uint32_t ms) {
    folder_.WriteFile("tune.mid", MidiNoteFile(ms));
    return LoadMusicMem("tune.mid");
  }
  // Pump passes for `ms` of the real clock.
  static void PumpFor(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      ProcessMessage();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Asks the device named in MidiPlay at the moment of the call, so the answer follows whichever
  // piece is current. A refused command gives ~0u, which tests read as "no open device" and which
  // can't pass for a small position.
  static DWORD Status(DWORD item) {
    MCI_STATUS_PARMS s{};
    s.dwItem = item;
    if (mciSendCommandA(MidiPlay.DeviceId, MCI_STATUS, MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&s)) != 0) return ~0u;
    return static_cast<DWORD>(s.dwReturn);
  }
  // Pumps until the device plays again: a tune that has just ended is stopped
  // until the pump hands its end notification over and the replay starts.
  static DWORD PumpUntilPlaying() {
    // The ten seconds only bound the wait. If they run out, the last mode read is returned and the
    // caller's comparison fails instead of the test hanging.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    DWORD mode = Status(MCI_STATUS_MODE);
    while (mode != MCI_MODE_PLAY && std::chrono::steady_clock::now() < end) {
      ProcessMessage();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      mode = Status(MCI_STATUS_MODE);
    }
    return mode;
  }
  std::string Log() const { return LogFolder::MaskStamps(folder_.ReadFile("AppLog.txt")); }

  ScratchFolder folder_;
};

TEST_F(MusicTest, HandlesTakeTheirSlotsAndThe257thIsRefused) {
  const std::vector<uint8_t> image = MidiNoteFile(10);
  std::vector<int> handles;
  for (int i = 0; i < 256; i++) {
    handles.push_back(MakeMusicHandleFromImage(image.data(), static_cast<int>(image.size())));
    // Slot and check id both count up from 0 in a fresh table, so the handle of round i is known
    // beforehand.
    ASSERT_EQ(handles.back(), MakeLibraryHandle(HandleKindMusic, i, i)) << i;
  }
  EXPECT_EQ(MakeMusicHandleFromImage(image.data(), static_cast<int>(image.size())), -1);
  EXPECT_NE(Log().find("#:ミュージックデータの数が許容量を越えました終了します\r\n"), std::string::npos);
  EXPECT_EQ(DeleteMusicHandle(handles[7]), 0);
  // Deleting frees the slot, so the same handle value is refused from then on, both here and in
  // the playing query.
  EXPECT_EQ(DeleteMusicHandle(handles[7]), -1);
  EXPECT_EQ(IsMusicHandlePlaying(handles[7]), -1);
  const int again = MakeMusicHandleFromImage(image.data(), static_cast<int>(image.size()));
  // Slot 7 is the only free one. The 256 successful makes used check ids 0 to 255 and the refused
  // one used none, so 256 is next and the old handle to slot 7 stays invalid.
  EXPECT_EQ(again, MakeLibraryHandle(HandleKindMusic, 7, 256)) << "the free slot, the next check id";
  EXPECT_EQ(DeleteAllMusicHandles(), 0);
  EXPECT_EQ(MusicTable.UsedCount, 0);

  EXPECT_EQ(LoadMusicMem("missing.mid"), -1);
  EXPECT_NE(Log().find("#:ミュージックファイル missing.mid の読み込みに失敗しました in LoadMusicMem\r\n"),
            std::string::npos);
  const int loaded = Load(10);
  ASSERT_NE(loaded, -1);
  EXPECT_EQ(MusicTable.Records[LibraryHandleSlot(loaded)]->Size, static_cast<int>(image.size()));
}

TEST_F(MusicTest, PlayType0ReturnsAtTheEndWithTheTemporaryFileGone) {
  const int tune = Load(100);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PlayMusicHandle(tune, 0), 0);
  // The call has to block for the tune's whole 100 ms. An early return would show up as a shorter
  // span on the steady clock.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(IsMusicHandlePlaying(tune), 0);
  EXPECT_EQ(MidiPlay.TempFileInUse, 0);
  EXPECT_FALSE(FileExists(MidiPlay.TempFile));
  EXPECT_EQ(Status(MCI_STATUS_MODE), ~0u) << "the device is closed";
}

TEST_F(MusicTest, PlayType3ReplaysFromTheStartAtEachEnd) {
  const int tune = Load(60);
  ASSERT_EQ(PlayMusicHandle(tune, 3), 0);
  const MCIDEVICEID device = MidiPlay.DeviceId;
  char tempFile[MAX_PATH];
  // The name is copied while the piece plays, so the check after the stop doesn't depend on what
  // the stop leaves in MidiPlay.
  CopyString(tempFile, MidiPlay.TempFile);
  EXPECT_TRUE(FileExists(tempFile));
  PumpFor(250);  // four ends at least
  EXPECT_EQ(IsMusicHandlePlaying(tune), 1);
  EXPECT_EQ(MidiPlay.DeviceId, device) << "replayed on the same device";
  EXPECT_EQ(PumpUntilPlaying(), static_cast<DWORD>(MCI_MODE_PLAY));
  // The tune is 60 ms long, so a position below 60 shows that the replay went back to the start.
  EXPECT_LT(Status(MCI_STATUS_POSITION), 60u);

  EXPECT_EQ(StopMusicHandle(tune), 0);
  EXPECT_EQ(IsMusicHandlePlaying(tune), 0);
  EXPECT_FALSE(FileExists(tempFile));
  // 100 ms is longer than the 60 ms tune, so a replay still pending at the stop would have had
  // time to show itself.
  PumpFor(100);
  EXPECT_EQ(IsMusicHandlePlaying(tune), 0) << "nothing restarts it";
}

TEST_F(MusicTest, ASecondPlayStopsTheFirstAndNoLateNotificationReachesIt) {
  const int first = Load(20);
  const int second = Load(10000);
  ASSERT_EQ(PlayMusicHandle(first, 3), 0);
  const MCIDEVICEID firstDevice = MidiPlay.DeviceId;
  // Let the first piece end with its notification still queued.
  MSG m;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // PM_NOREMOVE leaves the notification in the queue and the loop never calls ProcessMessage, so
  // the end is reported but not yet acted on. That is the state in which the second play has to
  // start.
  while (!PeekMessageA(&m, nullptr, MM_MCINOTIFY, MM_MCINOTIFY, PM_NOREMOVE) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(m.message, MM_MCINOTIFY);
  EXPECT_EQ(m.wParam, MCI_NOTIFY_SUCCESSFUL);
  EXPECT_EQ(m.lParam, static_cast<LPARAM>(firstDevice));

  // Play type 1 neither waits nor loops, so Looping must fall back to 0 although the first piece
  // was started with type 3.
  ASSERT_EQ(PlayMusicHandle(second, 0 + 1), 0);  // returns at once
  EXPECT_NE(MidiPlay.DeviceId, firstDevice);
  EXPECT_FALSE(PeekMessageA(&m, nullptr, MM_MCINOTIFY, MM_MCINOTIFY, PM_NOREMOVE)) << "taken back at the close";
  EXPECT_EQ(MidiPlay.Looping, 0);
  // The second piece lasts 10,000 ms, so it can't end by itself in these 50 ms. If it stopped
  // here, something belonging to the first piece would have reached it.
  PumpFor(50);
  EXPECT_EQ(IsMusicHandlePlaying(second), 1);
  EXPECT_EQ(Status(MCI_STATUS_MODE), MCI_MODE_PLAY);
}

TEST_F(MusicTest, StartErrorsAreLoggedAndTheTemporaryFileHandledAsSaid) {
  const int tune = Load(50);
  struct Case {
    const char* Name;
    DWORD Port;
    bool StatusFails;
    const char* Line;
    bool TempFileStays;
  };
  // Both cases fail with -1 but differ in what they leave: a failed status query removes the
  // temporary file, while a port other than the mapper leaves it on disk.
  const Case cases[] = {
      {"status fails", MIDI_MAPPER, true, "#:ＭＩＤＩ演奏開始処理でエラーが起きました１\r\n", false},
      {"another port", 3, false, "#:ＭＩＤＩ演奏開始処理でエラーが起きました２\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    HostSetMciSequencerPort(c.Port);
    HostSetMciStatusFails(c.StatusFails);
    EXPECT_EQ(PlayMusicHandle(tune, 3), -1);
    EXPECT_NE(Log().find(c.Line), std::string::npos);
    // An empty name is tested first and counts as no file, so it is never handed on to be mapped
    // to a path.
    EXPECT_EQ(MidiPlay.TempFile[0] != '\0' && FileExists(MidiPlay.TempFile), c.TempFileStays);
    EXPECT_EQ(IsMusicHandlePlaying(tune), 0);
  }
  HostSetMciSequencerPort(MIDI_MAPPER);
  HostSetMciStatusFails(false);
  // This copies the name of the file left by the second case, because the next play puts its own
  // name into MidiPlay.TempFile.
  const std::string kept = MidiPlay.TempFile;
  // A damaged image: the device refuses to open it.
  const uint8_t junk[] = {'M', 'T', 'h', 'd', 0, 0};
  const int bad = MakeMusicHandleFromImage(junk, sizeof junk);
  EXPECT_EQ(PlayMusicHandle(bad, 1), -1);
  EXPECT_FALSE(FileExists(kept.c_str())) << "the next play deleted the one left behind";
  EXPECT_FALSE(FileExists(MidiPlay.TempFile)) << "and its own";
  // A good tune starts again after three failed plays, so a failed start leaves nothing behind
  // that blocks the next one.
  EXPECT_EQ(PlayMusicHandle(tune, 3), 0);
  const std::string playing = MidiPlay.TempFile;
  // The library is ended while the piece still plays, with the lock given back first as in
  // TearDown. Starting it again and retaking the lock gives TearDown the state it expects.
  LeaveApiLock();
  EXPECT_EQ(EndLibrary(), 0);
  EXPECT_FALSE(FileExists(playing.c_str())) << "the end deletes it";
  ASSERT_EQ(InitLibrary(), 0);
  EnterApiLock();
}

}  // namespace
