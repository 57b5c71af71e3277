/*
 * Pairs each successful CoInitialize with one CoUninitialize, guarded by SystemState.ComStarted;
 * both must run on the same thread.
 */
#include "core/ComLibrary.h"

#include "core/AppLog.h"
#include "core/SystemState.h"
#include "host/HostKernel.h"

int InitComLibrary() {
  if (SystemState.ComStarted != 0) return -1;
  WriteAppLog("ＣＯＭの初期化... ");
  // S_FALSE passes too and still needs its CoUninitialize.
  if (CoInitialize(nullptr) < 0) {
    WriteAppLog("ＣＯＭの初期化に失敗しました\n");
    return -1;
  }
  WriteAppLog("成功しました\n");
  SystemState.ComStarted = 1;
  return 0;
}

int EndComLibrary() {
  if (SystemState.ComStarted == 0) return -1;
  CoUninitialize();
  WriteAppLog("ＣＯＭを終了... 完了\n");
  SystemState.ComStarted = 0;
  return 0;
}
