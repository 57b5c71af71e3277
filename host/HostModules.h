// The built-in modules of the platform stand-in: the few libraries that
// LoadLibraryA finds ("DDRAW.DLL", "DSOUND.DLL", ...), each a table of
// named exports. Every other name fails to load, as no library file is ever
// loaded here.
//
// A stand-in registers its module from its own .cpp with a static
// registrar, in a file that its callers link in by naming one of its symbols
// (the file that defines the stand-in's CLSID, for instance):
//
//   namespace {
//   const HostModuleExport Exports[] = {
//       {"ThingCreate", HostExportOf(&ThingCreate)}};
//   const bool Registered = HostRegisterModule("THING.DLL", Exports, 1);
//   }
#pragma once

#include <cstddef>

#include "host/WinTypes.h"

struct HostModuleExport {
  const char* Name;
  FARPROC Proc;  // cast back to its own type by the caller
};

// A function of any type as an export.
template <typename Function>
FARPROC HostExportOf(Function* function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

// Adds a module. The name is matched without regard to case, with or
// without its ".DLL"; the exports (static storage, not copied) are matched
// exactly. False when a module of that name is already there.
// Safe during static initialisation.
bool HostRegisterModule(const char* name, const HostModuleExport* exports, size_t count);
