#include "d3d/D3DStartup.h"

#include <cstring>

#include "core/AppLog.h"
#include "d3d/D3DSeams.h"
#include "display/ScreenState.h"
#include "host/HostDirect3D.h"

D3DSystemStateRecord D3DSystemState{};

int G_D3D_Init() {
  D3DSystemStateRecord& d = D3DSystemState;
  if (d.Direct3DObject != nullptr) return -1;
  WriteAppLog("Direct3D 関連の初期化を行います\n");
  std::memset(&d, 0, sizeof d);
  WriteAppLog("Ｄｉｒｅｃｔ３Ｄオブジェクトを取得します\n");
  IDirectDraw7* directDraw = GetDirectDrawInterface();
  if (directDraw == nullptr ||
      directDraw->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&d.Direct3DObject)) !=
          S_OK ||
      d.Direct3DObject == nullptr) {
    d.Direct3DObject = nullptr;
    WriteAppLog("Direct3Dオブジェクトの作成に失敗しました\n");
    return -1;
  }
  WriteAppLog("Ｄｉｒｅｃｔ３Ｄオブジェクトを取得しました\n");
  // The device and its formats come with the Direct3D layer: until then an
  // object that was handed out is given back and Direct3D stays down.
  d.Direct3DObject->Release();
  d.Direct3DObject = nullptr;
  return -1;
}

int G_D3D_End() {
  D3DSystemStateRecord& d = D3DSystemState;
  if (d.Direct3DObject == nullptr) return -1;
  WriteAppLog("Direct3D 関連の終了処理を行います\n");
  G_D3D_EndScene();
  d.Direct3DObject->Release();
  d.Direct3DObject = nullptr;
  WriteAppLog("Direct3D 関連の終了処理は正常に終了しました\n");
  d.Direct3DStarted = 0;
  return 0;
}
