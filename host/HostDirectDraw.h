// DirectDraw 7 of the platform stand-in: the display object, surfaces and
// flipping chains, clippers and palettes, with the names the display layer
// uses. The object comes from CoCreateInstance(CLSID_DirectDraw7, ...,
// IID_IDirectDraw7); "DDRAW.DLL" exports DirectDrawEnumerateExA, which lists
// the one display device (the default, null GUID). Implemented by
// HostDirectDraw*.cpp over host memory; the presenter (HostDisplay.h) puts
// the primary surface into the window.
//
// Rules the callers rely on:
// - Every record with a dwSize field must carry its own sizeof; anything
//   else is DDERR_INVALIDPARAMS.
// - Cooperative levels are DDSCL_NORMAL (8) or DDSCL_EXCLUSIVE |
//   DDSCL_FULLSCREEN (17), each optionally with DDSCL_MULTITHREADED; one
//   object at a time holds the exclusive level, and only it sets display
//   modes. A successful SetDisplayMode, and the restore of a set mode
//   (RestoreDisplayMode, dropping to DDSCL_NORMAL, releasing the object),
//   send WM_DISPLAYCHANGE to every top-level window (posted to those of
//   other threads) and mark every surface lost.
// - Surfaces: one allocation of pitch x height, the pitch larger than
//   width x bytes per pixel. Pixel formats: 16- or 32-bit RGB, with alpha
//   or not, and 16-bit depth; otherwise the display mode's. Placement is
//   video memory unless DDSCAPS_SYSTEMMEMORY is asked; video memory is a
//   budget (HostDisplay.h) that a surface must fit. 24-bit RGB surfaces
//   live in system memory only. Overlay surfaces exist only while a test
//   offers an overlay format (HostDisplayOverlay.h).
// - A locked surface, or one whose DC is out, refuses Blt, BltFast and
//   GetDC as destination or source with DDERR_SURFACEBUSY. Locks count:
//   each Lock needs an Unlock.
// - A lost surface keeps its memory, overwritten by a pattern; Lock, Blt,
//   BltFast, GetDC and Flip give DDERR_SURFACELOST until Restore. The
//   surfaces of a released DirectDraw object are lost for good.
// - Clippers and palettes outlive their maker; SetClipper and SetPalette
//   hold a reference; EnumAttachedSurfaces hands out none.
// - Every call is synchronous; none but WaitForVerticalBlank (and Flip
//   without DDFLIP_NOVSYNC) waits.
#pragma once

#include "host/HostCom.h"
#include "host/WinTypes.h"

struct HMONITOR__;
using HMONITOR = HMONITOR__*;

// ---- Results ----
#define DD_OK S_OK
#define DDENUMRET_CANCEL 0
#define DDENUMRET_OK 1
#define ZK_DDERR(code) (static_cast<HRESULT>(0x88760000u + (code)))
#define DDERR_GENERIC E_FAIL
#define DDERR_INVALIDPARAMS E_INVALIDARG
#define DDERR_OUTOFMEMORY E_OUTOFMEMORY
#define DDERR_UNSUPPORTED ZK_DDERR(1)
#define DDERR_ALREADYINITIALIZED ZK_DDERR(2)
#define DDERR_NOTINITIALIZED ZK_DDERR(3)
#define DDERR_INVALIDOBJECT ZK_DDERR(4)
#define DDERR_INVALIDRECT ZK_DDERR(5)
#define DDERR_INVALIDCAPS ZK_DDERR(6)
#define DDERR_INVALIDPIXELFORMAT ZK_DDERR(7)
#define DDERR_INVALIDMODE ZK_DDERR(8)
#define DDERR_INVALIDDIRECTDRAWGUID ZK_DDERR(9)
#define DDERR_NOEXCLUSIVEMODE ZK_DDERR(10)
#define DDERR_EXCLUSIVEMODEALREADYSET ZK_DDERR(11)
#define DDERR_HWNDALREADYSET ZK_DDERR(12)
#define DDERR_HWNDSUBCLASSED ZK_DDERR(13)
#define DDERR_PRIMARYSURFACEALREADYEXISTS ZK_DDERR(14)
#define DDERR_OUTOFVIDEOMEMORY ZK_DDERR(15)
#define DDERR_SURFACEBUSY ZK_DDERR(16)
#define DDERR_SURFACELOST ZK_DDERR(17)
#define DDERR_NOTLOCKED ZK_DDERR(18)
#define DDERR_NOTFLIPPABLE ZK_DDERR(19)
#define DDERR_NOCOLORKEY ZK_DDERR(20)
#define DDERR_NOTFOUND ZK_DDERR(21)
#define DDERR_CANNOTATTACHSURFACE ZK_DDERR(22)
#define DDERR_SURFACEALREADYATTACHED ZK_DDERR(23)
#define DDERR_SURFACENOTATTACHED ZK_DDERR(24)
#define DDERR_NODC ZK_DDERR(25)
#define DDERR_VERTICALBLANKINPROGRESS ZK_DDERR(26)
#define DDERR_WRONGMODE ZK_DDERR(27)
#define DDERR_NOVSYNCHW ZK_DDERR(28)  // the vertical blank has stopped
#define DDERR_NOCLIPLIST ZK_DDERR(29)
#define DDERR_NOTAOVERLAYSURFACE ZK_DDERR(30)
#define DDERR_INVALIDSURFACETYPE ZK_DDERR(31)
#define DDERR_XALIGN ZK_DDERR(32)  // an overlay rectangle off the display's alignment

// ---- Cooperative levels ----
#define DDSCL_FULLSCREEN 0x00000001u
#define DDSCL_NORMAL 0x00000008u
#define DDSCL_EXCLUSIVE 0x00000010u
#define DDSCL_MULTITHREADED 0x00000400u

// ---- Surface descriptions and capabilities ----
#define DDSD_CAPS 0x00000001u
#define DDSD_HEIGHT 0x00000002u
#define DDSD_WIDTH 0x00000004u
#define DDSD_PITCH 0x00000008u
#define DDSD_BACKBUFFERCOUNT 0x00000020u
#define DDSD_LPSURFACE 0x00000800u
#define DDSD_PIXELFORMAT 0x00001000u
#define DDSD_CKSRCBLT 0x00010000u
#define DDSD_REFRESHRATE 0x00040000u
#define DDSD_TEXTURESTAGE 0x00100000u

#define DDSCAPS_BACKBUFFER 0x00000004u
#define DDSCAPS_COMPLEX 0x00000008u
#define DDSCAPS_FLIP 0x00000010u
#define DDSCAPS_FRONTBUFFER 0x00000020u
#define DDSCAPS_OFFSCREENPLAIN 0x00000040u
#define DDSCAPS_OVERLAY 0x00000080u
#define DDSCAPS_PRIMARYSURFACE 0x00000200u
#define DDSCAPS_SYSTEMMEMORY 0x00000800u
#define DDSCAPS_TEXTURE 0x00001000u
#define DDSCAPS_3DDEVICE 0x00002000u
#define DDSCAPS_VIDEOMEMORY 0x00004000u
#define DDSCAPS_ZBUFFER 0x00020000u
#define DDSCAPS2_TEXTUREMANAGE 0x00000010u

struct DDSCAPS2 {
  DWORD dwCaps;
  DWORD dwCaps2;
  DWORD dwCaps3;
  DWORD dwCaps4;
};

struct DDCOLORKEY {
  DWORD dwColorSpaceLowValue;
  DWORD dwColorSpaceHighValue;
};

struct DDSURFACEDESC2 {
  DWORD dwSize;
  DWORD dwFlags;  // DDSD_ bits: which fields hold values
  DWORD dwHeight;
  DWORD dwWidth;
  LONG lPitch;
  DWORD dwBackBufferCount;
  DWORD dwRefreshRate;
  void* lpSurface;
  DDCOLORKEY ddckCKSrcBlt;
  DDPIXELFORMAT ddpfPixelFormat;
  DDSCAPS2 ddsCaps;
  DWORD dwTextureStage;
};

// ---- Device capabilities and identity ----
#define DDCAPS_ALIGNBOUNDARYDEST 0x00000002u
#define DDCAPS_ALIGNSIZEDEST 0x00000004u
#define DDCAPS_ALIGNBOUNDARYSRC 0x00000008u
#define DDCAPS_ALIGNSIZESRC 0x00000010u
#define DDCAPS_BLT 0x00000040u
#define DDCAPS_BLTSTRETCH 0x00000200u
#define DDCAPS_GDI 0x00000400u
#define DDCAPS_OVERLAY 0x00000800u
#define DDCAPS_READSCANLINE 0x00020000u
#define DDCAPS_COLORKEY 0x00400000u
#define DDCAPS_BLTCOLORFILL 0x04000000u
#define DDCAPS_BLTDEPTHFILL 0x10000000u
#define DDCAPS_CANCLIP 0x20000000u

struct DDCAPS {
  DWORD dwSize;
  DWORD dwCaps;  // DDCAPS_ bits
  DWORD dwCaps2;
  DWORD dwVidMemTotal;
  DWORD dwVidMemFree;
  DWORD dwMinOverlayStretch;  // 1000 is 1:1; 0 when overlays cannot stretch
  DWORD dwMaxOverlayStretch;
  DWORD dwMaxVisibleOverlays;
  // Overlay rectangles: with the matching DDCAPS_ALIGN bit, a source or
  // destination left edge a multiple of the boundary, a width a multiple of
  // the size.
  DWORD dwAlignBoundarySrc;
  DWORD dwAlignSizeSrc;
  DWORD dwAlignBoundaryDest;
  DWORD dwAlignSizeDest;
  DDSCAPS2 ddsCaps;  // the surface capabilities the device offers
};

struct DDDEVICEIDENTIFIER2 {
  char szDriver[512];
  char szDescription[512];
  LARGE_INTEGER liDriverVersion;
  DWORD dwVendorId;
  DWORD dwDeviceId;
  DWORD dwSubSysId;
  DWORD dwRevision;
  GUID guidDeviceIdentifier;
  DWORD dwWHQLLevel;
};

// ---- Blits, locks, flips, keys, waits ----
#define DDBLT_COLORFILL 0x00000400u
#define DDBLT_WAIT 0x01000000u
#define DDBLT_DEPTHFILL 0x02000000u

struct DDBLTFX {
  DWORD dwSize;
  DWORD dwFillColor;  // DDBLT_COLORFILL: the raw pixel value
  DWORD dwFillDepth;  // DDBLT_DEPTHFILL: the raw depth value
};

#define DDBLTFAST_NOCOLORKEY 0x00000000u
#define DDBLTFAST_SRCCOLORKEY 0x00000001u
#define DDBLTFAST_WAIT 0x00000010u

#define DDLOCK_SURFACEMEMORYPTR 0x00000000u
#define DDLOCK_WAIT 0x00000001u
#define DDLOCK_READONLY 0x00000010u
#define DDLOCK_WRITEONLY 0x00000020u

#define DDFLIP_WAIT 0x00000001u
#define DDFLIP_NOVSYNC 0x00000008u

#define DDCKEY_SRCBLT 0x00000008u

#define DDOVER_HIDE 0x00000200u
#define DDOVER_SHOW 0x00004000u

struct DDOVERLAYFX {
  DWORD dwSize;
};

#define DDWAITVB_BLOCKBEGIN 0x00000001u
#define DDWAITVB_BLOCKEND 0x00000004u

#define DDPCAPS_8BIT 0x00000004u
#define DDPCAPS_ALLOW256 0x00000040u

#define DDENUM_ATTACHEDSECONDARYDEVICES 0x00000001u

// ---- Interfaces ----
struct IDirectDrawSurface7;

struct IDirectDrawClipper : IUnknown {
  // The window whose client area (screen coordinates) clips every Blt onto
  // a surface holding this clipper; null: no clipping.
  virtual HRESULT SetHWnd(DWORD flags, HWND window) = 0;
  virtual HRESULT GetHWnd(HWND* window) = 0;
};

struct IDirectDrawPalette : IUnknown {
  virtual HRESULT GetCaps(DWORD* caps) = 0;
  virtual HRESULT GetEntries(DWORD flags, DWORD start, DWORD count, PALETTEENTRY* entries) = 0;
  virtual HRESULT SetEntries(DWORD flags, DWORD start, DWORD count,
                             const PALETTEENTRY* entries) = 0;
};

using LPDDENUMSURFACESCALLBACK7 = HRESULT (*)(IDirectDrawSurface7* surface, DDSURFACEDESC2* desc,
                                              void* context);

struct IDirectDrawSurface7 : IUnknown {
  // Attaches a depth buffer of the same size (one reference held).
  virtual HRESULT AddAttachedSurface(IDirectDrawSurface7* attached) = 0;
  // COLORFILL or DEPTHFILL of the destination rectangle, or a copy of the
  // same pixel format with nearest-pixel stretching; null rectangles mean
  // the whole surface. A clipper's window clips the destination, the
  // source following; without one, a rectangle outside fails.
  virtual HRESULT Blt(const RECT* destRect, IDirectDrawSurface7* source, const RECT* sourceRect,
                      DWORD flags, const DDBLTFX* fx) = 0;
  // An unstretched, unclipped copy that must fit; SRCCOLORKEY skips source
  // pixels whose red, green and blue bits equal the source's key.
  virtual HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface7* source, const RECT* sourceRect,
                          DWORD flags) = 0;
  virtual HRESULT DeleteAttachedSurface(DWORD flags, IDirectDrawSurface7* attached) = 0;
  virtual HRESULT EnumAttachedSurfaces(void* context, LPDDENUMSURFACESCALLBACK7 callback) = 0;
  // On the front of a flipping chain: the buffers' memory moves one place
  // along the chain, each interface keeping its role.
  virtual HRESULT Flip(IDirectDrawSurface7* override, DWORD flags) = 0;
  virtual HRESULT GetAttachedSurface(const DDSCAPS2* caps, IDirectDrawSurface7** out) = 0;
  virtual HRESULT GetCaps(DDSCAPS2* caps) = 0;
  virtual HRESULT GetColorKey(DWORD flags, DDCOLORKEY* key) = 0;
  virtual HRESULT GetDC(HDC* dc) = 0;
  virtual HRESULT GetPixelFormat(DDPIXELFORMAT* format) = 0;
  virtual HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc) = 0;
  virtual HRESULT IsLost() = 0;
  // The rectangle's first pixel (null: the whole surface) with the full
  // pitch; a rectangle outside the surface is DDERR_INVALIDRECT.
  virtual HRESULT Lock(const RECT* rect, DDSURFACEDESC2* desc, DWORD flags, HANDLE event) = 0;
  virtual HRESULT PageLock(DWORD flags) = 0;
  virtual HRESULT PageUnlock(DWORD flags) = 0;
  virtual HRESULT ReleaseDC(HDC dc) = 0;
  virtual HRESULT Restore() = 0;
  virtual HRESULT SetClipper(IDirectDrawClipper* clipper) = 0;
  virtual HRESULT SetColorKey(DWORD flags, const DDCOLORKEY* key) = 0;  // null removes it
  virtual HRESULT SetPalette(IDirectDrawPalette* palette) = 0;
  virtual HRESULT Unlock(const RECT* rect) = 0;
  // On an overlay surface: DDOVER_SHOW puts the source rectangle (null:
  // the whole surface) over the destination rectangle of the primary (null:
  // all of it), both inside their surfaces and on the display's alignment;
  // DDOVER_HIDE takes it away. The presenter draws no overlay.
  virtual HRESULT UpdateOverlay(const RECT* sourceRect, IDirectDrawSurface7* dest,
                                const RECT* destRect, DWORD flags, const DDOVERLAYFX* fx) = 0;
};

struct IDirectDraw7 : IUnknown {
  virtual HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** out, IUnknown* outer) = 0;
  virtual HRESULT CreatePalette(DWORD flags, const PALETTEENTRY* entries, IDirectDrawPalette** out,
                                IUnknown* outer) = 0;
  virtual HRESULT CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** out,
                                IUnknown* outer) = 0;
  virtual HRESULT GetAvailableVidMem(const DDSCAPS2* caps, DWORD* total, DWORD* free) = 0;
  virtual HRESULT GetCaps(DDCAPS* driver, DDCAPS* emulation) = 0;
  virtual HRESULT GetDeviceIdentifier(DDDEVICEIDENTIFIER2* identifier, DWORD flags) = 0;
  virtual HRESULT GetDisplayMode(DDSURFACEDESC2* desc) = 0;
  // The scan line being drawn, counting the blank's lines after the
  // visible ones (DDERR_VERTICALBLANKINPROGRESS while in the blank).
  virtual HRESULT GetScanLine(DWORD* line) = 0;
  virtual HRESULT GetVerticalBlankStatus(BOOL* inBlank) = 0;
  // Null or the null GUID: the default display device. Needed once before
  // any other call but reference counting.
  virtual HRESULT Initialize(GUID* device) = 0;
  virtual HRESULT RestoreDisplayMode() = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
  // A mode of the table (HostDisplay.h); DDERR_INVALIDMODE otherwise.
  virtual HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bits, DWORD refresh,
                                 DWORD flags) = 0;
  // Fails at once with DDERR_NOVSYNCHW while the vertical blank is stopped.
  virtual HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) = 0;
};

// ---- Older views of the same objects ----
// The object and its surfaces also answer QueryInterface for the
// first-generation and the fourth-generation interfaces (HostDirectDrawViews
// .cpp). Each view works on the one object behind it, whose seventh-
// generation calls it shares, and holds a reference to it; IID_IUnknown
// asked of a view gives the object itself.
struct DDSCAPS {
  DWORD dwCaps;
};
// The first-generation description: DDSD_CAPS, DDSD_WIDTH, DDSD_HEIGHT and
// DDSD_PIXELFORMAT only.
struct DDSURFACEDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwHeight;
  DWORD dwWidth;
  DDPIXELFORMAT ddpfPixelFormat;
  DDSCAPS ddsCaps;
};
struct IDirectDrawSurface : IUnknown {
  virtual HRESULT GetCaps(DDSCAPS* caps) = 0;
  virtual HRESULT IsLost() = 0;
  virtual HRESULT Restore() = 0;
};
struct IDirectDraw : IUnknown {
  virtual HRESULT GetCaps(DDCAPS* driver, DDCAPS* emulation) = 0;
  virtual HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** out, IUnknown* outer) = 0;
};
struct IDirectDrawSurface4 : IUnknown {
  virtual HRESULT GetCaps(DDSCAPS2* caps) = 0;
  virtual HRESULT GetPixelFormat(DDPIXELFORMAT* format) = 0;
  virtual HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc) = 0;
  virtual HRESULT IsLost() = 0;
  virtual HRESULT Lock(const RECT* rect, DDSURFACEDESC2* desc, DWORD flags, HANDLE event) = 0;
  virtual HRESULT Restore() = 0;
  virtual HRESULT Unlock(const RECT* rect) = 0;
};
struct IDirectDraw4 : IUnknown {
  virtual HRESULT CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface4** out,
                                IUnknown* outer) = 0;
  virtual HRESULT GetCaps(DDCAPS* driver, DDCAPS* emulation) = 0;
  virtual HRESULT GetDisplayMode(DDSURFACEDESC2* desc) = 0;
};

extern const CLSID CLSID_DirectDraw7;
extern const IID IID_IDirectDraw;
extern const IID IID_IDirectDraw4;
extern const IID IID_IDirectDraw7;
extern const IID IID_IDirectDrawSurface;
extern const IID IID_IDirectDrawSurface4;
extern const IID IID_IDirectDrawSurface7;
extern const IID IID_IDirectDrawClipper;
extern const IID IID_IDirectDrawPalette;

// "DDRAW.DLL"'s DirectDrawEnumerateExA: the callback returns non-zero to go on.
using LPDDENUMCALLBACKEXA = BOOL (*)(GUID* device, char* description, char* driverName,
                                     void* context, HMONITOR monitor);
using DirectDrawEnumerateExAFn = HRESULT (*)(LPDDENUMCALLBACKEXA callback, void* context,
                                             DWORD flags);
