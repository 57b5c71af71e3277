// The sound system's state, the sound handle records and their operations.
//
// Sound handles are made outside the library: a maker takes a slot of the
// sound table, fills the record and calls CreateSoundHandleBuffers; a
// stream-style sound is left as the refill expects it (kind 1, entries with
// ready converters, current entry 0, write position StreamNotStarted,
// active, a play type), refilled once and then played looping.
#pragma once

#include <cstdint>

#include "ZkHandle.h"
#include "core/HandleList.h"
#include "host/HostDirectSound.h"
#include "sound/SoundConvert.h"

constexpr int SoundBufferLimit = 10;
constexpr int StreamEntryLimit = 4;
constexpr int StreamNotStarted = -800;  // write position before the first fill
constexpr int StreamPlayLoop = 3;       // play type that loops over the entries
constexpr int StreamSourceStream = 3;   // source kind whose stream the sound may close

struct StreamSoundEntry {
  int8_t LoopCount;  // repeats after the first play; -1 endless
  int SourceKind;
  void* DataToFree;  // tracked block freed on delete
  void (*ReleaseCallback)(intptr_t argument);
  intptr_t ReleaseArgument;
  int LoopStart;  // in samples: where a repeat begins
  SoundConvertData Convert;
};

struct SoundRecord {
  int CheckID;
  IDirectSoundBuffer* Buffers[SoundBufferLimit];  // buffer 0 and its duplicates
  int BufferStates[SoundBufferLimit];
  int BufferCount;
  WAVEFORMATEX Format;
  void* WaveData;  // a normal sound's own copy of its data
  int Kind;        // 0 normal, 1 stream-style
  StreamSoundEntry Entries[StreamEntryLimit];
  uint8_t CloseFlags[StreamEntryLimit];
  int EntryCount;
  int CurrentEntry;
  int LoopCount;  // how often the current entry has run dry so far
  int RingSize;
  int WritePosition;
  int ValidStart;  // write position - 4 s, wrapped into the ring
  int64_t SourcePosition;
  int64_t PlayedBytes;  // since the start or the loop mark
  int LastCursor;
  int LoopPending;
  int LoopMark;
  uint8_t Active;
  uint8_t PlayType;
  uint8_t AllPlayed;
  uint8_t EndWritten;
  int EndPosition;
  int EndCursor;
  int BytesPerSecond;
  HandleListNode ListNode;
};

struct SoundSystemStateRecord {
  IDirectSound* DirectSound;  // null: every sound and music operation fails
  IDirectSoundBuffer* PrimaryBuffer;
  IDirectSoundBuffer* BeepBuffer;
  HandleListNode StreamListFirst, StreamListLast;
  IDirectSoundBuffer* SilenceBuffer;
  int Mode;  // 0 DirectSound with MCI music; nothing selects another
  HandleTable<SoundRecord, SoundSlotCount> SoundTable;
};

extern SoundSystemStateRecord SoundSystem;

// The record of a valid sound handle while DirectSound runs, else null.
SoundRecord* LookupSoundRecord(int handle);

// PCM of the layout given, block alignment and bytes per second filled in.
WAVEFORMATEX MakePcmFormat(int channels, int rate, int bits);

int CreateSoundHandleBuffers(const WAVEFORMATEX* format, int bufferBytes, int kind, int count, int handle);
int AlignToSoundBlock(int bytes, const SoundRecord* record);
int AlignToWaveFormatBlock(int bytes, const WAVEFORMATEX* format);
int StopSoundHandle(int handle);
int StopStreamSoundHandle(int handle);
int DeleteSoundHandle(int handle, int logFlag);
int DeleteAllSoundHandles(int logFlag);
int CreateBeepBuffer(int frequency);

// The stream refill.
int UpdateStreamPlayedBytes(int handle, int cursor);  // cursor -1: ask the buffer
int RefillStreamSound(int handle);

// The device-list callback of the start-up: logs the device.
BOOL EnumSoundDeviceCallback(GUID* guid, const char* description, const char* module, void* context);
