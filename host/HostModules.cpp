// Module calls of the kernel stand-in: the program itself and the table of
// built-in modules; no library file is ever loaded.
#include "host/HostModules.h"

#include <cctype>
#include <mutex>
#include <string>
#include <vector>

#include "host/HostKernel.h"

namespace {

struct ModuleRecord {
  std::string Key;  // upper case, without ".DLL"
  const HostModuleExport* Exports;
  size_t ExportCount;
  int Loads = 0;  // LoadLibraryA calls not yet matched by FreeLibrary
};

struct ModuleTable {
  std::mutex Mutex;
  std::vector<ModuleRecord*> Modules;  // records never move: handles point at them
};

ModuleTable& Table() {
  static auto* table = new ModuleTable;  // lives for the process
  return *table;
}

std::string ModuleKey(const char* name) {
  std::string key = name ? name : "";
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (key.size() > 4 && key.compare(key.size() - 4, 4, ".DLL") == 0) key.resize(key.size() - 4);
  return key;
}

ModuleRecord* FindByNameLocked(const char* name) {
  std::string key = ModuleKey(name);
  for (ModuleRecord* m : Table().Modules) {
    if (m->Key == key) return m;
  }
  return nullptr;
}

ModuleRecord* FindByHandleLocked(HMODULE module) {
  for (ModuleRecord* m : Table().Modules) {
    if (reinterpret_cast<HMODULE>(m) == module) return m;
  }
  return nullptr;
}

}  // namespace

bool HostRegisterModule(const char* name, const HostModuleExport* exports, size_t count) {
  if (!name || !*name) return false;
  std::lock_guard<std::mutex> hold(Table().Mutex);
  if (FindByNameLocked(name)) return false;
  Table().Modules.push_back(new ModuleRecord{ModuleKey(name), exports, count});
  return true;
}

// The program is module null; a built-in module is found while it is loaded.
HMODULE GetModuleHandleA(const char* name) {
  static int program;
  if (!name) return reinterpret_cast<HMODULE>(&program);
  std::lock_guard<std::mutex> hold(Table().Mutex);
  ModuleRecord* m = FindByNameLocked(name);
  return m && m->Loads > 0 ? reinterpret_cast<HMODULE>(m) : nullptr;
}

HMODULE LoadLibraryA(const char* name) {
  std::lock_guard<std::mutex> hold(Table().Mutex);
  ModuleRecord* m = FindByNameLocked(name);
  if (!m || !name || !*name) return nullptr;
  ++m->Loads;
  return reinterpret_cast<HMODULE>(m);
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
  // Names only: a "name" below 0x10000 is an ordinal, and there are none.
  if (!name || reinterpret_cast<uintptr_t>(name) < 0x10000) return nullptr;
  std::lock_guard<std::mutex> hold(Table().Mutex);
  ModuleRecord* m = FindByHandleLocked(module);
  if (!m || m->Loads == 0) return nullptr;
  for (size_t i = 0; i < m->ExportCount; ++i) {
    if (std::string(m->Exports[i].Name) == name) return m->Exports[i].Proc;
  }
  return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
  std::lock_guard<std::mutex> hold(Table().Mutex);
  ModuleRecord* m = FindByHandleLocked(module);
  if (!m || m->Loads == 0) return FALSE;
  --m->Loads;
  return TRUE;
}
