// Tests' controls of the multimedia-streaming stand-in (HostMultiMedia.h).
#pragma once

enum class HostMovieClass { FilterGraph, MultiMediaStream };
// While refused, CoCreateInstance of the class fails (REGDB_E_CLASSNOTREG).
void HostRefuseMovieClass(HostMovieClass movieClass, bool refused);

// While on, a sample's Update with an event is left pending (MS_S_PENDING)
// until HostCompletePendingMovieUpdates does it: the frame due at the stream
// time then written (or the end reached) and the event set. Returns how
// many it completed.
void HostHoldMovieUpdatesPending(bool on);
int HostCompletePendingMovieUpdates();

struct HostMultiMediaCounts {
  int Graphs;  // live objects of each kind
  int MultiMediaStreams;
  int MediaStreams;
  int Samples;
  int OpenFiles;  // movie files held open
};
HostMultiMediaCounts HostGetMultiMediaCounts();
