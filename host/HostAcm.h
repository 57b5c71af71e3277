// The Audio Compression Manager of the platform stand-in: format suggestion
// and conversion streams that decode compressed sound to PCM.
//
// Codecs: PCM (tag 1, layout kept), MS ADPCM (2), A-law (6), µ-law (7),
// IMA ADPCM (0x11) and MPEG audio (0x55, through libmpg123). A format a
// codec would refuse fails acmFormatSuggest and acmStreamOpen; conversion
// takes whole source blocks (frames for MPEG) only and never writes past
// the destination. Streams are synchronous; the drivers, filters and
// callbacks of the platform are not there.
#pragma once

#include "host/HostDirectSound.h"  // WAVEFORMATEX
#include "host/WinTypes.h"

using MMRESULT = UINT;
using DWORD_PTR = uintptr_t;

#define MMSYSERR_NOERROR 0
#define MMSYSERR_ERROR 1
#define MMSYSERR_INVALHANDLE 5
#define MMSYSERR_NOMEM 7
#define MMSYSERR_INVALFLAG 10
#define MMSYSERR_INVALPARAM 11
#define ACMERR_NOTPOSSIBLE 512
#define ACMERR_UNPREPARED 514

struct HACMDRIVER__;
using HACMDRIVER = HACMDRIVER__*;
struct HACMSTREAM__;
using HACMSTREAM = HACMSTREAM__*;
struct WAVEFILTER;

#define WAVE_FORMAT_ADPCM 0x0002
#define WAVE_FORMAT_ALAW 0x0006
#define WAVE_FORMAT_MULAW 0x0007
#define WAVE_FORMAT_IMA_ADPCM 0x0011
#define WAVE_FORMAT_MPEGLAYER3 0x0055

#pragma pack(push, 1)
// The source format of MPEG audio: WAVEFORMATEX with 12 extra bytes.
struct MPEGLAYER3WAVEFORMAT {
  WAVEFORMATEX wfx;
  WORD wID;  // MPEGLAYER3_ID_MPEG
  DWORD fdwFlags;
  WORD nBlockSize;  // bytes of one frame
  WORD nFramesPerBlock;
  WORD nCodecDelay;  // samples; recorded, not applied
};
#pragma pack(pop)
#define MPEGLAYER3_WFX_EXTRA_BYTES 12
#define MPEGLAYER3_ID_MPEG 1

// One conversion: the caller's source and destination blocks and what the
// conversion used of them.
struct ACMSTREAMHEADER {
  DWORD cbStruct;  // sizeof(ACMSTREAMHEADER)
  DWORD fdwStatus;
  DWORD_PTR dwUser;
  BYTE* pbSrc;
  DWORD cbSrcLength;
  DWORD cbSrcLengthUsed;
  DWORD_PTR dwSrcUser;
  BYTE* pbDst;
  DWORD cbDstLength;
  DWORD cbDstLengthUsed;
  DWORD_PTR dwDstUser;
  DWORD dwReservedDriver[10];
};
#define ACMSTREAMHEADER_STATUSF_DONE 0x00010000
#define ACMSTREAMHEADER_STATUSF_PREPARED 0x00020000

#define ACM_FORMATSUGGESTF_WFORMATTAG 0x00010000
#define ACM_STREAMOPENF_NONREALTIME 0x00000004
#define ACM_STREAMCONVERTF_BLOCKALIGN 0x00000004
#define ACM_STREAMSIZEF_SOURCE 0x00000000
#define ACM_STREAMSIZEF_DESTINATION 0x00000001

// With ACM_FORMATSUGGESTF_WFORMATTAG and destination tag 1: 16-bit PCM at
// the source's rate and channels (8- and 16-bit PCM keep their layout).
// `destinationBytes` is the room of `destination`, at least 18.
MMRESULT acmFormatSuggest(HACMDRIVER driver, WAVEFORMATEX* source, WAVEFORMATEX* destination,
                          DWORD destinationBytes, DWORD flags);
// `driver` and `filter` must be null, the callback 0; the formats are copied.
MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER driver, WAVEFORMATEX* source, WAVEFORMATEX* destination,
                       WAVEFILTER* filter, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
MMRESULT acmStreamClose(HACMSTREAM stream, DWORD flags);
MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);
MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);
// Converts whole source blocks, as many as the destination has room for.
MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);
// SOURCE: the PCM bytes of the whole blocks in `inputBytes`; DESTINATION:
// the source bytes whose output fits in `inputBytes`.
MMRESULT acmStreamSize(HACMSTREAM stream, DWORD inputBytes, DWORD* outputBytes, DWORD flags);
