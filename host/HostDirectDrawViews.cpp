// The first- and fourth-generation views of the DirectDraw stand-in's object
// and surfaces. A view is a small object of its own that holds a reference
// to the object behind it and passes every call on to it.
#include "host/HostDirectDrawViews.h"

#include <cstring>

// A block of their own, apart from the seventh generation's numbers.
const IID IID_IDirectDraw4 = {
    0x7a3c1d41, 0x5e2b, 0x4c11, {0x9a, 0x10, 0x2d, 0x44, 0x6b, 0x01, 0x00, 0x41}};
const IID IID_IDirectDrawSurface = {
    0x7a3c1d42, 0x5e2b, 0x4c11, {0x9a, 0x10, 0x2d, 0x44, 0x6b, 0x01, 0x00, 0x42}};
const IID IID_IDirectDrawSurface4 = {
    0x7a3c1d43, 0x5e2b, 0x4c11, {0x9a, 0x10, 0x2d, 0x44, 0x6b, 0x01, 0x00, 0x43}};

namespace hostdd {

namespace {

// A view of `Inner` as `Interface`: its own count, one reference to the inner
// object for as long as it lives; QueryInterface is the inner object's.
template <typename Interface, typename Inner>
class View : public Interface {
 public:
  // The view takes its own reference on the inner object, so whoever passes `inner` keeps the one
  // it already had and must still release it.
  explicit View(Inner* inner) : InnerObject(inner) { inner->AddRef(); }
  // The view does not answer with itself: whatever pointer and reference the inner object gives
  // are handed straight to the caller.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    return InnerObject->QueryInterface(iid, out);
  }
  ULONG AddRef() override {
    Hold hold;
    return ++References;
  }
  // The count is copied to `left` before the delete, because no member may be read once the view
  // is gone. Deleting runs the destructor, which gives back the inner object's reference.
  ULONG Release() override {
    Hold hold;
    const ULONG left = --References;
    if (left == 0) delete this;
    return left;
  }
  // Public so that DirectDrawBehind and SurfaceBehind can read it. They return it without adding a
  // reference, so it is good only while the view or another holder keeps the object alive.
  Inner* InnerObject;

 protected:
  // Protected, so code outside cannot delete a view directly; Release is the way it ends.
  ~View() override { InnerObject->Release(); }

 private:
  // Starts at 1: that reference belongs to whoever receives the new view, with no AddRef needed.
  ULONG References = 1;
};

class SurfaceView1 final : public View<IDirectDrawSurface, SurfaceObject> {
 public:
  using View::View;
  // The older structure has room for the first capability word only, so the full record is fetched
  // into a local and the rest of it is dropped.
  HRESULT GetCaps(DDSCAPS* caps) override {
    if (!caps) return DDERR_INVALIDPARAMS;
    DDSCAPS2 all{};
    InnerObject->GetCaps(&all);
    caps->dwCaps = all.dwCaps;
    return DD_OK;
  }
  HRESULT IsLost() override { return InnerObject->IsLost(); }
  HRESULT Restore() override { return InnerObject->Restore(); }
};

class SurfaceView4 final : public View<IDirectDrawSurface4, SurfaceObject> {
 public:
  using View::View;
  HRESULT GetCaps(DDSCAPS2* caps) override { return InnerObject->GetCaps(caps); }
  HRESULT GetPixelFormat(DDPIXELFORMAT* format) override {
    return InnerObject->GetPixelFormat(format);
  }
  HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc) override {
    return InnerObject->GetSurfaceDesc(desc);
  }
  HRESULT IsLost() override { return InnerObject->IsLost(); }
  HRESULT Lock(const RECT* rect, DDSURFACEDESC2* desc, DWORD flags, HANDLE event) override {
    return InnerObject->Lock(rect, desc, flags, event);
  }
  HRESULT Restore() override { return InnerObject->Restore(); }
  HRESULT Unlock(const RECT* rect) override { return InnerObject->Unlock(rect); }
};

class DirectDrawView1 final : public View<IDirectDraw, DirectDrawObject> {
 public:
  using View::View;
  HRESULT GetCaps(DDCAPS* driver, DDCAPS* emulation) override {
    return InnerObject->GetCaps(driver, emulation);
  }
  // Widens the older description to the newer one, has the inner object make the surface, then
  // wraps the result in a first-generation view. `*out` is cleared early so that later failures
  // leave it null.
  HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** out, IUnknown* outer) override {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (!desc || desc->dwSize != sizeof *desc) return DDERR_INVALIDPARAMS;
    const DWORD known = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    // Flags outside this set are refused because only the fields they name are copied below;
    // another flag would announce a field that stays zero in `full`.
    if (desc->dwFlags & ~known) return DDERR_INVALIDPARAMS;
    DDSURFACEDESC2 full{};
    full.dwSize = sizeof full;
    full.dwFlags = desc->dwFlags;
    full.dwWidth = desc->dwWidth;
    full.dwHeight = desc->dwHeight;
    full.ddpfPixelFormat = desc->ddpfPixelFormat;
    full.ddsCaps.dwCaps = desc->ddsCaps.dwCaps;
    IDirectDrawSurface7* made = nullptr;
    // `made` arrives with one reference owned by this method.
    const HRESULT result = InnerObject->CreateSurface(&full, &made, outer);
    if (result != DD_OK) return result;
    *out = FirstGenerationView(static_cast<SurfaceObject*>(made));
    // The view has added its own reference by now, so this drops the creation reference and leaves
    // the view as the holder. Releasing before the view exists could destroy the surface.
    made->Release();
    return DD_OK;
  }
};

class DirectDrawView4 final : public View<IDirectDraw4, DirectDrawObject> {
 public:
  using View::View;
  // The description already has the inner object's form, so it goes through unchecked and
  // unconverted; its validation is the inner object's. The downcast below relies on that object
  // making its surfaces as SurfaceObject.
  HRESULT CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface4** out,
                        IUnknown* outer) override {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    IDirectDrawSurface7* made = nullptr;
    const HRESULT result = InnerObject->CreateSurface(desc, &made, outer);
    if (result != DD_OK) return result;
    *out = new SurfaceView4(static_cast<SurfaceObject*>(made));
    // As in the first-generation view, the creation reference goes once the new view holds its
    // own.
    made->Release();
    return DD_OK;
  }
  HRESULT GetCaps(DDCAPS* driver, DDCAPS* emulation) override {
    return InnerObject->GetCaps(driver, emulation);
  }
  HRESULT GetDisplayMode(DDSURFACEDESC2* desc) override {
    return InnerObject->GetDisplayMode(desc);
  }
};

}  // namespace

bool AnswerView(DirectDrawObject* object, REFIID iid, void** out, HRESULT* result) {
  if (iid != IID_IDirectDraw && iid != IID_IDirectDraw4) return false;
  *result = out ? S_OK : E_POINTER;
  // A null `out` still counts as answered: the caller gets true with E_POINTER in `*result` and no
  // view is made.
  if (!out) return true;
  // Each successful request makes a new view, so two requests for the same interface give
  // different pointers. The cast to the exact interface matters because the caller reads the
  // `void*` back as that type.
  if (iid == IID_IDirectDraw) {
    *out = static_cast<IDirectDraw*>(new DirectDrawView1(object));
  } else {
    *out = static_cast<IDirectDraw4*>(new DirectDrawView4(object));
  }
  return true;
}

bool AnswerView(SurfaceObject* surface, REFIID iid, void** out, HRESULT* result) {
  if (iid != IID_IDirectDrawSurface && iid != IID_IDirectDrawSurface4) return false;
  *result = out ? S_OK : E_POINTER;
  if (!out) return true;
  if (iid == IID_IDirectDrawSurface) {
    *out = FirstGenerationView(surface);
  } else {
    *out = static_cast<IDirectDrawSurface4*>(new SurfaceView4(surface));
  }
  return true;
}

IDirectDrawSurface* FirstGenerationView(SurfaceObject* surface) {
  return new SurfaceView1(surface);
}

DirectDrawObject* DirectDrawBehind(IUnknown* unknown) {
  // The object itself is tried first, then its views. A null `unknown` fails each cast and yields
  // null.
  if (auto* object = dynamic_cast<DirectDrawObject*>(unknown)) return object;
  if (auto* view = dynamic_cast<DirectDrawView4*>(unknown)) return view->InnerObject;
  if (auto* view = dynamic_cast<DirectDrawView1*>(unknown)) return view->InnerObject;
  return nullptr;
}

SurfaceObject* SurfaceBehind(IUnknown* unknown) {
  if (auto* surface = dynamic_cast<SurfaceObject*>(unknown)) return surface;
  if (auto* view = dynamic_cast<SurfaceView1*>(unknown)) return view->InnerObject;
  if (auto* view = dynamic_cast<SurfaceView4*>(unknown)) return view->InnerObject;
  return nullptr;
}

}  // namespace hostdd
