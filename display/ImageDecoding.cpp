/*
 * Turns a file or memory block into pixels by offering one stream to a series of decoders until
 * one accepts it. The decoders see only a StreamRecord, so files and memory share the same path
 * after opening. The result is collected in a local image, mirrored if asked, and then given to
 * the caller as it is or as a DIB; the outputs are filled only after all steps have succeeded.
 * Decoding with alpha runs this path twice, and a failure of the second run still leaves a usable
 * picture.
 */
#include "display/ImageDecoding.h"

#include <cstring>

#include "core/FileAccess.h"
#include "core/MemoryStream.h"
#include "core/TrackedMemory.h"
#include "render/ConvertColorBlt.h"

const ImageDecoderFunc ImageDecoderTable[7] = {DecodeBmpImage,  DecodeJpegImage, DecodePngImage,
                                               DecodeBgraImage, DecodeTgaImage,  DecodeDdsImage,
                                               nullptr};
ImageDecoderFunc UserImageDecoderTable[UserImageDecoderSlots] = {};
int UserImageDecoderCount = 0;

namespace {

constexpr int CompanionNameBytes = 260;

int TryDecoder(ImageDecoderFunc decoder, StreamRecord* stream, GraphImage* image) {
  // The decoder before this one may have read part of the stream, so each starts again from the
  // beginning.
  stream->Functions.Seek(stream->Data, 0, 0);
  return decoder(stream, image);
}

// A copy of the image mirrored left-right in a new block, which replaces the
// old one. -1 (the image freed) when there is no room or the copy fails.
int ReplaceWithMirroredCopy(GraphImage* image) {
  // The size is worked out in 64 bits because the allocator takes an int: 30000 rows of 90000
  // bytes would be 2,700,000,000, above INT32_MAX, and are refused.
  const int64_t bytes = int64_t{image->Height} * image->Pitch;
  void* block = bytes > 0 && bytes <= INT32_MAX ? ZK_ALLOC(static_cast<int>(bytes)) : nullptr;
  int result = block != nullptr ? 0 : -1;
  if (block != nullptr && image->Format.PixelByte == 1) {
    std::memcpy(block, image->Pixels, static_cast<size_t>(bytes));
    // One-byte pixels are copied as they are and mirrored in place. This second record shares
    // everything but the pixel pointer, so the old block stays untouched until the mirroring has
    // succeeded.
    GraphImage copy = *image;
    copy.Pixels = block;
    result = MirrorGraphImage(&copy);
  } else if (block != nullptr) {
    const RECT whole = {0, 0, image->Width, image->Height};
    result = ConvertColorBlt(block, image->Pitch, &image->Format, image->Pixels, image->Pitch,
                             &image->Format, nullptr, 0, nullptr, 0, 0, &whole, 1, 0, 0, 0, 0, 0,
                             0) == -1
                 ? -1
                 : 0;
  }
  if (result != 0) {
    FreeTrackedMemory(block);
    FreeGraphImage(image);
    return -1;
  }
  // The old block is freed only now, as the copy above was still reading from it.
  FreeTrackedMemory(image->Pixels);
  image->Pixels = block;
  return 0;
}

// The decoded image as a DIB header and pixel block; the image's own block
// is handed over or freed. -1 frees everything.
int HandOverAsDib(GraphImage* image, BITMAPINFO** dibHeader, void** dibPixels) {
  auto* header = static_cast<BITMAPINFO*>(ZK_ALLOC_ZEROED(sizeof(BITMAPINFO)));
  // The converter's result decides who owns the pixels: 1 means a new block was made, so the
  // image's own is freed below; with any other result except -1 the image's block is kept for the
  // caller.
  const int made = header != nullptr ? MakeDIB24FromGraphImage(image, header, dibPixels, 0) : -1;
  if (made == -1) {
    FreeTrackedMemory(header);
    FreeGraphImage(image);
    *dibPixels = nullptr;
    return -1;
  }
  if (made == 1) FreeTrackedMemory(image->Pixels);
  *dibHeader = header;
  return 0;
}

}  // namespace

int RunImageDecoders(StreamRecord* stream, GraphImage* image) {
  // The count is a plain variable the application can set, so it is also held to the table's size.
  // Empty slots are skipped, which lets a decoder be removed without moving the others.
  for (int i = 0; i < UserImageDecoderCount && i < UserImageDecoderSlots; ++i) {
    if (UserImageDecoderTable[i] != nullptr &&
        TryDecoder(UserImageDecoderTable[i], stream, image) == 0) {
      return 0;
    }
  }
  for (const ImageDecoderFunc* decoder = ImageDecoderTable; *decoder != nullptr; ++decoder) {
    if (TryDecoder(*decoder, stream, image) == 0) return 0;
  }
  return -1;
}

int DecodeImageFromFileOrMemory(const char* fileName, const void* memory, int memorySize,
                                int memoryFlag, int dibRequest, int mirrorFlag, GraphImage* image,
                                BITMAPINFO** dibHeader, void** dibPixels) {
  StreamRecord stream{};
  intptr_t file = 0;
  if (memoryFlag != 0) {
    if (memory == nullptr) return -1;
    stream.Data = OpenMemoryStream(memory, memorySize);
    if (stream.Data == 0) return -1;
    stream.Functions = *GetMemoryStreamFunctions();
  } else {
    if (fileName == nullptr) return -1;
    file = OpenFileAccess(fileName, 0, 1);
    if (file == 0) return -1;
    stream.Data = file;
    stream.Functions = *GetFileStreamFunctions();
  }

  // Decoding fills this local record, so `*image` is written only on full success.
  GraphImage decoded{};
  int result = RunImageDecoders(&stream, &decoded);
  // A memory stream can be closed as soon as the pixels exist. The file is closed near the end
  // through its own handle, on success and failure alike.
  if (memoryFlag != 0) stream.Functions.Close(stream.Data);
  if (result == 0 && mirrorFlag == 1) result = ReplaceWithMirroredCopy(&decoded);
  if (result == 0) {
    if (dibRequest != 0) {
      result = HandOverAsDib(&decoded, dibHeader, dibPixels);
    } else {
      *image = decoded;
    }
  }
  if (file != 0) CloseFileAccess(file);
  return result;
}

int DecodeImageToGraphImage(const char* fileName, const void* memory, int memorySize,
                            int memoryFlag, GraphImage* image, int mirrorFlag) {
  return DecodeImageFromFileOrMemory(fileName, memory, memorySize, memoryFlag, 0, mirrorFlag, image,
                                     nullptr, nullptr);
}

bool MakeAlphaCompanionName(const char* fileName, char* out, int capacity) {
  const size_t length = std::strlen(fileName);
  // Two characters and the terminator are added, hence 3: a name of 257 characters just fits 260
  // bytes.
  if (length + 3 > static_cast<size_t>(capacity)) return false;
  size_t dot = length;
  for (size_t i = 0; i < length; ++i) {
    if (fileName[i] == '.') dot = i;
  }
  std::memcpy(out, fileName, dot);
  std::memcpy(out + dot, "_a", 2);
  // Copies the extension with its terminator. For "a.bmp" the dot is at 1, so 5 - 1 + 1 = 5 bytes
  // follow "a_a" and give "a_a.bmp"; without a dot only the terminator is copied.
  std::memcpy(out + dot + 2, fileName + dot, length - dot + 1);
  return true;
}

int DecodeImageAndAlpha(const char* fileName, const void* memory, int memorySize, int memoryFlag,
                        const void* alphaMemory, int alphaSize, int alphaFlag, GraphImage* image,
                        GraphImage* alphaImage, int mirrorFlag) {
  if (alphaImage != nullptr) std::memset(alphaImage, 0, sizeof *alphaImage);
  if (DecodeImageToGraphImage(fileName, memory, memorySize, memoryFlag, image, mirrorFlag) != 0) {
    // A failed decode does not write to the image, so it is cleared here to keep old pointers from
    // being freed by the caller.
    std::memset(image, 0, sizeof *image);
    return -1;
  }
  if (alphaImage == nullptr) return 1;
  char companion[CompanionNameBytes];
  const char* alphaName = nullptr;
  // From here on the picture is good, so each failure returns 1 and not -1. A picture from memory
  // can still have a companion file, provided a file name was given with it.
  if (alphaFlag == 0) {
    if (fileName == nullptr || !MakeAlphaCompanionName(fileName, companion, sizeof companion)) {
      return 1;
    }
    alphaName = companion;
  } else if (alphaFlag != 1 || alphaMemory == nullptr) {
    return 1;
  }
  // alphaFlag also serves as the memory flag: 0 opens the companion file and 1 reads alphaMemory.
  // The same mirrorFlag keeps the alpha lined up with the picture.
  if (DecodeImageToGraphImage(alphaName, alphaMemory, alphaSize, alphaFlag, alphaImage,
                              mirrorFlag) != 0) {
    std::memset(alphaImage, 0, sizeof *alphaImage);
    return 1;
  }
  return 0;
}
