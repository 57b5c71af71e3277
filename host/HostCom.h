// COM of the platform stand-in: GUIDs, the IUnknown shape every platform
// object shares, and CoCreateInstance over a table of class factories that
// the host's stand-ins (DirectDraw, DirectInput, DirectSound, ...) fill.
//
// A stand-in registers its class from its own .cpp with a static
// registrar, and defines its CLSID in that same file:
//
//   extern const CLSID CLSID_Thing = {0x..., 0x..., 0x..., {...}};  // .cpp
//   namespace {
//   HRESULT MakeThing(REFIID iid, void** out) { ... QueryInterface ... }
//   const bool Registered = HostRegisterClassFactory(CLSID_Thing, MakeThing);
//   }
//
// The library is a static archive: a caller that names CLSID_Thing links
// the file in, and with it the registrar.
#pragma once

#include "host/HostKernel.h"  // S_OK, E_FAIL, CoInitialize
#include "host/WinTypes.h"

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

bool IsEqualGUID(REFGUID a, REFGUID b);
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }

// The null GUID (all zero).
extern const GUID GUID_NULL;
extern const IID IID_IUnknown;

// Every platform object: reference counted, asked for its interfaces.
// Release deletes the object when the count reaches 0.
struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

// ---- Results ----
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#define E_NOINTERFACE (static_cast<HRESULT>(0x80004002u))
#define E_POINTER (static_cast<HRESULT>(0x80004003u))
#define E_OUTOFMEMORY (static_cast<HRESULT>(0x8007000Eu))
#define E_INVALIDARG (static_cast<HRESULT>(0x80070057u))
#define CLASS_E_NOAGGREGATION (static_cast<HRESULT>(0x80040110u))
#define REGDB_E_CLASSNOTREG (static_cast<HRESULT>(0x80040154u))
#define CO_E_NOTINITIALIZED (static_cast<HRESULT>(0x800401F0u))

// ---- Creation ----
#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_INPROC_HANDLER 0x2u
#define CLSCTX_LOCAL_SERVER 0x4u
#define CLSCTX_REMOTE_SERVER 0x10u
#define CLSCTX_ALL \
  (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

// Makes a new object of the class and hands out the interface `iid` of it
// (one reference), or fails with `*out` null.
using HostClassFactory = HRESULT (*)(REFIID iid, void** out);

// Adds a class to the table; false (the first registration kept) when the
// class is already there. Safe during static initialisation.
bool HostRegisterClassFactory(REFCLSID clsid, HostClassFactory factory);

// Needs CoInitialize on the calling thread (CO_E_NOTINITIALIZED), an
// in-process context and no outer object (CLASS_E_NOAGGREGATION); an
// unknown class gives REGDB_E_CLASSNOTREG. `*out` is null on failure.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out);
