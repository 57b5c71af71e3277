// Music handles: whole MIDI files in memory, played one at a time through
// the MCI sequencer from a temporary file.
#pragma once

#include "ZkHandle.h"
#include "host/HostKernel.h"
#include "host/HostMci.h"

struct MusicRecord {
  int CheckID;
  int Playing;   // from a successful play until stopped
  int PlaySeen;  // kept for the DirectMusic mode, which nothing selects
  void* Data;    // the handle's own copy of the MIDI file
  int Size;
};

using MusicTableRecord = HandleTable<MusicRecord, MusicSlotCount>;

struct MidiPlayStateRecord {
  int Playing;  // 1 while the device is open and playing
  LibraryHandle LastPlayed;
  char TempFile[MAX_PATH];  // the temporary MIDI file of the last play
  MCIDEVICEID DeviceId;
  int Looping;
  int TempFileInUse;  // 1 while the temporary file belongs to the playing music
  LibraryHandle PendingRelease;  // stopped and deleted at library end; nothing sets it
  int PendingIsSound;
};

extern MusicTableRecord MusicTable;
extern MidiPlayStateRecord MidiPlay;

// The record of a valid music handle while DirectSound runs, else null.
MusicRecord* LookupMusicRecord(int handle);

int AddMusicData();                                  // an empty record's handle, or -1
int MakeMusicHandleFromImage(const void* data, int size);  // the image is copied
int StopMusicHandle(int handle);
int IsMusicHandlePlaying(int handle);  // 1, 0, or -1 for an invalid handle
int DeleteMusicHandle(int handle);
int DeleteAllMusicHandles();
// Deletes the temporary MIDI file of the last play, if any.
int DeleteTemporaryMidiFile();
