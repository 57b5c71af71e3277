// Writes the seed corpus of the MIDI fuzz target: small files of both
// formats, both divisions, running status, tempo changes, meta and
// system-exclusive events. Usage: midi_fuzz_seeds <folder>
#include <cstdio>
#include <string>
#include <vector>

#include "support/MidiWriter.h"

namespace {

// The folder must already exist, since fopen creates only the file; a file that cannot be opened
// is skipped silently.
void Save(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  Save(folder, "note", MidiNoteFile(250, 19));
  MidiTrack running;
  // Only the first event carries a status byte; the others reuse its 0x90, and velocity 0 ends
  // notes 60 and 62.
  running.Event(0, {0x90, 60, 100}).Event(96, {62, 100}).Event(96, {60, 0}).Event(0, {62, 0}).End(10);
  Save(folder, "running", MidiFile(0, 96, {running}));
  MidiTrack conductor;
  conductor.Tempo(0, 400000).Event(0, {0xFF, 0x03, 0x04, 'S', 'o', 'n', 'g'}).Tempo(480, 600000).End(0);
  MidiTrack piano;
  piano.Event(0, {0xC0, 1}).Event(0, {0xB0, 7, 90}).Event(0, {0x90, 64, 80}).Event(240, {0xE0, 0, 80});
  // The system-exclusive length 0x05 counts the bytes after it, the closing 0xF7 included.
  piano.Event(240, {0x80, 64, 0}).Event(0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}).End(0);
  MidiTrack drums;
  drums.Event(0, {0x99, 36, 120}).Event(120, {0x89, 36, 0}).Event(0, {0xD9, 40}).Event(0, {0xA9, 36, 3}).End(120);
  Save(folder, "format1", MidiFile(1, 480, {conductor, piano, drums}));
  MidiTrack smpte;
  smpte.Event(0, {0x90, 70, 70}).Event(750, {0x80, 70, 0}).Event(0, {0xF7, 0x02, 0x01, 0x02}).End(0);
  // The division's high byte 0xE2 is -30, meaning 30 frames a second, and 0x50 is 80 ticks a
  // frame: at 2400 ticks a second the note's 750 ticks last 312.5 ms.
  Save(folder, "smpte", MidiFile(0, 0xE250, {smpte}));
  return 0;
}
