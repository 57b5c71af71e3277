/*
 * Builds sound handles by filling the library's records directly. Both kinds start from a zeroed
 * record in a free slot; a plain sound then gets its buffers and its samples in buffer 0, while a
 * stream sound gets one converter per file first and its buffer last. A stream sound has nothing
 * to play until StartTestStreamSound refills it.
 */
#include "support/SoundMaker.h"

#include <cstring>

#include "core/MemoryStream.h"
#include "core/StreamFunctions.h"
#include "core/TrackedMemory.h"
#include "support/WaveWriter.h"

namespace {

int AddSoundRecord(SoundRecord** out) {
  const int slot = FindNewHandleSlot(SoundSystem.SoundTable);
  // No handle is made without a DirectSound object, so DirectSound must be started first.
  if (slot < 0 || SoundSystem.DirectSound == nullptr) return -1;
  auto* record = static_cast<SoundRecord*>(ZK_ALLOC_ZEROED(sizeof(SoundRecord)));
  if (record == nullptr) return -1;
  *out = record;
  return StoreHandleRecord(SoundSystem.SoundTable, slot, record, HandleKindSound);
}

void* CopyToTrackedBlock(const std::vector<uint8_t>& bytes) {
  // The extra byte keeps the request above zero for empty data.
  void* block = ZK_ALLOC(static_cast<int>(bytes.size()) + 1);
  if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  return block;
}

}  // namespace

IDirectSound* MakeTestDirectSound() {
  IDirectSound* device = nullptr;
  CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_ALL, IID_IDirectSound, reinterpret_cast<void**>(&device));
  return device;
}

std::vector<uint8_t> ReadSoundBuffer(IDirectSoundBuffer* buffer) {
  void* part[2];
  DWORD bytes[2];
  if (FAILED(buffer->Lock(0, 0, &part[0], &bytes[0], &part[1], &bytes[1], DSBLOCK_ENTIREBUFFER))) return {};
  // A lock of the entire buffer from offset 0 does not wrap, so the first part holds everything.
  std::vector<uint8_t> copy(static_cast<uint8_t*>(part[0]), static_cast<uint8_t*>(part[0]) + bytes[0]);
  buffer->Unlock(part[0], bytes[0], part[1], bytes[1]);
  return copy;
}

int MakeTestSound(const WAVEFORMATEX& format, const std::vector<uint8_t>& pcm, int buffers) {
  SoundRecord* r = nullptr;
  const int handle = AddSoundRecord(&r);
  if (handle == -1) return -1;
  if (CreateSoundHandleBuffers(&format, static_cast<int>(pcm.size()), 0, buffers, handle) != 0) {
    DeleteSoundHandle(handle, 0);
    return -1;
  }
  r->WaveData = CopyToTrackedBlock(pcm);
  void* part[2];
  DWORD bytes[2];
  r->Buffers[0]->Lock(0, static_cast<DWORD>(pcm.size()), &part[0], &bytes[0], &part[1], &bytes[1], 0);
  std::memcpy(part[0], pcm.data(), bytes[0]);
  r->Buffers[0]->Unlock(part[0], bytes[0], part[1], bytes[1]);
  return handle;
}

int MakeTestStreamSound(const WAVEFORMATEX& format, const std::vector<TestStreamEntry>& entries, int playType) {
  std::vector<TestStreamFile> files;
  for (const TestStreamEntry& e : entries) files.push_back({WaveFile(format, e.Pcm), TestSource::Wave, e.LoopCount, e.LoopStart});
  return MakeTestFileStreamSound(files, playType);
}

int MakeTestFileStreamSound(const std::vector<TestStreamFile>& files, int playType) {
  SoundRecord* r = nullptr;
  const int handle = AddSoundRecord(&r);
  if (handle == -1) return -1;
  const size_t count = files.size() < StreamEntryLimit ? files.size() : StreamEntryLimit;
  for (size_t i = 0; i < count; i++) {
    StreamSoundEntry& e = r->Entries[i];
    e.LoopCount = static_cast<int8_t>(files[i].LoopCount);
    e.LoopStart = files[i].LoopStart;
    e.SourceKind = StreamSourceStream;
    // The block is stored in the entry before the set-up that may fail, so the unwinding below can
    // free it.
    e.DataToFree = CopyToTrackedBlock(files[i].Bytes);
    r->CloseFlags[i] = 1;
    r->EntryCount = static_cast<int>(i) + 1;
    const StreamRecord stream = {*GetMemoryStreamFunctions(),
                                 OpenMemoryStream(e.DataToFree, static_cast<int>(files[i].Bytes.size()))};
    if (SetupTestConvert(&e.Convert, stream, files[i].Source) != 0) {
      // The failed entry's stream is closed here, as the loop closes only those of converters in
      // use. If the third file fails (i = 2), entries 0 and 1 give up stream, converter and block,
      // and entry 2, if not marked in use, just its block.
      CloseMemoryStream(stream.Data);
      for (size_t j = 0; j <= i; j++) {
        StreamSoundEntry& made = r->Entries[j];
        if (made.Convert.InUse) {
          CloseMemoryStream(made.Convert.Stream.Data);
          ReleaseSoundConvertData(&made.Convert);
        }
        FreeTrackedMemory(made.DataToFree);
      }
      DeleteSoundHandle(handle, 0);  // not yet a stream-style sound: only the record goes
      return -1;
    }
  }
  // The buffer has to wait for the entries, because its format is the output format of the first
  // converter.
  const WAVEFORMATEX format = r->Entries[0].Convert.OutputFormat;
  CreateSoundHandleBuffers(&format, 0, 1, 1, handle);
  r->WritePosition = StreamNotStarted;
  r->Active = 1;
  r->PlayType = static_cast<uint8_t>(playType);
  return handle;
}

void StartTestStreamSound(int handle) {
  // Refill before playing, so that the looping buffer does not start on unfilled contents.
  RefillStreamSound(handle);
  LookupSoundRecord(handle)->Buffers[0]->Play(0, 0, DSBPLAY_LOOPING);
}

std::vector<uint8_t> PcmBytes(const std::vector<int16_t>& samples) {
  // Two bytes a sample in the host's byte order: 3 samples give 6 bytes.
  std::vector<uint8_t> bytes(samples.size() * 2);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

std::vector<int16_t> PcmSamples(const uint8_t* bytes, int count) {
  // The count is in samples, so the caller must supply twice as many bytes.
  std::vector<int16_t> samples(static_cast<size_t>(count));
  std::memcpy(samples.data(), bytes, samples.size() * 2);
  return samples;
}
