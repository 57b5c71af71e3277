// The network's start and end, the hidden window and its messages, the
// settings and the handle lookup.
#include <cstring>

#include "ZkHandle.h"
#include "core/MainWindow.h"
#include "host/HostKernel.h"
#include "host/HostWindow.h"
#include "net/NetWorkBudget.h"
#include "net/NetWorkLog.h"
#include "net/NetWorkState.h"

NetWorkStateRecord NetWorkState;

namespace {

// Takes back the indent that InitNetWork set, so later log lines stand at their old depth.
int FailStart(const char* text) {
  WriteNetWorkLog(text);
  OutdentNetWorkLog();
  return -1;
}

}  // namespace

// A second call while started returns 0 and changes nothing, the parent included. Started is set
// before the window exists, so the later failures return -1 with the flag already on.
int InitNetWork(HWND parent) {
  NetWorkStateRecord& net = NetWorkState;
  if (net.Started) return 0;
  WriteNetWorkLog("ネットワーク関連を初期化します\n");
  IndentNetWorkLog();

  WSADATA data;
  if (WSAStartup(MAKEWORD(1, 1), &data) != 0) {
    return FailStart("WinSock.DLLが導入されていません\n");
  }
  if (data.wVersion != MAKEWORD(1, 1)) {
    // WSAStartup itself succeeded, so it has to be balanced even though the version is refused.
    WSACleanup();
    return FailStart("Winsock.DLLのバージョンが違います\n");
  }

  // Stays all zero when the own name or its address cannot be found; the start goes on regardless.
  net.OwnAddress = IPv4Address{};
  char hostName[256];
  if (gethostname(hostName, sizeof hostName) == 0) {
    const HOSTENT* host = gethostbyname(hostName);
    if (host != nullptr && host->h_length == 4 && host->h_addr_list[0] != nullptr) {
      std::memcpy(net.OwnAddress.Bytes, host->h_addr_list[0], 4);
    }
  }

  std::memset(net.Records, 0, sizeof(NetWorkRecord) * NetWorkConnectionCount);
  net.SlotCount = NetWorkConnectionCount;
  net.Started = 1;
  net.ParentWindow = parent;
  // The list is usable from here on, also when the window below fails.
  InitHandleList(&net.ListFirst, &net.ListLast);

  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = WinSockWindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = nullptr;
  windowClass.lpszClassName = WinSockWindowClass;
  if (RegisterClassA(&windowClass) == 0) {
    return FailStart("ネットワーク処理用の子ウインドウクラスの登録に失敗しました\n");
  }
  // A WS_CHILD window cannot be created without a parent, so the main window stands in for a null
  // one.
  net.HiddenWindow = CreateWindowExA(WS_EX_TRANSPARENT, WinSockWindowClass, WinSockWindowClass,
                                     WS_CHILD | WS_MINIMIZE, 0, 0, 0, 0,
                                     parent != nullptr ? parent : GetLibraryWindowHandle(), nullptr,
                                     GetModuleHandleA(nullptr), nullptr);
  if (net.HiddenWindow == nullptr) {
    return FailStart("ネットワーク処理用の子ウインドウの作成に失敗しました\n");
  }
  net.HiddenWindowGone = 0;
  OutdentNetWorkLog();
  WriteNetWorkLog("初期化を完了しました \n");
  return 0;
}

// The order matters: connections close while the hidden window still works, because their waits
// pump it; the window goes next, then its class, and WinSock last.
int EndNetWork() {
  NetWorkCallScope call;
  NetWorkStateRecord& net = NetWorkState;
  if (!net.Started) return 0;
  WriteNetWorkLog("ネットワーク関連の終了処理を行います \n");
  for (int index = 0; index < NetWorkRecordCount; index++) {
    // Goes over every slot, the listening one included; for an unused slot the handle lookup fails
    // and the call does nothing more.
    CloseNetWorkConnection(NetWorkHandleOf(index));
  }
  if (net.HiddenWindow != nullptr && !net.HiddenWindowGone) {
    // Posted and not sent, so it lines up behind the socket events already in the queue.
    PostMessageA(net.HiddenWindow, WM_CLOSE, 0, 0);
    ProcessNetWorkMessage(0);
  }
  // So that the next on-demand start can register the class again.
  UnregisterClassA(WinSockWindowClass, GetModuleHandleA(nullptr));
  // Puts framing and auto-close back to their defaults as well: a program that changed them must
  // set them again after a restart.
  std::memset(&net, 0, sizeof net);
  WSACleanup();
  WriteNetWorkLog("ネットワーク関連の終了処理は完了しました\n");
  return 0;
}

LRESULT WinSockWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case SocketEventMessage:
      return ProcessSocketEvent(window, message, wParam, lParam);
    case WM_CLOSE:
      DestroyWindow(window);
      break;
    case WM_DESTROY:
      // Also set when the window dies with its parent; the pump then stops, and EndNetWork posts
      // nothing to a window that is gone.
      NetWorkState.HiddenWindowGone = 1;
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// wParam carries the socket, lParam the event and its error code. The socket picks the record, and
// the movers, AcceptNetWork or the record's flags do the rest.
LRESULT ProcessSocketEvent(HWND, UINT, WPARAM wParam, LPARAM lParam) {
  NetWorkStateRecord& net = NetWorkState;
  if (!net.Started) return 1;
  const SOCKET socket = static_cast<SOCKET>(wParam);
  int index = 0;
  while (index < NetWorkConnectionCount &&
         !(net.Records[index].Used && net.Records[index].Socket == socket)) {
    index++;
  }
  // A socket that no connection holds belongs to the listening record, if
  // there is one; otherwise the event is stale and dropped.
  if (index == NetWorkConnectionCount && !net.Records[NetWorkListenIndex].Used) return 1;
  NetWorkRecord& record = net.Records[index];
  switch (WSAGETSELECTEVENT(lParam)) {
    case FD_READ:
      // Cleared before the mover runs, so a mark set during the call is kept.
      record.ReadContinuePosted = 0;
      RecvSocket(NetWorkHandleOf(index));
      break;
    case FD_WRITE:
      record.WriteContinuePosted = 0;
      SendSocket(NetWorkHandleOf(index));
      break;
    case FD_ACCEPT:
      return AcceptNetWork();
    case FD_CONNECT:
      if (WSAGETSELECTERROR(lParam) == 0) record.Connected = 1;
      // Ends the wait in OpenConnection either way: 1 for success, -1 for an error.
      record.ConnectAnswer = WSAGETSELECTERROR(lParam) == 0 ? 1 : -1;
      break;
    case FD_CLOSE:
      // Only marks the drop. The socket and the rings stay until CloseNetWorkConnection, so bytes
      // already received can still be read.
      record.Connected = 0;
      record.DisconnectSeen = 0;
      break;
    default:
      break;
  }
  return 1;
}

// May be entered again from an event it dispatches; the inner pass then spends the outer call's
// budgets and does not open new ones.
int ProcessNetWorkMessage(int closeFlag) {
  NetWorkCallScope call;
  NetWorkStateRecord& net = NetWorkState;
  // A started network can lack its window, when creating it failed or after WM_DESTROY; there is
  // then no queue to pump.
  if (!net.Started || net.HiddenWindow == nullptr || net.HiddenWindowGone) return 0;
  if (closeFlag == 1) {
    // Closing unlinks the node but leaves its next link readable.
    for (HandleListNode* node = net.ListFirst.NextNode;
         node != nullptr && node->NextNode != nullptr; node = node->NextNode) {
      const NetWorkRecord* record = static_cast<const NetWorkRecord*>(node->OwnerRecord);
      // An error closes the record whatever its auto-close setting; a plain drop needs auto-close
      // and a caller that has seen it.
      if (record->Used &&
          (record->Error || (!record->Connected && record->DisconnectSeen && record->AutoClose))) {
        CloseNetWorkConnection(node->HandleValue);
      }
    }
  }
  // A call whose budget is spent leaves the events to the next pass.
  MSG message;
  // The budget is tested first because PM_REMOVE takes the message off the queue: the other way
  // round, an event would be removed and lost. The window filter leaves the messages of the
  // program's other windows alone.
  while (!NetWorkBudgetSpent() && PeekMessageA(&message, net.HiddenWindow, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}

int SetNetWorkFraming(int framing) {
  // Stored the other way round, so that zeroed state means the default, length-prefixed;
  // auto-close below does the same.
  NetWorkState.RawModeSetting = framing == 0 ? 1 : 0;
  return 0;
}
int GetNetWorkFraming() { return NetWorkState.RawModeSetting == 0 ? 1 : 0; }

int SetNetWorkAutoClose(int autoClose) {
  NetWorkState.AutoCloseOffSetting = autoClose == 0 ? 1 : 0;
  return 0;
}
int GetNetWorkAutoClose() { return NetWorkState.AutoCloseOffSetting == 0 ? 1 : 0; }

int NetWorkHandleOf(int index) {
  return MakeLibraryHandle(HandleKindNetwork, index, NetWorkState.Records[index].CheckID);
}

int RegisterNetWorkRecord(int index) {
  NetWorkStateRecord& net = NetWorkState;
  NetWorkRecord& record = net.Records[index];
  // A new check number for each registration: when a slot is used again, handles from its earlier
  // connection no longer match in GetNetWorkRecord. It must be set before NetWorkHandleOf, which
  // packs it into the handle.
  record.CheckID = TakeNextCheckId(net.NextCheckId);
  const int handle = NetWorkHandleOf(index);
  AddHandleListNode(&net.ListFirst, &record.ListNode, handle, &record);
  return handle;
}

// Gives a record only while the handle's kind, slot and check number all fit and the slot is in
// use. The pointer may go stale at the next pump, so code that pumps must ask again.
NetWorkRecord* GetNetWorkRecord(int handle) {
  if (!LibraryHandleIsKind(handle, HandleKindNetwork)) return nullptr;
  const int index = LibraryHandleSlot(handle);
  // The listening record has the last valid index, so it can be reached by handle too.
  if (index > NetWorkListenIndex) return nullptr;
  NetWorkRecord& record = NetWorkState.Records[index];
  if (!record.Used || record.CheckID != LibraryHandleCheckId(handle)) return nullptr;
  return &record;
}
