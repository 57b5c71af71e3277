// The DirectSound stand-in on the virtual device: caps, formats, locks,
// duplicates, cursors and the mixer's arithmetic; then SDL's own (dummy)
// device with its audio thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "host/HostDirectSound.h"
#include "host/HostKernel.h"
#include "support/SoundMaker.h"
#include "support/WaitFor.h"

namespace {

// Tests sound buffers with a mixer that advances only when Pull asks for frames, so cursors and
// samples can be checked exactly. Make creates a buffer, fills it through Write and records it in
// buffers; TearDown releases those before the device. Sound then flows from a buffer's bytes
// through Play into the interleaved stereo output that Pull returns. The tests outside this
// fixture use no virtual device and manage their objects themselves.
class DirectSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostUseVirtualAudioDevice(true);
    CoInitialize(nullptr);
    device = MakeTestDirectSound();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->Initialize(nullptr), DS_OK);
  }
  void TearDown() override {
    for (IDirectSoundBuffer* b : buffers) b->Release();
    if (device) device->Release();
    CoUninitialize();
    HostUseVirtualAudioDevice(false);
  }

  // Returns a buffer that the fixture owns, so callers must not release it. The default flags
  // permit volume, pan and frequency changes; pass others to test a buffer without those controls.
  IDirectSoundBuffer* Make(WAVEFORMATEX format, const std::vector<uint8_t>& bytes, DWORD flags = 0x80E2) {
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = flags;
    desc.dwBufferBytes = static_cast<DWORD>(bytes.size());
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(device->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
    if (!b) return nullptr;
    Write(b, 0, bytes);
    buffers.push_back(b);
    return b;
  }
  // A lock that runs past the end comes back as two parts. The second continues in the input where
  // the first stopped, and its size is zero when nothing wrapped, in which case its pointer must
  // not be used.
  static void Write(IDirectSoundBuffer* b, DWORD offset, const std::vector<uint8_t>& bytes) {
    void* p[2];
    DWORD n[2];
    ASSERT_EQ(b->Lock(offset, static_cast<DWORD>(bytes.size()), &p[0], &n[0], &p[1], &n[1], 0), DS_OK);
    std::memcpy(p[0], bytes.data(), n[0]);
    if (n[1]) std::memcpy(p[1], bytes.data() + n[0], n[1]);
    ASSERT_EQ(b->Unlock(p[0], n[0], p[1], n[1]), DS_OK);
  }
  static std::vector<uint8_t> Read(IDirectSoundBuffer* b) { return ReadSoundBuffer(b); }
  // Advances the mixer by this many frames. Each frame is a left and a right sample, so 40 frames
  // return 80 values.
  static std::vector<int16_t> Pull(int frames) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
    EXPECT_TRUE(HostPullVirtualAudio(out.data(), frames));
    return out;
  }
  // Gives the play position in bytes, not in frames or samples.
  static DWORD Cursor(IDirectSoundBuffer* b) {
    DWORD play = 0, write = 0;
    b->GetCurrentPosition(&play, &write);
    return play;
  }
  static DWORD Status(IDirectSoundBuffer* b) {
    DWORD s = 0;
    b->GetStatus(&s);
    return s;
  }

  IDirectSound* device = nullptr;
  std::vector<IDirectSoundBuffer*> buffers;
};

// Stereo is the default, so the count is in frames: 100 frames make 200 samples or 400 bytes.
std::vector<uint8_t> Constant16(int frames, int16_t value, int channels = 2) {
  return PcmBytes(std::vector<int16_t>(static_cast<size_t>(frames * channels), value));
}

TEST_F(DirectSoundTest, CapsOfferEveryLayoutAndThePrimaryFormatIsRecorded) {
  DSCAPS caps{};
  caps.dwSize = sizeof caps;
  ASSERT_EQ(device->GetCaps(&caps), DS_OK);
  for (DWORD flag : {DSCAPS_PRIMARYMONO, DSCAPS_PRIMARYSTEREO, DSCAPS_PRIMARY8BIT, DSCAPS_PRIMARY16BIT,
                     DSCAPS_SECONDARYMONO, DSCAPS_SECONDARYSTEREO, DSCAPS_SECONDARY8BIT, DSCAPS_SECONDARY16BIT}) {
    EXPECT_TRUE(caps.dwFlags & flag) << flag;
  }
  EXPECT_EQ(caps.dwMinSecondarySampleRate, 100u);
  EXPECT_EQ(caps.dwMaxSecondarySampleRate, 200000u);
  EXPECT_EQ(caps.dwTotalHwMemBytes, 0u);
  // DirectSound asks for at least priority level before the primary buffer's format may be set.
  EXPECT_EQ(device->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);

  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
  IDirectSoundBuffer* primary = nullptr;
  ASSERT_EQ(device->CreateSoundBuffer(&desc, &primary, nullptr), DS_OK);
  buffers.push_back(primary);
  WAVEFORMATEX format = MakePcmFormat(1, 11025, 8);
  EXPECT_EQ(primary->SetFormat(&format), DS_OK);
  WAVEFORMATEX read{};
  EXPECT_EQ(primary->GetFormat(&read, sizeof read, nullptr), DS_OK);
  EXPECT_EQ(std::memcmp(&read, &format, sizeof read), 0);
  // Mono 8-bit sound at 11025 Hz takes 11025 bytes a second. A figure that contradicts the other
  // fields is refused.
  format.nAvgBytesPerSec = 1;
  EXPECT_EQ(primary->SetFormat(&format), DSERR_BADFORMAT);
  void* p[2];
  DWORD n[2];
  // The primary buffer offers its format but not its memory.
  EXPECT_EQ(primary->Lock(0, 4, &p[0], &n[0], &p[1], &n[1], 0), DSERR_INVALIDCALL);
  EXPECT_EQ(device->Initialize(nullptr), DSERR_ALREADYINITIALIZED);
}

TEST_F(DirectSoundTest, UnplayableBuffersAreRefused) {
  struct Case {
    const char* Name;
    WAVEFORMATEX Format;
    DWORD Bytes;
    HRESULT Expected;
  };
  WAVEFORMATEX misaligned = MakePcmFormat(2, 44100, 16);
  // Two 16-bit channels need an alignment of 4, so 2 contradicts the rest of the format.
  misaligned.nBlockAlign = 2;
  WAVEFORMATEX compressed = MakePcmFormat(2, 44100, 16);
  compressed.wFormatTag = 2;
  // The rates lie one step outside the 100 to 200000 Hz that the caps report. The 600 bytes are
  // whole frames for the 6-byte layouts as well, so size is not what refuses them. The last two
  // rows show the minimum of four bytes.
  const Case cases[] = {
      {"24 bits", MakePcmFormat(2, 44100, 24), 600, DSERR_BADFORMAT},
      {"3 channels", MakePcmFormat(3, 44100, 16), 600, DSERR_BADFORMAT},
      {"99 Hz", MakePcmFormat(1, 99, 16), 600, DSERR_BADFORMAT},
      {"200,001 Hz", MakePcmFormat(1, 200001, 16), 600, DSERR_BADFORMAT},
      {"block alignment", misaligned, 600, DSERR_BADFORMAT},
      {"not PCM", compressed, 600, DSERR_BADFORMAT},
      {"3 bytes", MakePcmFormat(1, 8000, 8), 3, DSERR_INVALIDPARAM},
      {"100 Hz, 4 bytes", MakePcmFormat(1, 100, 8), 4, DS_OK},
  };
  for (const Case& c : cases) {
    WAVEFORMATEX format = c.Format;
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwBufferBytes = c.Bytes;
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(device->CreateSoundBuffer(&desc, &b, nullptr), c.Expected) << c.Name;
    EXPECT_EQ(b != nullptr, c.Expected == DS_OK) << c.Name;
    if (b) b->Release();
  }
}

TEST_F(DirectSoundTest, ALockThatWrapsGivesTwoPartsAndLandsAtUnlock) {
  IDirectSoundBuffer* b = Make(MakePcmFormat(1, 8000, 8), std::vector<uint8_t>(16, 0x80));
  void* p[2];
  DWORD n[2];
  // Starting at byte 12 of 16, eight bytes split into 12 to 15 and 0 to 3.
  ASSERT_EQ(b->Lock(12, 8, &p[0], &n[0], &p[1], &n[1], 0), DS_OK);
  EXPECT_EQ(n[0], 4u);
  EXPECT_EQ(n[1], 4u);
  std::memset(p[0], 1, n[0]);
  std::memset(p[1], 2, n[1]);
  EXPECT_EQ(b->Unlock(p[0], n[0], p[1], n[1]), DS_OK);
  const std::vector<uint8_t> bytes = Read(b);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{2, 2, 2, 2, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 1, 1, 1, 1}));

  ASSERT_EQ(b->Lock(0, 16, &p[0], &n[0], &p[1], &n[1], 0), DS_OK);
  EXPECT_EQ(n[0], 16u);
  EXPECT_EQ(p[1], nullptr);
  EXPECT_EQ(n[1], 0u);
  b->Unlock(p[0], n[0], p[1], n[1]);
  // An offset equal to the size is already outside, and one byte more than the size is too long
  // even from the start.
  EXPECT_EQ(b->Lock(16, 1, &p[0], &n[0], &p[1], &n[1], 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Lock(0, 17, &p[0], &n[0], &p[1], &n[1], 0), DSERR_INVALIDPARAM);
  // This lock has to wrap, so without room for a second part it fails instead of returning a
  // shorter one.
  EXPECT_EQ(b->Lock(12, 8, &p[0], &n[0], nullptr, nullptr, 0), DSERR_INVALIDPARAM);
}

TEST_F(DirectSoundTest, PlayOnceStopsAtTheEndAndTheCursorCountsWhatTheMixerTook) {
  std::vector<int16_t> samples;
  // 200 samples are 100 stereo frames or 400 bytes. Their values count up from 1, so an output
  // sample names its own place.
  for (int i = 0; i < 200; i++) samples.push_back(static_cast<int16_t>(i + 1));
  IDirectSoundBuffer* b = Make(MakePcmFormat(2, 44100, 16), PcmBytes(samples));
  EXPECT_EQ(Status(b), 0u);
  b->Play(0, 0, 0);
  EXPECT_EQ(Status(b), DSBSTATUS_PLAYING);
  std::vector<int16_t> mix = Pull(40);
  // 40 frames of 4 bytes each.
  EXPECT_EQ(Cursor(b), 160u);
  EXPECT_EQ(std::vector<int16_t>(samples.begin(), samples.begin() + 80), mix);
  mix = Pull(100);
  // 60 frames remained, so index 119 is the final sample and the rest of the pull is silence.
  // Reaching the end also clears the status and returns the cursor to 0.
  EXPECT_EQ(mix[119], 200);
  EXPECT_EQ(mix[120], 0);
  EXPECT_EQ(Status(b), 0u);
  EXPECT_EQ(Cursor(b), 0u);

  // Byte 396 is the last frame. Two looping frames therefore give 199 and 200, then 1 and 2 from
  // the start, and leave the cursor at byte 4.
  b->SetCurrentPosition(396);
  b->Play(0, 0, DSBPLAY_LOOPING);
  EXPECT_EQ(Status(b), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  mix = Pull(2);
  EXPECT_EQ(mix, (std::vector<int16_t>{199, 200, 1, 2}));
  EXPECT_EQ(Cursor(b), 4u);
  b->Stop();
  EXPECT_EQ(Pull(1), (std::vector<int16_t>{0, 0}));
}

TEST_F(DirectSoundTest, DuplicatesShareTheDataButNotTheCursorOrState) {
  IDirectSoundBuffer* b = Make(MakePcmFormat(2, 44100, 16), Constant16(100, 5));
  IDirectSoundBuffer* dup = nullptr;
  ASSERT_EQ(device->DuplicateSoundBuffer(b, &dup), DS_OK);
  buffers.push_back(dup);
  b->Play(0, 0, DSBPLAY_LOOPING);
  Pull(10);
  EXPECT_EQ(Cursor(b), 40u);
  EXPECT_EQ(Cursor(dup), 0u);
  EXPECT_EQ(Status(dup), 0u);
  // Writing through the duplicate changes what the original plays, since both use the same bytes.
  Write(dup, 0, Constant16(100, 7));
  b->SetCurrentPosition(0);
  EXPECT_EQ(Pull(1), (std::vector<int16_t>{7, 7}));
  dup->Play(0, 0, 0);
  // Both buffers now play at their own positions and the mixer adds them: 7 + 7 = 14.
  EXPECT_EQ(Pull(1), (std::vector<int16_t>{14, 14}));
}

TEST_F(DirectSoundTest, TheMixSaturatesAndResamplesLinearly) {
  // The pointer is not kept here; the loops below reach this buffer through the fixture's list.
  Make(MakePcmFormat(2, 44100, 16), Constant16(64, 30000))->Play(0, 0, DSBPLAY_LOOPING);
  IDirectSoundBuffer* second = Make(MakePcmFormat(1, 44100, 16), Constant16(64, 30000, 1));
  second->Play(0, 0, DSBPLAY_LOOPING);
  // The mono sound feeds both channels, and the sum of 60000 is held at 32767 instead of wrapping
  // to a negative value.
  EXPECT_EQ(Pull(1), (std::vector<int16_t>{32767, 32767}));
  // These 128 bytes fill the whole mono buffer but only the first half of the stereo one. That is
  // enough, as the next pull reads the second frame.
  for (IDirectSoundBuffer* b : buffers) Write(b, 0, Constant16(32, -30000));
  EXPECT_EQ(Pull(1), (std::vector<int16_t>{-32768, -32768}));
  for (IDirectSoundBuffer* b : buffers) b->Stop();

  // 22,050 Hz mono: every other output frame lies halfway between two.
  IDirectSoundBuffer* half = Make(MakePcmFormat(1, 22050, 16), PcmBytes({0, 1000, 2000, 3000}));
  half->Play(0, 0, DSBPLAY_LOOPING);
  EXPECT_EQ(Pull(5), (std::vector<int16_t>{0, 0, 500, 500, 1000, 1000, 1500, 1500, 2000, 2000}));
  // Five output frames advance 2.5 source frames. The cursor reports the two whole ones, at 2
  // bytes each.
  EXPECT_EQ(Cursor(half), 4u);
  half->Stop();
  // 8-bit: 0x80 is silence, one step is 256.
  IDirectSoundBuffer* eight = Make(MakePcmFormat(2, 44100, 8), {0x81, 0x7F, 0xFF, 0x00});
  eight->Play(0, 0, 0);
  // Samples are taken relative to 0x80: 0x81 gives 256 and 0x00 gives -128 * 256 = -32768. The
  // third frame is silent because the buffer played once and holds two frames.
  EXPECT_EQ(Pull(3), (std::vector<int16_t>{256, -256, 127 * 256, -32768, 0, 0}));
}

TEST_F(DirectSoundTest, VolumePanAndFrequencyNeedTheirControls) {
  IDirectSoundBuffer* b = Make(MakePcmFormat(2, 44100, 16), Constant16(100, 10000));
  // Volume is in hundredths of a decibel: 10 to the power of -600 / 2000 is 0.5012, so 10000
  // becomes about 5012.
  EXPECT_EQ(b->SetVolume(-600), DS_OK);  // -6 dB: about half
  b->Play(0, 0, DSBPLAY_LOOPING);
  std::vector<int16_t> mix = Pull(1);
  EXPECT_NEAR(mix[0], 5012, 2);
  // Full right silences the left channel and leaves the right one at its volume.
  EXPECT_EQ(b->SetPan(DSBPAN_RIGHT), DS_OK);
  mix = Pull(1);
  EXPECT_EQ(mix[0], 0);
  EXPECT_NEAR(mix[1], 5012, 2);
  b->SetVolume(0);
  b->SetPan(0);
  EXPECT_EQ(b->SetFrequency(88200), DS_OK);
  const DWORD before = Cursor(b);
  Pull(10);
  // At twice the output rate each output frame uses two source frames, so ten of them move 10 * 2
  // * 4 = 80 bytes. The cursor was near the start, so it does not wrap.
  EXPECT_EQ(Cursor(b), before + 80);
  DWORD frequency = 0;
  EXPECT_EQ(b->GetFrequency(&frequency), DS_OK);
  EXPECT_EQ(frequency, 88200u);
  EXPECT_EQ(b->SetFrequency(99), DSERR_INVALIDPARAM);

  // With only the static flag the buffer plays but has none of the three controls.
  IDirectSoundBuffer* plain = Make(MakePcmFormat(2, 44100, 16), Constant16(4, 1), DSBCAPS_STATIC);
  EXPECT_EQ(plain->SetVolume(-100), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(plain->SetPan(100), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(plain->SetFrequency(22050), DSERR_CONTROLUNAVAIL);
}

// Tells the primary entry from real outputs by its null GUID and marks the text accordingly.
// Returning TRUE keeps the enumeration going.
BOOL CollectDevice(GUID* guid, const char* description, const char* module, void* context) {
  auto* names = static_cast<std::vector<std::string>*>(context);
  names->push_back(std::string(guid ? "output:" : "primary:") + description + "|" + module);
  return TRUE;
}

TEST_F(DirectSoundTest, TheDeviceListStartsWithThePrimaryDriverAndComesFromTheModule) {
  HMODULE module = LoadLibraryA("DSOUND.DLL");
  ASSERT_NE(module, nullptr);
  using EnumerateFn = HRESULT (*)(LPDSENUMCALLBACKA, void*);
  auto enumerate = reinterpret_cast<EnumerateFn>(reinterpret_cast<void*>(GetProcAddress(module, "DirectSoundEnumerateA")));
  ASSERT_NE(enumerate, nullptr);
  std::vector<std::string> names;
  EXPECT_EQ(enumerate(CollectDevice, &names), DS_OK);
  // The first name is read next, so an empty list has to end the test here.
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names[0].rfind("primary:", 0), 0u);
  for (size_t i = 1; i < names.size(); i++) EXPECT_EQ(names[i].rfind("output:", 0), 0u);
  FreeLibrary(module);
}

// Writes, duplicates and releases buffers while another thread keeps mixing. It checks no sample
// values, because what each pull hears depends on timing.
TEST_F(DirectSoundTest, TheMixerThreadAndTheCallersThreadMeetOnlyUnderTheLock) {
  IDirectSoundBuffer* b = Make(MakePcmFormat(2, 44100, 16), Constant16(4410, 3));
  b->Play(0, 0, DSBPLAY_LOOPING);
  std::atomic<bool> stop{false};
  std::thread mixer([&] {
    // Room for the 256 stereo frames requested per pull.
    std::vector<int16_t> out(512);
    while (!stop.load()) HostPullVirtualAudio(out.data(), 256);
  });
  for (int i = 0; i < 200; i++) {
    // The buffer is 17640 bytes and each write 400, so some writes wrap: at i = 44 the offset is
    // 17600, which leaves 40 bytes at the end and 360 at the start.
    Write(b, static_cast<DWORD>((i * 400) % 17640), Constant16(100, static_cast<int16_t>(i)));
    Cursor(b);
    IDirectSoundBuffer* dup = nullptr;
    device->DuplicateSoundBuffer(b, &dup);
    dup->Play(0, 0, 0);
    dup->SetVolume(-100);
    // Drops the duplicate while it may still be playing, so release itself is tested against the
    // mixer.
    dup->Release();
  }
  stop = true;
  // The thread must finish before TearDown releases the buffers it mixes.
  mixer.join();
}

TEST(DirectSoundDeviceTest, WithoutAnAudioDeviceInitializeFails) {
  // Set before Initialize, which is where the missing device shows. The object itself can still be
  // created, but buffers are refused as uninitialised.
  HostSetAudioDeviceMissing(true);
  CoInitialize(nullptr);
  IDirectSound* device = MakeTestDirectSound();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->Initialize(nullptr), DSERR_NODRIVER);
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
  IDirectSoundBuffer* b = nullptr;
  EXPECT_EQ(device->CreateSoundBuffer(&desc, &b, nullptr), DSERR_UNINITIALIZED);
  device->Release();
  CoUninitialize();
  // The setting is global to the host, so it is undone for the tests that follow.
  HostSetAudioDeviceMissing(false);
}

// SDL's own device (the dummy driver in tests) mixes on its audio thread.
TEST(DirectSoundDeviceTest, SdlsAudioThreadMovesTheCursor) {
  CoInitialize(nullptr);
  IDirectSound* device = MakeTestDirectSound();
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(device->Initialize(nullptr), DS_OK);
  WAVEFORMATEX format = MakePcmFormat(2, 44100, 16);
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  // One second of 16-bit stereo sound, looped.
  desc.dwBufferBytes = 44100 * 4;
  desc.lpwfxFormat = &format;
  IDirectSoundBuffer* b = nullptr;
  ASSERT_EQ(device->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
  b->Play(0, 0, DSBPLAY_LOOPING);
  // The thread runs at its own pace, so the test polls until the cursor has moved and expects no
  // exact position.
  EXPECT_TRUE(WaitFor([&] {
    DWORD play = 0;
    b->GetCurrentPosition(&play, nullptr);
    return play > 0;
  }));
  // Pulling by hand fails here because SDL's device is the one in use; with zero frames, the null
  // buffer is not needed.
  EXPECT_FALSE(HostPullVirtualAudio(nullptr, 0)) << "the virtual device is not the one open";
  b->Release();
  device->Release();
  CoUninitialize();
}

}  // namespace
