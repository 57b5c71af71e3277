// DirectSound start-up and end, the beep buffer and the looping silence.
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "core/AppLog.h"
#include "core/MainWindow.h"
#include "core/StringRoutines.h"
#include "host/HostKernel.h"
#include "sound/MusicHandles.h"
#include "sound/SoundSeams.h"
#include "sound/SoundSystem.h"

// Starts and ends DirectSound and owns the device with its primary, silence and beep buffers.
// SoundSystem.DirectSound doubles as the running flag: the handle lookups and the start and end
// functions test it for null. A failure up to the primary buffer releases the device and fails the
// start, while a missing beep or silence buffer does not. The end works backwards, deleting
// handles first, then the buffers, then the device.
SoundSystemStateRecord SoundSystem;

namespace {

constexpr int BeepFrequency = 8000;
constexpr int SilenceBytes = 400;
constexpr DWORD BeepBufferFlags = DSBCAPS_STATIC | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN |
                                  DSBCAPS_CTRLFREQUENCY | DSBCAPS_GLOBALFOCUS;  // 0x80E2

// A formatted log text as one line: the line end is added unless the text
// has its own.
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogLine(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  // One byte less than the buffer holds, to leave room for the line end added below.
  FormatStringV(buffer, sizeof buffer - 1, format, args);
  va_end(args);
  const size_t length = std::strlen(buffer);
  // The length test comes first, so an empty text never reads before the buffer.
  if (length == 0 || buffer[length - 1] != '\n') AppendString(buffer, "\n");
  WriteAppLog(buffer);
}

HRESULT CreateBuffer(WAVEFORMATEX* format, DWORD bytes, DWORD flags, IDirectSoundBuffer** out) {
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = flags;
  desc.dwBufferBytes = bytes;
  desc.lpwfxFormat = format;
  return SoundSystem.DirectSound->CreateSoundBuffer(&desc, out, nullptr);
}

// Takes the pointer by reference and clears it, so releasing twice is harmless and a later start
// finds it null.
void ReleaseBuffer(IDirectSoundBuffer*& buffer) {
  if (buffer == nullptr) return;
  buffer->Release();
  buffer = nullptr;
}

// For failures after the device exists. The null pointer lets a later start try again, and the -1
// is passed on by the callers.
int FailStart(const char* text) {
  WriteAppLog(text);
  SoundSystem.DirectSound->Release();
  SoundSystem.DirectSound = nullptr;
  return -1;
}

// The primary buffer at the best format the caps allow; a refused format
// only leaves the device's own.
int StartPrimaryBuffer() {
  // DirectSound wants a primary buffer described without size or format, so both stay zero here
  // and the format is set afterwards.
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
  if (FAILED(SoundSystem.DirectSound->CreateSoundBuffer(&desc, &SoundSystem.PrimaryBuffer, nullptr))) {
    return FailStart("DirectSoundのプライマリサウンドバッファの作成に失敗しました\n");
  }
  DSCAPS caps{};
  caps.dwSize = sizeof caps;
  SoundSystem.DirectSound->GetCaps(&caps);
  // The device's highest rate, capped at 44100: 22050 stays 22050, 48000 becomes 44100.
  const int rate = caps.dwMaxSecondarySampleRate < 44100 ? static_cast<int>(caps.dwMaxSecondarySampleRate) : 44100;
  WAVEFORMATEX format = MakePcmFormat((caps.dwFlags & DSCAPS_PRIMARYSTEREO) ? 2 : 1, rate,
                                  (caps.dwFlags & DSCAPS_PRIMARY16BIT) ? 16 : 8);
  if (FAILED(SoundSystem.PrimaryBuffer->SetFormat(&format))) {
    WriteAppLog("DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました\n");
  }
  return 0;
}

int StartDevice() {
  WriteAppLog("DirectSound の初期化を行います\n");
  WriteAppLog("DirectSound インターフェースの取得を行います....  ");
  if (FAILED(CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_ALL, IID_IDirectSound,
                              reinterpret_cast<void**>(&SoundSystem.DirectSound)))) {
    // There is no device to release yet, so FailStart cannot be used here.
    SoundSystem.DirectSound = nullptr;
    WriteAppLog("DirectSoundインターフェースの作成に失敗しました\n");
    return -1;
  }
  WriteAppLog("成功\n");
  WriteAppLog("引き続きインターフェースの初期化処理...  ");
  // An object made through CoCreateInstance must be initialized before other calls; null selects
  // the default device.
  if (FAILED(SoundSystem.DirectSound->Initialize(nullptr))) return FailStart("初期化に失敗しました\n");
  WriteAppLog("成功\n");
  // Any window will do for the stand-in's cooperative level.
  if (FAILED(SoundSystem.DirectSound->SetCooperativeLevel(GetLibraryWindowHandle(), DSSCL_PRIORITY))) {
    return FailStart("DirectSoundの協調レベルの設定に失敗しました\n");
  }
  return StartPrimaryBuffer();
}

// Plays 400 zero bytes in a loop until the end of DirectSound. At 4 bytes per sample pair that is
// 100 sample pairs, about 2.3 ms.
void StartSilenceBuffer() {
  WAVEFORMATEX format = MakePcmFormat(2, 44100, 16);
  if (FAILED(CreateBuffer(&format, SilenceBytes, DSBCAPS_STATIC | DSBCAPS_GLOBALFOCUS, &SoundSystem.SilenceBuffer))) {
    SoundSystem.SilenceBuffer = nullptr;
    LogLine("無音バッファの作成に失敗しました");
    return;
  }
  void* part[2] = {nullptr, nullptr};
  DWORD bytes[2] = {0, 0};
  // A locked range may come back in two parts when it wraps round the buffer's end. The second is
  // null when it does not, hence the test in the fill loop.
  if (FAILED(SoundSystem.SilenceBuffer->Lock(0, SilenceBytes, &part[0], &bytes[0], &part[1], &bytes[1], 0))) {
    LogLine("無音バッファのロックに失敗しました");
    ReleaseBuffer(SoundSystem.SilenceBuffer);
    return;
  }
  for (int i = 0; i < 2; i++) {
    if (part[i] != nullptr) FillBytes(part[i], 0, bytes[i]);
  }
  // Takes the same pointers and sizes that the lock gave.
  SoundSystem.SilenceBuffer->Unlock(part[0], bytes[0], part[1], bytes[1]);
  SoundSystem.SilenceBuffer->Play(0, 0, DSBPLAY_LOOPING);
}

const char* Available(DWORD flags, DWORD flag) { return (flags & flag) ? "OK" : "NO"; }

// Only writes to the log: a missing DLL or function is noted there and the start goes on. The caps
// are logged even when the enumeration function is not found.
void LogDevices() {
  IndentAppLog();
  WriteAppLog("DirectSound デバイスを列挙します\n");
  HMODULE module = LoadLibraryA("DSOUND.DLL");
  if (module == nullptr) {
    WriteAppLog("DSOUND.DLL のロードに失敗しました\n");
  } else {
    using EnumerateFn = HRESULT (*)(LPDSENUMCALLBACKA, void*);
    auto enumerate = reinterpret_cast<EnumerateFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "DirectSoundEnumerateA")));
    if (enumerate == nullptr) {
      WriteAppLog("DirectSound デバイスの列挙用関数のポインタ取得に失敗しました\n");
    } else {
      // The callback runs during this call, once per device, so the module can be unloaded further
      // down.
      enumerate(EnumSoundDeviceCallback, nullptr);
    }
    DSCAPS caps{};
    caps.dwSize = sizeof caps;
    SoundSystem.DirectSound->GetCaps(&caps);
    const DWORD f = caps.dwFlags;
    LogLine("最大サンプリングレート:%.2fKHz 最小サンプリングレート:%.2fKHz ", caps.dwMaxSecondarySampleRate * 0.001,
            caps.dwMinSecondarySampleRate * 0.001);
    LogLine("総サウンドメモリ領域:%.2fKB 空きサウンドメモリ領域:%.2fKB \n", caps.dwTotalHwMemBytes / 256.0,
            caps.dwFreeHwMemBytes / 256.0);
    WriteAppLog("利用可能サンプリング精度\n");
    LogLine(" プライマリ １６bit = %s  ８bit = %s ", Available(f, DSCAPS_PRIMARY16BIT), Available(f, DSCAPS_PRIMARY8BIT));
    LogLine(" セカンダリ １６bit = %s  ８bit = %s \n", Available(f, DSCAPS_SECONDARY16BIT),
            Available(f, DSCAPS_SECONDARY8BIT));
    WriteAppLog("利用可能チャンネル\n");
    LogLine(" プライマリ MONO = %s  STEREO = %s ", Available(f, DSCAPS_PRIMARYMONO), Available(f, DSCAPS_PRIMARYSTEREO));
    LogLine(" セカンダリ MONO = %s  STEREO = %s \n", Available(f, DSCAPS_SECONDARYMONO),
            Available(f, DSCAPS_SECONDARYSTEREO));
    FreeLibrary(module);
  }
  OutdentAppLog();
}

// A second start without an end between gives -1 and leaves the running device alone. The stream
// list is set up before any stream sound can be created, since creating one links it into the
// list.
int StartDirectSound() {
  if (SoundSystem.DirectSound != nullptr) return -1;
  if (StartDevice() != 0) return -1;
  CreateBeepBuffer(BeepFrequency);
  StartSilenceBuffer();
  InitHandleList(&SoundSystem.StreamListFirst, &SoundSystem.StreamListLast);
  LogDevices();
  WriteAppLog("DirectSound の初期化は正常に終了しました\n");
  DeleteAllSoundHandles(0);
  return 0;
}

// Handles are deleted while the DirectSound pointer is still set, as their lookups fail once it is
// null. Deleting the music also stops the sequencer, so the temporary file is removed after that.
int StopDirectSound() {
  if (SoundSystem.DirectSound == nullptr) return -1;
  DeleteAllSoundHandles(0);
  DeleteAllMusicHandles();
  DeleteTemporaryMidiFile();
  if (SoundSystem.PrimaryBuffer != nullptr) SoundSystem.PrimaryBuffer->Stop();
  ReleaseBuffer(SoundSystem.PrimaryBuffer);
  if (SoundSystem.SilenceBuffer != nullptr) SoundSystem.SilenceBuffer->Stop();
  ReleaseBuffer(SoundSystem.SilenceBuffer);
  ReleaseBuffer(SoundSystem.BeepBuffer);
  SoundSystem.DirectSound->Release();
  SoundSystem.DirectSound = nullptr;
  WriteAppLog("DirectSound の終了処理は正常に終了しました\n");
  return 0;
}

}  // namespace

WAVEFORMATEX MakePcmFormat(int channels, int rate, int bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = static_cast<WORD>(channels);
  f.nSamplesPerSec = static_cast<DWORD>(rate);
  f.wBitsPerSample = static_cast<WORD>(bits);
  // Bytes for one sample of all channels: 2 channels of 16 bits give 4, and at 44100 Hz that makes
  // 176400 bytes per second.
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
  return f;
}

BOOL EnumSoundDeviceCallback(GUID*, const char* description, const char* module, void*) {
  LogLine("モジュール名:%15s  ドライバ記述:%s ", module, description);
  // TRUE asks DirectSound for the next device; FALSE would end the enumeration.
  return TRUE;
}

int CreateBeepBuffer(int frequency) {
  WAVEFORMATEX format = MakePcmFormat(1, 44100, 16);
  // 88200 bytes are one second of 16-bit mono at 44100 Hz.
  if (FAILED(CreateBuffer(&format, 88200, BeepBufferFlags, &SoundSystem.BeepBuffer))) {
    SoundSystem.BeepBuffer = nullptr;
    WriteAppLog("ビープ用DirectSoundのプライマリサウンドバッファの作成に失敗しました\n");
    return -1;
  }
  void* part[2] = {nullptr, nullptr};
  DWORD bytes[2] = {0, 0};
  if (FAILED(SoundSystem.BeepBuffer->Lock(0, 88200, &part[0], &bytes[0], &part[1], &bytes[1], 0))) return -1;
  // The period is whole samples for the phase, fractional for the sine, so
  // the tone jumps back at each whole period.
  const float period = 44100.0f / static_cast<float>(frequency);
  // For 8000 the period is 5.5125 samples and the whole period 5. The phase then runs 0 to 4 and
  // starts over, so the wave repeats 8820 times a second.
  const int wholePeriod = static_cast<int>(period);
  int j = 0;
  for (int i = 0; i < 2; i++) {
    auto* samples = static_cast<int16_t*>(part[i]);
    // The index j is not reset between the two locked parts, so the tone runs on across them. Each
    // sample takes two bytes.
    for (DWORD n = 0; samples != nullptr && n < bytes[i] / 2; n++, j++) {
      // The amplitude 32764 stays just below the 16-bit limit of 32767.
      samples[n] = static_cast<int16_t>(32764.0 * std::sin((j % wholePeriod) * 2.0 * M_PI / period));
    }
  }
  SoundSystem.BeepBuffer->Unlock(part[0], bytes[0], part[1], bytes[1]);
  return 0;
}

int InitDirectSound() { return StartDirectSound(); }
int EndDirectSound() { return StopDirectSound(); }
