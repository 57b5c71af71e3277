// What the Direct3D stand-in offers by default (devices, formats, limits)
// and the defaults of a new device's states.
#include <cstdlib>
#include <cstring>

#include "host/HostDirect3DInternal.h"

namespace {

// The struct starts zeroed, so the fields not set here stay 0. A non-zero alpha mask is what adds
// DDPF_ALPHAPIXELS: mask 0x8000 gives both flags, mask 0 gives DDPF_RGB alone.
DDPIXELFORMAT Rgb(DWORD bits, DWORD red, DWORD green, DWORD blue, DWORD alpha) {
  DDPIXELFORMAT f{};
  f.dwSize = sizeof f;
  f.dwFlags = DDPF_RGB | (alpha ? DDPF_ALPHAPIXELS : 0);
  f.dwRGBBitCount = bits;
  f.dwRBitMask = red;
  f.dwGBitMask = green;
  f.dwBBitMask = blue;
  f.dwRGBAlphaBitMask = alpha;
  return f;
}

// ZK_D3D_MAX_TEXTURE: the default device's largest texture side, a power of
// two from 16 to 4096, so a test run can cut graphs into more pieces; any
// other value leaves 1024.
DWORD DefaultMaxTextureSide() {
  constexpr DWORD fallback = 1024;
  const char* value = std::getenv("ZK_D3D_MAX_TEXTURE");
  // Unset and set but empty are treated alike.
  if (!value || !*value) return fallback;
  char* end = nullptr;
  const unsigned long side = std::strtoul(value, &end, 10);
  // Trailing text such as "512k" leaves end on the k and is refused. The AND is 0 for a power of
  // two: 512 & 511 is 0, but 768 & 767 is 512. Zero would pass that test too, and is what strtoul
  // gives for text without digits, so the lower bound has to catch it.
  if (*end != 0 || side < 16 || side > 4096 || (side & (side - 1)) != 0) return fallback;
  return static_cast<DWORD>(side);
}

}  // namespace

// X1R5G5B5 and A1R5G5B5 share their colour masks and differ in the alpha mask, so code that tells
// them apart must look at alpha.
DDPIXELFORMAT HostD3DPixelFormat(HostD3DFormat format) {
  switch (format) {
    case HostD3DFormat::R5G6B5:
      return Rgb(16, 0xF800, 0x07E0, 0x001F, 0);
    case HostD3DFormat::X1R5G5B5:
      return Rgb(16, 0x7C00, 0x03E0, 0x001F, 0);
    case HostD3DFormat::X8R8G8B8:
      return Rgb(32, 0xFF0000, 0xFF00, 0xFF, 0);
    case HostD3DFormat::A1R5G5B5:
      return Rgb(16, 0x7C00, 0x03E0, 0x001F, 0x8000);
    case HostD3DFormat::A4R4G4B4:
      return Rgb(16, 0x0F00, 0x00F0, 0x000F, 0xF000);
    case HostD3DFormat::A8R8G8B8:
      return Rgb(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
  }
  // Reached for a value outside the enumerators: the format is all zero, dwSize included.
  return {};
}

DDPIXELFORMAT HostD3DZBufferFormat16() { return hostdd::DepthFormat16(); }

HostD3DDevice HostD3DHalDevice() {
  HostD3DDevice device;
  device.Description = "ZkLib host rasteriser";
  device.Name = "Direct3D HAL";
  D3DDEVICEDESC7& d = device.Desc;
  // Limits and capabilities not assigned below therefore report 0, such as dwStencilCaps and
  // dwMaxActiveLights.
  std::memset(&d, 0, sizeof d);
  d.dwDevCaps = D3DDEVCAPS_FLOATTLVERTEX | D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_HWRASTERIZATION;
  for (D3DPRIMCAPS* caps : {&d.dpcLineCaps, &d.dpcTriCaps}) {
    caps->dwSize = sizeof *caps;
    caps->dwTextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_POW2 |
                          D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_TRANSPARENCY;
  }
  // CheckRenderTarget tests these bits, so a 24-bit surface is refused as a render target.
  d.dwDeviceRenderBitDepth = DDBD_16 | DDBD_32;
  d.dwDeviceZBufferBitDepth = DDBD_16;
  d.dwMinTextureWidth = d.dwMinTextureHeight = 1;
  // The environment is read each time a description is built; a stored configuration keeps the
  // size it was built with.
  d.dwMaxTextureWidth = d.dwMaxTextureHeight = DefaultMaxTextureSide();
  d.wMaxTextureBlendStages = d.wMaxSimultaneousTextures = HostD3DStageCount;
  d.deviceGUID = IID_IDirect3DHALDevice;
  return device;
}

HostD3DConfig HostD3DDefaultConfig() {
  HostD3DConfig config;
  config.Devices.push_back(HostD3DHalDevice());
  config.ZBufferFormats.push_back(HostD3DZBufferFormat16());
  // The order matters: EnumTextureFormats reports the list as it stands, and a caller that takes
  // the first match depends on it.
  for (HostD3DFormat f : {HostD3DFormat::R5G6B5, HostD3DFormat::X1R5G5B5, HostD3DFormat::X8R8G8B8,
                          HostD3DFormat::A1R5G5B5, HostD3DFormat::A4R4G4B4, HostD3DFormat::A8R8G8B8}) {
    config.TextureFormats.push_back(HostD3DPixelFormat(f));
  }
  return config;
}

// Replaces the whole configuration under the hold. Existing devices read the texture formats from
// it at their next enumeration.
void HostD3DSetConfig(const HostD3DConfig& config) {
  hostdd::Hold hold;
  hostd3d::St().Config = config;
}

// The returned copy is made before the hold ends, so the caller can change it and pass it back to
// HostD3DSetConfig.
HostD3DConfig HostD3DGetConfig() {
  hostdd::Hold hold;
  return hostd3d::St().Config;
}

// The depth flag matters for ZENABLE alone. Numbers without a case, named or not, start at 0,
// which leaves blending, alpha test and fog off.
DWORD HostD3DDefaultRenderState(DWORD state, bool depthAttached) {
  switch (state) {
    case D3DRENDERSTATE_ZENABLE:
      return depthAttached ? D3DZB_TRUE : D3DZB_FALSE;
    case D3DRENDERSTATE_FILLMODE:
      return D3DFILL_SOLID;
    case D3DRENDERSTATE_SHADEMODE:
      return D3DSHADE_GOURAUD;
    case D3DRENDERSTATE_SRCBLEND:
      return D3DBLEND_ONE;
    case D3DRENDERSTATE_DESTBLEND:
      return D3DBLEND_ZERO;
    case D3DRENDERSTATE_CULLMODE:
      return D3DCULL_CCW;
    case D3DRENDERSTATE_ZFUNC:
      return D3DCMP_LESSEQUAL;
    case D3DRENDERSTATE_ALPHAFUNC:
      return D3DCMP_ALWAYS;
    case D3DRENDERSTATE_TEXTUREFACTOR:
      return 0xFFFFFFFFu;
    case D3DRENDERSTATE_ZWRITEENABLE:
    case D3DRENDERSTATE_LASTPIXEL:
    case D3DRENDERSTATE_TEXTUREPERSPECTIVE:
    case D3DRENDERSTATE_CLIPPING:
    case D3DRENDERSTATE_LIGHTING:
    case D3DRENDERSTATE_COLORVERTEX:
      return 1;
    default:
      return 0;
  }
}

// Stage 0 starts by modulating the texture with the current colour and taking alpha from the
// texture; later stages start disabled. Each stage reads the coordinate set of its own number.
DWORD HostD3DDefaultStageState(DWORD stage, DWORD type) {
  switch (type) {
    case D3DTSS_COLOROP:
      return stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    case D3DTSS_ALPHAOP:
      return stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    case D3DTSS_COLORARG1:
    case D3DTSS_ALPHAARG1:
      return D3DTA_TEXTURE;
    case D3DTSS_COLORARG2:
    case D3DTSS_ALPHAARG2:
      return D3DTA_CURRENT;
    case D3DTSS_TEXCOORDINDEX:
      return stage;
    case D3DTSS_ADDRESS:
    case D3DTSS_ADDRESSU:
    case D3DTSS_ADDRESSV:
      return D3DTADDRESS_WRAP;
    case D3DTSS_MAGFILTER:
      return D3DTFG_POINT;
    case D3DTSS_MINFILTER:
      return D3DTFN_POINT;
    case D3DTSS_MIPFILTER:
      return D3DTFP_NONE;
    default:
      return 0;
  }
}
