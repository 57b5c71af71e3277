// Inside the ACM stand-in: what a codec gives the conversion streams.
#pragma once

#include <memory>

#include "host/HostAcm.h"

class HostAcmCodec {
 public:
  virtual ~HostAcmCodec() = default;
  // Decodes whole source units (blocks; frames for MPEG) into `destination`,
  // never past `destinationBytes`; a damaged unit ends the conversion there.
  virtual void Convert(const BYTE* source, DWORD sourceBytes, BYTE* destination, DWORD destinationBytes,
                       DWORD* sourceUsed, DWORD* destinationUsed) = 0;
  // The PCM bytes a straight decode of `sourceBytes` gives.
  virtual DWORD DecodedSize(DWORD sourceBytes) const = 0;
  // The source bytes of whole units whose output fits in `destinationBytes`.
  virtual DWORD SourceSizeFor(DWORD destinationBytes) const = 0;
};

// The PCM format a codec gives for `source`; false when it refuses the source.
bool HostSuggestBlockCodecPcm(const WAVEFORMATEX* source, WAVEFORMATEX* pcm);
bool HostSuggestMpegPcm(const WAVEFORMATEX* source, WAVEFORMATEX* pcm);
// A codec from `source` to the PCM `pcm` (as suggested), or null.
std::unique_ptr<HostAcmCodec> HostMakeBlockCodec(const WAVEFORMATEX* source, const WAVEFORMATEX* pcm);
std::unique_ptr<HostAcmCodec> HostMakeMpegCodec(const WAVEFORMATEX* source, const WAVEFORMATEX* pcm);
