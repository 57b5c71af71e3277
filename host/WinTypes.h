// Windows-shaped scalar and handle types used by the system's code. They are
// our own declarations: the host layer gives them their Linux meaning.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZkTypes.h"  // RECT, POINT and the other records shared with callers

using BOOL = int32_t;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using UINT = uint32_t;
using INT = int32_t;
using LONGLONG = int64_t;
using HRESULT = int32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using ATOM = uint16_t;
using WCHAR = char16_t;  // one UTF-16 code unit, the platform's wide character

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Kernel object handle (files, events, threads). Opaque to the callers.
using HANDLE = void*;
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

// Distinct opaque handle types of the user and GDI layers.
#define ZK_DECLARE_HANDLE(name) \
  struct name##__;              \
  using name = name##__*
ZK_DECLARE_HANDLE(HWND);
ZK_DECLARE_HANDLE(HINSTANCE);
ZK_DECLARE_HANDLE(HMENU);
ZK_DECLARE_HANDLE(HICON);
ZK_DECLARE_HANDLE(HCURSOR);
ZK_DECLARE_HANDLE(HBRUSH);
ZK_DECLARE_HANDLE(HRGN);
ZK_DECLARE_HANDLE(HDC);
ZK_DECLARE_HANDLE(HBITMAP);
ZK_DECLARE_HANDLE(HACCEL);
ZK_DECLARE_HANDLE(HHOOK);
ZK_DECLARE_HANDLE(HDROP);
ZK_DECLARE_HANDLE(HFONT);
ZK_DECLARE_HANDLE(HGDIOBJ);
ZK_DECLARE_HANDLE(HIMC);
#undef ZK_DECLARE_HANDLE
using HMODULE = HINSTANCE;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using FARPROC = intptr_t (*)();
using LPTHREAD_START_ROUTINE = DWORD (*)(void*);

union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
