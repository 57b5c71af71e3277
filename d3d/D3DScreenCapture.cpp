// The five ways of copying the draw target into a graph's texture pieces,
// and the dispatcher that remembers which one works.
#include "d3d/D3DScreenCapture.h"

#include <algorithm>

#include "ZkLib.h"
#include "core/AppLog.h"
#include "core/MainWindow.h"
#include "d3d/D3DDevice.h"
#include "d3d/D3DFrontEnd.h"
#include "display/DrawState.h"
#include "display/GraphHandles.h"
#include "display/Present.h"
#include "display/ScreenState.h"
#include "display/SurfaceData.h"
#include "host/HostGdi.h"
#include "host/HostKernel.h"
#include "host/HostWindow.h"
#include "render/ConvertColorBlt.h"

namespace {

// The methods' log texts, every space as it stands (methods 3 and 4 share
// theirs further down).
// clang-format off
constexpr const char* Method1BltFast =
    "Error G_D3D_GetDrawScreenGraphFunction1"
    "  BltFast ReturnValue:%d";
constexpr const char* Method2ScreenDc =
    "Error  G_D3D_GetDrawScreenGraphFunction2"
    "  ＤＣ取得に失敗しました  GetDC ReturnValue:%d";
constexpr const char* Method2TextureDc =
    "Error  G_D3D_GetDrawScreenGraphFunction2"
    " 　作業用テクスチャサーフェスのＤＣ取得に失敗しました  GetDC ReturnValue:%d";
constexpr const char* Method2Transfer =
    "Error  G_D3D_GetDrawScreenGraphFunction2"
    " 　作業用テクスチャサーフェスへのイメージ転送に失敗しました  BitBlt  ErrorCode:%x";
constexpr const char* Method2TextureRelease =
    "Error  G_D3D_GetDrawScreenGraphFunction2"
    " 　作業用テクスチャサーフェスのＤＣ解放に失敗しました  ReleaseDC ReturnValue:%d";
constexpr const char* Method3TextureLock =
    "Error  G_D3D_GetDrawScreenGraphFunction3"
    " 　転送先テクスチャサーフェスのロックに失敗しました  Lock  ReturnValue:%d";
constexpr const char* Method3TemporaryLock =
    "Error  G_D3D_GetDrawScreenGraphFunction3"
    " 　作業用テクスチャサーフェスのロックに失敗しました  Lock  ReturnValue:%d";
constexpr const char* Method5WorkLock =
    "Error  G_D3D_GetDrawScreenGraphFunction5"
    " 　作業用テクスチャサーフェスのロックに失敗しました  Lock  ReturnValue:%d";
constexpr const char* Method5TextureLock =
    "Error  G_D3D_GetDrawScreenGraphFunction5"
    " 　転送先テクスチャサーフェスのロックに失敗しました  Lock  ReturnValue:%d";
// clang-format on

constexpr DWORD WriteLock = DDLOCK_WAIT | DDLOCK_WRITEONLY;
// This counts calls to Load, not retries: a texture that stays busy gets ten calls with nine
// Restore and Sleep(1) pauses between them.
constexpr int LoadAttempts = 10;

// Where a call reads: the source surface, the bound of the copy and the
// offset added to positions on the source.
struct CaptureArea {
  IDirectDrawSurface7* Source;
  // Both bounds are exclusive and count from the capture's own origin, before OffX and OffY are
  // added.
  int W, H;
  int OffX, OffY;
};

// True only when all three conditions hold. Methods 1 to 4 then measure against the whole desktop,
// while method 5 refuses the call.
bool DesktopCase(int clientFlag) {
  return clientFlag == 0 && GetWindowModeState() == 1 && GetDrawTarget() == DrawTargetFront;
}

// The capture area, and the checks every method makes of the rectangle:
// false for a bad rectangle, one larger than the graph, or no source.
bool PrepareCapture(int x1, int y1, int x2, int y2, const GraphRecord& graph, bool desktop,
                    CaptureArea* area) {
  // The source is fetched before the checks but tested last, so on a false return the area may be
  // partly filled and must not be used.
  area->Source = GetDrawTargetSurface();
  if (desktop) {
    area->W = GetSystemMetrics(SM_CXSCREEN);
    area->H = GetSystemMetrics(SM_CYSCREEN);
    // Desktop coordinates already are positions on the front surface, so nothing is added to them.
    area->OffX = area->OffY = 0;
  } else {
    GetGraphDimensions(GetDrawTarget(), &area->W, &area->H);
    // A graph target lies at its recorded origin in its surface (a derived
    // graph inside its parent's texture).
    area->OffX = DrawState.FrontClientRect.left + D3DSystemState.TargetOriginX;
    area->OffY = DrawState.FrontClientRect.top + D3DSystemState.TargetOriginY;
  }
  // x2 and y2 are not held against the area, since ForEachPiece cuts what hangs over. A start
  // exactly on the edge passes too: with W 640 and x1 640, a piece at GraphX 0 has no width left
  // and is skipped, and the capture still returns 0.
  if (x1 < 0 || x2 <= x1 || y1 < 0 || y2 <= y1 || x1 > area->W || y1 > area->H) return false;
  // Only a larger rectangle is refused. For a graph 64 wide, x1 100 and x2 164 pass, while x2 165
  // fails; a smaller rectangle passes, yet the pieces are still copied at their full size.
  if (x2 - x1 > graph.Width || y2 - y1 > graph.Height) return false;
  return area->Source != nullptr;
}

// One piece's share of a capture.
struct PieceCopy {
  // The three pointers are borrowed from the graph's records and are used only during one call of
  // the copy step.
  const Surface3DDataRecord* Piece;
  const SurfaceDataRecord* Data;  // its texture's surface data
  IDirectDrawSurface7* Texture;
  RECT Source;     // on the source surface
  // At least 1 each by the time a copy step sees them, because empty pieces are skipped before
  // that.
  int Cw, Ch;      // the piece's size cut at the capture area's edges
  // It has the same size as Source, so the copies never stretch.
  RECT InTexture;  // (TextureX, TextureY) and cw x ch
};

// Chooses what a piece without a usable texture does: Fails ends the capture with -1, as in
// methods 1 and 2. Skipped leaves the piece out, so methods 3, 4 and 5 can return 0 without it.
enum class MissingPiece { Fails, Skipped };

// Runs `copy` on each piece of the graph that the capture area reaches, in
// the graph's order, and sets its texture's colour key again after it.
// Pieces done before a failure keep their pixels.
template <typename Copy>
int ForEachPiece(const GraphRecord& graph, int x1, int y1, const CaptureArea& area,
                 MissingPiece missing, Copy copy) {
  // GraphSurfaceLimit bounds the walk over SurfaceHandles even if SurfaceCount is larger.
  for (int i = 0; i < graph.SurfaceCount && i < GraphSurfaceLimit; ++i) {
    const Surface3DDataRecord* piece = FindSurface3DDataRecord(graph.SurfaceHandles[i]);
    const SurfaceDataRecord* data =
        piece != nullptr ? GetSurfaceDataRecord(piece->TextureData) : nullptr;
    // One test covers a handle without a record, a record without surface data and surface data
    // without a surface.
    if (data == nullptr || data->Surface == nullptr) {
      if (missing == MissingPiece::Fails) return -1;
      continue;
    }
    const int sx = x1 + piece->GraphX, sy = y1 + piece->GraphY;
    // Strictly greater, so a piece starting right on the edge gets past this line; its width or
    // height then comes out as 0 and the test below drops it.
    if (sx > area.W || sy > area.H) continue;
    // With area.W 640 and x1 600, a piece 64 wide at GraphX 0 is cut to 40 columns. Its neighbour
    // at GraphX 64 would start at 664 and was already skipped above.
    const int cw = std::min<int>(piece->Width, area.W - sx);
    const int ch = std::min<int>(piece->Height, area.H - sy);
    if (cw <= 0 || ch <= 0) continue;
    // The offsets go into Source only here; the cutting above works in capture coordinates, so
    // adding them earlier would shift the edges.
    PieceCopy c{piece,
                data,
                data->Surface,
                {area.OffX + sx, area.OffY + sy, area.OffX + sx + cw, area.OffY + sy + ch},
                cw,
                ch,
                {piece->TextureX, piece->TextureY, piece->TextureX + cw, piece->TextureY + ch}};
    // A failing piece ends the walk at once, and its colour key is not set again.
    if (copy(c) != 0) return -1;
    // The copy step's DC and lock holders have gone out of scope by now, so the texture is no
    // longer held when its key is set.
    SetSurfaceDataColorKey(piece->TextureData);
  }
  return 0;
}

// DD_OK alone counts as success; any other code is logged. The text must hold exactly one
// conversion for the result.
bool Logged(HRESULT result, const char* failure) {
  if (result == DD_OK) return true;
  WriteAppLogFormat(failure, result);
  return false;
}

// A surface's device context, given back when it goes out of scope unless
// that was done already. A refused release leaves it held, so it is tried
// again at the end.
class HeldDc {
 public:
  // No reference is added, so the surface must outlive the holder.
  explicit HeldDc(IDirectDrawSurface7* surface) : surface_(surface) {}
  // The result is dropped, so a refusal at this point is not logged. Callers for whom a refusal
  // must count use GiveBack first.
  ~HeldDc() { Release(); }
  // Two copies would each release the same context.
  HeldDc(const HeldDc&) = delete;
  HeldDc& operator=(const HeldDc&) = delete;
  // False, after logging `failure` with the result, when refused.
  bool Take(const char* failure) { return Logged(surface_->GetDC(&dc_), failure); }
  bool GiveBack(const char* failure) { return Logged(Release(), failure); }
  // Can be repeated: with nothing held it returns DD_OK, which makes the destructor harmless after
  // a GiveBack or a failed Take.
  HRESULT Release() {
    if (dc_ == nullptr) return DD_OK;
    const HRESULT result = surface_->ReleaseDC(dc_);
    // Cleared only on success, so that a later call still has the handle to release.
    if (result == DD_OK) dc_ = nullptr;
    return result;
  }
  HDC Dc() const { return dc_; }

 private:
  IDirectDrawSurface7* surface_;
  HDC dc_ = nullptr;
};

// A lock of a surface's rectangle (null: all of it), undone at the end.
class HeldLock {
 public:
  explicit HeldLock(IDirectDrawSurface7* surface) : surface_(surface) {
    // DirectDraw checks dwSize and refuses a descriptor in which it isn't set.
    desc_.dwSize = sizeof desc_;
  }
  ~HeldLock() {
    // DirectDraw 7 wants the same rectangle here as in Lock, or null if the whole surface was
    // locked. That is why the rectangle is kept in the object.
    if (locked_) surface_->Unlock(rect_);
  }
  // rect_ may point at this object's own area_, so a copy would refer to the first object and
  // would unlock a second time.
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  // False, after logging `failure` with the result, when refused.
  bool Take(const RECT* rect, const char* failure) {
    if (rect != nullptr) {
      // Copied because the caller's rectangle may be gone by the time of Unlock, and because Lock
      // takes a pointer to non-const.
      area_ = *rect;
      rect_ = &area_;
    }
    locked_ = Logged(surface_->Lock(rect_, &desc_, WriteLock, nullptr), failure);
    return locked_;
  }
  // Points at the top left of the locked rectangle, not of the surface, so coordinates used with
  // it count from there. Valid only while the lock is held.
  void* Pixels() const { return desc_.lpSurface; }
  // Bytes from one row to the next of the whole surface, also when only part of it is locked.
  int Pitch() const { return static_cast<int>(desc_.lPitch); }

 private:
  IDirectDrawSurface7* surface_;
  DDSURFACEDESC2 desc_{};
  RECT area_{};
  RECT* rect_ = nullptr;
  bool locked_ = false;
};

// The texture's size, or false.
bool SurfaceSize(IDirectDrawSurface7* surface, int* width, int* height) {
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  // On failure neither output is written.
  if (surface->GetSurfaceDesc(&desc) != DD_OK) return false;
  *width = static_cast<int>(desc.dwWidth);
  *height = static_cast<int>(desc.dwHeight);
  return true;
}

// The log texts of the steps methods 3 and 4 share.
struct TemporaryCopyTexts {
  // The tables below fill these fields by position, so their order must match the order of the
  // strings.
  const char* ScreenDc;
  const char* Create;
  const char* TemporaryDc;
  // Logged with GetLastError in hexadecimal; the other four texts take an HRESULT as %d.
  const char* Transfer;
  const char* TemporaryRelease;
};

// clang-format off
const TemporaryCopyTexts Method3Texts = {
    "Error  G_D3D_GetDrawScreenGraphFunction3"
    " 　ＤＣ取得に失敗しました  GetDC  ReturnValue:%d",
    "Error  G_D3D_GetDrawScreenGraphFunction3"
    " 　作業用テクスチャサーフェスの作成に失敗しました  CreateSurface  ReturnValue:%d",
    "Error  G_D3D_GetDrawScreenGraphFunction3"
    " 　作業用テクスチャサーフェスのＤＣ取得に失敗しました  GetDC  ReturnValue:%d",
    "Error  G_D3D_GetDrawScreenGraphFunction3"
    " 　作業用テクスチャサーフェスへのイメージ転送に失敗しました  BitBlt  ErrorCode:%x",
    "Error  G_D3D_GetDrawScreenGraphFunction3"
    " 　作業用テクスチャサーフェスのＤＣ解放に失敗しました  ReleaseDC  ReturnValue:%d",
};

const TemporaryCopyTexts Method4Texts = {
    "Error  G_D3D_GetDrawScreenGraphFunction4"
    " 　ＤＣ取得に失敗しました  GetDC  ReturnValue:%d",
    "Error  G_D3D_GetDrawScreenGraphFunction4"
    " 　作業用テクスチャサーフェスの作成に失敗しました  CreateSurface  ReturnValue:%d",
    "Error  G_D3D_GetDrawScreenGraphFunction4"
    " 　作業用テクスチャサーフェスのＤＣ取得に失敗しました  GetDC  ReturnValue:%d",
    "Error  G_D3D_GetDrawScreenGraphFunction4"
    " 　作業用テクスチャサーフェスへのイメージ転送に失敗しました  BitBlt  ErrorCode:%x",
    "Error  G_D3D_GetDrawScreenGraphFunction4"
    " 　作業用テクスチャサーフェスのＤＣ解放に失敗しました  ReleaseDC  ReturnValue:%d",
};
// clang-format on

// A system-memory surface of the texture's size and format, released at
// the end.
class TemporaryTexture {
 public:
  ~TemporaryTexture() {
    if (surface_ != nullptr) surface_->Release();
  }
  // Call it once per object, as a second surface would overwrite the pointer to the first. On
  // failure surface_ is not to be used.
  HRESULT Create(const PieceCopy& c) {
    const DDPIXELFORMAT* format = G_D3D_GetTexturePixelFormat(c.Data->FormatIndex);
    int width = 0, height = 0;
    // An unknown format or unreadable size is turned into an error code, so the caller has a
    // single failure path to log.
    if (format == nullptr || !SurfaceSize(c.Texture, &width, &height)) {
      return DDERR_INVALIDPIXELFORMAT;
    }
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    // CreateSurface reads only the fields named by these flags, so a new field needs its flag as
    // well.
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
    // The size is that of the full texture, not of the piece, so that InTexture holds good on both
    // surfaces without conversion.
    desc.dwWidth = static_cast<DWORD>(width);
    desc.dwHeight = static_cast<DWORD>(height);
    desc.ddpfPixelFormat = *format;
    return GetDirectDrawInterface()->CreateSurface(&desc, &surface_, nullptr);
  }
  IDirectDrawSurface7* Surface() const { return surface_; }

 private:
  IDirectDrawSurface7* surface_ = nullptr;
};

// Steps shared by methods 3 and 4: the piece's pixels through GDI into the
// same place of a new temporary texture. -1 after logging a refusal.
int CopyIntoTemporary(const PieceCopy& c, HDC screenDc, const TemporaryCopyTexts& texts,
                      TemporaryTexture* temporary) {
  if (const HRESULT hr = temporary->Create(c); hr != DD_OK) {
    WriteAppLogFormat(texts.Create, hr);
    return -1;
  }
  // Declared after the caller's temporary, so it lets go of the context before that surface is
  // released.
  HeldDc dc(temporary->Surface());
  if (!dc.Take(texts.TemporaryDc)) return -1;
  if (!BitBlt(dc.Dc(), c.InTexture.left, c.InTexture.top, c.Cw, c.Ch, screenDc, c.Source.left,
              c.Source.top, SRCCOPY)) {
    // Read before the context is released on return, since later calls may change the last error.
    WriteAppLogFormat(texts.Transfer, static_cast<unsigned>(GetLastError()));
    return -1;
  }
  // Given back explicitly, because the following step locks or loads this surface and cannot do so
  // while its context is out.
  if (!dc.GiveBack(texts.TemporaryRelease)) return -1;
  return 0;
}

// Methods 3 and 4: the screen's context held around a per-piece step.
template <typename Step>
int CaptureThroughTemporary(int x1, int y1, int x2, int y2, const GraphRecord* graph,
                            int clientFlag, const TemporaryCopyTexts& texts, Step step) {
  CaptureArea area{};
  // The null test must come first, as the call dereferences the graph.
  if (graph == nullptr || !PrepareCapture(x1, y1, x2, y2, *graph, DesktopCase(clientFlag), &area)) {
    return -1;
  }
  // Taken once for all pieces and released after the last one, or on an early return.
  HeldDc screen(area.Source);
  if (!screen.Take(texts.ScreenDc)) return -1;
  return ForEachPiece(*graph, x1, y1, area, MissingPiece::Skipped, [&](const PieceCopy& c) {
    // Made anew for each piece, since textures may differ in size and format, and released before
    // the next, so only one exists at a time.
    TemporaryTexture temporary;
    if (CopyIntoTemporary(c, screen.Dc(), texts, &temporary) != 0) return -1;
    return step(c, area, temporary.Surface());
  });
}

}  // namespace

int G_D3D_GetDrawScreenGraphFunction1(int x1, int y1, int x2, int y2, GraphRecord* graph,
                                      int clientFlag) {
  CaptureArea area{};
  if (graph == nullptr || !PrepareCapture(x1, y1, x2, y2, *graph, DesktopCase(clientFlag), &area)) {
    return -1;
  }
  return ForEachPiece(*graph, x1, y1, area, MissingPiece::Fails, [&](const PieceCopy& c) {
    // BltFast takes a pointer to a non-const RECT, while the piece is const here.
    RECT source = c.Source;
    // BltFast neither clips nor stretches, so it relies on the rectangle having been cut to the
    // area beforehand. Without colour keying, pixels that equal a key are copied like the others.
    const HRESULT hr = c.Texture->BltFast(static_cast<DWORD>(c.InTexture.left),
                                          static_cast<DWORD>(c.InTexture.top), area.Source, &source,
                                          DDBLTFAST_NOCOLORKEY);
    if (hr == DD_OK) return 0;
    WriteAppLogFormat(Method1BltFast, hr);
    return -1;
  });
}

int G_D3D_GetDrawScreenGraphFunction2(int x1, int y1, int x2, int y2, GraphRecord* graph,
                                      int clientFlag) {
  CaptureArea area{};
  if (graph == nullptr || !PrepareCapture(x1, y1, x2, y2, *graph, DesktopCase(clientFlag), &area)) {
    return -1;
  }
  // Declared outside the walk, so a single context of the target serves all pieces.
  HeldDc screen(area.Source);
  if (!screen.Take(Method2ScreenDc)) return -1;
  return ForEachPiece(*graph, x1, y1, area, MissingPiece::Fails, [&](const PieceCopy& c) {
    HeldDc texture(c.Texture);
    if (!texture.Take(Method2TextureDc)) return -1;
    if (!BitBlt(texture.Dc(), c.InTexture.left, c.InTexture.top, c.Cw, c.Ch, screen.Dc(),
                c.Source.left, c.Source.top, SRCCOPY)) {
      WriteAppLogFormat(Method2Transfer, static_cast<unsigned>(GetLastError()));
      return -1;
    }
    // Checked here rather than left to the destructor, so that a refused release makes the method
    // fail and the dispatcher go on to the next one.
    if (!texture.GiveBack(Method2TextureRelease)) return -1;
    return 0;
  });
}

int G_D3D_GetDrawScreenGraphFunction3(int x1, int y1, int x2, int y2, GraphRecord* graph,
                                      int clientFlag) {
  return CaptureThroughTemporary(
      x1, y1, x2, y2, graph, clientFlag, Method3Texts,
      [](const PieceCopy& c, const CaptureArea&, IDirectDrawSurface7* temporary) {
        HeldLock texture(c.Texture);
        // Null locks the whole texture, so the pixel pointer stands for (0, 0) and the texture
        // coordinates in InTexture can be used as they are. The temporary is locked the same way.
        if (!texture.Take(nullptr, Method3TextureLock)) return -1;
        HeldLock copy(temporary);
        if (!copy.Take(nullptr, Method3TemporaryLock)) return -1;
        // Only the piece's own rectangle: the rest of the texture may belong
        // to the graph's parent or siblings.
        const ColorFormat* format = G_D3D_GetTextureColorFormat(c.Data->FormatIndex);
        // Both sides have the texture's format and the same position, so a piece at (64, 0) in the
        // temporary lands at (64, 0) in the texture.
        ConvertColorBlt(texture.Pixels(), texture.Pitch(), format, copy.Pixels(), copy.Pitch(),
                        format, nullptr, 0, nullptr, c.InTexture.left, c.InTexture.top,
                        &c.InTexture, 0, 0, 0, GetDitherMode(), 0, 0, 0);
        return 0;
      });
}

int G_D3D_GetDrawScreenGraphFunction4(int x1, int y1, int x2, int y2, GraphRecord* graph,
                                      int clientFlag) {
  IDirect3DDevice7* device = G_D3D_GetDevice();
  // Tested before a context is taken or a temporary made, so nothing needs undoing.
  if (device == nullptr) return -1;
  return CaptureThroughTemporary(
      x1, y1, x2, y2, graph, clientFlag, Method4Texts,
      [&](const PieceCopy& c, const CaptureArea& area, IDirectDrawSurface7* temporary) {
        // The destination point and the source rectangle name the same place: a piece of 32 x 16
        // at (64, 0) gives the point (64, 0) and the rectangle (64, 0, 96, 16).
        POINT point = {c.InTexture.left, c.InTexture.top};
        RECT rect = c.InTexture;
        HRESULT hr = DD_OK;
        for (int attempt = 1; attempt <= LoadAttempts; ++attempt) {
          hr = device->Load(c.Texture, &point, temporary, &rect, 0);
          // Only a busy surface is worth another call; success and other errors leave at once. The
          // tenth busy result leaves here as well, with hr still set for the log.
          if (hr != DDERR_SURFACEBUSY || attempt == LoadAttempts) break;
          c.Texture->Restore();
          Sleep(1);
        }
        if (hr == DD_OK) return 0;
        int screenWidth = 0, screenHeight = 0;
        GetScreenSizeUnlocked(&screenWidth, &screenHeight);
        WriteAppLogFormat(
            "hr:%d  W:%d  H:%d  FullMode:%d  Point x:%d y:%d   Rect top:%d "
            "bottom:%d left:%d right:%d",
            hr, screenWidth, screenHeight, GetWindowModeState() == 0 ? 1 : 0, point.x, point.y,
            rect.top, rect.bottom, rect.left, rect.right);
        WriteAppLogFormat("AlphaCh:%d  AlphaTest:%d  ColorBitDepth:%d",
                          c.Data->CreateParam.AlphaChFlag, c.Data->CreateParam.AlphaTestFlag,
                          c.Data->CreateParam.ColorBitDepth);
        // The labels differ from what is printed: Size is the piece's size after cutting,
        // DrawPoint its place in the graph, WndRect the offset added on the source, and left and
        // top are x1 and y1.
        WriteAppLogFormat(
            "ScreenColor:%d  SizeX:%d  SizeY:%d  DrawPointX:%d  DrawPointY:%d  "
            "WndRect.left:%d  WndRect.top:%d  left:%d  top:%d",
            GetScreenColorBits(), c.Cw, c.Ch, c.Piece->GraphX, c.Piece->GraphY, area.OffX,
            area.OffY, x1, y1);
        return -1;
      });
}

int G_D3D_GetDrawScreenGraphFunction5(int x1, int y1, int x2, int y2, GraphRecord* graph,
                                      int clientFlag) {
  CaptureArea area{};
  // Passes false for the desktop case, so the area is the draw target's own; the desktop case
  // itself is turned away on the next line.
  if (graph == nullptr || !PrepareCapture(x1, y1, x2, y2, *graph, false, &area)) return -1;
  if (DesktopCase(clientFlag)) return -1;
  IDirectDrawSurface7* work = GetScreenWorkSurface();
  if (work == nullptr) return -1;
  // What the pieces read: the graph's size from (x1, y1), cut at the area.
  const int width = std::min(graph->Width, area.W - x1);
  // With area.H 480, y1 400 and a graph 128 high, 80 rows are copied.
  const int height = std::min(graph->Height, area.H - y1);
  if (width <= 0 || height <= 0) return 0;  // no piece reaches into the area
  const RECT source = {area.OffX + x1, area.OffY + y1, area.OffX + x1 + width,
                       area.OffY + y1 + height};
  // The copy goes to (0, 0), so from here a position on the work surface equals a position in the
  // graph. It must come before the lock, as a locked surface can't be the target of a blit.
  if (CopySurfaceRect(work, area.Source, 0, 0, &source, CopyMethodMeasured) != 0) return -1;
  HeldLock screen(work);
  // Only the part just written is locked; it starts at (0, 0), so graph positions stay valid
  // against its pixel pointer.
  const RECT copied = {0, 0, width, height};
  if (!screen.Take(&copied, Method5WorkLock)) return -1;
  const ColorFormat* screenFormat = GetScreenColorFormat();
  return ForEachPiece(*graph, x1, y1, area, MissingPiece::Skipped, [&](const PieceCopy& c) {
    HeldLock texture(c.Texture);
    // The lock covers the uncut piece and its pointer is the piece's top left, which is why the
    // conversion below writes to (0, 0) rather than to TextureX and TextureY.
    const RECT whole = {c.Piece->TextureX, c.Piece->TextureY, c.Piece->TextureX + c.Piece->Width,
                        c.Piece->TextureY + c.Piece->Height};
    if (!texture.Take(&whole, Method5TextureLock)) return -1;
    // Uses the cut size, so it stays within the copied pixels: with 40 columns copied, a piece 64
    // wide at GraphX 0 reads columns 0 to 39.
    const RECT from = {c.Piece->GraphX, c.Piece->GraphY, c.Piece->GraphX + c.Cw,
                       c.Piece->GraphY + c.Ch};
    // The formats may differ here: pixels go from the screen's format to the texture's.
    ConvertColorBlt(texture.Pixels(), texture.Pitch(),
                    G_D3D_GetTextureColorFormat(c.Data->FormatIndex), screen.Pixels(),
                    screen.Pitch(), screenFormat, nullptr, 0, nullptr, 0, 0, &from, 0, 0, 0,
                    GetDitherMode(), 0, 0, 0);
    return 0;
  });
}

// The remembered indexes are positions in this table, not method numbers: index 0 is method 5 and
// index 2 is method 3. The null entry ends the search loop, so it must stay last.
const GetDrawScreenGraphFunction GetDrawScreenGraphFunctionTable[6] = {
    G_D3D_GetDrawScreenGraphFunction5, G_D3D_GetDrawScreenGraphFunction1,
    G_D3D_GetDrawScreenGraphFunction3, G_D3D_GetDrawScreenGraphFunction2,
    G_D3D_GetDrawScreenGraphFunction4, nullptr};

int G_D3D_GetDrawScreenGraph(int x1, int y1, int x2, int y2, GraphRecord* graph, int clientFlag) {
  D3DSystemStateRecord& d = D3DSystemState;
  if (d.Direct3DObject == nullptr) return -1;
  if (d.DrawFallback2D != 0) return 0;
  // The screen must hold everything drawn so far.
  G_D3D_FlushDeviceVertexBatch(d.CurrentSlot);
  // Comes after the flush, because the waiting vertices have to be drawn inside the scene.
  G_D3D_EndDeviceScene(d.CurrentSlot);
  const Surface3DDataRecord* first = graph != nullptr && graph->SurfaceCount > 0
                                         ? GetSurface3DDataRecord(graph->SurfaceHandles[0])
                                         : nullptr;
  const SurfaceDataRecord* data =
      first != nullptr ? GetSurfaceDataRecord(first->TextureData) : nullptr;
  // Also stops a null or empty graph, so the code below can rely on a first piece.
  if (data == nullptr) return -1;
  const bool alpha = data->CreateParam.AlphaChFlag != 0 || data->CreateParam.AlphaTestFlag != 0;
  // A reference, so the assignments below change the device state itself. The first piece's
  // texture decides for the whole graph.
  int& remembered = alpha ? d.CaptureMethodIndexAlpha : d.CaptureMethodIndex;
  if (remembered != -1) {
    const int result =
        GetDrawScreenGraphFunctionTable[remembered](x1, y1, x2, y2, graph, clientFlag);
    // On failure control falls through to the full search from index 0, which tries the remembered
    // method once more in its turn.
    if (result >= 0) return result;
  }
  int result = -1;
  for (int i = 0; GetDrawScreenGraphFunctionTable[i] != nullptr; ++i) {
    result = GetDrawScreenGraphFunctionTable[i](x1, y1, x2, y2, graph, clientFlag);
    if (result == 0) {
      remembered = i;
      break;
    }
  }
  // Nothing worked, so the next call starts with a full search. A rectangle that PrepareCapture
  // refuses ends here too, since it fails in each method.
  if (result < 0) remembered = -1;
  return result;
}
