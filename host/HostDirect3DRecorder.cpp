// The Direct3D stand-in's call recorder and its fault injection.
#include <cstring>

#include "host/HostDirect3DInternal.h"

namespace hostd3d {

namespace {

// Backs two test aids kept in the shared state St(): a log of device calls and a set of planned
// failures. A device method builds a Recorder as it starts, fills in the arguments, may ask a Take
// function whether a planned failure applies, and leaves through Result or Released, which store
// the call. The functions at the end plan failures and hand the log over; they take the hold
// themselves, while the Recorder and the Take functions rely on a caller that has it.
HRESULT DefaultResult(HostD3DFault fault) {
  switch (fault) {
    case HostD3DFault::QueryInterface:
      return E_NOINTERFACE;
    case HostD3DFault::SetViewport:
      return DDERR_INVALIDPARAMS;
    case HostD3DFault::TextureCreation:
      return DDERR_OUTOFVIDEOMEMORY;
    case HostD3DFault::TemporaryTextureCreation:
      return DDERR_OUTOFMEMORY;
    default:
      return DDERR_GENERIC;
  }
}

// One use of a counted plan: true while it has failures left.
bool Use(int& times) {
  // A negative count is never lowered, so -1 fails until cleared; a count of 2 answers true, true,
  // then false.
  if (times == 0) return false;
  if (times > 0) --times;
  return true;
}

}  // namespace

// Recording is decided once, here. When it is off, the plain fields of Call_ stay unset, so each
// filler must test On_ first.
Recorder::Recorder(HostD3DMethod method, const void* object) : On_(St().Recording) {
  if (!On_) return;
  Call_.Method = method;
  Call_.Object = object;
  Call_.Guid = GUID_NULL;
  Call_.Result = D3D_OK;
  Call_.ReleasedObject = false;
}

void Recorder::Args(std::initializer_list<DWORD> args) {
  if (On_) Call_.Args.assign(args);
}

void Recorder::Surface(const void* surface) {
  if (On_) Call_.Surfaces.push_back(surface);
}

void Recorder::Floats(const float* values, size_t count) {
  if (On_ && values) Call_.Floats.assign(values, values + count);
}

void Recorder::Guid(const GUID& guid) {
  if (On_) Call_.Guid = guid;
}

void Recorder::Vertices(const void* vertices, size_t bytes) {
  if (!On_ || !vertices) return;
  const auto* p = static_cast<const uint8_t*>(vertices);
  Call_.Vertices.assign(p, p + bytes);
}

void Recorder::Indices(const WORD* indices, size_t count) {
  if (On_ && indices) Call_.Indices.assign(indices, indices + count);
}

HRESULT Recorder::Result(HRESULT result) {
  if (On_) {
    Call_.Result = result;
    // The move empties Call_; clearing On_ keeps a second Result from storing a hollow entry.
    St().Calls.push_back(std::move(Call_));
    On_ = false;
  }
  return result;
}

HRESULT Recorder::Released() {
  // Counted even while the recorder is off.
  ++St().Counts.ReleasedObjectCalls;
  if (On_) Call_.ReleasedObject = true;
  return Result(DDERR_INVALIDOBJECT);
}

bool TakeFault(HostD3DFault fault, HRESULT* result) {
  FaultPlan& plan = St().Faults[static_cast<int>(fault)];
  // Without a planned failure `result` is left untouched.
  if (!Use(plan.Times)) return false;
  *result = plan.Result ? plan.Result : DefaultResult(fault);
  return true;
}

bool TakeRenderStateFault(DWORD state) {
  auto& faults = St().RenderStateFaults;
  auto at = faults.find(state);
  // A used-up entry stays in the map with count 0, which Use answers with false.
  return at != faults.end() && Use(at->second);
}

bool TakeStageStateFault(DWORD stage, DWORD type) {
  auto& faults = St().StageStateFaults;
  auto at = faults.find({stage, type});
  return at != faults.end() && Use(at->second);
}

}  // namespace hostd3d

using hostd3d::St;

const char* HostD3DMethodName(HostD3DMethod method) {
  // Indexed by the enumerator's value, so the names must keep the order of HostD3DMethod.
  static const char* const names[] = {
      "QueryInterface", "EnumDevices",     "EnumZBufferFormats",   "CreateDevice",
      "EnumTextureFormats", "BeginScene",  "EndScene",             "SetRenderTarget",
      "SetViewport",    "SetTransform",    "SetRenderState",       "SetTexture",
      "SetTextureStageState", "DrawPrimitive", "DrawIndexedPrimitive", "Load",
      "SetLight",       "LightEnable",     "SetMaterial",          "AddRef",
      "Release"};
  const auto i = static_cast<size_t>(method);
  return i < sizeof names / sizeof names[0] ? names[i] : "?";
}

void HostD3DRecordCalls(bool on) {
  hostdd::Hold hold;
  St().Recording = on;
}

std::vector<HostD3DCall> HostD3DTakeCalls() {
  hostdd::Hold hold;
  std::vector<HostD3DCall> calls;
  // The swap empties the log under the same hold, so no call is lost or handed out twice.
  calls.swap(St().Calls);
  return calls;
}

void HostD3DFail(HostD3DFault fault, int times, HRESULT result) {
  hostdd::Hold hold;
  // Replaces an earlier plan for this fault; 0 times cancels it.
  St().Faults[static_cast<int>(fault)] = {times, result};
}

void HostD3DFailRenderState(DWORD state, int times) {
  hostdd::Hold hold;
  St().RenderStateFaults[state] = times;
}

void HostD3DFailStageState(DWORD stage, DWORD type, int times) {
  hostdd::Hold hold;
  St().StageStateFaults[{stage, type}] = times;
}

void HostD3DClearFaults() {
  hostdd::Hold hold;
  for (hostd3d::FaultPlan& plan : St().Faults) plan = {};
  St().RenderStateFaults.clear();
  St().StageStateFaults.clear();
}
