// The MCI sequencer playing through FluidSynth into the virtual device:
// sound after a note-on, the end notified once, a replay from the start,
// silence after the close. Also the refusals of MCI_OPEN.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/HostDirectSound.h"
#include "host/HostKernel.h"
#include "host/HostMci.h"
#include "support/MidiWriter.h"
#include "support/NotifyWindow.h"
#include "support/ScratchFolder.h"
#include "support/SoundMaker.h"

namespace {

// Sound moves on only when a test pulls frames through Loudest, so playing time is counted in
// frames, 44100 to the second, and does not depend on the machine's speed.
class MciSynthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the DirectSound object is made, so that the object is created with the virtual
    // device in use. TearDown undoes the steps in reverse order.
    HostUseVirtualAudioDevice(true);
    CoInitialize(nullptr);
    device_ = MakeTestDirectSound();
    ASSERT_NE(device_, nullptr);
    ASSERT_EQ(device_->Initialize(nullptr), DS_OK);
  }
  void TearDown() override {
    device_->Release();
    CoUninitialize();
    HostUseVirtualAudioDevice(false);
  }
  // Writes *id on failure as well, so callers must look at the result first. The path string is
  // local and has to last only through the MCI_OPEN call.
  MCIERROR Open(const std::string& name, MCIDEVICEID* id, const char* type = "sequencer") {
    MCI_OPEN_PARMSA open{};
    open.lpstrDeviceType = type;
    const std::string path = folder_.WindowsPath() + "\\" + name;
    open.lpstrElementName = path.c_str();
    const MCIERROR result = mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, reinterpret_cast<DWORD_PTR>(&open));
    *id = open.wDeviceID;
    return result;
  }
  // Pulling has a side effect: it moves the music on by that many frames. The result is the
  // largest absolute sample over both channels. Samples are widened to int first, because -32768
  // has no positive partner in 16 bits.
  static int Loudest(int frames) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
    EXPECT_TRUE(HostPullVirtualAudio(out.data(), frames));
    int loudest = 0;
    for (int16_t s : out) loudest = std::max(loudest, std::abs(static_cast<int>(s)));
    return loudest;
  }
  static MCIERROR PlayFrom(MCIDEVICEID id, HWND window, DWORD from) {
    MCI_PLAY_PARMS play{};
    // The window handle travels in dwCallback, and MCI_NOTIFY makes MM_MCINOTIFY arrive there at
    // the end.
    play.dwCallback = reinterpret_cast<DWORD_PTR>(window);
    play.dwFrom = from;
    return mciSendCommandA(id, MCI_PLAY, MCI_NOTIFY | MCI_FROM, reinterpret_cast<DWORD_PTR>(&play));
  }

  IDirectSound* device_ = nullptr;
  ScratchFolder folder_;
};

TEST_F(MciSynthTest, ANoteSoundsTheEndIsNotifiedOnceAndTheCloseSilences) {
  folder_.WriteFile("note.mid", MidiNoteFile(200));
  MCIDEVICEID id = 0;
  ASSERT_EQ(Open("note.mid", &id), 0u);
  // The open succeeds without a synth too, but then there is no sound to measure, so the test is
  // skipped and not failed.
  if (!HostMciDeviceUsesSynth(id)) GTEST_SKIP() << "no FluidSynth soundfont on this machine";
  NotifyWindow window;
  EXPECT_EQ(Loudest(4410), 0) << "nothing before the play";
  ASSERT_EQ(PlayFrom(id, window.Handle(), 0), 0u);
  // These 4410 frames are the first 0.1 s of a note that lasts 0.2 s, so no notification may have
  // come yet.
  EXPECT_GT(Loudest(4410), 300) << "the note sounds";
  MSG m;
  EXPECT_FALSE(window.Take(MM_MCINOTIFY, &m));
  // 4410 frames are already played and 4420 follow. The total of 8830 is 10 past the end at 8820.
  Loudest(44100 / 10 + 10);  // past the end at 0.2 s
  ASSERT_TRUE(window.Take(MM_MCINOTIFY, &m));
  EXPECT_EQ(m.wParam, MCI_NOTIFY_SUCCESSFUL);
  EXPECT_EQ(m.lParam, static_cast<LPARAM>(id));
  // A further second, in which a repeated notification would have time to show up.
  Loudest(44100);
  EXPECT_FALSE(window.Take(MM_MCINOTIFY, &m)) << "once";

  ASSERT_EQ(PlayFrom(id, window.Handle(), 0), 0u);
  EXPECT_GT(Loudest(4410), 300) << "it plays again from the start";
  MCI_STATUS_PARMS status{};
  status.dwItem = MCI_STATUS_POSITION;
  mciSendCommandA(id, MCI_STATUS, MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&status));
  // 4410 frames at 44100 per second are 100 ms. The position was reset by the replay, or the first
  // run would be counted in.
  EXPECT_EQ(status.dwReturn, 100u) << "the position is the frames rendered";
  EXPECT_EQ(mciSendCommandA(id, MCI_CLOSE, 0, 0), 0u);
  EXPECT_EQ(Loudest(4410), 0) << "silence after the close";
  // The id is dead after the close, so it must be refused and not start anything.
  EXPECT_EQ(mciSendCommandA(id, MCI_PLAY, 0, 0), MCIERR_INVALID_DEVICE_ID);
}

TEST_F(MciSynthTest, OpenRefusesWhatItCannotPlay) {
  // A header of the right length that announces format 2 and one track, with no track data behind
  // it.
  folder_.WriteFile("bad.mid", std::vector<uint8_t>{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 2, 0, 1, 1, 0});
  folder_.WriteFile("note.mid", MidiNoteFile(10));
  MCIDEVICEID id = 0;
  EXPECT_EQ(Open("missing.mid", &id), MCIERR_FILE_NOT_FOUND);
  EXPECT_EQ(Open("bad.mid", &id), MCIERR_INVALID_FILE);
  // The file is a good one, so the refusal comes from the device type alone.
  EXPECT_EQ(Open("note.mid", &id, "waveaudio"), MCIERR_INVALID_DEVICE_NAME);
  MCIDEVICEID a = 0, b = 0;
  ASSERT_EQ(Open("note.mid", &a), 0u);
  ASSERT_EQ(Open("note.mid", &b), 0u);
  EXPECT_NE(a, b) << "a new device id per open";
  // Both opens succeed, but the second device has to do without the synth while the first is open.
  EXPECT_FALSE(HostMciDeviceUsesSynth(b)) << "one device has the synth";
  mciSendCommandA(a, MCI_CLOSE, 0, 0);
  mciSendCommandA(b, MCI_CLOSE, 0, 0);
}

}  // namespace
