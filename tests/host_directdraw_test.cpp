// The DirectDraw stand-in without a window: the object and its device list,
// surfaces and their memory, locks and the busy rules, fills, copies and
// keys, surface DCs and BitBlt, loss, failures and live counts.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "host/HostDirectDraw.h"
#include "host/HostDisplay.h"
#include "host/HostGdi.h"
#include "host/HostKernel.h"
#include "host/HostWindow.h"
#include "support/DirectDrawFixture.h"

namespace {

using namespace ddtest;

// These tests drive the host's DirectDraw through its COM calls and judge it by result codes,
// pixels read back, reference counts and live-object counts. The object test makes its own
// instance because it checks the state before Initialize; the others start from the fixture's dd_,
// make surfaces with Make or with Describe and CreateSurface, work on them and release them. The
// memory budget and the injected failures are set through Host functions rather than on dd_, so a
// test that sets them must use them up or put them back. An unreturned lock, DC or reference would
// throw off the counts checked afterwards.
class DirectDraw : public DirectDrawFixture {};

// Filled in by CountDevice through the enumeration's context pointer. Calls starts at 0 and
// NullGuid at false, so a callback that never ran cannot pass the checks.
struct Device {
  int Calls = 0;
  bool NullGuid = false;
};

// Returning TRUE asks for the next device, so Calls ends as the number of devices reported.
// NullGuid is overwritten on each call and describes the last one, which is enough when exactly
// one is expected.
BOOL CountDevice(GUID* guid, char*, char*, void* context, HMONITOR) {
  auto* device = static_cast<Device*>(context);
  ++device->Calls;
  device->NullGuid = guid == nullptr;
  return TRUE;
}

TEST(DirectDrawObject, OneDefaultDeviceAndTheObjectsOwnInterfaces) {
  HMODULE module = LoadLibraryA("DDRAW.DLL");
  ASSERT_NE(module, nullptr);
  // GetProcAddress returns a generic function pointer; the step through void (*)() keeps compilers
  // from warning about a cast between unrelated function types.
  auto enumerate = reinterpret_cast<DirectDrawEnumerateExAFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, "DirectDrawEnumerateExA")));
  ASSERT_NE(enumerate, nullptr);
  Device device;
  EXPECT_EQ(enumerate(CountDevice, &device, DDENUM_ATTACHEDSECONDARYDEVICES), DD_OK);
  EXPECT_EQ(device.Calls, 1);
  EXPECT_TRUE(device.NullGuid);
  EXPECT_TRUE(FreeLibrary(module));

  // COM has to be initialized on this thread before CoCreateInstance can work. The matching
  // CoUninitialize comes after the object's last Release.
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  IDirectDraw7* dd = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_DirectDraw7, nullptr, CLSCTX_ALL, IID_IDirectDraw7,
                             reinterpret_cast<void**>(&dd)),
            S_OK);
  // Nothing but reference counting before Initialize.
  DDSURFACEDESC2 mode{};
  mode.dwSize = sizeof mode;
  EXPECT_EQ(dd->GetDisplayMode(&mode), DDERR_NOTINITIALIZED);
  EXPECT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DDERR_NOTINITIALIZED);
  GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // A GUID that names no device is refused and leaves the object uninitialized, which is why the
  // next Initialize can still succeed. GUID_NULL is accepted as the default device.
  EXPECT_EQ(dd->Initialize(&other), DDERR_INVALIDDIRECTDRAWGUID);
  GUID zero = GUID_NULL;
  EXPECT_EQ(dd->Initialize(&zero), DD_OK);
  EXPECT_EQ(dd->Initialize(nullptr), DDERR_ALREADYINITIALIZED);
  // Starts non-null so that the check below proves the failed query wrote null, rather than
  // leaving the pointer as it was.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(dd->QueryInterface(IID_IDirectDrawClipper, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  void* same = nullptr;
  ASSERT_EQ(dd->QueryInterface(IID_IDirectDraw7, &same), S_OK);
  EXPECT_EQ(same, dd);
  // Creation gave one reference and the successful query a second. As same and dd are one pointer,
  // this drops the query's share and leaves 1.
  EXPECT_EQ(dd->Release(), 1u);

  DDDEVICEIDENTIFIER2 id{};
  EXPECT_EQ(dd->GetDeviceIdentifier(&id, 0), DD_OK);
  EXPECT_NE(id.szDriver[0], '\0');
  DDCAPS caps{};
  caps.dwSize = 380;  // the platform's size is not ours
  EXPECT_EQ(dd->GetCaps(&caps, nullptr), DDERR_INVALIDPARAMS);
  caps.dwSize = sizeof caps;
  ASSERT_EQ(dd->GetCaps(&caps, nullptr), DD_OK);
  // This object has no surfaces yet, so nothing has been charged and the free amount equals the
  // total.
  EXPECT_EQ(caps.dwVidMemTotal, HostDefaultVideoMemory);
  EXPECT_EQ(caps.dwVidMemFree, HostDefaultVideoMemory);
  EXPECT_EQ(dd->Release(), 0u);
  CoUninitialize();
  EXPECT_EQ(HostGetDirectDrawCounts().DirectDraws, 0);
}

// ---- Creation ----

TEST_F(DirectDraw, SurfacesGetTheirFormatPlacementAndPaddedPitch) {
  const DDPIXELFORMAT argb = Rgb(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  const DDPIXELFORMAT rgb555 = Rgb(16, 0x7C00, 0x03E0, 0x001F);
  const DDPIXELFORMAT depth = Depth16();
  const DDPIXELFORMAT rgb24 = Rgb(24, 0xFF0000, 0xFF00, 0xFF);
  // The red mask 0xF800 and the green mask 0x0FE0 share bit 0x0800, so a pixel could not be split
  // into its channels. The usual green mask for this layout is 0x07E0.
  const DDPIXELFORMAT overlapping = Rgb(16, 0xF800, 0x0FE0, 0x001F);
  DDPIXELFORMAT fourcc{};
  fourcc.dwSize = sizeof fourcc;
  fourcc.dwFlags = DDPF_FOURCC;
  // One CreateSurface request and its outcome. bits and placement are read only when result is
  // DD_OK, so the refused rows leave them 0. The rows show that video memory is the default
  // placement, that a depth surface without a format gets 16 bits although the mode has 32, and
  // that 24-bit colour is accepted in system memory but not by default.
  struct Case {
    DWORD caps;
    const DDPIXELFORMAT* format;  // null: the mode's
    HRESULT result;
    DWORD bits;
    DWORD placement;
  } cases[] = {
      {DDSCAPS_OFFSCREENPLAIN, nullptr, DD_OK, 32, DDSCAPS_VIDEOMEMORY},
      {DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, &rgb555, DD_OK, 16, DDSCAPS_SYSTEMMEMORY},
      {DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, &argb, DD_OK, 32, DDSCAPS_VIDEOMEMORY},
      {DDSCAPS_ZBUFFER, &depth, DD_OK, 16, DDSCAPS_VIDEOMEMORY},
      {DDSCAPS_ZBUFFER, nullptr, DD_OK, 16, DDSCAPS_VIDEOMEMORY},
      {DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, &rgb24, DD_OK, 24, DDSCAPS_SYSTEMMEMORY},
      {DDSCAPS_OFFSCREENPLAIN, &rgb24, DDERR_INVALIDPIXELFORMAT, 0, 0},
      {DDSCAPS_OFFSCREENPLAIN, &overlapping, DDERR_INVALIDPIXELFORMAT, 0, 0},
      {DDSCAPS_OFFSCREENPLAIN, &fourcc, DDERR_INVALIDPIXELFORMAT, 0, 0},
      {DDSCAPS_OFFSCREENPLAIN, &depth, DDERR_INVALIDCAPS, 0, 0},
      {DDSCAPS_VIDEOMEMORY | DDSCAPS_SYSTEMMEMORY, nullptr, DDERR_INVALIDCAPS, 0, 0},
      {DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY, &rgb555, DDERR_UNSUPPORTED, 0, 0},
      {DDSCAPS_OFFSCREENPLAIN | DDSCAPS_FLIP, nullptr, DDERR_INVALIDCAPS, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "caps " << std::hex << c.caps);
    DDSURFACEDESC2 desc = Describe(c.caps, 33, 7, c.format);
    IDirectDrawSurface7* s = nullptr;
    // Worked out from the default budget, so it holds only while no test has left another budget
    // in force.
    const DWORD freeBefore = HostDefaultVideoMemory - HostVideoMemoryUsed();
    ASSERT_EQ(dd_->CreateSurface(&desc, &s, nullptr), c.result);
    if (c.result != DD_OK) {
      EXPECT_EQ(s, nullptr);
      continue;
    }
    DDSURFACEDESC2 got{};
    got.dwSize = sizeof got;
    ASSERT_EQ(s->GetSurfaceDesc(&got), DD_OK);
    EXPECT_EQ(got.ddpfPixelFormat.dwRGBBitCount, c.bits);
    // The row is strictly longer than its pixels: 33 pixels take 66 bytes at 16 bits, 99 at 24 and
    // 132 at 32, and lPitch must exceed each. Code that steps rows by width times pixel size would
    // therefore land in the wrong place.
    EXPECT_GT(got.lPitch, static_cast<LONG>(33 * c.bits / 8));
    EXPECT_EQ(got.ddsCaps.dwCaps & (DDSCAPS_VIDEOMEMORY | DDSCAPS_SYSTEMMEMORY), c.placement);
    DDSCAPS2 vidmem{DDSCAPS_VIDEOMEMORY, 0, 0, 0};
    DWORD total = 0, free = 0;
    ASSERT_EQ(dd_->GetAvailableVidMem(&vidmem, &total, &free), DD_OK);
    EXPECT_EQ(total, HostDefaultVideoMemory);
    // A video memory surface is charged its pitch times its 7 rows, padding included. A system
    // memory surface costs the budget nothing.
    EXPECT_EQ(freeBefore - free,
              c.placement == DDSCAPS_VIDEOMEMORY ? static_cast<DWORD>(got.lPitch) * 7 : 0u);
    EXPECT_EQ(s->Release(), 0u);
  }
  // Only the primary has the mode's size; giving it one is refused.
  DDSURFACEDESC2 sized = Describe(DDSCAPS_PRIMARYSURFACE, 64, 64);
  IDirectDrawSurface7* s = nullptr;
  EXPECT_EQ(dd_->CreateSurface(&sized, &s, nullptr), DDERR_INVALIDPARAMS);
  // The reverse of the primary: an offscreen surface has no size to fall back on, so leaving it
  // out is refused.
  DDSURFACEDESC2 unsized = Describe(DDSCAPS_OFFSCREENPLAIN);
  EXPECT_EQ(dd_->CreateSurface(&unsized, &s, nullptr), DDERR_INVALIDPARAMS);
}

TEST_F(DirectDraw, VideoMemoryIsABudgetThatMustFit) {
  // 1 MiB is 1,048,576 bytes. A 400 x 400 surface at 4 bytes a pixel needs at least 640,000, so
  // one fits and two, at 1,280,000 or more, do not.
  HostSetVideoMemoryBudget(1 << 20);
  IDirectDrawSurface7* fits = Make(400, 400, Xrgb8888());  // one fits in 1 MiB, two do not
  ASSERT_NE(fits, nullptr);
  DDSURFACEDESC2 desc = Describe(DDSCAPS_OFFSCREENPLAIN, 400, 400);
  IDirectDrawSurface7* second = nullptr;
  EXPECT_EQ(dd_->CreateSurface(&desc, &second, nullptr), DDERR_OUTOFVIDEOMEMORY);
  // The same request succeeds in system memory while the budget is still too full for it, as that
  // placement is not charged.
  desc.ddsCaps.dwCaps |= DDSCAPS_SYSTEMMEMORY;
  ASSERT_EQ(dd_->CreateSurface(&desc, &second, nullptr), DD_OK);
  fits->Release();
  desc.ddsCaps.dwCaps &= ~DDSCAPS_SYSTEMMEMORY;
  IDirectDrawSurface7* third = nullptr;
  EXPECT_EQ(dd_->CreateSurface(&desc, &third, nullptr), DD_OK);  // freed by the release
  third->Release();
  second->Release();
  // The budget is not part of dd_ and would stay at 1 MiB for later tests that compare against the
  // default.
  HostSetVideoMemoryBudget(HostDefaultVideoMemory);
  EXPECT_EQ(HostVideoMemoryUsed(), 0u);
}

TEST_F(DirectDraw, TheNextCreationOfEachKindCanBeMadeToFail) {
  // Arms one failure for one kind of object. The next creation of that kind uses it up, so each
  // kind is armed just before the call that should fail and nothing stays armed at the end.
  HostFailNextCreation(HostDirectDrawKind::Surface);
  DDSURFACEDESC2 desc = Describe(DDSCAPS_OFFSCREENPLAIN, 8, 8);
  IDirectDrawSurface7* s = nullptr;
  EXPECT_EQ(dd_->CreateSurface(&desc, &s, nullptr), DDERR_OUTOFMEMORY);
  ASSERT_EQ(dd_->CreateSurface(&desc, &s, nullptr), DD_OK);  // only the next one
  s->Release();
  HostFailNextCreation(HostDirectDrawKind::Clipper);
  IDirectDrawClipper* clipper = nullptr;
  EXPECT_EQ(dd_->CreateClipper(0, &clipper, nullptr), DDERR_OUTOFMEMORY);
  HostFailNextCreation(HostDirectDrawKind::Palette);
  PALETTEENTRY entries[256] = {};
  IDirectDrawPalette* palette = nullptr;
  EXPECT_EQ(dd_->CreatePalette(DDPCAPS_8BIT, entries, &palette, nullptr), DDERR_OUTOFMEMORY);
  HostFailNextCreation(HostDirectDrawKind::DirectDraw);
  IDirectDraw7* another = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_DirectDraw7, nullptr, CLSCTX_ALL, IID_IDirectDraw7,
                             reinterpret_cast<void**>(&another)),
            E_OUTOFMEMORY);
  EXPECT_EQ(another, nullptr);
}

TEST_F(DirectDraw, SurfaceCallsRefusedOneAtATimeOnTheSurfaceOrCapsChosen) {
  IDirectDrawSurface7* a = Make(8, 8, Xrgb8888());
  IDirectDrawSurface7* b = Make(8, 8, Xrgb8888());
  IDirectDrawSurface7* system = Make(8, 8, Xrgb8888(), DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY);
  ASSERT_TRUE(a && b && system);
  // A DC whose release was refused, given back by the next release call.
  std::map<IDirectDrawSurface7*, HDC> held;
  // Makes the chosen call on s and undoes it if it succeeded, so the next call meets a free
  // surface. Only BltFast uses other, as its source. The exception is a refused ReleaseDC, which
  // leaves the DC out and remembers it in held.
  auto call = [&held](HostSurfaceCall which, IDirectDrawSurface7* s, IDirectDrawSurface7* other) {
    switch (which) {
      case HostSurfaceCall::BltFast: return s->BltFast(0, 0, other, nullptr, DDBLTFAST_NOCOLORKEY);
      case HostSurfaceCall::GetDC: {
        HDC dc = nullptr;
        const HRESULT r = s->GetDC(&dc);
        if (r == DD_OK) s->ReleaseDC(dc);
        return r;
      }
      case HostSurfaceCall::ReleaseDC: {
        HDC& dc = held[s];
        // A DC is fetched only if none is held from an earlier refusal. With two refusals armed,
        // the first call gets a DC and fails to return it, the second fails with the same DC, and
        // the third returns it. Asking for a new one each time would fail, since a surface with
        // its DC out is busy.
        if (dc == nullptr && s->GetDC(&dc) != DD_OK) return DDERR_NODC;
        const HRESULT r = s->ReleaseDC(dc);
        if (r == DD_OK) {
          dc = nullptr;
        } else {
          // Still held: the surface stays busy.
          DDSURFACEDESC2 d{};
          d.dwSize = sizeof d;
          EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
        }
        return r;
      }
      case HostSurfaceCall::Lock: {
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        const HRESULT r = s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr);
        if (r == DD_OK) s->Unlock(nullptr);
        return r;
      }
    }
    return DDERR_GENERIC;
  };
  for (HostSurfaceCall which : {HostSurfaceCall::BltFast, HostSurfaceCall::GetDC,
                                HostSurfaceCall::ReleaseDC, HostSurfaceCall::Lock}) {
    SCOPED_TRACE(static_cast<int>(which));
    // One surface, once, with the default result; the other is not touched.
    HostFailSurfaceCall(which, a);
    // For BltFast the armed surface a is the source here and the call still succeeds: the fault is
    // matched against the surface the method is called on, the destination.
    EXPECT_EQ(call(which, b, a), DD_OK);
    EXPECT_EQ(call(which, a, b), DDERR_GENERIC);
    // The single refusal was used up by the call before, so the same call now goes through.
    EXPECT_EQ(call(which, a, b), DD_OK);
    // By caps, twice, with a given result.
    HostFailSurfaceCall(which, nullptr, DDSCAPS_SYSTEMMEMORY, 2, DDERR_SURFACELOST);
    // a is not in system memory, so this call neither fails nor takes one of the two refusals.
    // Both are still there for system.
    EXPECT_EQ(call(which, a, b), DD_OK);
    EXPECT_EQ(call(which, system, a), DDERR_SURFACELOST);
    EXPECT_EQ(call(which, system, a), DDERR_SURFACELOST);
    EXPECT_EQ(call(which, system, a), DD_OK);
    // Until cleared.
    HostFailSurfaceCall(which, b, 0, -1);
    // A count of -1 does not run down, so the refusals go on until the faults are cleared.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(call(which, b, a), DDERR_GENERIC);
    HostClearSurfaceFaults();
    // Besides showing that the fault is gone, this call hands back the DC that the refused
    // ReleaseDC calls left out on b. Without it the DC count below would be 1.
    EXPECT_EQ(call(which, b, a), DD_OK);
  }
  EXPECT_EQ(HostGetDirectDrawCounts().DCs, 0);
  EXPECT_EQ(HostGetDirectDrawCounts().Locks, 0);
  for (IDirectDrawSurface7* s : {a, b, system}) s->Release();
}

TEST_F(DirectDraw, BitBltRefusedCopiesNothingAndSetsTheLastError) {
  IDirectDrawSurface7* source = Make(4, 4, Xrgb8888());
  IDirectDrawSurface7* dest = Make(4, 4, Xrgb8888());
  ASSERT_EQ(Fill(source, 0x00112233), DD_OK);
  HDC from = nullptr, to = nullptr;
  ASSERT_EQ(source->GetDC(&from), DD_OK);
  ASSERT_EQ(dest->GetDC(&to), DD_OK);
  SetLastError(0);
  // Arms two refusals that report 0x57 as the last error. The last error is set to 0 before each
  // refused call, so each check sees the value of its own refusal and not one left from before.
  HostFailBitBlt(2, 0x57);
  EXPECT_FALSE(BitBlt(to, 0, 0, 4, 4, from, 0, 0, SRCCOPY));
  EXPECT_EQ(GetLastError(), 0x57u);
  SetLastError(0);
  EXPECT_FALSE(BitBlt(to, 0, 0, 4, 4, from, 0, 0, SRCCOPY));
  EXPECT_EQ(GetLastError(), 0x57u);
  // The DC goes back before the pixel is read, since a surface whose DC is out refuses to be
  // locked.
  ASSERT_EQ(dest->ReleaseDC(to), DD_OK);
  // Nothing has been written to dest yet, so this also relies on a new surface starting out as
  // zeros.
  EXPECT_EQ(PixelAt(dest, 1, 1), 0u) << "nothing copied";
  ASSERT_EQ(dest->GetDC(&to), DD_OK);
  EXPECT_TRUE(BitBlt(to, 0, 0, 4, 4, from, 0, 0, SRCCOPY)) << "two refusals only";
  ASSERT_EQ(dest->ReleaseDC(to), DD_OK);
  ASSERT_EQ(source->ReleaseDC(from), DD_OK);
  EXPECT_EQ(PixelAt(dest, 1, 1), 0x00112233u);
  source->Release();
  dest->Release();
}

TEST_F(DirectDraw, TheWindowModePrimaryIsDesktopSizedAndBlackOutsideWhatWasDrawn) {
  DDSURFACEDESC2 desc = Describe(DDSCAPS_PRIMARYSURFACE);
  IDirectDrawSurface7* primary = nullptr;
  ASSERT_EQ(dd_->CreateSurface(&desc, &primary, nullptr), DD_OK);
  DDSURFACEDESC2 got{};
  got.dwSize = sizeof got;
  ASSERT_EQ(primary->GetSurfaceDesc(&got), DD_OK);
  EXPECT_EQ(got.dwWidth, 1024u);
  EXPECT_EQ(got.dwHeight, 768u);
  // What a window-mode present writes is the client area; the rest stays black.
  const RECT client = Rect(100, 50, 740, 530);
  ASSERT_EQ(Fill(primary, 0x00FFFFFF, &client), DD_OK);
  EXPECT_EQ(PixelAt(primary, 100, 50), 0x00FFFFFFu);
  // The rectangle's right and bottom edges are exclusive: it covers columns 100 to 739 and rows 50
  // to 529. So (99, 50) and (740, 529) are the nearest pixels outside its left and right edges,
  // and the other two are desktop corners.
  for (const POINT p : {POINT{0, 0}, POINT{99, 50}, POINT{740, 529}, POINT{1023, 767}}) {
    EXPECT_EQ(PixelAt(primary, p.x, p.y), 0u) << p.x << "," << p.y;
  }
  primary->Release();
}

// ---- Locks and the busy rules ----

TEST_F(DirectDraw, LockGivesTheRectanglesFirstPixelWithTheFullPitch) {
  IDirectDrawSurface7* s = Make(40, 30, Rgb565());
  ASSERT_NE(s, nullptr);
  DDSURFACEDESC2 whole{};
  whole.dwSize = sizeof whole;
  ASSERT_EQ(s->Lock(nullptr, &whole, DDLOCK_WAIT, nullptr), DD_OK);
  // Kept after the unlock as a plain address to compare with. This relies on the surface's memory
  // staying in place from one lock to the next.
  uint8_t* base = static_cast<uint8_t*>(whole.lpSurface);
  ASSERT_EQ(s->Unlock(nullptr), DD_OK);
  // Right and bottom may equal the surface's 40 and 30 because they are exclusive. One past an
  // edge, a negative start, an empty width (5 to 5) and a reversed one (6 to 5) are all refused
  // rather than clipped.
  struct Case {
    RECT rect;
    HRESULT result;
  } cases[] = {
      {{0, 0, 40, 30}, DD_OK},
      {{5, 7, 6, 8}, DD_OK},
      {{39, 29, 40, 30}, DD_OK},
      {{0, 0, 41, 30}, DDERR_INVALIDRECT},
      {{-1, 0, 10, 10}, DDERR_INVALIDRECT},
      {{0, 29, 10, 31}, DDERR_INVALIDRECT},
      {{5, 5, 5, 9}, DDERR_INVALIDRECT},
      {{6, 5, 5, 9}, DDERR_INVALIDRECT},
  };
  for (const Case& c : cases) {
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    ASSERT_EQ(s->Lock(&c.rect, &d, DDLOCK_WAIT, nullptr), c.result);
    if (c.result != DD_OK) continue;
    // A 5-6-5 pixel takes 2 bytes, so the rectangle starting at (5, 7) begins 7 pitches and 10
    // bytes after the base. The pitch stays that of the whole surface, even for a rectangle one
    // pixel wide.
    EXPECT_EQ(static_cast<uint8_t*>(d.lpSurface),
              base + c.rect.top * whole.lPitch + c.rect.left * 2);
    EXPECT_EQ(d.lPitch, whole.lPitch);
    EXPECT_EQ(s->Unlock(&c.rect), DD_OK);
  }
  // Each granted lock was undone in the loop and the refused ones held nothing, so no lock is left
  // to undo.
  EXPECT_EQ(s->Unlock(nullptr), DDERR_NOTLOCKED);
  DDSURFACEDESC2 wrongSize{};
  wrongSize.dwSize = 124;
  EXPECT_EQ(s->Lock(nullptr, &wrongSize, DDLOCK_WAIT, nullptr), DDERR_INVALIDPARAMS);
  s->Release();
}

// A surface that is locked (any number of times) or has its DC out refuses
// to take part in a blit either way round, and to give out a DC.
TEST_F(DirectDraw, LockedOrWithItsDcOutASurfaceIsBusy) {
  IDirectDrawSurface7* a = Make(16, 16, Xrgb8888());
  IDirectDrawSurface7* b = Make(16, 16, Xrgb8888());
  ASSERT_TRUE(a && b);
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  enum Hold { LockedTwice, DcOut };
  for (Hold hold : {LockedTwice, DcOut}) {
    SCOPED_TRACE(hold == LockedTwice ? "locked twice" : "DC out");
    HDC dc = nullptr;
    if (hold == LockedTwice) {
      // Locks nest: the second lock of the same area is granted while the first is held, and each
      // needs its own Unlock.
      ASSERT_EQ(a->Lock(nullptr, &d, 0, nullptr), DD_OK);
      ASSERT_EQ(a->Lock(nullptr, &d, 0, nullptr), DD_OK);
      EXPECT_EQ(HostGetDirectDrawCounts().Locks, 2);
    } else {
      ASSERT_EQ(a->GetDC(&dc), DD_OK);
      EXPECT_EQ(HostGetDirectDrawCounts().DCs, 1);
      // Unlike a second lock, a lock while the DC is out is refused. It leaves no lock behind, so
      // returning the DC is enough to free the surface later.
      EXPECT_EQ(a->Lock(nullptr, &d, 0, nullptr), DDERR_SURFACEBUSY);
    }
    HDC other = nullptr;
    EXPECT_EQ(a->GetDC(&other), DDERR_SURFACEBUSY);
    // The wait flags do not help here or in the calls below: the busy result comes back at once,
    // even though the holder is this same thread.
    EXPECT_EQ(a->Blt(nullptr, b, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACEBUSY);
    EXPECT_EQ(b->Blt(nullptr, a, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACEBUSY);
    EXPECT_EQ(a->BltFast(0, 0, b, nullptr, DDBLTFAST_WAIT), DDERR_SURFACEBUSY);
    EXPECT_EQ(b->BltFast(0, 0, a, nullptr, DDBLTFAST_WAIT), DDERR_SURFACEBUSY);
    EXPECT_EQ(Fill(a, 0), DDERR_SURFACEBUSY);
    if (hold == LockedTwice) {
      ASSERT_EQ(a->Unlock(nullptr), DD_OK);
      EXPECT_EQ(Fill(a, 0), DDERR_SURFACEBUSY);  // still locked once
      ASSERT_EQ(a->Unlock(nullptr), DD_OK);
    } else {
      // other is still null because the GetDC above was refused. Returning a DC the surface did
      // not give out fails and leaves the real one out, to be returned next.
      EXPECT_EQ(a->ReleaseDC(other), DDERR_NODC);
      ASSERT_EQ(a->ReleaseDC(dc), DD_OK);
    }
    // With the last hold gone the surface works again as a destination, and on the next line as a
    // source.
    EXPECT_EQ(Fill(a, 0), DD_OK);
    EXPECT_EQ(b->BltFast(0, 0, a, nullptr, 0), DD_OK);
  }
  a->Release();
  b->Release();
}

// ---- Fills and copies ----

TEST_F(DirectDraw, FillsWriteRawValuesAndDepthFillsOnlyDepth) {
  IDirectDrawSurface7* color = Make(8, 8, Rgb565());
  IDirectDrawSurface7* depth = Make(8, 8, Depth16(), DDSCAPS_ZBUFFER);
  ASSERT_TRUE(color && depth);
  // Columns 2 to 4 of row 3. The reads below take its first and last pixel, then the neighbours
  // just past its right and bottom edges.
  RECT part = Rect(2, 3, 5, 4);
  EXPECT_EQ(Fill(color, 0x12345678), DD_OK);
  EXPECT_EQ(Fill(color, 0xABCD, &part), DD_OK);
  // The fill value is stored raw, not converted as a colour: a 16-bit pixel keeps the low half of
  // 0x12345678, which is 0x5678.
  EXPECT_EQ(PixelAt(color, 0, 0), 0x5678u);
  EXPECT_EQ(PixelAt(color, 2, 3), 0xABCDu);
  EXPECT_EQ(PixelAt(color, 4, 3), 0xABCDu);
  EXPECT_EQ(PixelAt(color, 5, 3), 0x5678u);
  EXPECT_EQ(PixelAt(color, 2, 4), 0x5678u);
  DDBLTFX fx{};
  fx.dwSize = sizeof fx;
  fx.dwFillDepth = 0xFFFF;
  EXPECT_EQ(depth->Blt(nullptr, nullptr, nullptr, DDBLT_DEPTHFILL | DDBLT_WAIT, &fx), DD_OK);
  EXPECT_EQ(PixelAt(depth, 7, 7), 0xFFFFu);
  // The fill must suit the surface. A depth fill on a colour surface is refused even though fx is
  // filled in properly.
  EXPECT_EQ(color->Blt(nullptr, nullptr, nullptr, DDBLT_DEPTHFILL, &fx), DDERR_INVALIDPARAMS);
  RECT outside = Rect(4, 4, 9, 5);
  // The right edge 9 is past the width of 8, and the fill is refused instead of being cut to fit.
  EXPECT_EQ(Fill(color, 0, &outside), DDERR_INVALIDRECT);
  fx.dwSize = 0;
  EXPECT_EQ(color->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_INVALIDPARAMS);
  color->Release();
  depth->Release();
}

// A fill of every pixel size over rectangles of many widths (the row is
// built by doubling) writes exactly its rectangle, every row of it.
TEST_F(DirectDraw, FillsCoverExactlyTheirRectangleAtEveryPixelSize) {
  // Mask has the bits a pixel of that size can hold. The fill 0x12345678 reads back as 0x5678,
  // 0x345678 or 0x12345678 at 16, 24 and 32 bits.
  struct Case {
    DDPIXELFORMAT Format;
    DWORD Caps;
    uint32_t Mask;
  };
  const Case formats[] = {{Rgb565(), DDSCAPS_OFFSCREENPLAIN, 0xFFFF},
                          {Rgb(24, 0xFF0000, 0xFF00, 0xFF), DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 0xFFFFFF},
                          {Xrgb8888(), DDSCAPS_OFFSCREENPLAIN, 0xFFFFFFFF}};
  // The widths are 37, 1, 2, 5, 17, 35 and 33. Most are not powers of two, so a row built by
  // doubling has to end in a partial piece, where writing too much or too little would show.
  const RECT rects[] = {Rect(0, 0, 37, 6), Rect(3, 1, 4, 5), Rect(1, 2, 3, 3), Rect(2, 0, 7, 6),
                        Rect(5, 1, 22, 4), Rect(1, 1, 36, 5), Rect(4, 3, 37, 4)};
  for (const Case& c : formats) {
    IDirectDrawSurface7* s = Make(37, 6, c.Format, c.Caps);
    ASSERT_NE(s, nullptr);
    for (const RECT& r : rects) {
      SCOPED_TRACE(testing::Message() << c.Format.dwRGBBitCount << " bits, " << r.left << "," << r.top << "-"
                                      << r.right << "," << r.bottom);
      // The background is painted again for each rectangle, so pixels left by the one before
      // cannot hide a gap in this fill.
      ASSERT_EQ(Fill(s, 0x5A5A5A5A), DD_OK);
      ASSERT_EQ(Fill(s, 0x12345678, &r), DD_OK);
      DDSURFACEDESC2 d{};
      d.dwSize = sizeof d;
      ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
      const int bytes = static_cast<int>(c.Format.dwRGBBitCount / 8);
      int wrong = 0;
      for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 37; ++x) {
          uint32_t v = 0;
          // Copies just the pixel's own bytes into a zeroed value. Pixels of 3 bytes are not
          // aligned for a 32-bit read, and such a read would also take in a byte of the next
          // pixel.
          std::memcpy(&v, static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch + x * bytes, bytes);
          const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
          // Wrong pixels are counted and checked once per rectangle, so a bad fill gives one
          // failure and not up to 222.
          wrong += v != ((inside ? 0x12345678u : 0x5A5A5A5Au) & c.Mask);
        }
      }
      s->Unlock(nullptr);
      EXPECT_EQ(wrong, 0);
    }
    s->Release();
  }
}

// A 2 x 2 source stretched onto 3 x 3 reads source column i x 2 / 3 (0, 0,
// 1) for destination column i, and rows alike; shrinking skips.
TEST_F(DirectDraw, BltCopiesTheSameFormatWithNearestStretch) {
  IDirectDrawSurface7* source = Make(4, 4, Xrgb8888());
  IDirectDrawSurface7* dest = Make(8, 8, Xrgb8888());
  IDirectDrawSurface7* other = Make(4, 4, Rgb565());
  ASSERT_TRUE(source && dest && other);
  // Each pixel spells out its own place, row in the high byte and column in the low one, so 0x102
  // is column 2 of row 1 and a copied value tells where it was read.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) SetPixel(source, x, y, static_cast<uint32_t>(0x100 * y + x));
  ASSERT_EQ(Fill(dest, 0xEEEEEE), DD_OK);
  RECT from = Rect(1, 1, 3, 3);
  RECT to = Rect(2, 2, 5, 5);
  ASSERT_EQ(dest->Blt(&to, source, &from, DDBLT_WAIT, nullptr), DD_OK);
  const uint32_t expected[3][3] = {
      {0x101, 0x101, 0x102}, {0x101, 0x101, 0x102}, {0x201, 0x201, 0x202}};
  // Destination pixel (4, 2) is column 2 of the 3 x 3 area, so it reads source column 1 + 2 x 2 /
  // 3 = 2. Its row is the area's first, source row 1, which gives 0x102.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(PixelAt(dest, 2 + x, 2 + y), expected[y][x]) << x << "," << y;
  EXPECT_EQ(PixelAt(dest, 1, 2), 0xEEEEEEu);
  EXPECT_EQ(PixelAt(dest, 5, 4), 0xEEEEEEu);
  // Shrink: the whole source onto 2 x 2 reads columns and rows 0 and 2.
  RECT small = Rect(0, 0, 2, 2);
  ASSERT_EQ(dest->Blt(&small, source, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  EXPECT_EQ(PixelAt(dest, 1, 1), 0x202u);
  // Null destination: the whole surface, from the whole source.
  ASSERT_EQ(dest->Blt(nullptr, source, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  // Going from 4 to 8, destination index 7 reads 7 x 4 / 8 = 3 in both directions, the last source
  // pixel.
  EXPECT_EQ(PixelAt(dest, 7, 7), 0x303u);
  // Onto itself, overlapping.
  RECT up = Rect(0, 0, 4, 3);
  RECT down = Rect(0, 1, 4, 4);
  ASSERT_EQ(source->Blt(&down, source, &up, DDBLT_WAIT, nullptr), DD_OK);
  // Row 3 must get what row 2 held before the copy. Copying rows from the top down in place would
  // have overwritten row 2 first and spread row 0 all the way, giving 0x002 here.
  EXPECT_EQ(PixelAt(source, 2, 3), 0x202u);
  EXPECT_EQ(PixelAt(source, 2, 1), 0x002u);
  // Blt between different pixel formats is refused and not converted; between surface DCs, BitBlt
  // does convert.
  EXPECT_EQ(dest->Blt(nullptr, other, nullptr, DDBLT_WAIT, nullptr), DDERR_INVALIDPIXELFORMAT);
  RECT beyond = Rect(0, 0, 5, 4);
  EXPECT_EQ(dest->Blt(nullptr, source, &beyond, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
  RECT off = Rect(6, 6, 9, 9);
  EXPECT_EQ(dest->Blt(&off, source, nullptr, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
  source->Release();
  dest->Release();
  other->Release();
}

// The key 0xFF000000 has no red, green or blue: black source pixels are
// skipped whatever their top byte, every other pixel is copied.
TEST_F(DirectDraw, BltFastKeyComparesOnlyTheColourBitsAndMustFit) {
  IDirectDrawSurface7* source = Make(4, 1, Xrgb8888());
  IDirectDrawSurface7* dest = Make(6, 2, Xrgb8888());
  ASSERT_TRUE(source && dest);
  const uint32_t pixels[4] = {0x00000000, 0x00123456, 0x7F000000, 0xFF000001};
  for (int x = 0; x < 4; ++x) SetPixel(source, x, 0, pixels[x]);
  ASSERT_EQ(Fill(dest, 0x00ABCDEF), DD_OK);
  // Asking for a keyed copy before the source has a key is an error, not an unkeyed copy.
  EXPECT_EQ(dest->BltFast(1, 1, source, nullptr, DDBLTFAST_SRCCOLORKEY), DDERR_NOCOLORKEY);
  DDCOLORKEY key{0xFF000000, 0xFF000000};
  ASSERT_EQ(source->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
  ASSERT_EQ(dest->BltFast(1, 1, source, nullptr, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT), DD_OK);
  // The third pixel, 0x7F000000, is black under its top byte and is skipped. The last has blue 1,
  // so it is copied, and with its top byte 0xFF kept.
  const uint32_t expected[4] = {0x00ABCDEF, 0x00123456, 0x00ABCDEF, 0xFF000001};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(dest, 1 + x, 1), expected[x]) << x;
  // Unkeyed it copies everything; it never stretches, clips or shifts.
  RECT two = Rect(2, 0, 4, 1);
  ASSERT_EQ(dest->BltFast(0, 0, source, &two, DDBLTFAST_NOCOLORKEY), DD_OK);
  EXPECT_EQ(PixelAt(dest, 0, 0), 0x7F000000u);
  EXPECT_EQ(PixelAt(dest, 2, 0), 0x00ABCDEFu);
  // Starting at column 3 a source 4 wide would end at 7, past the width of 6. The next call would
  // end at row 3 of a surface 2 high.
  EXPECT_EQ(dest->BltFast(3, 0, source, nullptr, 0), DDERR_INVALIDRECT);
  EXPECT_EQ(dest->BltFast(0, 2, source, nullptr, 0), DDERR_INVALIDRECT);
  source->Release();
  dest->Release();
}

// The keyed copy at each pixel size: a pixel is left out exactly when its
// colour bits equal the key's; the bits above them never count.
TEST_F(DirectDraw, KeyedBltFastSkipsTheKeyAtEveryPixelSize) {
  // Copied says for each source pixel whether it should arrive. In the 5-5-5 case 0x801F is the
  // key 0x001F with the unused top bit set, so it is left out; in 5-6-5 all 16 bits are colour,
  // and one differing bit is enough to copy.
  struct Case {
    DDPIXELFORMAT Format;
    DWORD Caps;
    uint32_t Key;
    uint32_t Source[5];
    bool Copied[5];
  };
  const Case cases[] = {
      {Rgb565(), DDSCAPS_OFFSCREENPLAIN, 0x07E0, {0x07E0, 0x07E1, 0x0000, 0xFFFF, 0x07E0}, {false, true, true, true, false}},
      {Rgb(24, 0xFF0000, 0xFF00, 0xFF), DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 0x00FF00,
       {0x00FF00, 0x01FF00, 0x00FF00, 0x000000, 0x00FF01}, {false, true, false, true, true}},
      {Rgb(16, 0x7C00, 0x03E0, 0x001F), DDSCAPS_OFFSCREENPLAIN, 0x001F,
       {0x801F, 0x001F, 0x001E, 0x7C00, 0x801F}, {false, false, true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Format.dwRGBBitCount);
    IDirectDrawSurface7* source = Make(5, 1, c.Format, c.Caps);
    // Two columns wider than the source and written from column 1, so columns 0 and 6 of the row
    // show any write beside the rectangle.
    IDirectDrawSurface7* dest = Make(7, 2, c.Format, c.Caps);
    ASSERT_TRUE(source && dest);
    for (int x = 0; x < 5; ++x) SetPixel(source, x, 0, c.Source[x]);
    DDCOLORKEY key{c.Key, c.Key};
    ASSERT_EQ(source->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
    // 0x1234 is in none of the source lists, so a skipped pixel cannot be mistaken for a copied
    // one.
    ASSERT_EQ(Fill(dest, 0x1234), DD_OK);
    ASSERT_EQ(dest->BltFast(1, 1, source, nullptr, DDBLTFAST_SRCCOLORKEY), DD_OK);
    EXPECT_EQ(PixelAt(dest, 0, 1), 0x1234u);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(PixelAt(dest, 1 + x, 1), c.Copied[x] ? c.Source[x] : 0x1234u) << x;
    EXPECT_EQ(PixelAt(dest, 6, 1), 0x1234u);
    source->Release();
    dest->Release();
  }
}

// Keyed rows of every width up to past two vectors, from and to odd
// columns: each pixel follows the plain rule, the colour bits against the
// key, and nothing beside the rectangle changes.
TEST_F(DirectDraw, KeyedBltFastRowsFollowThePerPixelRuleAtOddWidthsAndPlaces) {
  // Rgb is the mask of colour bits the comparison uses, Key the source colour key and Fill the
  // background. The 32-bit Fill has its top byte set, so losing that byte in a skipped pixel would
  // show.
  struct Case {
    DDPIXELFORMAT Format;
    uint32_t Rgb, Key, Fill;
  } cases[] = {{Rgb565(), 0xFFFF, 0xF81F, 0x1234},
               {Rgb(16, 0x7C00, 0x03E0, 0x001F), 0x7FFF, 0x03E0, 0x5555},
               {Xrgb8888(), 0xFFFFFF, 0x00FF00FF, 0x89ABCDEF}};
  for (const Case& c : cases) {
    const int bytes = static_cast<int>(c.Format.dwRGBBitCount / 8);
    IDirectDrawSurface7* source = Make(48, 1, c.Format);
    IDirectDrawSurface7* dest = Make(52, 1, c.Format);
    ASSERT_TRUE(source && dest);
    // Keys, keys with the bits above the colour set, and near misses, mixed.
    std::vector<uint32_t> row(48);
    // A fixed seed gives the same row on each run, so a failure at some width and column can be
    // repeated.
    uint32_t seed = 7;
    for (int x = 0; x < 48; ++x) {
      seed = seed * 1103515245u + 12345u;
      const uint32_t choice = (seed >> 16) % 4;
      // A quarter of the values are the key; another choice sets the bits above the colour,
      // turning 0x03E0 into 0x83E0 in 5-5-5, which must still be skipped. In 5-6-5 there are no
      // such bits and that choice is the plain key. The third flips one of the low 16 bits, which
      // in 5-5-5 can be the unused one, and then it still matches.
      row[x] = choice == 0   ? c.Key
               : choice == 1 ? (c.Key | ~c.Rgb) & (bytes == 2 ? 0xFFFF : 0xFFFFFFFF)
               : choice == 2 ? c.Key ^ (1u << ((seed >> 8) % 16))
                             : (seed >> 4) & (bytes == 2 ? 0xFFFF : 0xFFFFFFFF);
      SetPixel(source, x, 0, row[x]);
    }
    DDCOLORKEY key{c.Key, c.Key};
    ASSERT_EQ(source->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
    // The widths sit at and around 4, 8, 16 and 32, where code that handles pixels in groups
    // passes to its leftovers. The largest fits exactly: from 3 a width of 45 ends at 48, the
    // source's width, and to 5 it ends at 50 of 52.
    for (int width : {1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 33, 45}) {
      for (int from : {0, 1, 3}) {
        for (int to : {0, 5}) {
          SCOPED_TRACE(testing::Message() << c.Format.dwRGBBitCount << " bits, " << width
                                          << " from " << from << " to " << to);
          ASSERT_EQ(Fill(dest, c.Fill), DD_OK);
          RECT part = Rect(from, 0, from + width, 1);
          ASSERT_EQ(dest->BltFast(static_cast<DWORD>(to), 0, source, &part, DDBLTFAST_SRCCOLORKEY),
                    DD_OK);
          for (int x = 0; x < 52; ++x) {
            const bool inside = x >= to && x < to + width;
            const uint32_t in = inside ? row[from + x - to] : 0;
            const uint32_t fill = bytes == 2 ? c.Fill & 0xFFFF : c.Fill;
            // This is the plain per-pixel rule: copied whole when the colour bits differ from the
            // key's, otherwise the background. With from 3 and to 5, destination column 5 is
            // judged by row[3].
            const uint32_t expected = inside && (in & c.Rgb) != (c.Key & c.Rgb) ? in : fill;
            ASSERT_EQ(PixelAt(dest, x, 0), expected) << "column " << x;
          }
        }
      }
    }
    source->Release();
    dest->Release();
  }
}

// ---- GDI between surfaces ----

TEST_F(DirectDraw, BitBltBetweenSurfaceDcsConvertsAndClipsToBoth) {
  IDirectDrawSurface7* source = Make(4, 4, Rgb565());
  IDirectDrawSurface7* dest = Make(3, 3, Xrgb8888());
  ASSERT_TRUE(source && dest);
  ASSERT_EQ(Fill(source, 0xF800), DD_OK);  // pure red
  SetPixel(source, 1, 1, 0x07E0);          // pure green
  ASSERT_EQ(Fill(dest, 0xFF123456), DD_OK);
  HDC from = nullptr, to = nullptr;
  ASSERT_EQ(source->GetDC(&from), DD_OK);
  ASSERT_EQ(dest->GetDC(&to), DD_OK);
  // (-1, -1) .. (2, 2) of the destination from (0, 0): clipped to (0, 0) .. (2, 2) from (1, 1).
  EXPECT_TRUE(BitBlt(to, -1, -1, 3, 3, from, 0, 0, SRCCOPY));
  EXPECT_FALSE(BitBlt(to, 0, 0, 1, 1, from, 0, 0, 0x00EE0086));  // not SRCCOPY
  HDC screen = ::GetDC(nullptr);
  EXPECT_FALSE(BitBlt(to, 0, 0, 1, 1, screen, 0, 0, SRCCOPY));  // no pixels behind it
  ReleaseDC(nullptr, screen);
  // The refused delete leaves the DC valid, as the ReleaseDC below still accepts it.
  EXPECT_FALSE(DeleteDC(to));  // the surface takes its own DC back
  EXPECT_TRUE(GdiFlush());
  ASSERT_EQ(source->ReleaseDC(from), DD_OK);
  ASSERT_EQ(dest->ReleaseDC(to), DD_OK);
  // Destination (0, 0) came from source (1, 1), the green pixel, and full 6-bit green widens to
  // 0xFF. Its neighbours (1, 0) and (1, 1) came from red pixels.
  EXPECT_EQ(PixelAt(dest, 0, 0), 0x0000FF00u);  // alpha and unused bits 0
  EXPECT_EQ(PixelAt(dest, 1, 0), 0x00FF0000u);
  EXPECT_EQ(PixelAt(dest, 1, 1), 0x00FF0000u);
  // Column 2 and row 2 lie outside the clipped area, so they keep the fill with its top byte 0xFF.
  EXPECT_EQ(PixelAt(dest, 2, 0), 0xFF123456u);
  EXPECT_EQ(PixelAt(dest, 0, 2), 0xFF123456u);
  source->Release();
  dest->Release();
}

// ---- Attachments, clippers, palettes, lifetimes ----

TEST_F(DirectDraw, DepthAttachesOnceAndEnumerationAddsNoReference) {
  IDirectDrawSurface7* color = Make(8, 8, Xrgb8888());
  IDirectDrawSurface7* depth = Make(8, 8, Depth16(), DDSCAPS_ZBUFFER);
  IDirectDrawSurface7* wrongSize = Make(4, 4, Depth16(), DDSCAPS_ZBUFFER);
  ASSERT_TRUE(color && depth && wrongSize);
  // A depth surface must match the size of the one it joins. The next line shows that the
  // direction matters as well: a colour surface cannot be attached to a depth surface.
  EXPECT_EQ(color->AddAttachedSurface(wrongSize), DDERR_CANNOTATTACHSURFACE);
  EXPECT_EQ(depth->AddAttachedSurface(color), DDERR_CANNOTATTACHSURFACE);
  ASSERT_EQ(color->AddAttachedSurface(depth), DD_OK);
  EXPECT_EQ(color->AddAttachedSurface(depth), DDERR_SURFACEALREADYATTACHED);
  DDSCAPS2 zcaps{DDSCAPS_ZBUFFER, 0, 0, 0};
  IDirectDrawSurface7* found = nullptr;
  ASSERT_EQ(color->GetAttachedSurface(&zcaps, &found), DD_OK);
  EXPECT_EQ(found, depth);
  // Creation, the attachment and GetAttachedSurface each hold a reference, 3 in all, so giving
  // back the last of them leaves 2.
  EXPECT_EQ(found->Release(), 2u);  // ours and the attachment's
  struct Seen {
    int Count = 0;
    IDirectDrawSurface7* Last = nullptr;
  } seen;
  // The lambda captures nothing, so it converts to the plain callback pointer the call takes; the
  // results travel through the context pointer.
  auto note = [](IDirectDrawSurface7* s, DDSURFACEDESC2*, void* context) -> HRESULT {
    auto* into = static_cast<Seen*>(context);
    ++into->Count;
    into->Last = s;
    return DDENUMRET_OK;
  };
  ASSERT_EQ(color->EnumAttachedSurfaces(&seen, note), DD_OK);
  EXPECT_EQ(seen.Count, 1);
  EXPECT_EQ(seen.Last, depth);
  // Had the enumeration added a reference, this would return 2. The pointer stays usable
  // afterwards only because the attachment still holds the surface.
  EXPECT_EQ(depth->Release(), 1u);  // the attachment keeps it
  EXPECT_EQ(color->DeleteAttachedSurface(0, wrongSize), DDERR_SURFACENOTATTACHED);
  // Releasing the colour surface lets go of the depth buffer too.
  EXPECT_EQ(color->Release(), 0u);
  EXPECT_EQ(wrongSize->Release(), 0u);
  EXPECT_EQ(HostGetDirectDrawCounts().Surfaces, 0);
}

// A clipper and a palette outlive the object that made them; the surfaces
// of a released object keep their memory but are lost for good.
TEST_F(DirectDraw, ClippersPalettesAndSurfacesOutliveTheirMaker) {
  IDirectDrawClipper* clipper = nullptr;
  ASSERT_EQ(dd_->CreateClipper(0, &clipper, nullptr), DD_OK);
  PALETTEENTRY entries[256] = {};
  entries[5] = {1, 2, 3, 0};
  IDirectDrawPalette* palette = nullptr;
  ASSERT_EQ(dd_->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries, &palette, nullptr), DD_OK);
  IDirectDrawSurface7* s = Make(8, 8, Xrgb8888());
  ASSERT_NE(s, nullptr);
  DDSURFACEDESC2 primaryDesc = Describe(DDSCAPS_PRIMARYSURFACE);
  IDirectDrawSurface7* primary = nullptr;
  ASSERT_EQ(dd_->CreateSurface(&primaryDesc, &primary, nullptr), DD_OK);
  ASSERT_EQ(s->SetClipper(clipper), DD_OK);
  ASSERT_EQ(s->SetPalette(palette), DD_OK);
  ASSERT_EQ(Fill(s, 0x00C0FFEE), DD_OK);
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  // The lock is held across the release of the object, so the memory it gave out is tested while
  // the surface loses its maker.
  ASSERT_EQ(s->Lock(nullptr, &d, 0, nullptr), DD_OK);
  // Zero although three surfaces, a clipper and a palette are alive or in use: none of them holds
  // a reference to the object that made it.
  EXPECT_EQ(dd_->Release(), 0u);
  // The object is gone, so the fixture's pointer must not be used or released again.
  dd_ = nullptr;
  EXPECT_EQ(*static_cast<uint32_t*>(d.lpSurface), 0x00C0FFEEu);  // still valid memory
  // A lost surface still takes its unlock, so a lock held when the object went away can be given
  // back.
  EXPECT_EQ(s->Unlock(nullptr), DD_OK);
  EXPECT_EQ(s->IsLost(), DDERR_SURFACELOST);
  // Restore cannot bring the surface back once its object is gone, unlike surfaces marked lost
  // while their object lives.
  EXPECT_EQ(s->Restore(), DDERR_SURFACELOST);
  EXPECT_EQ(s->Lock(nullptr, &d, 0, nullptr), DDERR_SURFACELOST);
  // The orphaned primary does not keep a new object from making its own.
  IDirectDraw7* next = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_DirectDraw7, nullptr, CLSCTX_ALL, IID_IDirectDraw7,
                             reinterpret_cast<void**>(&next)),
            S_OK);
  ASSERT_EQ(next->Initialize(nullptr), DD_OK);
  IDirectDrawSurface7* newPrimary = nullptr;
  EXPECT_EQ(next->CreateSurface(&primaryDesc, &newPrimary, nullptr), DD_OK);
  newPrimary->Release();
  next->Release();
  primary->Release();
  PALETTEENTRY back[1] = {};
  // Reads one entry starting at index 5, the one set to {1, 2, 3, 0} before the object was
  // released, so peGreen is 2.
  ASSERT_EQ(palette->GetEntries(0, 5, 1, back), DD_OK);
  EXPECT_EQ(back[0].peGreen, 2);
  // SetClipper and SetPalette each took a reference of their own, so dropping ours leaves 1. The
  // surface's final Release below frees both, and the live counts confirm it.
  EXPECT_EQ(clipper->Release(), 1u);  // the surface holds it
  EXPECT_EQ(palette->Release(), 1u);
  EXPECT_EQ(s->Release(), 0u);  // and lets both go
  const HostDirectDrawCounts counts = HostGetDirectDrawCounts();
  EXPECT_EQ(counts.Clippers + counts.Palettes + counts.Surfaces, 0);
}

TEST_F(DirectDraw, LostSurfacesRefuseWorkUntilRestoredWithTheirPixelsOverwritten) {
  IDirectDrawSurface7* a = Make(4, 4, Xrgb8888());
  IDirectDrawSurface7* b = Make(4, 4, Xrgb8888());
  ASSERT_TRUE(a && b);
  ASSERT_EQ(Fill(a, 0x00112233), DD_OK);
  HostMarkAllSurfacesLost();
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  HDC dc = nullptr;
  EXPECT_EQ(a->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(a->Lock(nullptr, &d, 0, nullptr), DDERR_SURFACELOST);
  EXPECT_EQ(a->GetDC(&dc), DDERR_SURFACELOST);
  EXPECT_EQ(Fill(a, 0), DDERR_SURFACELOST);
  // b is restored first so that the refusals below can come only from a, the lost source.
  ASSERT_EQ(b->Restore(), DD_OK);
  EXPECT_EQ(b->BltFast(0, 0, a, nullptr, 0), DDERR_SURFACELOST);  // as a source too
  EXPECT_EQ(b->Blt(nullptr, a, nullptr, 0, nullptr), DDERR_SURFACELOST);
  ASSERT_EQ(a->Restore(), DD_OK);
  EXPECT_EQ(a->IsLost(), DD_OK);
  EXPECT_NE(PixelAt(a, 0, 0), 0x00112233u);  // the content is gone
  // Two opposite corners agree, so the restored surface was overwritten evenly there. The value
  // itself is not checked, only that it is no longer the old fill.
  EXPECT_EQ(PixelAt(a, 0, 0), PixelAt(a, 3, 3));
  a->Release();
  b->Release();
}

}  // namespace
