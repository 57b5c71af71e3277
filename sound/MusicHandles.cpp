// Music handles and their playback through the MCI sequencer: the handle's
// MIDI image goes to a temporary file that the device opens; play type 3
// replays it on every end notification.
#include "sound/MusicHandles.h"

#include "core/AppLog.h"
#include "core/FileAccess.h"
#include "core/MainWindow.h"
#include "core/MessagePump.h"
#include "core/StringRoutines.h"
#include "core/TempFile.h"
#include "core/TrackedMemory.h"
#include "host/HostKernel.h"
#include "host/HostMci.h"
#include "sound/SoundSeams.h"
#include "sound/SoundSystem.h"

// Keeps each music handle as a record holding its own copy of a MIDI file, and plays one at a time
// through a single sequencer device described by MidiPlay. A play first stops the last played
// handle, then writes the image to a temporary file, opens the device on it, checks its port and
// starts it with a notification to the library window. That notification comes back through
// ProcessMCINotify, which replays the music or closes the device. Lookups give null without
// DirectSound, so handles must be deleted before DirectSound is released.
MusicTableRecord MusicTable;
MidiPlayStateRecord MidiPlay;

namespace {

constexpr int PlayTypeWait = 0;
constexpr int PlayTypeLoop = 3;
constexpr int StopPumpPasses = 5;
// No standard MIDI file comes near this; a larger file is not music.
constexpr int MaxMusicFileBytes = 16 << 20;

DWORD_PTR NotifyWindow() { return reinterpret_cast<DWORD_PTR>(GetLibraryWindowHandle()); }

void CloseDevice() { mciSendCommandA(MidiPlay.DeviceId, MCI_CLOSE, 0, 0); }

// The device opened on the handle's image, written to a new temporary file.
int OpenDeviceOn(const MusicRecord* r) {
  // The name of an earlier temporary file is still in MidiPlay.TempFile and is about to be
  // overwritten, so that file goes first.
  DeleteTemporaryMidiFile();
  HANDLE file = CreateTempFile(MidiPlay.TempFile);
  if (file == nullptr) return WriteAppLog("ＭＩＤＩ演奏開始処理でエラーが起きました１\n");
  DWORD written = 0;
  const BOOL wrote = WriteFile(file, r->Data, static_cast<DWORD>(r->Size), &written, nullptr);
  // Closed before MCI_OPEN, because the device opens the file itself, by name.
  CloseHandle(file);
  MCI_OPEN_PARMSA open{};
  open.lpstrDeviceType = "sequencer";
  open.lpstrElementName = MidiPlay.TempFile;
  // A short write counts as a failure too, so the device never opens a truncated image. The file
  // is deleted again on this path.
  if (!wrote || written != static_cast<DWORD>(r->Size) ||
      mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, reinterpret_cast<DWORD_PTR>(&open)) != 0) {
    DeleteTemporaryMidiFile();
    return WriteAppLog("ＭＩＤＩ演奏開始処理でエラーが起きました１\n");
  }
  // Later commands address the device by this id. Opening again before a close would lose the id
  // of the open device.
  MidiPlay.DeviceId = open.wDeviceID;
  return 0;
}

// The sequencer must play through the MIDI mapper.
int CheckSequencerPort() {
  MCI_STATUS_PARMS status{};
  status.dwItem = MCI_SEQ_STATUS_PORT;
  if (mciSendCommandA(MidiPlay.DeviceId, MCI_STATUS, MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&status)) != 0) {
    // The device goes before the file it was opened on.
    CloseDevice();
    WriteAppLog("ＭＩＤＩ演奏開始処理でエラーが起きました１\n");
    DeleteTemporaryMidiFile();
    return -1;
  }
  if ((status.dwReturn & 0xFFFF) != MIDI_MAPPER) {
    CloseDevice();
    return WriteAppLog("ＭＩＤＩ演奏開始処理でエラーが起きました２\n");
  }
  return 0;
}

// The port check runs only on an opened device and closes it itself when it fails, so this
// function closes the device only for a failed play. MCI_NOTIFY without MCI_WAIT makes the play
// command return at once; the end arrives later as a window message.
int StartMidiPlay(const MusicRecord* r) {
  if (OpenDeviceOn(r) != 0 || CheckSequencerPort() != 0) return -1;
  MCI_PLAY_PARMS play{};
  play.dwCallback = NotifyWindow();
  if (mciSendCommandA(MidiPlay.DeviceId, MCI_PLAY, MCI_NOTIFY, reinterpret_cast<DWORD_PTR>(&play)) != 0) {
    CloseDevice();
    return WriteAppLog("ＭＩＤＩ演奏に失敗しました\n");
  }
  MidiPlay.TempFileInUse = 1;
  return 0;
}

void DropTemporaryFileInUse() {
  if (MidiPlay.TempFileInUse == 0) return;
  DeleteTemporaryMidiFile();
  MidiPlay.TempFileInUse = 0;
}

// Runs on the end notification and also as the stop step of StopMusicHandle. Looping decides
// first: with it set the same open device restarts from position 0, otherwise a playing device is
// closed. With both flags 0 a late notification changes nothing.
int HandleMCINotify() {
  if (MidiPlay.Looping == 1) {
    MCI_PLAY_PARMS play{};
    play.dwCallback = NotifyWindow();
    play.dwFrom = 0;
    mciSendCommandA(MidiPlay.DeviceId, MCI_PLAY, MCI_NOTIFY | MCI_FROM, reinterpret_cast<DWORD_PTR>(&play));
    MidiPlay.Playing = 1;
  } else if (MidiPlay.Playing == 1) {
    CloseDevice();
    MidiPlay.Playing = 0;
  }
  return 0;
}

int LoadMusicFile(const char* path) {
  const intptr_t file = OpenFileAccess(path, 0, 1);
  if (file == 0) return WriteAppLogFormat("ミュージックファイル %s の読み込みに失敗しました in LoadMusicMem", path);
  // Origin 2 is the file's end, so the position told there is the size; the second seek returns to
  // the start for the read.
  SeekFileAccess(file, 0, 2);
  const int size = TellFileAccess(file);
  SeekFileAccess(file, 0, 0);
  // Refused before it is read: it would be read whole and copied again, all
  // under the lock, while the window waits.
  if (size < 0 || size > MaxMusicFileBytes) {
    CloseFileAccess(file);
    return WriteAppLogFormat("ミュージックファイル %s の読み込みに失敗しました in LoadMusicMem", path);
  }
  void* image = ZK_ALLOC(size);
  if (image == nullptr) {
    CloseFileAccess(file);
    return WriteAppLogFormat("ミュージックファイル %s を読み込むメモリ領域の確保に失敗しました in LoadMusicMem", path);
  }
  const int read = ReadFileAccess(image, 1, static_cast<size_t>(size), file);
  CloseFileAccess(file);
  // The new handle copies the image, so this buffer is freed whether or not a handle was made. A
  // failed read gives an empty image, a short one an image of the bytes that came.
  const int handle = MakeMusicHandleFromImage(image, read < 0 ? 0 : read);
  FreeTrackedMemory(image);
  return handle;
}

// Type 0 returns after the music has ended, type 3 loops, and other values play once and return at
// once. The old music is stopped before the start, since the start replaces the device id and
// temporary file name that the stop needs.
int PlayMusic(int handle, int playType) {
  MusicRecord* r = LookupMusicRecord(handle);
  if (r == nullptr) return -1;
  StopMusicHandle(MidiPlay.LastPlayed);
  if (StartMidiPlay(r) != 0) return -1;
  MidiPlay.Playing = 1;
  MidiPlay.LastPlayed = handle;
  MidiPlay.Looping = playType == PlayTypeLoop ? 1 : 0;
  r->Playing = 1;
  r->PlaySeen = 0;
  if (playType != PlayTypeWait) return 0;
  // The pump must run here, as the end notification that sets Playing to 0 is a window message. A
  // nonzero pump result ends the wait, and so does the -1 given for a handle deleted meanwhile;
  // the record is not touched after the loop.
  while (ProcessMessageUnlocked() == 0 && IsMusicHandlePlaying(handle) == 1) {
  }
  DropTemporaryFileInUse();
  return 0;
}

int ReleasePending() {
  if (MidiPlay.PendingRelease == -1) return 0;
  if (MidiPlay.PendingIsSound == 1) {
    StopSoundHandle(MidiPlay.PendingRelease);
    DeleteSoundHandle(MidiPlay.PendingRelease, 0);
  } else {
    StopMusicHandle(MidiPlay.PendingRelease);
    DeleteMusicHandle(MidiPlay.PendingRelease);
  }
  MidiPlay.PendingRelease = -1;
  return 0;
}

}  // namespace

MusicRecord* LookupMusicRecord(int handle) {
  if (SoundSystem.DirectSound == nullptr) return nullptr;
  return LookupHandleRecord(MusicTable, handle, HandleKindMusic);
}

int AddMusicData() {
  if (SoundSystem.DirectSound == nullptr) return -1;
  // Checked before the search, so the slot search runs only while the table has room.
  if (MusicTable.UsedCount >= MusicSlotCount) {
    return WriteAppLogFormat("ミュージックデータの数が許容量を越えました終了します");
  }
  const int slot = FindNewHandleSlot(MusicTable);
  // Zeroed, so Data is null until an image is stored.
  auto* r = static_cast<MusicRecord*>(ZK_ALLOC_ZEROED(sizeof(MusicRecord)));
  if (r == nullptr) return WriteAppLogFormat("メモリ領域の確保に失敗しました in AddMusicData");
  return StoreHandleRecord(MusicTable, slot, r, HandleKindMusic);
}

int MakeMusicHandleFromImage(const void* data, int size) {
  const int handle = AddMusicData();
  if (handle == -1) return -1;
  MusicRecord* r = LookupMusicRecord(handle);
  r->Data = ZK_ALLOC(size);
  if (r->Data == nullptr) {
    WriteAppLog("ミュージックデータを一時的に保存しておくメモリ領域の確保に失敗しました\n");
    // Takes back the record and its slot, so a failed load uses up no handle.
    DeleteMusicHandle(handle);
    return -1;
  }
  CopyBytes(r->Data, data, static_cast<size_t>(size));
  r->Size = size;
  r->Playing = 0;
  return handle;
}

int StopMusicHandle(int handle) {
  MusicRecord* r = LookupMusicRecord(handle);
  if (r == nullptr) return -1;
  // Must come before the call below: with Looping still 1 it would restart the music and leave the
  // device open.
  MidiPlay.Looping = 0;
  HandleMCINotify();  // closes the device while it plays
  // Messages already queued are handled before the file is deleted. A notification among them
  // finds Looping and Playing at 0.
  for (int i = 0; i < StopPumpPasses; i++) ProcessMessageUnlocked();
  DropTemporaryFileInUse();
  r->Playing = 0;
  r->PlaySeen = 0;
  return 0;
}

int IsMusicHandlePlaying(int handle) {
  if (LookupMusicRecord(handle) == nullptr) return -1;
  return MidiPlay.Playing;  // one device plays for every handle
}

int DeleteMusicHandle(int handle) {
  MusicRecord* r = LookupMusicRecord(handle);
  if (r == nullptr) return -1;
  // The stop writes to the record, so it comes before the frees. The slot is released last,
  // because the lookups depend on it.
  if (IsMusicHandlePlaying(handle) == 1) StopMusicHandle(handle);
  FreeTrackedMemory(r->Data);
  FreeTrackedMemory(r);
  ReleaseHandleSlot(MusicTable, LibraryHandleSlot(handle));
  return 0;
}

int DeleteAllMusicHandles() {
  if (SoundSystem.DirectSound == nullptr) return -1;
  for (int slot = 0; slot < MusicSlotCount; slot++) {
    MusicRecord* r = MusicTable.Records[slot];
    // The table holds records, not handles, so the handle is rebuilt from the slot and the
    // record's CheckID to pass the lookup.
    if (r != nullptr) DeleteMusicHandle(MakeLibraryHandle(HandleKindMusic, slot, r->CheckID));
  }
  return 0;
}

int DeleteTemporaryMidiFile() {
  if (MidiPlay.TempFile[0] != '\0') DeleteFileA(MidiPlay.TempFile);
  // Clearing the name makes a repeated call do nothing.
  MidiPlay.TempFile[0] = '\0';
  return 0;
}

int LoadMusicMemUnlocked(const char* path) { return LoadMusicFile(path); }
int PlayMusicHandleUnlocked(int handle, int playType) {
  return PlayMusic(handle, playType);
}
int ProcessMCINotify() { return HandleMCINotify(); }
int UpdateMusicPlayState() {
  // Only the DirectMusic mode, which nothing selects, keeps state here.
  return SoundSystem.DirectSound == nullptr ? -1 : 0;
}
int ReleasePendingPlayHandle() { return ReleasePending(); }
