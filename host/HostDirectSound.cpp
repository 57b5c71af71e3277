// The DirectSound device object and its buffers over the host mixer, the
// device list, and their registration as CLSID_DirectSound and "DSOUND.DLL".
#include "host/HostDirectSound.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "host/HostAudioMixer.h"
#include "host/HostDirectSoundFake.h"
#include "host/HostCodePage.h"
#include "host/HostKernel.h"
#include "host/HostModules.h"

// Sound objects with reference counts, each secondary buffer owning one voice in the shared mixer.
// A device object is made by the class factory and must be initialized, which opens the mixer,
// before it creates or duplicates buffers. Buffer calls then set fields of the voice under the
// mixer's mutex, while sample data goes through a staging copy between Lock and Unlock. Each
// buffer holds a reference on its device, so the mixer that device opened is not closed under a
// living buffer. A primary buffer has no voice data and only remembers its format and playing
// state.
const CLSID CLSID_DirectSound = {0x5A4B5301, 0x7C21, 0x4E0B, {0x9D, 0x13, 0x52, 0x6F, 0x75, 0x6E, 0x64, 0x01}};
const IID IID_IDirectSound = {0x5A4B5302, 0x7C21, 0x4E0B, {0x9D, 0x13, 0x52, 0x6F, 0x75, 0x6E, 0x64, 0x02}};
const IID IID_IDirectSoundBuffer = {0x5A4B5303, 0x7C21, 0x4E0B, {0x9D, 0x13, 0x52, 0x6F, 0x75, 0x6E, 0x64, 0x03}};

namespace {

constexpr int OutputLimit = 64;

// The GUID the device list gives SDL's output `index`.
GUID OutputGuid(int index) {
  // The index sits in the last byte, so output 3 gets a GUID ending in 0x03; OutputLimit keeps it
  // well within a byte.
  return {0x5A4B5310, 0x7C21, 0x4E0B, {0x9D, 0x13, 0x52, 0x6F, 0x75, 0x6E, 0x00, static_cast<uint8_t>(index)}};
}

// -1 for the default output, the output index, or -2 for an unknown GUID.
int OutputIndexOf(const GUID* device) {
  // No GUID and GUID_NULL both mean the default output. The loop below undoes OutputGuid by
  // comparison and does not check that such an output exists now.
  if (device == nullptr || *device == GUID_NULL) return -1;
  for (int i = 0; i < OutputLimit; i++) {
    if (*device == OutputGuid(i)) return i;
  }
  return -2;
}

bool PlayableFormat(const WAVEFORMATEX* f) {
  // The block size must agree with the other fields: 2 channels of 16 bits need 2 * 16 / 8 = 4
  // bytes. The average byte rate is not looked at here; SetFormat tests it separately.
  return f != nullptr && f->wFormatTag == WAVE_FORMAT_PCM && (f->nChannels == 1 || f->nChannels == 2) &&
         (f->wBitsPerSample == 8 || f->wBitsPerSample == 16) &&
         f->nBlockAlign == f->nChannels * f->wBitsPerSample / 8 && f->nSamplesPerSec >= DSBFREQUENCY_MIN &&
         f->nSamplesPerSec <= DSBFREQUENCY_MAX;
}

template <typename Base>
class RefCounted : public Base {
 public:
  ULONG AddRef() override { return ++count_; }
  // The new count is kept in a local because the object may be gone after the delete. The
  // destructor is virtual, so the derived class's clean-up runs too.
  ULONG Release() override {
    ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }

 private:
  // Starts at 1: whoever creates the object owns that first reference and must release it.
  std::atomic<ULONG> count_{1};
};

class SoundBufferObject : public RefCounted<IDirectSoundBuffer> {
 public:
  // The primary buffer when `data` is null.
  SoundBufferObject(IDirectSound* device, DWORD flags, std::shared_ptr<HostSoundData> data)
      : device_(device), flags_(flags), primary_(data == nullptr) {
    // Keeps the device, and with it the open mixer, alive until this buffer's destructor.
    device_->AddRef();
    // The format a primary buffer reports until SetFormat: 22,050 Hz stereo 16-bit, so 4 bytes a
    // frame and 22050 * 4 = 88,200 bytes a second.
    primaryFormat_ = {WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
    if (primary_) return;
    std::lock_guard<std::mutex> hold(HostMixerMutex());
    voice_.Data = std::move(data);
    // The mixer is handed the address of a member, so the object must stay where it is until the
    // destructor takes the voice out again.
    HostAddMixerVoiceLocked(&voice_);
  }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IDirectSoundBuffer) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IDirectSoundBuffer*>(this);
    return S_OK;
  }

  HRESULT GetCaps(DSBCAPS* caps) override {
    if (!caps || caps->dwSize != sizeof(DSBCAPS)) return DSERR_INVALIDPARAM;
    caps->dwFlags = flags_ | DSBCAPS_LOCSOFTWARE;
    // A primary buffer has null voice data, which Size would dereference.
    caps->dwBufferBytes = primary_ ? 0 : Size();
    caps->dwUnlockTransferRate = 0;
    caps->dwPlayCpuOverhead = 0;
    return DS_OK;
  }

  HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) override {
    DWORD play = 0;
    if (!primary_) {
      std::lock_guard<std::mutex> hold(HostMixerMutex());
      // The voice counts frames, the caller bytes: frame 100 of 16-bit stereo is byte 400.
      play = voice_.Frame * voice_.Data->Format.nBlockAlign;
    }
    // The mixer reads at the play cursor as it goes: nothing lies committed
    // beyond it, so the write cursor is the same place.
    if (playCursor) *playCursor = play;
    if (writeCursor) *writeCursor = play;
    return DS_OK;
  }

  HRESULT GetFormat(WAVEFORMATEX* format, DWORD bytes, DWORD* written) override {
    const WAVEFORMATEX own = primary_ ? primaryFormat_ : voice_.Data->Format;
    // A null format with a place for the length is a size query. Otherwise the copy is cut to the
    // caller's room: with 16 bytes, all but cbSize is copied and 16 is reported.
    if (!format) {
      if (!written) return DSERR_INVALIDPARAM;
      *written = sizeof(WAVEFORMATEX);
      return DS_OK;
    }
    const DWORD n = std::min<DWORD>(bytes, sizeof(WAVEFORMATEX));
    std::memcpy(format, &own, n);
    if (written) *written = n;
    return DS_OK;
  }

  // The field goes to Read by reference, so its value is fetched only once the mutex is held.
  HRESULT GetVolume(LONG* volume) override { return Read(DSBCAPS_CTRLVOLUME, voice_.Volume, volume); }
  HRESULT GetPan(LONG* pan) override { return Read(DSBCAPS_CTRLPAN, voice_.Pan, pan); }
  HRESULT GetFrequency(DWORD* frequency) override {
    if (!frequency) return DSERR_INVALIDPARAM;
    if (primary_ || !(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::mutex> hold(HostMixerMutex());
    *frequency = voice_.Frequency != 0 ? voice_.Frequency : voice_.Data->Format.nSamplesPerSec;
    return DS_OK;
  }

  HRESULT GetStatus(DWORD* status) override {
    if (!status) return DSERR_INVALIDPARAM;
    if (primary_) {
      *status = primaryPlaying_ ? DSBSTATUS_PLAYING | DSBSTATUS_LOOPING : 0;
      return DS_OK;
    }
    std::lock_guard<std::mutex> hold(HostMixerMutex());
    *status = voice_.Playing ? DSBSTATUS_PLAYING | (voice_.Looping ? DSBSTATUS_LOOPING : 0) : 0;
    return DS_OK;
  }

  HRESULT Initialize(IDirectSound*, const DSBUFFERDESC*) override { return DSERR_ALREADYINITIALIZED; }

  HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
               DWORD flags) override {
    // One region at a time: there is a single staging copy, and a second Lock would overwrite it.
    if (primary_ || locked_) return DSERR_INVALIDCALL;
    if (!part1 || !bytes1) return DSERR_INVALIDPARAM;
    const DWORD size = Size();
    // Must come before the mutex is taken below, since GetCurrentPosition locks the same
    // non-recursive mutex.
    if (flags & DSBLOCK_FROMWRITECURSOR) GetCurrentPosition(nullptr, &offset);
    if (flags & DSBLOCK_ENTIREBUFFER) bytes = size;
    if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
    // A region past the end wraps to the start. In a 1,000-byte buffer, offset 900 with 300 bytes
    // gives a first part of 100 and a second of 200 from offset 0.
    const DWORD first = std::min(bytes, size - offset);
    const DWORD second = bytes - first;
    if (second > 0 && (!part2 || !bytes2)) return DSERR_INVALIDPARAM;
    // The caller writes into a copy, which Unlock puts in place under the
    // mixer's lock: the audio thread never sees a half-written region.
    staging_.resize(bytes);
    {
      std::lock_guard<std::mutex> hold(HostMixerMutex());
      const uint8_t* bytesNow = voice_.Data->Bytes.data();
      // Loading the present contents means that bytes the caller leaves alone are written back as
      // they were at Lock.
      std::memcpy(staging_.data(), bytesNow + offset, first);
      std::memcpy(staging_.data() + first, bytesNow, second);
    }
    locked_ = true;
    lockOffset_ = offset;
    lockFirst_ = first;
    lockSecond_ = second;
    *part1 = staging_.data();
    *bytes1 = first;
    // Both parts lie back to back in the staging copy, so the second starts right after the first.
    if (part2) *part2 = second > 0 ? staging_.data() + first : nullptr;
    if (bytes2) *bytes2 = second;
    return DS_OK;
  }

  HRESULT Unlock(void* part1, DWORD bytes1, void*, DWORD bytes2) override {
    // The first part's pointer identifies the lock; a wrong one is refused and the region stays
    // locked. The second pointer is ignored.
    if (!locked_ || part1 != staging_.data()) return DSERR_INVALIDPARAM;
    // The caller may hand back less than was locked, and only that much is stored; larger counts
    // are cut to the locked sizes, which keeps both copies inside the buffer.
    const DWORD first = std::min(bytes1, lockFirst_);
    const DWORD second = std::min(bytes2, lockSecond_);
    {
      std::lock_guard<std::mutex> hold(HostMixerMutex());
      uint8_t* bytesNow = voice_.Data->Bytes.data();
      std::memcpy(bytesNow + lockOffset_, staging_.data(), first);
      // The second part is read from its place at Lock, lockFirst_, even when fewer bytes of the
      // first part were handed back.
      std::memcpy(bytesNow, staging_.data() + lockFirst_, second);
    }
    locked_ = false;
    return DS_OK;
  }

  HRESULT Play(DWORD, DWORD, DWORD flags) override {
    if (primary_) {
      primaryPlaying_ = true;
      return DS_OK;
    }
    std::lock_guard<std::mutex> hold(HostMixerMutex());
    // The cursor is not touched, so playing resumes from the voice's current frame; a start from
    // the beginning needs SetCurrentPosition(0). On a playing buffer this only changes the looping
    // flag.
    voice_.Playing = true;
    voice_.Looping = (flags & DSBPLAY_LOOPING) != 0;
    return DS_OK;
  }

  HRESULT SetCurrentPosition(DWORD playCursor) override {
    if (primary_) return DSERR_INVALIDCALL;
    if (playCursor >= Size()) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(HostMixerMutex());
    // Rounds down to a whole frame: byte 7 with 4-byte frames becomes frame 1, which reads back as
    // byte 4.
    voice_.Frame = playCursor / voice_.Data->Format.nBlockAlign;
    // Drops the part-frame position too, so the voice starts exactly on the chosen frame.
    voice_.Fraction = 0;
    return DS_OK;
  }

  // The primary format is only recorded: the mixer converts everything to
  // its own output.
  HRESULT SetFormat(const WAVEFORMATEX* format) override {
    if (!primary_) return DSERR_INVALIDCALL;
    if (!PlayableFormat(format) || format->nAvgBytesPerSec != format->nSamplesPerSec * format->nBlockAlign) {
      return DSERR_BADFORMAT;
    }
    primaryFormat_ = *format;
    primaryFormat_.cbSize = 0;
    return DS_OK;
  }

  HRESULT SetVolume(LONG volume) override {
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    return Write(DSBCAPS_CTRLVOLUME, voice_.Volume, volume);
  }
  HRESULT SetPan(LONG pan) override {
    if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
    return Write(DSBCAPS_CTRLPAN, voice_.Pan, pan);
  }
  HRESULT SetFrequency(DWORD frequency) override {
    if (frequency != DSBFREQUENCY_ORIGINAL && (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX)) {
      return DSERR_INVALIDPARAM;
    }
    if (primary_ || !(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::mutex> hold(HostMixerMutex());
    // DSBFREQUENCY_ORIGINAL is stored as 0, which GetFrequency turns back into the format's rate.
    voice_.Frequency = frequency;
    return DS_OK;
  }

  HRESULT Stop() override {
    if (primary_) {
      primaryPlaying_ = false;
      return DS_OK;
    }
    std::lock_guard<std::mutex> hold(HostMixerMutex());
    voice_.Playing = false;
    return DS_OK;
  }

  HRESULT Restore() override { return DS_OK; }

  // A duplicate: the same data and controls, its own cursor and state.
  SoundBufferObject* Duplicate() {
    if (primary_) return nullptr;
    std::shared_ptr<HostSoundData> data;
    HostMixerVoice controls;
    {
      std::lock_guard<std::mutex> hold(HostMixerMutex());
      data = voice_.Data;
      controls = voice_;
    }
    // The mutex has to be free here, because the constructor takes it to add the voice. Only the
    // three controls are copied afterwards, so the duplicate does not inherit the cursor or
    // playing state.
    auto* copy = new SoundBufferObject(device_, flags_, std::move(data));
    std::lock_guard<std::mutex> hold(HostMixerMutex());
    copy->voice_.Volume = controls.Volume;
    copy->voice_.Pan = controls.Pan;
    copy->voice_.Frequency = controls.Frequency;
    return copy;
  }

 protected:
  ~SoundBufferObject() override {
    if (!primary_) {
      // The voice leaves the mixer before its memory goes. The block also ends the lock before the
      // device is released, which may destroy the device and close the mixer.
      std::lock_guard<std::mutex> hold(HostMixerMutex());
      HostRemoveMixerVoiceLocked(&voice_);
    }
    device_->Release();
  }

 private:
  DWORD Size() const { return static_cast<DWORD>(voice_.Data->Bytes.size()); }  // fixed at creation

  // Shared by the volume and pan getters: the control must have been asked for in the creation
  // flags, and a primary buffer offers neither.
  HRESULT Read(DWORD control, const LONG& field, LONG* out) {
    if (!out) return DSERR_INVALIDPARAM;
    if (primary_ || !(flags_ & control)) return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::mutex> hold(HostMixerMutex());
    *out = field;
    return DS_OK;
  }
  HRESULT Write(DWORD control, LONG& field, LONG value) {
    if (primary_ || !(flags_ & control)) return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::mutex> hold(HostMixerMutex());
    field = value;
    return DS_OK;
  }

  IDirectSound* device_;
  DWORD flags_;
  bool primary_;
  HostMixerVoice voice_;  // under the mixer's lock
  WAVEFORMATEX primaryFormat_;
  bool primaryPlaying_ = false;
  // The region a Lock handed out, written back by Unlock.
  std::vector<uint8_t> staging_;
  bool locked_ = false;
  DWORD lockOffset_ = 0, lockFirst_ = 0, lockSecond_ = 0;
};

class DirectSoundObject : public RefCounted<IDirectSound> {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IDirectSound) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IDirectSound*>(this);
    return S_OK;
  }

  HRESULT Initialize(const GUID* device) override {
    if (initialized_) return DSERR_ALREADYINITIALIZED;
    const int output = OutputIndexOf(device);
    // A failure leaves the object uninitialized, so the caller may try again with another output,
    // and the destructor will not close a mixer this object never opened.
    if (output == -2 || !HostOpenMixer(output)) return DSERR_NODRIVER;
    initialized_ = true;
    return DS_OK;
  }

  HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, IUnknown* outer) override {
    if (!buffer) return DSERR_INVALIDPARAM;
    *buffer = nullptr;
    if (!initialized_) return DSERR_UNINITIALIZED;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (!desc || desc->dwSize != sizeof(DSBUFFERDESC)) return DSERR_INVALIDPARAM;
    if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
      if (desc->dwBufferBytes != 0 || desc->lpwfxFormat != nullptr) return DSERR_INVALIDPARAM;
      *buffer = new SoundBufferObject(this, desc->dwFlags, nullptr);
      return DS_OK;
    }
    if (!PlayableFormat(desc->lpwfxFormat)) return DSERR_BADFORMAT;
    if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX) return DSERR_INVALIDPARAM;
    auto data = std::make_shared<HostSoundData>();
    data->Format = *desc->lpwfxFormat;
    data->Format.cbSize = 0;
    // Fills the buffer with silence: 8-bit PCM is unsigned with its middle at 0x80, 16-bit is
    // signed around 0.
    data->Bytes.assign(desc->dwBufferBytes, desc->lpwfxFormat->wBitsPerSample == 8 ? 0x80 : 0);
    *buffer = new SoundBufferObject(this, desc->dwFlags, std::move(data));
    return DS_OK;
  }

  HRESULT GetCaps(DSCAPS* caps) override {
    if (!caps || caps->dwSize != sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
    if (!initialized_) return DSERR_UNINITIALIZED;
    std::memset(caps, 0, sizeof *caps);
    caps->dwSize = sizeof(DSCAPS);
    caps->dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                    DSCAPS_CONTINUOUSRATE | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO |
                    DSCAPS_SECONDARY8BIT | DSCAPS_SECONDARY16BIT;
    caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
    caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
    caps->dwPrimaryBuffers = 1;
    return DS_OK;  // no hardware buffers, no hardware memory
  }

  HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) override {
    if (!duplicate) return DSERR_INVALIDPARAM;
    *duplicate = nullptr;
    if (!initialized_) return DSERR_UNINITIALIZED;
    // The cast yields null for a null pointer or another implementation of the interface;
    // Duplicate in turn yields null for a primary buffer.
    auto* source = dynamic_cast<SoundBufferObject*>(original);
    if (!source) return DSERR_INVALIDPARAM;
    *duplicate = source->Duplicate();
    return *duplicate ? DS_OK : DSERR_INVALIDCALL;
  }

  HRESULT SetCooperativeLevel(HWND, DWORD level) override {
    if (!initialized_) return DSERR_UNINITIALIZED;
    // The level is only checked for range; nothing is stored, and it changes nothing in this
    // object.
    return level >= DSSCL_NORMAL && level <= DSSCL_WRITEPRIMARY ? DS_OK : DSERR_INVALIDPARAM;
  }

  HRESULT Compact() override { return initialized_ ? DS_OK : DSERR_UNINITIALIZED; }
  HRESULT GetSpeakerConfig(DWORD* config) override {
    if (!config) return DSERR_INVALIDPARAM;
    *config = 4;  // stereo
    return DS_OK;
  }
  HRESULT SetSpeakerConfig(DWORD) override { return DS_OK; }

 protected:
  ~DirectSoundObject() override {
    if (initialized_) HostCloseMixer();
  }

 private:
  bool initialized_ = false;
};

std::atomic<int> CreationFailures{0};

HRESULT MakeDirectSound(REFIID iid, void** out) {
  int failures = CreationFailures.load();
  // Takes one failure off the count atomically. A lost race reloads the count and tries again, so
  // with 2 pending exactly two creations fail, even across threads.
  while (failures > 0 && !CreationFailures.compare_exchange_weak(failures, failures - 1)) {
  }
  if (failures > 0) {
    *out = nullptr;
    return E_FAIL;
  }
  auto* object = new DirectSoundObject;
  HRESULT result = object->QueryInterface(iid, out);
  // Drops the creator's reference. After a successful query the caller's reference remains; after
  // a refused interface this deletes the object.
  object->Release();
  return result;
}

const bool Registered = HostRegisterClassFactory(CLSID_DirectSound, MakeDirectSound);

const HostModuleExport Exports[] = {
    {"DirectSoundEnumerateA", reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&DirectSoundEnumerateA))}};
const bool ModuleRegistered = HostRegisterModule("DSOUND.DLL", Exports, 1);

}  // namespace

HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, void* context) {
  if (!callback) return DSERR_INVALIDPARAM;
  if (!callback(nullptr, "プライマリ サウンド ドライバー", "", context)) return DS_OK;
  // SDL counts subsystem starts, so the matching quit below leaves audio running for a mixer that
  // is already open. If audio cannot start, the list just ends after the primary driver.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return DS_OK;
  // Static, so the GUID pointers stay valid after the enumeration returns; the strings last only
  // for the callback and must be copied.
  static GUID guids[OutputLimit];
  const std::string module = SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "";
  const int count = std::min(SDL_GetNumAudioDevices(0), OutputLimit);
  for (int i = 0; i < count; i++) {
    const char* name = SDL_GetAudioDeviceName(i, 0);
    // A nameless output is skipped without renumbering, so later GUIDs still match SDL's indices.
    if (!name) continue;
    guids[i] = OutputGuid(i);
    if (!callback(&guids[i], Utf8ToCp932(name).c_str(), Utf8ToCp932(module).c_str(), context)) break;
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return DS_OK;
}

// Replaces the pending count instead of adding to it; zero or a negative number clears it.
void HostFailDirectSoundCreations(int count) { CreationFailures.store(count > 0 ? count : 0); }
