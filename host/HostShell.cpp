// Dropped-file lists of the shell stand-in.
#include "host/HostShell.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "host/HostWindowInternal.h"

namespace {

// Keeps dropped-file lists behind HDROP handles. Making a drop registers its pointer in one shared
// set, and the queries and the free look the handle up there, under the same mutex, before they
// touch the object. A handle that is not in the set gives 0 or FALSE from the queries and is
// ignored by the free.
struct DropObject {
  std::vector<std::string> Names;
  POINT Point;
};

std::mutex DropMutex;
std::set<DropObject*>& LiveDrops() {
  static std::set<DropObject*>* drops = new std::set<DropObject*>;
  return *drops;
}

// The caller keeps DropMutex held while it uses the result, or a free on another thread could
// delete the object meanwhile.
DropObject* FindDropLocked(HDROP drop) {
  auto* object = reinterpret_cast<DropObject*>(drop);
  return LiveDrops().count(object) ? object : nullptr;
}

}  // namespace

namespace hostwin {

HDROP MakeDropObject(const std::vector<std::string>& namesCp932, POINT point) {
  auto* object = new DropObject{namesCp932, point};
  std::lock_guard<std::mutex> hold(DropMutex);
  LiveDrops().insert(object);
  return reinterpret_cast<HDROP>(object);
}

void FreeDropObject(HDROP drop) {
  std::lock_guard<std::mutex> hold(DropMutex);
  DropObject* object = FindDropLocked(drop);
  if (!object) return;
  LiveDrops().erase(object);
  delete object;
}

}  // namespace hostwin

UINT DragQueryFileA(HDROP drop, UINT index, char* buffer, UINT size) {
  std::lock_guard<std::mutex> hold(DropMutex);
  DropObject* object = FindDropLocked(drop);
  if (!object) return 0;
  if (index == 0xFFFFFFFFu) return static_cast<UINT>(object->Names.size());
  if (index >= object->Names.size()) return 0;
  const std::string& name = object->Names[index];
  if (!buffer) return static_cast<UINT>(name.size());
  if (size == 0) return 0;
  // One byte is kept for the terminator: with size 5, a 9-byte name gives 4 bytes, a zero at
  // buffer[4] and the result 4.
  size_t n = std::min(name.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, name.data(), n);
  buffer[n] = 0;
  return static_cast<UINT>(n);
}

BOOL DragQueryPoint(HDROP drop, POINT* point) {
  std::lock_guard<std::mutex> hold(DropMutex);
  DropObject* object = FindDropLocked(drop);
  if (!object || !point) return FALSE;
  *point = object->Point;
  return TRUE;
}

void DragFinish(HDROP drop) { hostwin::FreeDropObject(drop); }

void DragAcceptFiles(HWND, BOOL) {}
