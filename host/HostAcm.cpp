// The ACM stand-in's calls: a conversion stream is one codec between two
// formats; the codec files do the decoding.
#include "host/HostAcmCodec.h"

// Opens a decoding stream between two wave formats and runs caller-owned buffers through it.
// acmFormatSuggest and acmStreamOpen both rely on SuggestPcm, so a destination taken from the
// first passes the format check of the second for the same source. An open stream owns one codec
// until acmStreamClose deletes both. The prepared state lives in the caller's header, not in the
// stream: a header is prepared, converted as often as needed, then unprepared.
struct HACMSTREAM__ {
  std::unique_ptr<HostAcmCodec> Codec;
};

namespace {

bool SuggestPcm(const WAVEFORMATEX* source, WAVEFORMATEX* pcm) {
  if (source->wFormatTag == WAVE_FORMAT_MPEGLAYER3) return HostSuggestMpegPcm(source, pcm);
  return HostSuggestBlockCodecPcm(source, pcm);
}

bool SameFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
  // cbSize is not compared, so a destination that differs only there still matches.
  return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec &&
         a.nAvgBytesPerSec == b.nAvgBytesPerSec && a.nBlockAlign == b.nBlockAlign &&
         a.wBitsPerSample == b.wBitsPerSample;
}

bool ValidHeader(const ACMSTREAMHEADER* header) {
  return header != nullptr && header->cbStruct >= sizeof(ACMSTREAMHEADER);
}

}  // namespace

MMRESULT acmFormatSuggest(HACMDRIVER driver, WAVEFORMATEX* source, WAVEFORMATEX* destination,
                          DWORD destinationBytes, DWORD flags) {
  if (driver != nullptr || source == nullptr || destination == nullptr) return MMSYSERR_INVALPARAM;
  if (destinationBytes < sizeof(WAVEFORMATEX)) return MMSYSERR_INVALPARAM;
  if (flags != ACM_FORMATSUGGESTF_WFORMATTAG) return MMSYSERR_INVALFLAG;
  if (destination->wFormatTag != WAVE_FORMAT_PCM) return ACMERR_NOTPOSSIBLE;
  // The suggestion is built in a local, so a refused source leaves the caller's destination as it
  // was.
  WAVEFORMATEX pcm{};
  if (!SuggestPcm(source, &pcm)) return ACMERR_NOTPOSSIBLE;
  *destination = pcm;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER driver, WAVEFORMATEX* source, WAVEFORMATEX* destination,
                       WAVEFILTER* filter, DWORD_PTR callback, DWORD_PTR, DWORD flags) {
  // Cleared before the other checks, so a failed open leaves null rather than a stale handle.
  if (stream != nullptr) *stream = nullptr;
  if (stream == nullptr || driver != nullptr || filter != nullptr || callback != 0 || source == nullptr ||
      destination == nullptr) {
    return MMSYSERR_INVALPARAM;
  }
  if ((flags & ~ACM_STREAMOPENF_NONREALTIME) != 0) return MMSYSERR_INVALFLAG;
  // Only the PCM a codec suggests is made: no resampling, no other layouts.
  WAVEFORMATEX pcm{};
  // A 22050 Hz stereo ADPCM source, for instance, needs a 16-bit destination with block 4 and
  // 88200 bytes a second.
  if (!SuggestPcm(source, &pcm) || !SameFormat(pcm, *destination)) return ACMERR_NOTPOSSIBLE;
  std::unique_ptr<HostAcmCodec> codec = source->wFormatTag == WAVE_FORMAT_MPEGLAYER3
                                            ? HostMakeMpegCodec(source, &pcm)
                                            : HostMakeBlockCodec(source, &pcm);
  // The source already passed the same format check in SuggestPcm, so null here means the decoder
  // could not be set up.
  if (codec == nullptr) return MMSYSERR_NOMEM;
  *stream = new HACMSTREAM__{std::move(codec)};
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM stream, DWORD flags) {
  if (stream == nullptr) return MMSYSERR_INVALHANDLE;
  if (flags != 0) return MMSYSERR_INVALFLAG;
  delete stream;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD) {
  if (stream == nullptr) return MMSYSERR_INVALHANDLE;
  if (!ValidHeader(header) || header->pbSrc == nullptr || header->pbDst == nullptr) return MMSYSERR_INVALPARAM;
  // Assigned, not or-ed, so preparing again also clears DONE. acmStreamConvert relies on this flag
  // and does not check the two buffer pointers again.
  header->fdwStatus = ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD) {
  if (stream == nullptr) return MMSYSERR_INVALHANDLE;
  if (!ValidHeader(header)) return MMSYSERR_INVALPARAM;
  if ((header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) == 0) return ACMERR_UNPREPARED;
  header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags) {
  if (stream == nullptr) return MMSYSERR_INVALHANDLE;
  if (!ValidHeader(header)) return MMSYSERR_INVALPARAM;
  if ((flags & ~ACM_STREAMCONVERTF_BLOCKALIGN) != 0) return MMSYSERR_INVALFLAG;
  if ((header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) == 0) return ACMERR_UNPREPARED;
  header->cbSrcLengthUsed = 0;
  header->cbDstLengthUsed = 0;
  stream->Codec->Convert(header->pbSrc, header->cbSrcLength, header->pbDst, header->cbDstLength,
                         &header->cbSrcLengthUsed, &header->cbDstLengthUsed);
  // DONE is set even when no whole block fitted or a damaged one stopped the codec; the two used
  // lengths tell how far it got.
  header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM stream, DWORD inputBytes, DWORD* outputBytes, DWORD flags) {
  if (stream == nullptr) return MMSYSERR_INVALHANDLE;
  if (outputBytes == nullptr) return MMSYSERR_INVALPARAM;
  // With mono IMA blocks of 256 bytes that decode to 1010, SOURCE turns 1000 into 3030 (three
  // whole blocks) and DESTINATION turns 5000 into 1024 (four).
  if (flags == ACM_STREAMSIZEF_SOURCE) {
    *outputBytes = stream->Codec->DecodedSize(inputBytes);
  } else if (flags == ACM_STREAMSIZEF_DESTINATION) {
    *outputBytes = stream->Codec->SourceSizeFor(inputBytes);
  } else {
    return MMSYSERR_INVALFLAG;
  }
  return MMSYSERR_NOERROR;
}
