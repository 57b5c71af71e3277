// The MCI "sequencer" device of the platform stand-in: a standard MIDI
// file opened by name, played from a position with an end notification,
// and closed.
//
// A device plays through the MIDI synth (FluidSynth, mixed by the host
// mixer) or, when there is none, on a silent timeline of the host clock.
// Its position is the time since the play began: with the synth, the frames
// the mixer has rendered; silent, the host clock (the virtual clock in
// tests). At the end it posts MM_MCINOTIFY (MCI_NOTIFY_SUCCESSFUL, device
// id) once to the window of the play, if the play asked for it; a new play
// or the close takes a notification of the device that is still queued out
// of the queue, so no stale one follows.
#pragma once

#include "host/WinTypes.h"

using MCIDEVICEID = UINT;
using MCIERROR = DWORD;
using DWORD_PTR = uintptr_t;

#define MCI_OPEN 0x0803u
#define MCI_CLOSE 0x0804u
#define MCI_PLAY 0x0806u
#define MCI_STOP 0x0808u
#define MCI_STATUS 0x0814u

#define MCI_NOTIFY 0x00000001u
#define MCI_WAIT 0x00000002u
#define MCI_FROM 0x00000004u
#define MCI_TO 0x00000008u
#define MCI_OPEN_ELEMENT 0x00000200u
#define MCI_OPEN_TYPE 0x00002000u
#define MCI_STATUS_ITEM 0x00000100u

#define MCI_STATUS_LENGTH 0x00000001u
#define MCI_STATUS_POSITION 0x00000002u
#define MCI_STATUS_MODE 0x00000004u
#define MCI_SEQ_STATUS_PORT 0x00004003u
#define MCI_MODE_STOP 525u
#define MCI_MODE_PLAY 526u
#define MIDI_MAPPER 0xFFFFu

#define MCI_NOTIFY_SUCCESSFUL 0x0001u

#define MCIERR_INVALID_DEVICE_ID 257u
#define MCIERR_UNRECOGNIZED_COMMAND 261u
#define MCIERR_HARDWARE 262u
#define MCIERR_INVALID_DEVICE_NAME 263u
#define MCIERR_OUT_OF_MEMORY 264u
#define MCIERR_MISSING_PARAMETER 273u
#define MCIERR_UNSUPPORTED_FUNCTION 274u
#define MCIERR_FILE_NOT_FOUND 275u
#define MCIERR_OUTOFRANGE 282u
#define MCIERR_INVALID_FILE 296u

struct MCI_OPEN_PARMSA {
  DWORD_PTR dwCallback;
  MCIDEVICEID wDeviceID;  // out
  const char* lpstrDeviceType;
  const char* lpstrElementName;
  const char* lpstrAlias;
};

struct MCI_PLAY_PARMS {
  DWORD_PTR dwCallback;  // the window to notify
  DWORD dwFrom;          // milliseconds
  DWORD dwTo;
};

struct MCI_STATUS_PARMS {
  DWORD_PTR dwCallback;
  DWORD_PTR dwReturn;  // out
  DWORD dwItem;
  DWORD dwTrack;
};

struct MCI_GENERIC_PARMS {
  DWORD_PTR dwCallback;
};

// MCI_OPEN reads the element (a Windows path) whole, so the file may be
// deleted at once; a file the MIDI reader refuses fails with
// MCIERR_INVALID_FILE. Each open gives a new device id.
MCIERROR mciSendCommandA(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR parameters);

// ---- For tests ----
// Devices opened from now on play silently even where the synth could run.
void HostSetMciSilent(bool silent);
// The port MCI_SEQ_STATUS_PORT reports (MIDI_MAPPER unless set), and a
// status query that fails.
void HostSetMciSequencerPort(DWORD port);
void HostSetMciStatusFails(bool fails);
// Whether the device plays through the synth.
bool HostMciDeviceUsesSynth(MCIDEVICEID device);
