// Per-thread message queues: post, peek, get, send, translate and dispatch.
#include <SDL.h>

#include <chrono>

#include "host/HostDirectDrawInternal.h"
#include "host/HostSocketEndpoint.h"
#include "host/HostWindowInternal.h"

namespace hostwin {

// Moves messages through one queue per thread, all guarded by State().Mutex, which callers of this
// function must already hold. Posting appends to the queue of the window's thread and wakes all
// waiting threads, as they share one condition variable. GetMessageA loops over PeekMessageA,
// which takes the first match in queue order and makes up WM_PAINT when none is queued. Sending
// and dispatching bypass the queues through DeliverMessage. Key state changes when a key message
// is removed, so TranslateMessage sees the keys as of the messages taken so far.
void PostLocked(DWORD thread, const MSG& message) {
  State().Queues[thread].Posted.push_back(message);
  State().MessagePosted.notify_all();
}

namespace {

// The peek filter that takes only messages addressed to no window.
HWND const ThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));

// The window test comes first, so a peek for one window passes over thread messages, WM_QUIT among
// them. A filter of 0 and 0 takes every message; otherwise both ends are included.
bool Matches(const MSG& m, HWND window, UINT filterMin, UINT filterMax) {
  if (window == ThreadMessagesOnly) {
    if (m.hwnd != nullptr) return false;
  } else if (window != nullptr && m.hwnd != window) {
    return false;
  }
  if (filterMin == 0 && filterMax == 0) return true;
  return m.message >= filterMin && m.message <= filterMax;
}

// The keyboard state follows the key messages as they are taken.
void NoteKeyTakenLocked(const MSG& m) {
  bool down = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
  bool up = m.message == WM_KEYUP || m.message == WM_SYSKEYUP;
  if (!down && !up) return;
  int vk = static_cast<int>(m.wParam & 0xFF);
  bool right = (m.lParam >> 24) & 1;  // the extended-key bit
  int side = 0;
  if (vk == VK_SHIFT) side = right ? VK_RSHIFT : VK_LSHIFT;
  if (vk == VK_CONTROL) side = right ? VK_RCONTROL : VK_LCONTROL;
  if (vk == VK_MENU) side = right ? VK_RMENU : VK_LMENU;
  BYTE* keys = State().MessageKeys;
  // `side` is 0 for a key without left and right forms, and the loop skips it.
  for (int key : {vk, side}) {
    if (key == 0) continue;
    if (down) {
      // The low bit is the toggle and flips only on the first press, not on repeats. From 0, a
      // press gives 0x81, a repeat keeps it, the release leaves 0x01 and the next press gives
      // 0x80.
      if (!(keys[key] & 0x80)) keys[key] ^= 1;
      keys[key] |= 0x80;
    } else {
      keys[key] &= static_cast<BYTE>(~0x80);
    }
  }
  if (up && side) {
    // The generic key stays held while the other side is.
    int other = side == VK_LSHIFT     ? VK_RSHIFT
                : side == VK_RSHIFT   ? VK_LSHIFT
                : side == VK_LCONTROL ? VK_RCONTROL
                : side == VK_RCONTROL ? VK_LCONTROL
                : side == VK_LMENU    ? VK_RMENU
                                      : VK_LMENU;
    // The loop above has just cleared the generic key. With both Shift keys down, releasing the
    // left one sets VK_SHIFT again because VK_RSHIFT is still held.
    if (keys[other] & 0x80) keys[vk] |= 0x80;
  }
}

bool PaintRangeIncluded(UINT filterMin, UINT filterMax) {
  return (filterMin == 0 && filterMax == 0) || (filterMin <= WM_PAINT && WM_PAINT <= filterMax);
}

bool QueuedMatchExists(HWND window, UINT filterMin, UINT filterMax) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  // Looked up with find, so that peeking does not create a queue for a thread that has none.
  auto queue = State().Queues.find(GetCurrentThreadId());
  if (queue == State().Queues.end()) return false;
  for (const MSG& queued : queue->second.Posted) {
    if (Matches(queued, window, filterMin, filterMax)) return true;
  }
  return false;
}

}  // namespace

}  // namespace hostwin

using namespace hostwin;

BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
  if (!message) return FALSE;
  // The polling runs before State().Mutex is taken below. That mutex is not recursive, and posting
  // a message locks it.
  HostPresenterPoll();
  if (OnVideoThread()) PumpSdlEvents();
  // The sockets are looked at when nothing that matches is queued: a socket
  // event found later is as good, and a pass through many messages costs
  // one look, not one a message.
  if (!QueuedMatchExists(window, filterMin, filterMax)) hostsock::PollSocketEventsOfThisThread();
  std::lock_guard<std::mutex> hold(State().Mutex);
  DWORD thread = GetCurrentThreadId();
  auto queue = State().Queues.find(thread);
  if (queue != State().Queues.end()) {
    auto& posted = queue->second.Posted;
    for (auto it = posted.begin(); it != posted.end(); ++it) {
      if (!Matches(*it, window, filterMin, filterMax)) continue;
      *message = *it;
      if (removeFlags & PM_REMOVE) {
        posted.erase(it);
        // Noted from the copy, as the queue entry is gone. A peek without PM_REMOVE skips this, so
        // a message looked at and then taken counts once.
        NoteKeyTakenLocked(*message);
        NoteImeTakenLocked(*message);
      }
      return TRUE;
    }
  }
  // WM_PAINT is made while a shown window needs painting and nothing else
  // waits; it stays until the window is validated.
  if (window == ThreadMessagesOnly || !PaintRangeIncluded(filterMin, filterMax)) {
    return FALSE;
  }
  for (auto& entry : State().Windows) {
    const WindowRecord& w = *entry.second;
    // Only windows of the calling thread qualify. PM_REMOVE has no effect on this message:
    // w.Invalid is left set, so the next peek makes it again.
    if (w.Thread != thread || !w.Visible || !w.Invalid || w.Destroying) continue;
    if (window && w.Handle != window) continue;
    *message = {w.Handle, WM_PAINT, 0, 0, MessageTime(), {0, 0}};
    return TRUE;
  }
  return FALSE;
}

BOOL GetMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax) {
  for (;;) {
    if (PeekMessageA(message, window, filterMin, filterMax, PM_REMOVE)) {
      return message->message == WM_QUIT ? FALSE : TRUE;
    }
    if (OnVideoThread()) {
      // With a null event SDL waits but leaves the event queued for the next PeekMessageA to pump.
      // A post from another thread does not end this wait, so it is seen after at most about 10
      // ms.
      SDL_WaitEventTimeout(nullptr, 10);
    } else {
      std::unique_lock<std::mutex> hold(State().Mutex);
      // The limit covers a post that arrives between the peek and this wait, and brings the loop
      // back to poll the sockets.
      State().MessagePosted.wait_for(hold, std::chrono::milliseconds(10));
    }
  }
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Handed over before locking, because PostThreadMessageA takes the same mutex.
  if (!window) return PostThreadMessageA(GetCurrentThreadId(), message, wParam, lParam);
  std::lock_guard<std::mutex> hold(State().Mutex);
  WindowRecord* w = FindWindowLocked(window);
  if (!w) return FALSE;
  PostLocked(w->Thread, {window, message, wParam, lParam, MessageTime(), {0, 0}});
  return TRUE;
}

BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  // The thread ID is not checked: an ID with no queue yet gets one, and the call still succeeds.
  PostLocked(threadId, {nullptr, message, wParam, lParam, MessageTime(), {0, 0}});
  return TRUE;
}

// Goes through the queues of all threads and ignores the window and wParam. Returns how many
// messages were dropped.
int HostRemovePostedMessages(UINT message, LPARAM lParam) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  int removed = 0;
  for (auto& queue : State().Queues) {
    auto& posted = queue.second.Posted;
    for (auto it = posted.begin(); it != posted.end();) {
      if (it->message == message && it->lParam == lParam) {
        it = posted.erase(it);
        removed++;
      } else {
        ++it;
      }
    }
  }
  return removed;
}

void PostQuitMessage(int exitCode) {
  // Queued like any other message, so what was posted earlier is still taken first. The exit code
  // travels in wParam.
  PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DeliverMessage(window, message, wParam, lParam);
}

BOOL TranslateMessage(const MSG* message) {
  if (!message) return FALSE;
  UINT m = message->message;
  if (m != WM_KEYDOWN && m != WM_KEYUP && m != WM_SYSKEYDOWN && m != WM_SYSKEYUP) return FALSE;
  int vk = static_cast<int>(message->wParam & 0xFF);
  std::lock_guard<std::mutex> hold(State().Mutex);
  WindowRecord* w = FindWindowLocked(message->hwnd);
  // TRUE means that this was a key message, not that a character was posted.
  if (!w) return TRUE;
  int code = 0;
  UINT charMessage = WM_CHAR;
  if (m == WM_KEYDOWN) {
    bool ctrl = (State().MessageKeys[VK_CONTROL] & 0x80) != 0;
    if (ctrl && vk >= 'A' && vk <= 'Z') {
      // Ctrl+A to Ctrl+Z become 1 to 26: for C, 67 - 65 + 1 = 3. Letters without Ctrl leave the
      // code at 0 and post nothing here.
      code = vk - 'A' + 1;
    } else if (vk == VK_BACK) {
      code = ctrl ? 0x7F : 8;
    } else if (vk == VK_TAB && !ctrl) {
      code = 9;
    } else if (vk == VK_RETURN) {
      code = ctrl ? 10 : 13;
    } else if (vk == VK_ESCAPE) {
      code = 27;
    }
  } else if (m == WM_SYSKEYDOWN && vk == VK_RETURN && ((message->lParam >> 29) & 1)) {
    code = 13;  // Alt+Enter
    charMessage = WM_SYSCHAR;
  }
  if (code) {
    // The character joins the end of the queue, behind messages already waiting, and keeps the
    // key's lParam and point.
    PostLocked(w->Thread, {message->hwnd, charMessage, static_cast<WPARAM>(code), message->lParam,
                           MessageTime(), message->pt});
  }
  return TRUE;
}

LRESULT DispatchMessageA(const MSG* message) {
  // Thread messages have no window to go to and are dropped with 0.
  if (!message || !message->hwnd) return 0;
  return DeliverMessage(message->hwnd, message->message, message->wParam, message->lParam);
}

// 0 says the message was not handled, so a message loop goes on to translate and dispatch it.
int TranslateAcceleratorA(HWND, HACCEL, MSG*) { return 0; }

BOOL IsDialogMessageA(HWND, MSG*) { return FALSE; }

void HostPostDisplayChange(int colorBits, int width, int height) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  for (auto& entry : State().Windows) {
    const WindowRecord& w = *entry.second;
    if (w.Style & WS_CHILD || w.Destroying) continue;
    // PostLocked is used because the mutex is already held. Width is the low word and height the
    // high one: 800 by 600 is 0x02580320.
    PostLocked(w.Thread, {w.Handle, WM_DISPLAYCHANGE, static_cast<WPARAM>(colorBits),
                          MAKELPARAM(width, height), MessageTime(), {0, 0}});
  }
}

void HostSendDisplayChange(int colorBits, int width, int height) {
  // The handles are gathered under the lock and delivered after it is released, since a handler
  // that posts a message would lock the same mutex again.
  std::vector<HWND> windows;
  {
    std::lock_guard<std::mutex> hold(State().Mutex);
    for (auto& entry : State().Windows) {
      const WindowRecord& w = *entry.second;
      if (!(w.Style & WS_CHILD) && !w.Destroying) windows.push_back(w.Handle);
    }
  }
  for (HWND window : windows) {
    DeliverMessage(window, WM_DISPLAYCHANGE, static_cast<WPARAM>(colorBits),
                   MAKELPARAM(width, height));
  }
}
