// Texture surfaces of the Direct3D stand-in: their formats, sizes and
// placement, Load between them, Restore keeping the pixels, their faults,
// and textures drawn through a device.
#include <gtest/gtest.h>

#include <vector>

#include "host/HostGdi.h"
#include "support/Direct3DFixture.h"

namespace {

using namespace ddtest;
using namespace d3dtest;

// Checks texture surfaces by creating them under different host settings and comparing result
// codes, single pixels and reference counts with exact values. The fixture supplies dd_ and the
// makers for textures, targets and devices; Numbered gives a texture pixels that tell their own
// coordinates, so a copied pixel shows where it came from. Device configuration and faults are set
// through host calls before the call they should affect. Tests release their surfaces and mostly
// expect a count of zero, which exposes a reference kept by a load, a DC or a device.
class Direct3DTextures : public Direct3DFixture {};

// The three formats without alpha and the three with it; the first test tries each one in three
// placements.
const HostD3DFormat Listed[] = {HostD3DFormat::R5G6B5,   HostD3DFormat::X1R5G5B5,
                                HostD3DFormat::X8R8G8B8, HostD3DFormat::A1R5G5B5,
                                HostD3DFormat::A4R4G4B4, HostD3DFormat::A8R8G8B8};

// Returns the first caps word alone. The struct starts zeroed, so if GetCaps fails without writing
// to it, the caller sees no bits set.
DWORD CapsOf(IDirectDrawSurface7* s) {
  DDSCAPS2 caps{};
  EXPECT_EQ(s->GetCaps(&caps), DD_OK);
  return caps.dwCaps;
}

TEST_F(Direct3DTextures, EveryListedFormatInVideoOrSystemMemory) {
  for (HostD3DFormat f : Listed) {
    const DDPIXELFORMAT format = HostD3DPixelFormat(f);
    // Zero and DDSCAPS_3DDEVICE name no memory, and both are expected to end in video memory. An
    // explicit DDSCAPS_SYSTEMMEMORY is the one placement that does not, so exactly one of the two
    // memory bits is set each time.
    for (DWORD placement : {DWORD{0}, DWORD{DDSCAPS_SYSTEMMEMORY}, DWORD{DDSCAPS_3DDEVICE}}) {
      IDirectDrawSurface7* t = MakeTexture(64, 16, format, placement);
      ASSERT_NE(t, nullptr);
      const DWORD caps = CapsOf(t);
      EXPECT_TRUE(caps & DDSCAPS_TEXTURE);
      EXPECT_EQ((caps & DDSCAPS_SYSTEMMEMORY) != 0, placement == DDSCAPS_SYSTEMMEMORY);
      EXPECT_EQ((caps & DDSCAPS_VIDEOMEMORY) != 0, placement != DDSCAPS_SYSTEMMEMORY);
      // Fills, locks, keys and DCs as for any surface.
      const RECT r = Rect(1, 1, 3, 2);
      // The rectangle's right and bottom edges are exclusive: it covers x 1 to 2 on row 1, so (2,
      // 1) is its last pixel. The mask below compares the low 16 bits, which lets one value serve
      // 16-bit and 32-bit formats.
      ASSERT_EQ(Fill(t, 0x1234, &r), DD_OK);
      EXPECT_EQ(PixelAt(t, 2, 1) & 0xFFFF, 0x1234u);
      DDCOLORKEY key{5, 5};
      EXPECT_EQ(t->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
      HDC dc = nullptr;
      ASSERT_EQ(t->GetDC(&dc), DD_OK);
      EXPECT_EQ(t->ReleaseDC(dc), DD_OK);
      // A count of zero shows that the colour key and the DC left no reference behind.
      EXPECT_EQ(t->Release(), 0u);
    }
  }
  // The managed kind, with the second caps word.
  DDSURFACEDESC2 d = Describe(DDSCAPS_TEXTURE, 32, 32, nullptr);
  // The managed flag belongs to dwCaps2; dwCaps holds just the texture bit and names no memory.
  d.ddsCaps.dwCaps2 = DDSCAPS2_TEXTUREMANAGE;
  IDirectDrawSurface7* managed = nullptr;
  ASSERT_EQ(dd_->CreateSurface(&d, &managed, nullptr), DD_OK);  // the display's format
  EXPECT_EQ(managed->Release(), 0u);
}

// Walks the size and format rules by rewriting the device's limits before each creation. A texture
// is accepted when some configured device takes it, which the second half shows with two devices
// that differ.
TEST_F(Direct3DTextures, FormatsAndSizesTheDevicesTake) {
  struct Case {
    const char* Name;
    int Width, Height;
    DDPIXELFORMAT Format;
    DWORD TextureCaps;
    DWORD MaxSide;
    HRESULT Expected;
  };
  const DDPIXELFORMAT a8 = HostD3DPixelFormat(HostD3DFormat::A8R8G8B8);
  // Red and blue masks are swapped against A8R8G8B8. The case using it has a legal 64 x 64 size,
  // so the format is what causes the refusal, and it has its own error code.
  const DDPIXELFORMAT bgr = Rgb(32, 0xFF, 0xFF00, 0xFF0000);
  const Case cases[] = {
      {"1 x 1", 1, 1, a8, D3DPTEXTURECAPS_POW2, 1024, DD_OK},
      {"1024 x 1024", 1024, 1024, a8, D3DPTEXTURECAPS_POW2, 1024, DD_OK},
      {"2048 wide", 2048, 8, a8, D3DPTEXTURECAPS_POW2, 1024, DDERR_INVALIDPARAMS},
      {"not a power of two", 100, 64, a8, D3DPTEXTURECAPS_POW2, 1024, DDERR_INVALIDPARAMS},
      {"any size without POW2", 100, 60, a8, 0, 1024, DD_OK},
      {"square only", 256, 64, a8, D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY, 1024,
       DDERR_INVALIDPARAMS},
      {"square", 64, 64, a8, D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY, 1024, DD_OK},
      {"limits 0: no bound", 4096, 16, a8, D3DPTEXTURECAPS_POW2, 0, DD_OK},
      {"a format not listed", 64, 64, bgr, D3DPTEXTURECAPS_POW2, 1024, DDERR_INVALIDPIXELFORMAT},
  };
  for (const Case& c : cases) {
    // Each case starts from the default configuration, so limits set by the case before do not
    // carry over. The reference desc points into config, and its edits must be made before
    // HostD3DSetConfig receives it.
    HostD3DConfig config = HostD3DDefaultConfig();
    D3DDEVICEDESC7& desc = config.Devices[0].Desc;
    desc.dpcTriCaps.dwTextureCaps = c.TextureCaps;
    // One limit serves both sides. With 1024 a width of 2048 is refused, while 0 switches the
    // bound off and lets 4096 x 16 through.
    desc.dwMaxTextureWidth = desc.dwMaxTextureHeight = c.MaxSide;
    HostD3DSetConfig(config);
    DDSURFACEDESC2 d = Describe(DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, c.Width, c.Height, &c.Format);
    IDirectDrawSurface7* t = nullptr;
    EXPECT_EQ(dd_->CreateSurface(&d, &t, nullptr), c.Expected) << c.Name;
    // A refused creation leaves t null, so there is something to release just in the accepted
    // cases.
    if (t) {
      EXPECT_EQ(t->Release(), 0u);
    }
  }
  // A second device that takes what the first does not.
  HostD3DConfig config = HostD3DDefaultConfig();
  // The added device gets its own GUID and a width limit of 4096. The 4096 x 8 texture then
  // succeeds, although the first device's limit is narrower: one willing device is enough.
  HostD3DDevice wide = HostD3DHalDevice();
  wide.Desc.deviceGUID = IID_IDirect3DTnLHalDevice;
  wide.Desc.dwMaxTextureWidth = 4096;
  config.Devices.push_back(wide);
  HostD3DSetConfig(config);
  IDirectDrawSurface7* t = MakeTexture(4096, 8, a8, DDSCAPS_SYSTEMMEMORY);
  EXPECT_EQ(t->Release(), 0u);
}

// A texture whose pixel (x, y) holds `base` + y * 256 + x.
IDirectDrawSurface7* Numbered(IDirectDrawSurface7* t, uint32_t base) {
  // Writes through a lock of the whole surface and returns the same pointer, so a call can wrap
  // MakeTexture. In a texture up to 256 wide the values are distinct: base 0x8000 at (3, 2) gives
  // 0x8000 + 0x200 + 3 = 0x8203.
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  EXPECT_EQ(t->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  const int bytes = static_cast<int>(d.ddpfPixelFormat.dwRGBBitCount / 8);
  for (DWORD y = 0; y < d.dwHeight; ++y) {
    for (DWORD x = 0; x < d.dwWidth; ++x) {
      const uint32_t v = base + y * 256 + x;
      // Rows are found by the pitch the lock returned, which may exceed width times pixel size.
      // Copying `bytes` bytes of a little-endian value keeps its low part, so a 16-bit format
      // stores the low 16 bits.
      std::memcpy(static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch + x * bytes, &v, bytes);
    }
  }
  // The lock has to end here, since a texture that is still locked makes Load answer
  // DDERR_SURFACEBUSY.
  t->Unlock(nullptr);
  return t;
}

// Loads from system to video memory, first a part, then the whole, then requests that must fail
// without writing, and finally forced and real busy states.
TEST_F(Direct3DTextures, LoadCopiesOnlyTheRectangle) {
  const DDPIXELFORMAT f = HostD3DPixelFormat(HostD3DFormat::R5G6B5);
  // The bases keep the two textures apart: the destination holds 0x1000 to 0x1F0F and the source
  // 0x8000 to 0x8F0F, so no value occurs in both.
  IDirectDrawSurface7* dest = Numbered(MakeTexture(16, 16, f), 0x1000);
  IDirectDrawSurface7* source = Numbered(MakeTexture(16, 16, f, DDSCAPS_SYSTEMMEMORY), 0x8000);
  IDirectDrawSurface7* target = MakeTarget(16, 16, Rgb565());
  IDirect3DDevice7* device = MakeDevice(target);
  POINT at{4, 5};
  RECT from = Rect(2, 3, 6, 5);  // 4 x 2
  ASSERT_EQ(device->Load(dest, &at, source, &from, 0), D3D_OK);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const bool copied = x >= 4 && x < 8 && y >= 5 && y < 7;
      // Maps a destination pixel back to its source by undoing the shift from (2, 3) to (4, 5).
      // Destination (4, 5) must hold source (2, 3), which is 0x8000 + 3 * 256 + 2 = 0x8302; pixels
      // outside the 4 x 2 area keep their own numbers.
      const uint32_t want = copied ? 0x8000 + (y - 2) * 256 + (x + 2 - 4) : 0x1000 + y * 256 + x;
      ASSERT_EQ(PixelAt(dest, x, y), want & 0xFFFF) << x << "," << y;
    }
  }
  // Null point and rectangle: the whole source at (0, 0).
  ASSERT_EQ(device->Load(dest, nullptr, source, nullptr, 0), D3D_OK);
  EXPECT_EQ(PixelAt(dest, 15, 15), (0x8000u + 15 * 256 + 15) & 0xFFFF);

  IDirectDrawSurface7* other = MakeTexture(16, 16, HostD3DPixelFormat(HostD3DFormat::X1R5G5B5));
  // Has the source's 5:6:5 layout but was not made as a texture, so the case that uses it fails on
  // caps and not on format.
  IDirectDrawSurface7* plain = Make(16, 16, Rgb565());
  struct Case {
    const char* Name;
    IDirectDrawSurface7* Dest;
    POINT At;
    RECT From;
    HRESULT Expected;
  };
  // Rectangles that do not fit are refused, not clipped. A right edge of 17 exceeds the 16-pixel
  // source, and a 4-wide copy placed at x 13 would also end at 17.
  const Case cases[] = {
      {"another format", other, {0, 0}, Rect(0, 0, 4, 4), DDERR_INVALIDPIXELFORMAT},
      {"not a texture", plain, {0, 0}, Rect(0, 0, 4, 4), DDERR_INVALIDCAPS},
      {"source rectangle outside", dest, {0, 0}, Rect(10, 0, 17, 4), DDERR_INVALIDRECT},
      {"empty source rectangle", dest, {0, 0}, Rect(4, 4, 4, 8), DDERR_INVALIDRECT},
      {"past the destination", dest, {13, 0}, Rect(0, 0, 4, 4), DDERR_INVALIDRECT},
      {"negative point", dest, {-1, 0}, Rect(0, 0, 4, 4), DDERR_INVALIDRECT},
  };
  // Zero differs from any source pixel, so a write would show. Had the outside rectangle been
  // clipped and copied to (0, 0), that pixel would now hold 0x800A.
  ASSERT_EQ(Fill(dest, 0), DD_OK);
  for (const Case& c : cases) {
    POINT p = c.At;
    RECT r = c.From;
    EXPECT_EQ(device->Load(c.Dest, &p, source, &r, 0), c.Expected) << c.Name;
  }
  EXPECT_EQ(PixelAt(dest, 0, 0), 0u);  // nothing was written

  // Busy a chosen number of times, then done; or refused.
  HostD3DFail(HostD3DFault::Load, 9, DDERR_SURFACEBUSY);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(device->Load(dest, nullptr, source, nullptr, 0), DDERR_SURFACEBUSY);
  EXPECT_EQ(device->Load(dest, nullptr, source, nullptr, 0), D3D_OK);
  HostD3DFail(HostD3DFault::Load);
  EXPECT_EQ(device->Load(dest, nullptr, source, nullptr, 0), DDERR_GENERIC);
  // A locked texture is busy too.
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  ASSERT_EQ(dest->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  EXPECT_EQ(device->Load(dest, nullptr, source, nullptr, 0), DDERR_SURFACEBUSY);
  dest->Unlock(nullptr);

  // The textures go before the device. Their zero counts show that Load kept no reference to its
  // source or destination.
  for (IDirectDrawSurface7* s : {other, plain, source, dest}) EXPECT_EQ(s->Release(), 0u);
  EXPECT_EQ(device->Release(), 0u);
  EXPECT_EQ(target->Release(), 0u);
}

// Restore is harmless on a surface that is not lost and succeeds without touching its pixels.
// After a real loss it makes the surface usable again but not its contents, so they must be
// written anew.
TEST_F(Direct3DTextures, RestoreOfASurfaceNotLostKeepsItsPixels) {
  IDirectDrawSurface7* t = Numbered(MakeTexture(8, 8, HostD3DPixelFormat(HostD3DFormat::A8R8G8B8)), 0x40000000);
  ASSERT_EQ(t->IsLost(), DD_OK);
  ASSERT_EQ(t->Restore(), DD_OK);
  EXPECT_EQ(PixelAt(t, 3, 2), 0x40000203u);
  HostMarkAllSurfacesLost();
  EXPECT_EQ(t->IsLost(), DDERR_SURFACELOST);
  ASSERT_EQ(t->Restore(), DD_OK);
  EXPECT_NE(PixelAt(t, 3, 2), 0x40000203u);  // a lost surface's pixels are gone
  EXPECT_EQ(t->Release(), 0u);
}

// Faults are aimed by memory kind: the Texture ones hit video-memory textures and the
// TemporaryTexture ones hit system-memory textures. Each part also uses the other kind, to show
// that it neither fails nor uses up the fault.
TEST_F(Direct3DTextures, LockAndCreationFaults) {
  const DDPIXELFORMAT f = HostD3DPixelFormat(HostD3DFormat::R5G6B5);
  IDirectDrawSurface7* video = MakeTexture(8, 8, f);
  IDirectDrawSurface7* system = MakeTexture(8, 8, f, DDSCAPS_SYSTEMMEMORY);
  IDirectDrawSurface7* plain = Make(8, 8, Rgb565());
  // Tries one lock and passes its result on. It unlocks after a success, so the surface is free
  // again for the next try.
  auto locks = [](IDirectDrawSurface7* s) {
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    const HRESULT r = s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr);
    if (r == DD_OK) s->Unlock(nullptr);
    return r;
  };
  // Video-memory texture locks refused until cleared; the temporary
  // (system-memory) textures and other surfaces still lock.
  HostD3DFail(HostD3DFault::TextureLock, -1);
  EXPECT_EQ(locks(video), DDERR_GENERIC);
  EXPECT_EQ(locks(video), DDERR_GENERIC);
  EXPECT_EQ(locks(system), DD_OK);
  EXPECT_EQ(locks(plain), DD_OK);
  HostD3DClearFaults();
  EXPECT_EQ(locks(video), DD_OK);
  // A count of one. The video lock that follows leaves the fault pending, the first system lock
  // takes it, and the second succeeds.
  HostD3DFail(HostD3DFault::TemporaryTextureLock, 1, DDERR_SURFACEBUSY);
  EXPECT_EQ(locks(video), DD_OK);
  EXPECT_EQ(locks(system), DDERR_SURFACEBUSY);
  EXPECT_EQ(locks(system), DD_OK);

  struct Case {
    HostD3DFault Fault;
    DWORD Caps;
    HRESULT Expected;
  };
  const Case cases[] = {
      {HostD3DFault::TextureCreation, 0, DDERR_OUTOFVIDEOMEMORY},
      {HostD3DFault::TemporaryTextureCreation, DDSCAPS_SYSTEMMEMORY, DDERR_OUTOFMEMORY},
  };
  for (const Case& c : cases) {
    HostD3DFail(c.Fault);
    // Picks the placement the fault is not aimed at. This texture is created while the fault is
    // pending, and the failure after it proves that the fault is still there.
    const DWORD otherKind = c.Caps ? 0 : DDSCAPS_SYSTEMMEMORY;
    IDirectDrawSurface7* unaffected = MakeTexture(8, 8, f, otherKind);
    ASSERT_NE(unaffected, nullptr);
    EXPECT_EQ(unaffected->Release(), 0u);
    DDSURFACEDESC2 d = Describe(DDSCAPS_TEXTURE | c.Caps, 8, 8, &f);
    IDirectDrawSurface7* t = nullptr;
    EXPECT_EQ(dd_->CreateSurface(&d, &t, nullptr), c.Expected);
    EXPECT_EQ(dd_->CreateSurface(&d, &t, nullptr), DD_OK);  // once only
    EXPECT_EQ(t->Release(), 0u);
  }
  for (IDirectDrawSurface7* s : {video, system, plain}) EXPECT_EQ(s->Release(), 0u);
}

// Blits one colour from a 32-bit surface into each format through GDI. Channels lose their low
// bits: for 5:6:5, 0xC3 >> 3 = 0x18, 0xA5 >> 2 = 0x29 and 0x5A >> 3 = 0x0B, which pack to 0xC52B.
// In 4:4:4:4, red becomes 0xC, where scaling and rounding would give 0xB.
TEST_F(Direct3DTextures, GdiCopiesIntoEveryFormatByTruncationWithAlphaAndUnusedBitsZero) {
  // The screen's pixel, its unused byte set: R 0xC3, G 0xA5, B 0x5A.
  IDirectDrawSurface7* screen = Make(8, 8, Xrgb8888());
  ASSERT_EQ(Fill(screen, 0xFFC3A55A), DD_OK);
  struct Case {
    HostD3DFormat Format;
    uint32_t Expected;
    uint32_t PixelMask;  // the pixel's bytes
  };
  const Case cases[] = {
      {HostD3DFormat::R5G6B5, 0xC52B, 0xFFFF},
      {HostD3DFormat::X1R5G5B5, 0x628B, 0xFFFF},
      {HostD3DFormat::X8R8G8B8, 0x00C3A55A, 0xFFFFFFFF},
      {HostD3DFormat::A1R5G5B5, 0x628B, 0xFFFF},
      {HostD3DFormat::A4R4G4B4, 0x0CA5, 0xFFFF},
      {HostD3DFormat::A8R8G8B8, 0x00C3A55A, 0xFFFFFFFF},
  };
  HDC from = nullptr;
  ASSERT_EQ(screen->GetDC(&from), DD_OK);
  for (const Case& c : cases) {
    for (DWORD placement : {DWORD{0}, DWORD{DDSCAPS_SYSTEMMEMORY}}) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(c.Format) << " caps " << placement);
      IDirectDrawSurface7* t = MakeTexture(8, 8, HostD3DPixelFormat(c.Format), placement);
      ASSERT_NE(t, nullptr);
      // All bits are set beforehand, so zero alpha or unused bits afterwards must come from the
      // blit, and pixels it missed still read as all ones.
      ASSERT_EQ(Fill(t, 0xFFFFFFFF), DD_OK);
      HDC to = nullptr;
      ASSERT_EQ(t->GetDC(&to), DD_OK);
      // Covers x 2 to 5 and y 3 to 4. The checks below take its first and last pixels, then one
      // neighbour to the left and one below.
      EXPECT_TRUE(BitBlt(to, 2, 3, 4, 2, from, 0, 0, SRCCOPY));
      ASSERT_EQ(t->ReleaseDC(to), DD_OK);
      const uint32_t pixelMask = c.PixelMask;
      EXPECT_EQ(PixelAt(t, 2, 3) & pixelMask, c.Expected);
      EXPECT_EQ(PixelAt(t, 5, 4) & pixelMask, c.Expected);
      EXPECT_EQ(PixelAt(t, 1, 3) & pixelMask, pixelMask) << "outside the rectangle";
      EXPECT_EQ(PixelAt(t, 2, 5) & pixelMask, pixelMask);
      EXPECT_EQ(t->Release(), 0u);
    }
  }
  ASSERT_EQ(screen->ReleaseDC(from), DD_OK);
  EXPECT_EQ(screen->Release(), 0u);
}

TEST_F(Direct3DTextures, TexturesDrawThroughADevice) {
  // A 4 x 2 A8R8G8B8 texture drawn 1:1 at (3, 2), point sampled, into a
  // 5:6:5 target; bound textures hold a reference.
  const DDPIXELFORMAT f = HostD3DPixelFormat(HostD3DFormat::A8R8G8B8);
  IDirectDrawSurface7* texture = MakeTexture(4, 2, f);
  const uint32_t texels[2][4] = {{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF},
                                 {0xFF808080, 0xFF000000, 0xFFFF00FF, 0xFF00FFFF}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) SetPixel(texture, x, y, texels[y][x]);
  }
  IDirectDrawSurface7* target = MakeTarget(16, 8, Rgb565());
  IDirect3DDevice7* device = MakeDevice(target);
  ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
  // The result of 1 is the device's reference. The test has given up its own, so the texture now
  // lives as long as it stays bound.
  EXPECT_EQ(texture->Release(), 1u);
  // Selects the first argument, by default the texture, so the vertex colour plays no part in the
  // result.
  ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
  ASSERT_EQ(device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE), D3D_OK);
  // Pixel centres lie on whole coordinates, so edges at 2.5 and 6.5 cover x 3 to 6. Pixel 3
  // samples u = (3 - 2.5) / 4 = 0.125, the middle of the first of four texels, so point sampling
  // is far from any texel border.
  const std::vector<Vertex1> quad = {{2.5f, 1.5f, 0, 1, ~0u, 0, 0}, {6.5f, 1.5f, 0, 1, ~0u, 1, 0},
                                     {2.5f, 3.5f, 0, 1, ~0u, 0, 1}, {6.5f, 3.5f, 0, 1, ~0u, 1, 1},
                                     {2.5f, 3.5f, 0, 1, ~0u, 0, 1}, {6.5f, 1.5f, 0, 1, ~0u, 1, 0}};
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, Fvf1, const_cast<Vertex1*>(quad.data()), 6, 0),
            D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  // The texels cut down to 5:6:5. Grey 0x808080 gives 0x10, 0x20 and 0x10, which pack to 0x8410.
  const uint32_t expected[2][4] = {{0xF800, 0x07E0, 0x001F, 0xFFFF}, {0x8410, 0x0000, 0xF81F, 0x07FF}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(target, 3 + x, 2 + y), expected[y][x]) << x << "," << y;
  }
  EXPECT_EQ(PixelAt(target, 2, 2), 0u);
  EXPECT_EQ(PixelAt(target, 7, 2), 0u);
  // A lost texture under a restored target: the draw is refused, nothing drawn.
  HostMarkAllSurfacesLost();
  ASSERT_EQ(target->Restore(), DD_OK);
  // This pixel held red from the first draw, and a restored surface does not promise its old
  // contents. Clearing it makes the later zero meaningful.
  SetPixel(target, 3, 2, 0);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, Fvf1, const_cast<Vertex1*>(quad.data()), 6, 0),
            DDERR_SURFACELOST);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  EXPECT_EQ(PixelAt(target, 3, 2), 0u);
  EXPECT_EQ(device->Release(), 0u);  // lets the texture go
  EXPECT_EQ(target->Release(), 0u);
  // The texture's last reference was the device's, so a surface count of zero proves that
  // releasing the device freed it.
  EXPECT_EQ(HostGetDirectDrawCounts().Surfaces, 0);
}

}  // namespace
