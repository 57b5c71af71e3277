// IMM32 of the platform stand-in: the input method's context of a window,
// its composition and result strings, open status and candidate list. Our
// own declarations with the names the input layer uses (HostImm.cpp).
//
// Rules the callers rely on:
// - Each window has one context; ImmGetContext hands it out for the window
//   and for its default IME window, ImmReleaseContext gives it back.
// - While WINNLSEnableIME is on, the window layer makes IME messages of
//   SDL's text editing: WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION,
//   WM_IME_ENDCOMPOSITION, and WM_IME_SETCONTEXT on activation changes. The
//   strings a WM_IME_COMPOSITION names are those of that message: the
//   context takes them as the message is taken off the queue. While it is
//   off, compositions are dropped and committed text comes as WM_CHARs.
// - Strings are Shift-JIS; the cursor is a byte offset. SDL gives no clauses
//   and no candidates: the clause data is empty, and the candidate list is
//   the one tests inject (none with a real input method).
// - The desktop input method's own on/off state cannot be seen through SDL:
//   the open status is the one last set.
#pragma once

#include "host/WinTypes.h"

// ImmGetCompositionStringA indexes (also WM_IME_COMPOSITION's lParam bits).
#define GCS_COMPSTR 0x0008u
#define GCS_COMPCLAUSE 0x0020u
#define GCS_CURSORPOS 0x0080u
#define GCS_RESULTSTR 0x0800u
#define IMM_ERROR_NODATA (-1)
#define IMM_ERROR_GENERAL (-2)

// WM_IME_NOTIFY commands.
#define IMN_CLOSESTATUSWINDOW 0x0001u
#define IMN_OPENSTATUSWINDOW 0x0002u
#define IMN_CHANGECANDIDATE 0x0003u
#define IMN_CLOSECANDIDATE 0x0004u
#define IMN_OPENCANDIDATE 0x0005u
#define IMN_SETCONVERSIONMODE 0x0006u
#define IMN_SETSENTENCEMODE 0x0007u
#define IMN_SETOPENSTATUS 0x0008u
#define IMN_SETCANDIDATEPOS 0x0009u

// WM_IME_SETCONTEXT's lParam: which of its windows the input method shows.
#define ISC_SHOWUICANDIDATEWINDOW 0x00000001u
#define ISC_SHOWUICOMPOSITIONWINDOW 0x80000000u
#define ISC_SHOWUIGUIDELINE 0x40000000u
#define ISC_SHOWUIALL 0xC000000Fu

#define IME_CAND_READ 1u

// A candidate list: this header, dwCount offsets (from the list's start) in
// place of dwOffset[1], then the zero-terminated Shift-JIS strings.
struct CANDIDATELIST {
  DWORD dwSize;  // bytes of the whole list
  DWORD dwStyle;
  DWORD dwCount;
  DWORD dwSelection;
  DWORD dwPageStart;
  DWORD dwPageSize;
  DWORD dwOffset[1];
};

HWND ImmGetDefaultIMEWnd(HWND window);
HIMC ImmGetContext(HWND window);  // null for a window that does not exist
BOOL ImmReleaseContext(HWND window, HIMC context);
// GCS_COMPSTR, GCS_RESULTSTR, GCS_COMPCLAUSE: the bytes copied (at most
// `bytes`), or with `bytes` 0 the size; GCS_CURSORPOS: the cursor.
LONG ImmGetCompositionStringA(HIMC context, DWORD index, void* buffer, DWORD bytes);
// Records the status and sends IMN_SETOPENSTATUS to the window.
BOOL ImmSetOpenStatus(HIMC context, BOOL open);
BOOL ImmGetOpenStatus(HIMC context);
// With `bytes` 0 the list's size (0 without a list); otherwise the list
// copied and its size, or 0 when it does not fit.
DWORD ImmGetCandidateListA(HIMC context, DWORD index, CANDIDATELIST* list, DWORD bytes);
