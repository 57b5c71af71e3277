// Graphs made from decoded images, divided graphs, derived graphs and DIB
// sections of images.
#include "display/GraphsFromImages.h"

#include <cstdlib>
#include <cstring>

#include "core/AppLog.h"
#include "core/MessagePump.h"
#include "core/TrackedMemory.h"
#include "d3d/D3DSeams.h"
#include "display/DrawState.h"
#include "display/GraphHandles.h"
#include "display/GraphImage.h"
#include "display/ImageDecoding.h"
#include "display/Surface2D.h"
#include "host/HostDib.h"
#include "render/ColorValues.h"

int CreateBlankGraphForImage(const GraphImage* image, const GraphImage* alphaImage,
                             int textureRequest) {
  // An open 3D scene is ended, and the wait for an inactive application done, before the size
  // check, so both happen even when the call then returns -1.
  G_D3D_EndScene();
  WaitWhileInactive();
  if (alphaImage != nullptr &&
      (alphaImage->Width != image->Width || alphaImage->Height != image->Height)) {
    return -1;
  }
  // Either source of alpha is enough: the image's own alpha bits or a separate alpha image. A
  // one-byte image given with an alpha image therefore gets alpha 1 and palette 0, so the two
  // flags are never both 1.
  const int alpha = image->Format.AW != 0 || alphaImage != nullptr ? 1 : 0;
  const int palette =
      image->Format.PixelByte == 1 && image->Format.AW == 0 && alphaImage == nullptr ? 1 : 0;
  return CreateBlankGraphWithFlags(image->Width, image->Height, textureRequest, alpha, palette);
}

namespace {

int MakeGraph(GraphImage* image, GraphImage* alphaImage, int textureRequest, int mirrorFlag,
              int mirrorAroundLoad) {
  // Both formats get their unused-bits mask before any pixel is read or transferred with them.
  ComputeUnusedBitsMask(&image->Format);
  if (alphaImage != nullptr) ComputeUnusedBitsMask(&alphaImage->Format);
  G_D3D_EndScene();
  // New surface data takes its transparent colour from this shared option, so the option is
  // changed only while the graph is made. With the top-left flag on, it becomes the colour of
  // pixel (0, 0), read before any mirroring and cut to 0x00RRGGBB: 0xFF00FF00 gives 0x0000FF00.
  uint32_t& transColor = DrawState.NewGraphOptions.TransColor;
  const uint32_t keptTransColor = transColor;
  if (GraphSystemState.TopLeftTransColorFlag == 1) {
    transColor = ReadGraphImagePixel(image, 0, 0) & 0xFFFFFF;
  }
  // Mirroring here needs both flags. With mirrorFlag 1 and mirrorAroundLoad 0 the pixels go into
  // the graph as they stand.
  const bool mirrored = mirrorFlag == 1 && mirrorAroundLoad == 1;
  auto mirrorBoth = [&] {
    MirrorGraphImage(image);
    if (alphaImage != nullptr) MirrorGraphImage(alphaImage);
  };
  if (mirrored) mirrorBoth();
  const int graph = CreateBlankGraphForImage(image, alphaImage, textureRequest);
  // A failed creation skips only the transfer. The steps below still run, because the option and
  // the caller's images must be put back either way.
  if (graph != -1) {
    TransferImageToGraph(&image->Format, nullptr, nullptr, nullptr, 0, image, alphaImage, 0, 0,
                         graph, 0);
  }
  transColor = keptTransColor;
  // Mirroring twice gives the first picture again, which is how the caller's images come back
  // unchanged without a copy being kept.
  if (mirrored) mirrorBoth();
  return graph;
}

}  // namespace

int MakeGraphFromGraphImage(GraphImage* image, GraphImage* alphaImage, int textureRequest,
                            int mirrorFlag, int mirrorAroundLoad) {
  return MakeGraph(image, alphaImage, textureRequest, mirrorFlag, mirrorAroundLoad);
}

int CreateDivGraphFromGraphImage(GraphImage* image, GraphImage* alphaImage, int count, int xNum,
                                 int yNum, int xSize, int ySize, int* handles,
                                 int textureRequest, int mirrorFlag, int mirrorAroundLoad) {
  const int base =
      MakeGraphFromGraphImage(image, alphaImage, textureRequest, mirrorFlag, mirrorAroundLoad);
  // In a mirrored picture the first piece of a row lies at the right end, so x runs backwards.
  // With xNum 4 and xSize 32 it takes 96, 64, 32, 0, and handles[0] still shows what was the left
  // piece of the unmirrored picture.
  const int startX = mirrorFlag == 1 ? (xNum - 1) * xSize : 0;
  const int stepX = mirrorFlag == 1 ? -xSize : xSize;
  int made = 0;
  // Both loops stop at `count`: 10 pieces in a grid of 4 by 3 fill two rows and two places of the
  // third.
  for (int row = 0; row < yNum && made < count; row++) {
    for (int column = 0, x = startX; column < xNum && made < count; column++, x += stepX) {
      const int piece = MakeDerivedGraph(x, row * ySize, xSize, ySize, base);
      if (piece == -1) {
        WriteAppLog("グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage\n");
        // Only the first `made` entries of `handles` have been written, so just those are deleted,
        // then the base. The entries keep the deleted handles' numbers; the caller has to go by
        // the -1.
        for (int i = 0; i < made; i++) DeleteGraphHandle(handles[i], 0);
        DeleteGraphHandle(base, 0);
        return -1;
      }
      handles[made++] = piece;
    }
  }
  // The pieces keep the base's storage through the shared surface data.
  DeleteGraphHandle(base, 0);
  return 0;
}

int MakeDerivedGraph(int x, int y, int width, int height, int parentHandle) {
  if (DrawState.GraphSystemHalted != 0) return 0;
  const GraphRecord* parent = GetGraphRecord(parentHandle);
  if (parent == nullptr) return -1;
  if (x < 0 || y < 0 || x >= parent->Width || y >= parent->Height) return -1;
  // The size is cut at the parent's right and bottom edges: x 80 and width 32 in a parent 100 wide
  // leave 20. The origin was checked first, so only a requested size of zero or less can fail the
  // test that follows.
  if (x + width > parent->Width) width = parent->Width - x;
  if (y + height > parent->Height) height = parent->Height - y;
  if (width <= 0 || height <= 0) return -1;
  GraphRecord* graph = nullptr;
  // The record is made with the clipped size and with the parent's texture, alpha and palette
  // flags, since the piece shows the parent's own storage and must be of the same kind.
  const int handle = AddGraphRecord(width, height, parent->CreateParam.TextureFlag, 0, &graph,
                                    parent->CreateParam.AlphaChFlag,
                                    parent->CreateParam.PaletteFlag);
  graph->MovieHandle = parent->MovieHandle;
  std::memcpy(graph->FileName, parent->FileName, sizeof graph->FileName);
  std::memcpy(graph->DirectoryName, parent->DirectoryName, sizeof graph->DirectoryName);
  // Source positions add up, so a piece of a piece still names its place in the image file: a
  // parent at SourceX 64 and x 32 give 96. With the file and directory names copied above, this
  // tells where the piece's pixels come from.
  graph->SourceX = parent->SourceX + x;
  graph->SourceY = parent->SourceY + y;
  graph->CreateParam = parent->CreateParam;
  graph->ReverseFlag = parent->ReverseFlag;
  // The copied TextureFlag picks the deriving function, texture pieces or 2D surfaces. It has to
  // match the parent's storage, which is why the creation bytes are copied before this step.
  const int derived = graph->CreateParam.TextureFlag != 0
                          ? G_D3D_DeriveGraphTexture(graph, x, y, width, height, parent)
                          : DeriveGraphSurface2D(graph, x, y, width, height, parent);
  if (derived == -1) {
    WriteAppLog("グラフィックの派生に失敗しました終了します");
    // The record already exists by now, so a failed derivation has to give it back.
    ReleaseUnmadeGraph(graph);
    return -1;
  }
  return handle;
}

namespace {

// A BITMAPINFO of a top-down section, with room for three masks.
struct SectionInfo {
  // GDI reads the three masks of a BI_BITFIELDS section directly behind the header, so the order
  // of these two fields is fixed. A plain BITMAPINFO has room for only one such entry.
  BITMAPINFOHEADER Header;
  uint32_t Masks[3];
};

// The section's layout for the wanted format; `allow16` false turns a
// 16-bit format into a 24-bit section (and the format record with it).
void ChooseSectionLayout(SectionInfo* info, int width, int height, int sourceBits,
                         ColorFormat* format, bool allow16) {
  std::memset(info, 0, sizeof *info);
  info->Header.biSize = sizeof(BITMAPINFOHEADER);
  info->Header.biWidth = width;
  // A negative height makes the section top-down whatever sign the source height has.
  info->Header.biHeight = -std::abs(height);
  info->Header.biPlanes = 1;
  info->Header.biBitCount = 24;
  info->Header.biCompression = BI_RGB;
  if (format == nullptr) return;
  const int bits = format->ColorBitDepth;
  // A format of 16 bits, or of 32 from a source that is not 24-bit, is described by its own masks;
  // without them GDI would take 16 bits as 5-5-5. Asking for 32 bits from a 24-bit source gives a
  // 24-bit section and rewrites the format record to match, so the caller must read the depth from
  // the record afterwards. A 24-bit format reaches the last branch and stays BI_RGB.
  if (bits == 16 && !allow16) {
    MakeRGB24ColorFormat(format);
  } else if (bits == 16 || (bits > 24 && sourceBits != 24)) {
    info->Header.biBitCount = static_cast<WORD>(bits);
    info->Header.biCompression = BI_BITFIELDS;
    info->Masks[0] = format->RM;
    info->Masks[1] = format->GM;
    info->Masks[2] = format->BM;
  } else if (bits == 32 && sourceBits == 24) {
    MakeRGB24ColorFormat(format);
  } else {
    info->Header.biBitCount = static_cast<WORD>(bits);
  }
}

// Makes the section and draws the bits into it, mirrored when asked. Null,
// with nothing kept, when either step fails; `log` says which.
HBITMAP DrawIntoSection(const SectionInfo& layout, const BITMAPINFO* source, const void* bits,
                        int mirrorFlag, bool log) {
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) return nullptr;
  void* sectionBits = nullptr;
  // No file mapping is passed, so the system allocates the pixel memory and DeleteObject on the
  // section frees it.
  HBITMAP section = CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(&layout),
                                     DIB_RGB_COLORS, &sectionBits, nullptr, 0);
  if (section == nullptr || sectionBits == nullptr) {
    if (log) WriteAppLog(section == nullptr ? "ＤＩＢの作成に失敗しました3\n" : "ＤＩＢの作成に失敗しました2\n");
    if (section != nullptr) DeleteObject(section);
    DeleteDC(dc);
    return nullptr;
  }
  const int width = source->bmiHeader.biWidth;
  const int height = std::abs(source->bmiHeader.biHeight);
  HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(section));
  if (mirrorFlag != 0) {
    // The negative source width, starting at column width - 1, makes GDI read each row from right
    // to left.
    StretchDIBits(dc, 0, 0, width, source->bmiHeader.biHeight, width - 1, 0, -width, height, bits,
                  source, DIB_RGB_COLORS, SRCCOPY);
  } else {
    SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                      static_cast<UINT>(height), bits, source, DIB_RGB_COLORS);
  }
  // The section is taken out of the device context before that is deleted, so the caller gets a
  // bitmap that is selected nowhere.
  SelectObject(dc, previous);
  DeleteDC(dc);
  return section;
}

}  // namespace

HBITMAP CreateDIBGraph(const char* fileName, const void* memory, int memorySize, int fromMemory,
                       int mirrorFlag, ColorFormat* format) {
  // Only fills the parameter: with a DIB request the decoder leaves the image record alone.
  GraphImage unused{};
  BITMAPINFO* header = nullptr;
  void* pixels = nullptr;
  // The decoder is asked for an unmirrored DIB; mirrorFlag is applied once, later, while drawing
  // into the section. On -1 it has kept no blocks, so there is nothing to free.
  if (DecodeImageFromFileOrMemory(fileName, memory, memorySize, fromMemory, 1, 0, &unused,
                                  &header, &pixels) == -1) {
    return nullptr;
  }
  auto* layout = static_cast<SectionInfo*>(ZK_ALLOC(sizeof(SectionInfo)));
  HBITMAP section = nullptr;
  if (layout == nullptr) {
    WriteAppLog("メモリの確保に失敗しました in CreateDIBGraph \n");
  } else {
    // A 16-bit section is allowed only with dithering off and the 24-bit option not set. Otherwise
    // a 16-bit request ends as 24 bits, with the caller's format record rewritten.
    const bool allow16 = GetDitherMode() == 0 && GraphSystemState.DIBGraph24BitFlag != 1;
    ChooseSectionLayout(layout, header->bmiHeader.biWidth, header->bmiHeader.biHeight, 24, format,
                        allow16);
    section = DrawIntoSection(*layout, header, pixels, mirrorFlag, true);
    FreeTrackedMemory(layout);
  }
  // The section holds its own pixels by now, so the decoded blocks are freed on success and
  // failure alike.
  FreeTrackedMemory(header);
  FreeTrackedMemory(pixels);
  return section;
}

HBITMAP CreateDIBGraphFromFile(const char* fileName, int mirrorFlag, ColorFormat* format) {
  return CreateDIBGraph(fileName, nullptr, 0, 0, mirrorFlag, format);
}

HBITMAP CreateDIBSectionFromBits(const BITMAPINFO* info, const void* bits, int mirrorFlag,
                                 ColorFormat* format) {
  SectionInfo layout;
  // The source's real depth is passed here, so a 32-bit request from an 8-bit source keeps 32
  // bits, while one from a 24-bit source becomes 24. Failures on this route are not logged.
  ChooseSectionLayout(&layout, info->bmiHeader.biWidth, info->bmiHeader.biHeight,
                      info->bmiHeader.biBitCount, format, true);
  return DrawIntoSection(layout, info, bits, mirrorFlag, false);
}
