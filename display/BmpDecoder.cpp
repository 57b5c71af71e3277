// Windows bitmap files. 4- and 8-bit files (plain or RLE) stay palette
// images of one byte per pixel, 24-bit files are taken as they are, and the
// other kinds (1, 2, 16 and 32 bits, bit fields) are drawn by GDI into a
// 24-bit DIB section.
//
// Headers of 40, 108 and 124 bytes are read; the colour table follows the
// header, the bit-field masks lie at offset 40 of it in every version. What
// GDI is given always is a 40-byte header with the table or masks after it.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/AppLog.h"
#include "core/TrackedMemory.h"
#include "display/DecoderInput.h"
#include "display/ImageDecoders.h"
#include "host/HostDib.h"
#include "render/ColorValues.h"

namespace {

constexpr int FileHeaderBytes = 14;
constexpr int InfoHeaderBytes = 40;
constexpr uint32_t CompressionRle8 = 1;
constexpr uint32_t CompressionRle4 = 2;

// The header as GDI reads it: 40 bytes, then the colour table or the masks.
struct BmpInfoBlock {
  BITMAPINFOHEADER Header;
  uint32_t Table[256];
};

struct BmpLayout {
  int Width;
  int Height;     // |biHeight|
  bool BottomUp;  // biHeight > 0
  int BitCount;
  uint32_t Compression;
  int64_t FilePitch;  // bits rounded up to 4-byte rows
};

// Everything that exists at a given moment; Release frees it all.
struct BmpWork {
  BmpInfoBlock* Info = nullptr;
  uint8_t* Data = nullptr;  // the pixel data from bfOffBits, as much as the header describes
  int64_t DataBytes = 0;
  uint8_t* Pixels = nullptr;

  void Release() {
    FreeTrackedMemory(Info);
    FreeTrackedMemory(Data);
    FreeTrackedMemory(Pixels);
    Info = nullptr;
    Data = nullptr;
    Pixels = nullptr;
  }
};

int64_t RowsUp4(int64_t bytes) { return (bytes + 3) / 4 * 4; }

// The most bytes an RLE picture of the header's size takes: four bytes a
// pixel (a one-pixel delta each), four a row and the end mark, with room to
// spare. Anything after that is never read.
int64_t RleDataLimit(const BmpLayout& b) {
  return 4 * int64_t{b.Width} * b.Height + 4 * int64_t{b.Height} + 16;
}

bool KnownKind(const BmpLayout& b) {
  switch (b.Compression) {
    case BI_RGB:
      return b.BitCount == 1 || b.BitCount == 2 || b.BitCount == 4 || b.BitCount == 8 ||
             b.BitCount == 16 || b.BitCount == 24 || b.BitCount == 32;
    case CompressionRle8:
      return b.BitCount == 8;
    case CompressionRle4:
      return b.BitCount == 4;
    case BI_BITFIELDS:
      return b.BitCount == 16 || b.BitCount == 32;
    default:
      return false;
  }
}

// The row of the pixel block that file row `line` lands in.
int64_t TargetRow(const BmpLayout& b, int64_t line) {
  return b.BottomUp ? b.Height - 1 - line : line;
}

void CopyPalette(ColorFormat* format, const BmpInfoBlock& info, int entries) {
  MakePaletteColorFormat(format);
  std::memset(format->Palette, 0, sizeof format->Palette);
  for (int i = 0; i < entries; ++i) format->Palette[i] = info.Table[i] & 0x00FFFFFFu;
}

// RLE4 and RLE8 into a zero-filled block of `pitch` x height bytes. Runs and
// deltas that leave the row or the picture are cut there; data that ends
// without end-of-bitmap keeps what was decoded.
void DecodeRle(const BmpLayout& b, const uint8_t* data, int64_t size, uint8_t* out, int64_t pitch) {
  const bool four = b.Compression == CompressionRle4;
  int64_t x = 0, line = 0, at = 0;
  auto put = [&](uint8_t value) {
    if (x < b.Width && line < b.Height) out[TargetRow(b, line) * pitch + x] = value;
    ++x;
  };
  while (at + 2 <= size && line < b.Height) {
    const uint8_t count = data[at], value = data[at + 1];
    at += 2;
    if (count > 0) {
      for (int i = 0; i < count && x < b.Width; ++i) {
        put(four ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
      }
      continue;
    }
    if (value == 0) {  // end of line
      ++line;
      x = 0;
    } else if (value == 1) {  // end of bitmap
      return;
    } else if (value == 2) {  // delta
      if (at + 2 > size) return;
      x += data[at];
      line += data[at + 1];
      at += 2;
    } else {  // absolute run of `value` pixels, padded to 16 bits
      const int64_t bytes = four ? (value + 1) / 2 : value;
      for (int i = 0; i < value && at + (four ? i / 2 : i) < size; ++i) {
        const uint8_t byte = data[at + (four ? i / 2 : i)];
        put(four ? (i % 2 == 0 ? byte >> 4 : byte & 0x0F) : byte);
      }
      at += (bytes + 1) / 2 * 2;
    }
  }
}

int DecodeRleImage(const BmpLayout& b, BmpWork* work, GraphImage* image) {
  const int64_t pitch = RowsUp4(b.Width);
  if (!ImageSizeAllowed(b.Width, b.Height, pitch)) return -1;
  work->Pixels = static_cast<uint8_t*>(ZK_ALLOC_ZEROED(static_cast<int>(pitch * b.Height)));
  if (work->Pixels == nullptr) return -1;
  DecodeRle(b, work->Data, work->DataBytes, work->Pixels, pitch);
  image->Pitch = static_cast<int>(pitch);
  return 0;
}

// 4 bits: each nibble becomes a byte, the high nibble on the left.
int ExpandFourBitImage(const BmpLayout& b, BmpWork* work, GraphImage* image) {
  const int64_t pitch = RowsUp4(b.Width);
  if (!ImageSizeAllowed(b.Width, b.Height, pitch)) return -1;
  work->Pixels = static_cast<uint8_t*>(ZK_ALLOC_ZEROED(static_cast<int>(pitch * b.Height)));
  if (work->Pixels == nullptr) return -1;
  for (int64_t line = 0; line < b.Height; ++line) {
    const uint8_t* from = work->Data + line * b.FilePitch;
    uint8_t* to = work->Pixels + TargetRow(b, line) * pitch;
    for (int64_t x = 0; x + 1 < b.Width; x += 2) {
      to[x] = from[x / 2] >> 4;
      to[x + 1] = from[x / 2] & 0x0F;
    }
    if (b.Width % 2 != 0) to[b.Width - 1] = from[b.Width / 2] >> 4;
  }
  image->Pitch = static_cast<int>(pitch);
  return 0;
}

// 8 and 24 bits: the rows are read from the stream straight into the pixel
// block, a bottom-up file's in reverse row order.
bool TakesRowsAsStored(const BmpLayout& b) {
  return b.Compression == BI_RGB && (b.BitCount == 8 || b.BitCount == 24);
}

// A row copy whose destination lies a little past its source within a
// 4 KiB page stalls on every load (the processor takes the load for one of
// the stores before it). A file's rows sit at its data offset (54 or 138
// bytes) within their pages and a large block's rows just past a page
// start, so big pictures go through a row buffer half a page away from the
// destination row.
constexpr int64_t BouncedBlockBytes = 8 << 20;
constexpr uintptr_t PageBytes = 4096;

bool ReadRowVia(StreamRecord* stream, uint8_t* row, int64_t bytes, uint8_t* bounce) {
  const uintptr_t shift = (reinterpret_cast<uintptr_t>(row) + PageBytes / 2 -
                           reinterpret_cast<uintptr_t>(bounce)) % PageBytes;
  uint8_t* buffer = bounce + shift;
  if (!ReadImageStream(stream, buffer, bytes)) return false;
  std::memcpy(row, buffer, static_cast<size_t>(bytes));
  return true;
}

int TakeRows(StreamRecord* stream, const BmpLayout& b, BmpWork* work, GraphImage* image) {
  // ReadBmpFile judged these rows against the size rule before any read.
  const int64_t bytes = b.FilePitch * b.Height;
  work->Pixels = static_cast<uint8_t*>(ZK_ALLOC(static_cast<int>(bytes)));
  if (work->Pixels == nullptr) return -1;
  if (!b.BottomUp) {
    // One long copy: the C library's copy of that size avoids the stall.
    if (!ReadImageStream(stream, work->Pixels, bytes)) return -1;
  } else {
    uint8_t* bounce = nullptr;
    if (bytes >= BouncedBlockBytes) {
      work->Data = static_cast<uint8_t*>(ZK_ALLOC(static_cast<int>(b.FilePitch + PageBytes)));
      bounce = work->Data;
    }
    for (int64_t line = 0; line < b.Height; ++line) {
      uint8_t* row = work->Pixels + TargetRow(b, line) * b.FilePitch;
      if (bounce != nullptr ? !ReadRowVia(stream, row, b.FilePitch, bounce)
                            : !ReadImageStream(stream, row, b.FilePitch)) {
        return -1;
      }
    }
  }
  image->Pitch = static_cast<int>(b.FilePitch);
  return 0;
}

// Every other kind: GDI draws the file's pixels into a top-down 24-bit DIB
// section, whose bits become the image.
int ConvertThroughGdi(const BmpLayout& b, BmpWork* work, GraphImage* image) {
  const int64_t pitch = RowsUp4(int64_t{b.Width} * 3);
  if (!ImageSizeAllowed(b.Width, b.Height, pitch)) return -1;
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) return -1;
  BITMAPINFO request{};
  request.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  request.bmiHeader.biWidth = b.Width;
  request.bmiHeader.biHeight = -b.Height;
  request.bmiHeader.biPlanes = 1;
  request.bmiHeader.biBitCount = 24;
  request.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(dc, &request, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (section == nullptr || bits == nullptr) {
    WriteAppLog("ＤＩＢの作成に失敗しました3\n");
    if (section != nullptr) DeleteObject(section);
    DeleteDC(dc);
    return -1;
  }
  BITMAP description{};
  GetObjectA(section, sizeof description, &description);
  const int64_t rowBytes = RowsUp4(description.bmWidthBytes);
  const int64_t rows = description.bmHeight;
  HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(section));
  const int lines =
      SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(b.Width), static_cast<DWORD>(b.Height), 0, 0,
                        0, static_cast<UINT>(b.Height), work->Data,
                        reinterpret_cast<const BITMAPINFO*>(work->Info), DIB_RGB_COLORS);
  SelectObject(dc, previous);
  DeleteDC(dc);
  FreeTrackedMemory(work->Data);
  work->Data = nullptr;
  if (lines == 0) {
    DeleteObject(section);
    return -1;
  }
  work->Pixels = static_cast<uint8_t*>(ZK_ALLOC(static_cast<int>(rowBytes * rows)));
  if (work->Pixels == nullptr) {
    WriteAppLog("２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
    DeleteObject(section);
    return -1;
  }
  std::memcpy(work->Pixels, bits, static_cast<size_t>(rowBytes * rows));
  DeleteObject(section);
  image->Pitch = static_cast<int>(rowBytes);
  return 0;
}

// Reads the headers, the colour table or masks and the pixel data into
// `work` (for rows taken as stored, only up to the data's start); false
// refuses the file.
bool ReadBmpFile(StreamRecord* stream, BmpLayout* b, BmpWork* work) {
  const int64_t streamBytes = MeasureImageStream(stream);
  uint8_t fileHeader[FileHeaderBytes];
  if (streamBytes < 0 || !ReadImageStream(stream, fileHeader, sizeof fileHeader)) return false;
  if (fileHeader[0] != 'B' || fileHeader[1] != 'M') return false;
  const int64_t dataOffset = LoadLE32(fileHeader + 10);

  uint8_t raw[InfoHeaderBytes];
  if (!ReadImageStream(stream, raw, sizeof raw)) return false;
  const uint32_t headerBytes = LoadLE32(raw);
  if (headerBytes != 40 && headerBytes != 108 && headerBytes != 124) return false;
  const int32_t height = static_cast<int32_t>(LoadLE32(raw + 8));
  b->Width = static_cast<int32_t>(LoadLE32(raw + 4));
  b->BottomUp = height > 0;
  b->Height = height == INT32_MIN ? INT32_MAX : (height < 0 ? -height : height);
  b->BitCount = LoadLE16(raw + 14);
  b->Compression = LoadLE32(raw + 16);
  if (b->Width <= 0 || b->Height == 0 || !KnownKind(*b)) return false;
  if (b->Width > MaxImageSide || b->Height > MaxImageSide) return false;
  b->FilePitch = RowsUp4((int64_t{b->BitCount} * b->Width + 7) / 8);
  // Both the file's rows and the block they become (a byte a pixel for the
  // palette kinds, three for the rest) within the limit, before any big read.
  const int64_t blockPitch = RowsUp4(int64_t{b->Width} * (b->BitCount <= 8 ? 1 : 3));
  if (!ImageSizeAllowed(b->Width, b->Height, std::max(b->FilePitch, blockPitch))) return false;

  work->Info = static_cast<BmpInfoBlock*>(ZK_ALLOC_ZEROED(sizeof(BmpInfoBlock)));
  if (work->Info == nullptr) return false;
  std::memcpy(&work->Info->Header, raw, sizeof raw);
  work->Info->Header.biSize = InfoHeaderBytes;
  if (b->BitCount <= 8) {
    if (!SeekImageStream(stream, FileHeaderBytes + headerBytes)) return false;
    if (ReadImageStreamUpTo(stream, work->Info->Table, (int64_t{1} << b->BitCount) * 4) == 0) {
      return false;
    }
  } else if (b->Compression == BI_BITFIELDS) {
    if (!SeekImageStream(stream, FileHeaderBytes + InfoHeaderBytes) ||
        !ReadImageStream(stream, work->Info->Table, 12)) {
      return false;
    }
  }

  if (dataOffset > streamBytes || !SeekImageStream(stream, dataOffset)) return false;
  // Only the pixel data the header describes is read, however long the
  // file goes on after it.
  const int64_t rest = streamBytes - dataOffset;
  const bool compressed = b->Compression == CompressionRle8 || b->Compression == CompressionRle4;
  const int64_t described = compressed ? RleDataLimit(*b) : b->FilePitch * b->Height;
  if (rest == 0 || (!compressed && rest < described)) return false;
  work->DataBytes = std::min(rest, described);
  if (work->DataBytes > INT32_MAX) return false;
  if (TakesRowsAsStored(*b)) return true;  // read by TakeRows, from here
  work->Data = static_cast<uint8_t*>(ZK_ALLOC(static_cast<int>(work->DataBytes)));
  return work->Data != nullptr && ReadImageStream(stream, work->Data, work->DataBytes);
}

}  // namespace

int DecodeBmpImage(StreamRecord* stream, GraphImage* image) {
  BmpLayout b{};
  BmpWork work;
  if (!ReadBmpFile(stream, &b, &work)) {
    work.Release();
    return -1;
  }
  int result;
  if (b.Compression == CompressionRle8 || b.Compression == CompressionRle4) {
    result = DecodeRleImage(b, &work, image);
  } else if (b.BitCount == 4) {
    result = ExpandFourBitImage(b, &work, image);
  } else if (TakesRowsAsStored(b)) {
    result = TakeRows(stream, b, &work, image);
  } else {
    result = ConvertThroughGdi(b, &work, image);
  }
  if (result != 0) {
    work.Release();
    return -1;
  }
  if (b.BitCount == 4 || b.BitCount == 8) {
    CopyPalette(&image->Format, *work.Info, 1 << b.BitCount);
  } else {
    MakeRGB24ColorFormat(&image->Format);
  }
  image->Width = b.Width;
  image->Height = b.Height;
  image->Pixels = work.Pixels;
  work.Pixels = nullptr;
  work.Release();
  return 0;
}
