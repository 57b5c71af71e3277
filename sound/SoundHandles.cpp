// The sound handle table's records: their DirectSound buffers, stopping and
// deleting.
#include "core/AppLog.h"
#include "core/TrackedMemory.h"
#include "sound/SoundSystem.h"

namespace {

// Creates, stops and deletes the DirectSound buffers behind sound handles. A kind 0 sound has up
// to SoundBufferLimit buffers over the same samples, while the other kinds use one ring buffer,
// and kind 1 also joins the stream list. Functions reach the record through LookupSoundRecord,
// which gives null without DirectSound, so deletion has to happen while the device still exists.
constexpr DWORD SoundBufferFlags = DSBCAPS_STATIC | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN |
                                   DSBCAPS_CTRLFREQUENCY | DSBCAPS_GLOBALFOCUS;  // 0x80E2
constexpr DWORD PlainSoundBufferFlags = DSBCAPS_STATIC | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN;  // 0xC2
constexpr DWORD StreamBufferFlags = SoundBufferFlags | DSBCAPS_GETCURRENTPOSITION2;            // 0x180E2
constexpr int StreamRingSeconds = 6;

HRESULT CreateBuffer(const WAVEFORMATEX* format, DWORD bytes, DWORD flags, IDirectSoundBuffer** out) {
  WAVEFORMATEX copy = *format;
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = flags;
  desc.dwBufferBytes = bytes;
  desc.lpwfxFormat = &copy;
  HRESULT result = SoundSystem.DirectSound->CreateSoundBuffer(&desc, out, nullptr);
  // Later code tells a missing buffer by its null pointer.
  if (FAILED(result)) *out = nullptr;
  return result;
}

int CreateNormalBuffers(SoundRecord* r, const WAVEFORMATEX* format, int bytes, int count) {
  // The second try drops frequency control and global focus for a device that refuses them. Only
  // when both fail does the program terminate with a log.
  if (FAILED(CreateBuffer(format, static_cast<DWORD>(bytes), SoundBufferFlags, &r->Buffers[0])) &&
      FAILED(CreateBuffer(format, static_cast<DWORD>(bytes), PlainSoundBufferFlags, &r->Buffers[0]))) {
    TerminateWithLog("DirectSoundBuffer の作成に失敗しました");
  }
  r->BufferCount = 1;
  for (int i = 1; i < count; i++) {
    // A duplicate shares the first buffer's sample memory but has its own play position, so one
    // sound can overlap itself.
    if (FAILED(SoundSystem.DirectSound->DuplicateSoundBuffer(r->Buffers[0], &r->Buffers[i]))) {
      r->Buffers[i] = nullptr;
      break;  // fewer buffers, no error
    }
    r->BufferCount++;
  }
  return 0;
}

}  // namespace

SoundRecord* LookupSoundRecord(int handle) {
  if (SoundSystem.DirectSound == nullptr) return nullptr;
  return LookupHandleRecord(SoundSystem.SoundTable, handle, HandleKindSound);
}

int AlignToWaveFormatBlock(int bytes, const WAVEFORMATEX* format) {
  const int block = format->nBlockAlign;
  // Rounds down to whole blocks: 1003 bytes with a block of 4 give 1000. A block size of 0 gives 0
  // instead of a division by zero.
  return block == 0 ? 0 : bytes / block * block;
}

int AlignToSoundBlock(int bytes, const SoundRecord* record) {
  return AlignToWaveFormatBlock(bytes, &record->Format);
}

int CreateSoundHandleBuffers(const WAVEFORMATEX* format, int bufferBytes, int kind, int count, int handle) {
  SoundRecord* r = LookupSoundRecord(handle);
  if (r == nullptr || format == nullptr) return -1;
  if (kind == 0) {
    if (count < 1 || count > SoundBufferLimit) return -1;  // the record holds ten
    CreateNormalBuffers(r, format, bufferBytes, count);
  } else {
    // Six seconds of sound: at 176400 bytes per second the ring is 1058400 bytes. The count
    // argument plays no part here.
    const DWORD ring = StreamRingSeconds * format->nAvgBytesPerSec;
    if (FAILED(CreateBuffer(format, ring, StreamBufferFlags, &r->Buffers[0]))) {
      TerminateWithLog("ストリーム風サウンドバッファの作成に失敗しました");
    }
    r->BufferCount = 1;
    r->RingSize = static_cast<int>(ring);
  }
  for (int& state : r->BufferStates) state = 0;
  r->Format = *format;
  r->BytesPerSecond = static_cast<int>(format->nAvgBytesPerSec);
  r->Kind = kind;
  if (kind == 1) AddHandleListNode(&SoundSystem.StreamListFirst, &r->ListNode, handle, r);
  return 0;
}

int StopStreamSoundHandle(int handle) {
  SoundRecord* r = LookupSoundRecord(handle);
  if (r == nullptr) return -1;
  UpdateStreamPlayedBytes(handle, -1);
  DWORD status = 0;
  // A missing buffer or a failed status query is passed over and the result is still 0, unlike the
  // kind 0 path in StopSoundHandle, which gives -1 on a failed query.
  if (r->Buffers[0] != nullptr && SUCCEEDED(r->Buffers[0]->GetStatus(&status)) && (status & DSBSTATUS_PLAYING)) {
    r->Buffers[0]->Stop();
  }
  return 0;
}

int StopSoundHandle(int handle) {
  SoundRecord* r = LookupSoundRecord(handle);
  if (r == nullptr) return -1;
  if (r->Kind == 1) return StopStreamSoundHandle(handle);
  // BufferCount covers only the buffers really created, so the pointers below it can be used
  // without a null check.
  for (int i = 0; i < r->BufferCount; i++) {
    DWORD status = 0;
    if (FAILED(r->Buffers[i]->GetStatus(&status))) return -1;
    if (status & DSBSTATUS_PLAYING) r->Buffers[i]->Stop();
  }
  return 0;
}

int DeleteSoundHandle(int handle, int) {
  SoundRecord* r = LookupSoundRecord(handle);
  if (r == nullptr) return -1;
  // A record can exist before its buffers do; then there is nothing to stop.
  if (r->Buffers[0] != nullptr) StopSoundHandle(handle);
  if (r->Kind == 0) {
    for (IDirectSoundBuffer*& buffer : r->Buffers) {
      if (buffer != nullptr) buffer->Release();
      buffer = nullptr;
    }
    FreeTrackedMemory(r->WaveData);
  } else {
    // The list node lies inside the record, so it is unlinked before the record is freed.
    RemoveHandleListNode(&r->ListNode);
    for (int i = 0; i < StreamEntryLimit; i++) {
      StreamSoundEntry& e = r->Entries[i];
      // The converter goes before its stream, which its decoder reads through. The release leaves
      // the Stream field in place, so it can still be read below, and does nothing for an entry
      // whose converter is not in use.
      ReleaseSoundConvertData(&e.Convert);
      FreeTrackedMemory(e.DataToFree);
      const StreamRecord& stream = e.Convert.Stream;
      // Closed only when the entry is flagged for closing, its source is a stream and there is a
      // stream to close.
      if (r->CloseFlags[i] == 1 && e.SourceKind == StreamSourceStream && stream.Data != 0) {
        stream.Functions.Close(stream.Data);
      }
      if (e.ReleaseArgument != 0 && e.ReleaseCallback != nullptr) e.ReleaseCallback(e.ReleaseArgument);
    }
    if (r->Buffers[0] != nullptr) r->Buffers[0]->Release();
  }
  FreeTrackedMemory(r);
  ReleaseHandleSlot(SoundSystem.SoundTable, LibraryHandleSlot(handle));
  return 0;
}

int DeleteAllSoundHandles(int logFlag) {
  for (int slot = 0; slot < SoundSlotCount; slot++) {
    SoundRecord* r = SoundSystem.SoundTable.Records[slot];
    // Deleting needs a valid handle, rebuilt here from the slot and the CheckID. Without
    // DirectSound the lookup refuses each one and the records stay.
    if (r != nullptr) DeleteSoundHandle(MakeLibraryHandle(HandleKindSound, slot, r->CheckID), logFlag);
  }
  return 0;
}
