// The DirectDraw stand-in's fourth- and first-generation views of its object
// and surfaces, 24-bit system-memory surfaces, the capability record, and
// the overlay a test offers.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "host/HostDirectDraw.h"
#include "host/HostDisplay.h"
#include "host/HostDisplayOverlay.h"
#include "support/DirectDrawFixture.h"

namespace {

using namespace ddtest;

// Checks that older DirectDraw interfaces, reached by QueryInterface, act on the same object and
// surfaces as the newest ones. State is changed through one interface and read back through
// another, and the values returned by Release show which reference keeps what alive. The overlay
// tests also depend on host-wide state: HostOfferOverlay decides what GetCaps reports and which
// overlays CreateSurface accepts, so an offer has to precede the calls it should affect. TearDown
// withdraws the offer before the base fixture ends, because it would otherwise carry over into the
// next test.
class DirectDrawViews : public DirectDrawFixture {
 protected:
  void TearDown() override {
    HostOfferOverlay(nullptr);
    DirectDrawFixture::TearDown();
  }

  // The caller owns the returned reference and must release it. A failed query is recorded without
  // stopping the test, so callers check for null before using the pointer.
  IDirectDraw4* Dd4() {
    IDirectDraw4* dd4 = nullptr;
    EXPECT_EQ(dd_->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&dd4)), S_OK);
    return dd4;
  }
};

// Red has the high mask and blue the low one, so on a little-endian machine 0x123456 lies in
// memory as the bytes 56, 34, 12.
DDPIXELFORMAT Rgb24() { return Rgb(24, 0xFF0000, 0xFF00, 0xFF); }

TEST_F(DirectDrawViews, TheFourthGenerationSharesTheObjectAndItsSurfaces) {
  IDirectDraw4* dd4 = Dd4();
  ASSERT_NE(dd4, nullptr);
  void* unknown = nullptr;
  ASSERT_EQ(dd4->QueryInterface(IID_IUnknown, &unknown), S_OK);
  // COM identity: asking any interface of one object for IUnknown must give the same pointer, so
  // equality here proves that dd4 is not a second object.
  EXPECT_EQ(unknown, static_cast<IUnknown*>(dd_));
  static_cast<IUnknown*>(unknown)->Release();
  DDSURFACEDESC2 mode{};
  mode.dwSize = sizeof mode;
  ASSERT_EQ(dd4->GetDisplayMode(&mode), DD_OK);
  EXPECT_EQ(mode.dwWidth, 1024u);

  const DDPIXELFORMAT rgb565 = Rgb565();
  DDSURFACEDESC2 desc = Describe(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 12, 5, &rgb565);
  IDirectDrawSurface4* s4 = nullptr;
  ASSERT_EQ(dd4->CreateSurface(&desc, &s4, nullptr), DD_OK);
  DDSURFACEDESC2 locked{};
  locked.dwSize = sizeof locked;
  ASSERT_EQ(s4->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
  // Index 3 is in row 0, so the pitch is not needed: at two bytes a pixel the write lands at byte
  // offset 6.
  static_cast<uint16_t*>(locked.lpSurface)[3] = 0xF800;
  EXPECT_EQ(HostGetDirectDrawCounts().Locks, 1);
  ASSERT_EQ(s4->Unlock(nullptr), DD_OK);
  // The seventh-generation interface is the same surface.
  IDirectDrawSurface7* s7 = nullptr;
  ASSERT_EQ(s4->QueryInterface(IID_IDirectDrawSurface7, reinterpret_cast<void**>(&s7)), S_OK);
  EXPECT_EQ(PixelAt(s7, 3, 0), 0xF800u);
  DDSCAPS2 caps{};
  ASSERT_EQ(s4->GetCaps(&caps), DD_OK);
  EXPECT_EQ(caps.dwCaps, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY);
  // A view keeps what it shows alive: the object outlives the caller's
  // own interface while the view is held.
  EXPECT_EQ(s7->Release(), 1u);
  EXPECT_EQ(dd_->Release(), 1u);
  // The caller's reference has been given up, so the fixture must not be left with a pointer it
  // could release again.
  dd_ = nullptr;
  EXPECT_EQ(HostGetDirectDrawCounts().DirectDraws, 1);
  // The views go last. A result of 0 from each shows that no reference was leaked on the way.
  EXPECT_EQ(s4->Release(), 0u);
  EXPECT_EQ(dd4->Release(), 0u);
}

TEST_F(DirectDrawViews, TheFirstGenerationSurfaceViewReportsCapsAndLoss) {
  const DDPIXELFORMAT format = Xrgb8888();
  IDirectDrawSurface7* s7 = Make(8, 8, format, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY);
  ASSERT_NE(s7, nullptr);
  IDirectDrawSurface* s1 = nullptr;
  ASSERT_EQ(s7->QueryInterface(IID_IDirectDrawSurface, reinterpret_cast<void**>(&s1)), S_OK);
  DDSCAPS caps{};
  ASSERT_EQ(s1->GetCaps(&caps), DD_OK);
  EXPECT_EQ(caps.dwCaps, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY);
  EXPECT_EQ(s1->IsLost(), DD_OK);
  // Loss belongs to the surface, not to the interface: both views must report it, and a Restore
  // through s1 must clear it for s7 too.
  HostMarkAllSurfacesLost();
  EXPECT_EQ(s1->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(s7->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(s1->Restore(), DD_OK);
  EXPECT_EQ(s7->IsLost(), DD_OK);
  IDirectDrawSurface4* s4 = nullptr;
  ASSERT_EQ(s1->QueryInterface(IID_IDirectDrawSurface4, reinterpret_cast<void**>(&s4)), S_OK);
  // s1 has a count of its own and reaches 0 although s4 was queried from it, so s4 must hold the
  // underlying surface and not the s1 view.
  EXPECT_EQ(s1->Release(), 0u);
  EXPECT_EQ(s7->Release(), 1u);  // the fourth-generation view still holds it
  EXPECT_EQ(s4->Release(), 0u);
}

TEST_F(DirectDrawViews, RgbSurfacesOf24BitsLiveInSystemMemory) {
  const DDPIXELFORMAT rgb24 = Rgb24();
  IDirectDrawSurface7* a = Make(5, 3, rgb24, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY);
  IDirectDrawSurface7* b = Make(5, 3, rgb24, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(Fill(b, 0x0A0B0C), DD_OK);
  // Right and bottom are exclusive, so this covers x 1 to 3 of row 1, which is bytes 3 to 11 of
  // that row.
  RECT middle = Rect(1, 1, 4, 2);
  ASSERT_EQ(Fill(a, 0x123456, &middle), DD_OK);
  // Three bytes a pixel: the fill stops at its rectangle's last byte.
  EXPECT_EQ(PixelAt(a, 3, 1) & 0xFFFFFF, 0x123456u);
  // Pixel 4 starts at byte 12, the first one past the fill. Nothing else has written to a, so 0
  // also relies on a new surface starting out zeroed.
  EXPECT_EQ(PixelAt(a, 4, 1) & 0xFFFFFF, 0u);
  EXPECT_EQ(PixelAt(a, 0, 1) & 0xFFFFFF, 0u);
  // The three pixels land at x 0 to 2 of row 0. Pixel 3 must therefore still have the colour b was
  // filled with.
  ASSERT_EQ(b->BltFast(0, 0, a, &middle, DDBLTFAST_WAIT), DD_OK);
  EXPECT_EQ(PixelAt(b, 2, 0) & 0xFFFFFF, 0x123456u);
  EXPECT_EQ(PixelAt(b, 3, 0) & 0xFFFFFF, 0x0A0B0Cu);
  a->Release();
  b->Release();
}

TEST_F(DirectDrawViews, TheCapsRecordShowsWhatTheDisplayDoesAndNoOverlayUnlessOffered) {
  DDCAPS caps{};
  caps.dwSize = sizeof caps;
  ASSERT_EQ(dd_->GetCaps(&caps, nullptr), DD_OK);
  const DWORD blits = DDCAPS_BLT | DDCAPS_BLTSTRETCH | DDCAPS_BLTCOLORFILL | DDCAPS_COLORKEY;
  // Masking first requires all four blit bits while allowing the record to report others.
  EXPECT_EQ(caps.dwCaps & blits, blits);
  EXPECT_EQ(caps.dwCaps & DDCAPS_OVERLAY, 0u);
  EXPECT_EQ(caps.dwMinOverlayStretch, 0u);
  EXPECT_EQ(caps.dwMaxOverlayStretch, 0u);
  EXPECT_EQ(caps.ddsCaps.dwCaps & DDSCAPS_OVERLAY, 0u);

  // The four numbers are source boundary, source size, destination boundary and destination size.
  // The two zeros match the alignment flags left out of this offer.
  HostOverlayOffer offer{Rgb(16, 0xF800, 0x07E0, 0x001F), DDCAPS_ALIGNBOUNDARYSRC | DDCAPS_ALIGNSIZEDEST,
                         4, 0, 0, 8};
  ASSERT_TRUE(HostOfferOverlay(&offer));
  ASSERT_EQ(dd_->GetCaps(&caps, nullptr), DD_OK);
  // The mask includes the two alignment bits that were not offered, so the comparison also proves
  // that they stay clear.
  EXPECT_EQ(caps.dwCaps & (DDCAPS_OVERLAY | DDCAPS_ALIGNBOUNDARYSRC | DDCAPS_ALIGNSIZEDEST |
                           DDCAPS_ALIGNSIZESRC | DDCAPS_ALIGNBOUNDARYDEST),
            DDCAPS_OVERLAY | DDCAPS_ALIGNBOUNDARYSRC | DDCAPS_ALIGNSIZEDEST);
  EXPECT_EQ(caps.dwAlignBoundarySrc, 4u);
  EXPECT_EQ(caps.dwAlignSizeDest, 8u);
  EXPECT_EQ(caps.dwMaxVisibleOverlays, 1u);
  EXPECT_NE(caps.ddsCaps.dwCaps & DDSCAPS_OVERLAY, 0u);
  const DDPIXELFORMAT yuv = [] {
    DDPIXELFORMAT f{};
    f.dwSize = sizeof f;
    f.dwFlags = DDPF_FOURCC;
    return f;
  }();
  offer.Format = yuv;
  // A refused offer returns false. The FourCC format fails here and 24-bit RGB below, although the
  // same offer passed with a 16-bit RGB format.
  EXPECT_FALSE(HostOfferOverlay(&offer));
  offer.Format = Rgb24();
  EXPECT_FALSE(HostOfferOverlay(&offer));
}

TEST_F(DirectDrawViews, OverlaysOfTheOfferedFormatAreMadeAndEveryUpdateIsRecorded) {
  HostOverlayOffer offer{Rgb(16, 0x7C00, 0x03E0, 0x001F),
                         DDCAPS_ALIGNBOUNDARYSRC | DDCAPS_ALIGNSIZESRC | DDCAPS_ALIGNBOUNDARYDEST |
                             DDCAPS_ALIGNSIZEDEST,
                         2, 4, 8, 16};
  ASSERT_TRUE(HostOfferOverlay(&offer));
  const DDPIXELFORMAT rgb565 = Rgb565();
  // The format must match the offer by its masks, not just its depth: rgb565 is also 16 bits wide
  // but is refused.
  struct Creation {
    DWORD caps;
    const DDPIXELFORMAT* format;
    HRESULT result;
  } creations[] = {
      {DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY, &offer.Format, DD_OK},
      {DDSCAPS_OVERLAY, &offer.Format, DD_OK},
      {DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY, &rgb565, DDERR_INVALIDPIXELFORMAT},
      {DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY, nullptr, DDERR_INVALIDPIXELFORMAT},  // the mode's
      {DDSCAPS_OVERLAY | DDSCAPS_SYSTEMMEMORY, &offer.Format, DDERR_INVALIDCAPS},
  };
  for (const Creation& m : creations) {
    DDSURFACEDESC2 desc = Describe(m.caps, 64, 32, m.format);
    IDirectDrawSurface7* s = nullptr;
    EXPECT_EQ(dd_->CreateSurface(&desc, &s, nullptr), m.result);
    // A refused creation leaves s null, so there is nothing to inspect or release.
    if (!s) continue;
    DDSCAPS2 caps{};
    s->GetCaps(&caps);
    // Both accepted rows must report video memory, including the one that named no memory type.
    EXPECT_EQ(caps.dwCaps, DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY);
    s->Release();
  }

  DDSURFACEDESC2 desc = Describe(DDSCAPS_OVERLAY, 64, 32, &offer.Format);
  IDirectDrawSurface7* overlay = nullptr;
  ASSERT_EQ(dd_->CreateSurface(&desc, &overlay, nullptr), DD_OK);
  DDSURFACEDESC2 primaryDesc = Describe(DDSCAPS_PRIMARYSURFACE);
  IDirectDrawSurface7* primary = nullptr;
  ASSERT_EQ(dd_->CreateSurface(&primaryDesc, &primary, nullptr), DD_OK);
  IDirectDrawSurface7* plain = Make(64, 32, offer.Format);
  ASSERT_NE(plain, nullptr);
  // These meet all four alignments: source left 2 and width 60 fit 2 and 4, destination left 8 and
  // width 64 fit 8 and 16.
  const RECT source = Rect(2, 0, 62, 32), dest = Rect(8, 8, 72, 40);
  // Each refused row spoils one thing in the valid first row. Destination left 4 breaks boundary
  // 8, and width 62 breaks size 16. The two rectangle errors stay aligned but run past an edge:
  // source right 66 on a 64-wide surface, destination right 1032 on a 1024-wide desktop.
  struct Update {
    IDirectDrawSurface7* surface;
    IDirectDrawSurface7* target;
    RECT source;
    RECT dest;
    DWORD flags;
    HRESULT result;
  } updates[] = {
      {overlay, primary, source, dest, DDOVER_SHOW, DD_OK},
      {overlay, primary, Rect(1, 0, 61, 32), dest, DDOVER_SHOW, DDERR_XALIGN},  // boundary 2
      {overlay, primary, Rect(2, 0, 60, 32), dest, DDOVER_SHOW, DDERR_XALIGN},  // width 58, size 4
      {overlay, primary, source, Rect(4, 8, 68, 40), DDOVER_SHOW, DDERR_XALIGN},
      {overlay, primary, source, Rect(8, 8, 70, 40), DDOVER_SHOW, DDERR_XALIGN},
      {overlay, primary, Rect(2, 0, 66, 32), dest, DDOVER_SHOW, DDERR_INVALIDRECT},
      {overlay, primary, source, Rect(1016, 8, 1032, 40), DDOVER_SHOW, DDERR_INVALIDRECT},
      {overlay, plain, source, dest, DDOVER_SHOW, DDERR_INVALIDSURFACETYPE},
      {plain, primary, source, dest, DDOVER_SHOW, DDERR_NOTAOVERLAYSURFACE},
      {overlay, primary, source, dest, DDOVER_SHOW | DDOVER_HIDE, DDERR_INVALIDPARAMS},
      {overlay, primary, {}, {}, DDOVER_HIDE, DD_OK},
  };
  for (const Update& u : updates) {
    // Equality, not a bit test: the row with both SHOW and HIDE still passes its rectangles, so
    // the contradictory flags are what gets it refused.
    const bool hide = u.flags == DDOVER_HIDE;
    EXPECT_EQ(u.surface->UpdateOverlay(hide ? nullptr : &u.source, u.target,
                                       hide ? nullptr : &u.dest, u.flags, nullptr),
              u.result);
  }
  const std::vector<HostOverlayUpdate> record = HostGetOverlayUpdates();
  // Refused updates are recorded along with accepted ones, which lets the checks below use a row's
  // index in updates as its index in the record.
  ASSERT_EQ(record.size(), std::size(updates));
  EXPECT_EQ(record[0].Source.left, 2);
  EXPECT_EQ(record[0].Dest.right, 72);
  EXPECT_EQ(record[0].Flags, DDOVER_SHOW);
  EXPECT_EQ(record[1].Result, DDERR_XALIGN);
  EXPECT_EQ(record.back().Flags, DDOVER_HIDE);
  // The hide call passed null rectangles, and the record shows them as zeros.
  EXPECT_EQ(record.back().Dest.right, 0);
  // Every surface is lost with the mode: so is the overlay.
  HostMarkAllSurfacesLost();
  // The arguments are those of the first row, which succeeded, so the loss alone accounts for the
  // different answer.
  EXPECT_EQ(overlay->UpdateOverlay(&source, primary, &dest, DDOVER_SHOW, nullptr),
            DDERR_SURFACELOST);
  plain->Release();
  primary->Release();
  overlay->Release();
}

TEST_F(DirectDrawViews, TheFirstGenerationObjectRunsTheOverlayProbeAndMakesSampleSurfaces) {
  IDirectDraw* first = nullptr;
  ASSERT_EQ(dd_->QueryInterface(IID_IDirectDraw, reinterpret_cast<void**>(&first)), S_OK);
  void* unknown = nullptr;
  ASSERT_EQ(first->QueryInterface(IID_IUnknown, &unknown), S_OK);
  EXPECT_EQ(unknown, static_cast<IUnknown*>(dd_));
  static_cast<IUnknown*>(unknown)->Release();
  DDCAPS caps{};
  caps.dwSize = sizeof caps;
  ASSERT_EQ(first->GetCaps(&caps, nullptr), DD_OK);
  EXPECT_NE(caps.dwCaps, 0u);
  EXPECT_EQ(caps.dwVidMemTotal, HostDefaultVideoMemory);
  // The stretch figures do not end the probe before it tries the formats.
  EXPECT_FALSE(caps.dwMinOverlayStretch >= 1000 && caps.dwMaxOverlayStretch >= 2000);

  // The start-up probe's walk: 16 x 16 overlays in video memory of each
  // format in turn, the first kept out of system memory winning.
  auto fourcc = [](char a, char b, char c, char d) {
    DDPIXELFORMAT f{};
    f.dwSize = sizeof f;
    f.dwFlags = DDPF_FOURCC;
    // The first character goes into the low byte: U, Y, V, Y gives 0x59565955.
    f.dwFourCC = static_cast<DWORD>(a) | static_cast<DWORD>(b) << 8 | static_cast<DWORD>(c) << 16 |
                 static_cast<DWORD>(d) << 24;
    return f;
  };
  // The order matters, because probe returns an index into this array and stops at the first
  // format that works. Its loop bound of 4 must follow the array's length.
  const DDPIXELFORMAT rows[] = {fourcc('U', 'Y', 'V', 'Y'), fourcc('Y', 'U', 'Y', '2'),
                                Rgb(16, 0x7C00, 0x03E0, 0x001F), Rgb565()};
  auto probe = [&]() {
    for (int row = 0; row < 4; ++row) {
      DDSURFACEDESC desc{sizeof desc, DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT, 16, 16,
                         rows[row], {DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY}};
      IDirectDrawSurface* surface = nullptr;
      if (first->CreateSurface(&desc, &surface, nullptr) != DD_OK) continue;
      DDSCAPS made{};
      surface->GetCaps(&made);
      // Released before the memory check, so neither outcome leaks the surface. A surface that
      // ended up in system memory does not count as a success.
      surface->Release();
      if (!(made.dwCaps & DDSCAPS_SYSTEMMEMORY)) return row;
    }
    return -1;
  };
  // With no overlay offered, all four creations fail and the walk runs off the end.
  EXPECT_EQ(probe(), -1);
  HostOverlayOffer offer{Rgb565(), 0, 0, 0, 0, 0};
  ASSERT_TRUE(HostOfferOverlay(&offer));
  // Only the last row matches a 565 offer. Row 2 is also 16-bit RGB, but its masks differ.
  EXPECT_EQ(probe(), 3);
  offer.Format = rows[2];
  // A new offer is accepted without withdrawing the earlier one first.
  ASSERT_TRUE(HostOfferOverlay(&offer));
  EXPECT_EQ(probe(), 2);

  // A movie's 24-bit sample surface from the first-generation description.
  DDSURFACEDESC rgb{sizeof rgb, DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT, 6, 10,
                    Rgb24(), {DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY}};
  IDirectDrawSurface* sample = nullptr;
  ASSERT_EQ(first->CreateSurface(&rgb, &sample, nullptr), DD_OK);
  IDirectDrawSurface4* sample4 = nullptr;
  ASSERT_EQ(sample->QueryInterface(IID_IDirectDrawSurface4, reinterpret_cast<void**>(&sample4)),
            S_OK);
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  ASSERT_EQ(sample4->GetSurfaceDesc(&desc), DD_OK);
  // The first-generation initialiser lists height before width, so its 6, 10 must come back as
  // width 10 and height 6.
  EXPECT_EQ(desc.dwWidth, 10u);
  EXPECT_EQ(desc.dwHeight, 6u);
  EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, 24u);
  EXPECT_EQ(desc.ddsCaps.dwCaps, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY);
  sample4->Release();
  sample->Release();
  // The first-generation record has no pitch or back buffers, and its own size.
  rgb.dwFlags |= DDSD_PITCH;
  // sample still holds the released pointer here, so the null check that follows proves that a
  // failed creation clears the output.
  EXPECT_EQ(first->CreateSurface(&rgb, &sample, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(sample, nullptr);
  // The pitch flag is removed first, leaving the wrong record size as the one reason for the next
  // refusal.
  rgb.dwFlags &= ~DDSD_PITCH;
  rgb.dwSize = sizeof(DDSURFACEDESC2);
  EXPECT_EQ(first->CreateSurface(&rgb, &sample, nullptr), DDERR_INVALIDPARAMS);
  // This ends the first-generation view's own count. The fixture's dd_ still holds the object.
  EXPECT_EQ(first->Release(), 0u);
}

}  // namespace
