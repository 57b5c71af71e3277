// The MCI sequencer: open devices over read MIDI songs, their play
// timeline, the end notification, and the synth as a source of the mixer.
//
// Locks: the control lock orders opens and closes; the sequencer lock
// guards the devices. The mixer calls the synth source with its own lock
// held and then takes the sequencer lock, so the sequencer never calls into
// the mixer while it holds its lock.
#include "host/HostMci.h"

#include <SDL.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <strings.h>
#include <thread>

#include "host/HostAudioMixer.h"
#include "host/HostClock.h"
#include "host/HostKernel.h"
#include "host/HostMidiFile.h"
#include "host/HostMidiSynth.h"
#include "host/HostWindow.h"

namespace {

// Plays MIDI songs as MCI devices: an open reads the file into a Device, and the later commands
// find it by its id. One device at a time can own the synth, and its time is counted in frames as
// the mixer asks for sound; the others follow the host clock, and a timer thread notices when they
// end. Both ways finish in EndPlayLocked, which stops the device and posts its notification. While
// Playing is false the position is StoppedUs; while it is true, the timeline fields of the
// device's kind give it.
struct Device {
  MCIDEVICEID Id = 0;
  HostMidiSong Song;
  bool Synth = false;
  bool Playing = false;
  HWND NotifyWindow = nullptr;  // null: the play asked for no notification
  uint64_t StoppedUs = 0;       // the position while not playing
  // Silent timeline: the position at the play and the host clock then.
  uint64_t FromUs = 0;
  uint64_t StartNs = 0;
  // Synth timeline: frames of the song rendered, the next event to send.
  uint64_t Frame = 0;
  size_t NextEvent = 0;
};

// Both conversions multiply before they divide and round down, so a round trip may come back
// slightly early: at a rate of 44100, 1000 us is frame 44, which is 997 us.
uint64_t FrameOf(uint64_t us) { return us * HostMixRate / 1000000; }
uint64_t UsOfFrame(uint64_t frame) { return frame * 1000000 / HostMixRate; }

struct SynthSource : HostAudioSource {
  void MixInto(int32_t* mix, int frames) override;
};

struct Sequencer {
  std::mutex Control;
  std::mutex Mutex;
  std::condition_variable Wake;
  std::map<MCIDEVICEID, std::unique_ptr<Device>> Devices;
  MCIDEVICEID NextId = 1;
  // Points into Devices, or is null when no device has the synth. Close clears it before it erases
  // the device.
  Device* SynthOwner = nullptr;
  SynthSource Source;
  std::thread Timer;  // ends silent plays
  bool TimerStop = false;
  bool Silent = false;
  DWORD Port = MIDI_MAPPER;
  bool StatusFails = false;
};

Sequencer& Seq() {
  static auto* sequencer = new Sequencer;  // the audio thread may outlive static destruction
  return *sequencer;
}

// Called under the sequencer lock. The cap matters for silent plays, whose end the timer may
// notice late: 3 ms after the end of a 5 s song the position still reads 5 s.
uint64_t PositionUs(const Device& d) {
  if (!d.Playing) return d.StoppedUs;
  const uint64_t at = d.Synth ? UsOfFrame(d.Frame) : d.FromUs + (HostClockNanoseconds() - d.StartNs) / 1000;
  return std::min(at, d.Song.LengthUs);
}

// The play has reached the end: it stops there and, once, tells its window.
void EndPlayLocked(Device& d) {
  // Both callers act only on a playing device, so clearing this is what keeps the notification to
  // one per play.
  d.Playing = false;
  d.StoppedUs = d.Song.LengthUs;
  if (d.Synth) HostMidiSynthReset();
  if (d.NotifyWindow) PostMessageA(d.NotifyWindow, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, static_cast<LPARAM>(d.Id));
}

// Renders in segments that stop at the next event or the song's end, so events take effect on
// their exact frame. With 256 frames asked for at frame 100 and an event at frame 164, it renders
// 64, sends the event, then renders on.
void SynthSource::MixInto(int32_t* mix, int frames) {
  Sequencer& s = Seq();
  std::lock_guard<std::mutex> hold(s.Mutex);
  Device* d = s.SynthOwner;
  // The source is with the mixer slightly longer than a device owns the synth: Open adds it before
  // setting the owner, and Close clears the owner before removing it.
  if (d == nullptr) return;
  const uint64_t endFrame = FrameOf(d->Song.LengthUs);
  int done = 0;
  while (done < frames) {
    int segment = frames - done;
    if (d->Playing) {
      const auto& events = d->Song.Events;
      // Sends everything due up to and including this frame. What remains lies later, so together
      // with the end check below each segment has at least one frame and the loop moves on.
      while (d->NextEvent < events.size() && FrameOf(events[d->NextEvent].TimeUs) <= d->Frame) {
        const HostMidiEvent& e = events[d->NextEvent++];
        HostMidiSynthSend(e.Status, e.Data1, e.Data2);
      }
      if (d->Frame >= endFrame) {
        EndPlayLocked(*d);
        // The next round finds the device stopped and renders all the remaining frames as one
        // segment.
        continue;
      }
      uint64_t limit = endFrame;
      if (d->NextEvent < events.size()) limit = std::min(limit, FrameOf(events[d->NextEvent].TimeUs));
      segment = static_cast<int>(std::min<uint64_t>(segment, limit - d->Frame));
      d->Frame += static_cast<uint64_t>(segment);
    }
    HostMidiSynthMixInto(mix + 2 * done, segment);  // after the end, the notes' release
    done += segment;
  }
}

// Runs while any device is open. Each round ends the silent plays that are over, finds the
// shortest time left among the others and sleeps with the lock released.
void TimerLoop() {
  Sequencer& s = Seq();
  std::unique_lock<std::mutex> hold(s.Mutex);
  while (!s.TimerStop) {
    uint64_t waitNs = 0;  // 0: nothing to wait for
    for (auto& entry : s.Devices) {
      Device& d = *entry.second;
      if (d.Synth || !d.Playing) continue;
      const uint64_t now = d.FromUs + (HostClockNanoseconds() - d.StartNs) / 1000;
      if (now >= d.Song.LengthUs) {
        EndPlayLocked(d);
        continue;
      }
      // More than 0 here, because a finished play was dealt with above; that leaves 0 free to mean
      // no play is waiting.
      const uint64_t left = (d.Song.LengthUs - now) * 1000;
      waitNs = waitNs == 0 ? left : std::min(waitNs, left);
    }
    if (waitNs == 0) {
      // Sleeps until Play starts a silent song or Close removes the last device. A wake without
      // cause only repeats the scan.
      s.Wake.wait(hold);
    } else {
      // The virtual clock moves without telling anyone: look again soon.
      const uint64_t step = HostVirtualClockOn() ? 1000000 : std::min<uint64_t>(waitNs, 20000000);
      // On the real clock the wait is kept between 1 and 20 ms: 50 ms left waits 20, 3 ms left
      // waits 3, and 0.2 ms left waits 1.
      s.Wake.wait_for(hold, std::chrono::nanoseconds(std::max<uint64_t>(step, 1000000)));
    }
  }
}

// `error` is written only on failure: not found if the file does not open, invalid if its size or
// its whole content cannot be read.
bool ReadWholeFile(const char* name, std::vector<uint8_t>* bytes, MCIERROR* error) {
  HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = MCIERR_FILE_NOT_FOUND;
    return false;
  }
  const DWORD size = GetFileSize(file, nullptr);
  bool ok = size != INVALID_FILE_SIZE;
  if (ok) {
    bytes->resize(size);
    DWORD read = 0;
    // An empty file counts as read and is left to the MIDI reader to judge; a short read is a
    // failure.
    ok = size == 0 || (ReadFile(file, bytes->data(), size, &read, nullptr) && read == size);
  }
  CloseHandle(file);
  if (!ok) *error = MCIERR_INVALID_FILE;
  return ok;
}

bool SynthWanted() {
  // The synth's position advances only when the mixer asks for frames, so without a running mixer
  // a song would never end.
  if (!HostMixerRunning()) return false;
  // SDL's dummy driver keeps no real pace: the silent timeline keeps time there.
  const char* driver = SDL_GetCurrentAudioDriver();
  if (!HostMixerIsVirtual() && (driver == nullptr || strcasecmp(driver, "dummy") == 0)) return false;
  return HostMidiSynthStart();
}

MCIERROR Open(DWORD_PTR flags, MCI_OPEN_PARMSA* p) {
  if (p == nullptr || !(flags & MCI_OPEN_TYPE) || !(flags & MCI_OPEN_ELEMENT) || p->lpstrElementName == nullptr) {
    return MCIERR_MISSING_PARAMETER;
  }
  if (p->lpstrDeviceType == nullptr || strcasecmp(p->lpstrDeviceType, "sequencer") != 0) {
    return MCIERR_INVALID_DEVICE_NAME;
  }
  std::vector<uint8_t> bytes;
  MCIERROR error = 0;
  // The file is read and parsed before any lock is taken, so a slow open does not hold up the
  // mixer or the timer.
  if (!ReadWholeFile(p->lpstrElementName, &bytes, &error)) return error;
  auto device = std::make_unique<Device>();
  if (!HostReadMidiFile(bytes.data(), bytes.size(), &device->Song)) return MCIERR_INVALID_FILE;

  Sequencer& s = Seq();
  std::lock_guard<std::mutex> control(s.Control);
  bool synth = false;
  {
    std::lock_guard<std::mutex> hold(s.Mutex);
    // The answer still holds when the owner is set below: only Open and Close change it, and both
    // hold the control lock throughout.
    synth = s.SynthOwner == nullptr && !s.Silent;
  }
  synth = synth && SynthWanted();
  // Done between the two holds of the sequencer lock, since the mixer takes its own lock first and
  // that one second.
  if (synth) HostAddMixerSource(&s.Source);
  // Not joinable means no timer yet, or one that Close has joined after the last device went.
  if (!s.Timer.joinable()) {
    s.TimerStop = false;
    s.Timer = std::thread(TimerLoop);
  }
  std::lock_guard<std::mutex> hold(s.Mutex);
  device->Id = s.NextId++;
  device->Synth = synth;
  if (synth) {
    HostMidiSynthReset();
    // The plain pointer stays good when the device moves into the map, as only its ownership
    // moves.
    s.SynthOwner = device.get();
  }
  p->wDeviceID = device->Id;
  s.Devices[device->Id] = std::move(device);
  return 0;
}

MCIERROR Close(MCIDEVICEID id) {
  Sequencer& s = Seq();
  std::lock_guard<std::mutex> control(s.Control);
  bool synth = false;
  bool last = false;
  {
    std::lock_guard<std::mutex> hold(s.Mutex);
    auto it = s.Devices.find(id);
    if (it == s.Devices.end()) return MCIERR_INVALID_DEVICE_ID;
    // Under the sequencer lock, so neither the mixer nor the timer can post another before the
    // device is erased.
    HostRemovePostedMessages(MM_MCINOTIFY, static_cast<LPARAM>(id));
    if (s.SynthOwner == it->second.get()) {
      HostMidiSynthReset();  // every note off
      s.SynthOwner = nullptr;
      synth = true;
    }
    s.Devices.erase(it);
    last = s.Devices.empty();
    if (last) {
      // Set under the lock the timer holds when it tests the flag, so the wake cannot slip in
      // between its test and its wait.
      s.TimerStop = true;
      s.Wake.notify_all();
    }
  }
  if (synth) HostRemoveMixerSource(&s.Source);
  // The timer needs the sequencer lock to leave its wait, so the join happens after that is
  // released. The control lock is still held, which keeps an Open from starting a new timer
  // meanwhile.
  if (last && s.Timer.joinable()) s.Timer.join();
  return 0;
}

// Under the sequencer lock.
MCIERROR Play(Device& d, DWORD_PTR flags, const MCI_PLAY_PARMS* p) {
  // Parameters may be null only when neither a start position nor a notification is asked for.
  if ((flags & (MCI_FROM | MCI_NOTIFY)) && p == nullptr) return MCIERR_MISSING_PARAMETER;
  // Without MCI_FROM the play goes on from where the device is now.
  uint64_t from = PositionUs(d);
  if (flags & MCI_FROM) {
    from = static_cast<uint64_t>(p->dwFrom) * 1000;
    // A start exactly at the length is accepted, and such a play ends as soon as its timeline is
    // next looked at.
    if (from > d.Song.LengthUs) return MCIERR_OUTOFRANGE;
  }
  // Only after the checks, so a refused play leaves the running one and its notification
  // untouched.
  HostRemovePostedMessages(MM_MCINOTIFY, static_cast<LPARAM>(d.Id));
  d.NotifyWindow = (flags & MCI_NOTIFY) ? reinterpret_cast<HWND>(p->dwCallback) : nullptr;
  if (d.Synth) {
    // The controllers and programs of what lies before the start, no notes.
    HostMidiSynthReset();
    d.Frame = FrameOf(from);
    d.NextEvent = 0;
    const auto& events = d.Song.Events;
    // Stops short of events on the start frame itself; MixInto sends those, notes included.
    for (; d.NextEvent < events.size() && FrameOf(events[d.NextEvent].TimeUs) < d.Frame; d.NextEvent++) {
      const HostMidiEvent& e = events[d.NextEvent];
      const uint8_t kind = e.Status & 0xF0;
      // The high half of the status byte is the kind, the low half the channel. 0x80, 0x90 and
      // 0xA0 are note off, note on and key pressure, so 0x93 is held back while the program change
      // 0xC3 is sent.
      if (kind != 0x80 && kind != 0x90 && kind != 0xA0) HostMidiSynthSend(e.Status, e.Data1, e.Data2);
    }
  } else {
    d.FromUs = from;
    d.StartNs = HostClockNanoseconds();
    // The timer may be in its endless wait, or in one worked out before this play began.
    Seq().Wake.notify_all();
  }
  d.Playing = true;
  return 0;
}

MCIERROR Status(const Device& d, DWORD_PTR flags, MCI_STATUS_PARMS* p) {
  if (p == nullptr || !(flags & MCI_STATUS_ITEM)) return MCIERR_MISSING_PARAMETER;
  if (Seq().StatusFails) return MCIERR_HARDWARE;
  switch (p->dwItem) {
    case MCI_SEQ_STATUS_PORT: p->dwReturn = Seq().Port; return 0;
    case MCI_STATUS_LENGTH: p->dwReturn = static_cast<DWORD_PTR>(d.Song.LengthUs / 1000); return 0;
    // Microseconds become whole milliseconds, rounded down: 1999 us reports 1.
    case MCI_STATUS_POSITION: p->dwReturn = static_cast<DWORD_PTR>(PositionUs(d) / 1000); return 0;
    case MCI_STATUS_MODE: p->dwReturn = d.Playing ? MCI_MODE_PLAY : MCI_MODE_STOP; return 0;
    default: return MCIERR_UNSUPPORTED_FUNCTION;
  }
}

}  // namespace

MCIERROR mciSendCommandA(MCIDEVICEID id, UINT message, DWORD_PTR flags, DWORD_PTR parameters) {
  // Open and Close go first because they take the control lock before the sequencer lock, which is
  // not recursive and is taken below for the other commands.
  if (message == MCI_OPEN) return Open(flags, reinterpret_cast<MCI_OPEN_PARMSA*>(parameters));
  if (message == MCI_CLOSE) return Close(id);
  Sequencer& s = Seq();
  std::lock_guard<std::mutex> hold(s.Mutex);
  auto it = s.Devices.find(id);
  if (it == s.Devices.end()) return MCIERR_INVALID_DEVICE_ID;
  Device& d = *it->second;
  switch (message) {
    case MCI_PLAY: return Play(d, flags, reinterpret_cast<const MCI_PLAY_PARMS*>(parameters));
    case MCI_STOP:
      // Read before Playing is cleared; after that PositionUs would return the old StoppedUs.
      d.StoppedUs = PositionUs(d);
      d.Playing = false;
      if (d.Synth) HostMidiSynthReset();
      // The song may have ended just before the stop, with its notification still in the queue.
      HostRemovePostedMessages(MM_MCINOTIFY, static_cast<LPARAM>(d.Id));
      return 0;
    case MCI_STATUS: return Status(d, flags, reinterpret_cast<MCI_STATUS_PARMS*>(parameters));
    default: return MCIERR_UNRECOGNIZED_COMMAND;
  }
}

void HostSetMciSilent(bool silent) {
  std::lock_guard<std::mutex> hold(Seq().Mutex);
  Seq().Silent = silent;
}

void HostSetMciSequencerPort(DWORD port) {
  std::lock_guard<std::mutex> hold(Seq().Mutex);
  Seq().Port = port;
}

void HostSetMciStatusFails(bool fails) {
  std::lock_guard<std::mutex> hold(Seq().Mutex);
  Seq().StatusFails = fails;
}

// False also for an id that is not open.
bool HostMciDeviceUsesSynth(MCIDEVICEID id) {
  std::lock_guard<std::mutex> hold(Seq().Mutex);
  auto it = Seq().Devices.find(id);
  return it != Seq().Devices.end() && it->second->Synth;
}
