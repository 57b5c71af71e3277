// The win/loss record: wins, losses and the hint display, kept from run to
// run in a small text file in the current directory.
//
// Format, with no line ends: the wins' decimal digits least-significant
// first, 'v', the losses' digits the same way, 'v', then 'a' when the hint
// display is on. 12 wins, 3 losses, hints on: "21v3va".
#pragma once

constexpr const char* WinRecordFileName = "wincount.kvb";

// Written whole first into a temporary file of the writer's own,
// "wincount.kvb.<16 hex digits>.tmp", made anew (never an existing file or a
// link someone placed there), then renamed over the record: a failed save
// never leaves a half-written record behind, and two writers never share a
// file. The writer holds a lock on its file while it writes; the files of
// writers that died (no lock held) are removed by the next save.
constexpr const char* WinRecordTempPrefix = "wincount.kvb.";
constexpr const char* WinRecordTempSuffix = ".tmp";

// Reads the record into GameState's wins, losses and hint display. A missing
// file, or one that is no regular file (a FIFO there never blocks), changes
// nothing; a damaged one gives what the lenient reading gives.
// Fields whose closing 'v' is missing keep their values, and the hint display
// is only ever switched on here.
void LoadWinRecord();

// Replaces the record with GameState's wins, losses and hint display. When
// the record cannot be written, or is no regular file, the old one stays and
// nothing is reported.
void SaveWinRecord();
