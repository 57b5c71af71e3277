// COM of the stand-in: per-thread start counts and the class table behind
// CoCreateInstance.
#include "host/HostCom.h"

#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "host/HostKernel.h"

// Creation runs over one table of class factories, filled by registrars and guarded by a mutex,
// with a start count kept for each thread. CoCreateInstance checks its arguments and the calling
// thread's count, copies the factory out of the table and then runs it. A class once entered stays
// for the life of the process.
const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

bool IsEqualGUID(REFGUID a, REFGUID b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

namespace {

thread_local int ComStarts = 0;

struct ClassTable {
  std::mutex Mutex;
  std::vector<std::pair<CLSID, HostClassFactory>> Classes;
};

ClassTable& Table() {
  static auto* table = new ClassTable;  // registrars run before main; lives for the process
  return *table;
}

}  // namespace

// S_FALSE counts as a start too and needs its own CoUninitialize: after two starts, one
// CoUninitialize leaves the count at 1 and creation still works.
HRESULT CoInitialize(void*) { return ComStarts++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  if (ComStarts > 0) --ComStarts;
}

bool HostRegisterClassFactory(REFCLSID clsid, HostClassFactory factory) {
  if (!factory) return false;
  std::lock_guard<std::mutex> hold(Table().Mutex);
  for (const auto& entry : Table().Classes) {
    if (entry.first == clsid) return false;
  }
  Table().Classes.emplace_back(clsid, factory);
  return true;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (ComStarts == 0) return CO_E_NOTINITIALIZED;
  if (outer) return CLASS_E_NOAGGREGATION;
  // Every class here is an in-process server.
  if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  HostClassFactory factory = nullptr;
  {
    // The lock covers only the lookup. A factory that creates or registers another class would
    // otherwise lock the same non-recursive mutex twice.
    std::lock_guard<std::mutex> hold(Table().Mutex);
    for (const auto& entry : Table().Classes) {
      if (entry.first == clsid) factory = entry.second;
    }
  }
  if (!factory) return REGDB_E_CLASSNOTREG;
  HRESULT result = factory(iid, out);
  if (FAILED(result)) *out = nullptr;
  return result;
}
