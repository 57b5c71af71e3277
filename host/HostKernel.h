// The kernel half of the platform stand-in: the Win32 kernel, winmm timer,
// COM start and processor calls the system core makes, with the names it
// uses. Backed by POSIX and the C++ runtime (HostKernel*.cpp).
#pragma once

#include "host/WinTypes.h"

// ---- Files (HostFiles.cpp). Paths are Windows-form, Shift-JIS. ----
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define MAX_PATH 260

HANDLE CreateFileA(const char* name, DWORD access, DWORD share, void* security, DWORD creation,
                   DWORD flags, HANDLE templateFile);
BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);
DWORD GetFileSize(HANDLE file, DWORD* sizeHigh);
// Cuts the file (or grows it) to end at its pointer.
BOOL SetEndOfFile(HANDLE file);
BOOL CloseHandle(HANDLE object);
BOOL DeleteFileA(const char* name);
DWORD GetFileAttributesA(const char* name);
DWORD GetCurrentDirectoryA(DWORD size, char* buffer);
BOOL SetCurrentDirectoryA(const char* path);
DWORD GetTempPathA(DWORD size, char* buffer);
UINT GetTempFileNameA(const char* path, const char* prefix, UINT unique, char* name);
DWORD GetFullPathNameA(const char* name, DWORD size, char* buffer, char** filePart);
DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size);

// Host path mapping, for host code and tests: Windows-form name to the POSIX
// path that exists (case-insensitive per component) or would be created.
// Returns false when the name cannot be mapped.
bool HostMapPath(const char* windowsName, char* posixOut, size_t posixSize);

// ---- Heap ----
#define HEAP_ZERO_MEMORY 0x00000008u
HANDLE GetProcessHeap();
void* HeapAlloc(HANDLE heap, DWORD flags, size_t bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, void* block);

// ---- Modules (HostModules.cpp): the program (name null) and the built-in
// modules of HostModules.h; any other name fails, hook libraries included. ----
HMODULE GetModuleHandleA(const char* name);
HMODULE LoadLibraryA(const char* name);
FARPROC GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);

// ---- Synchronisation and threads ----
struct CRITICAL_SECTION {
  void* Impl;  // owned by the host layer
};
void InitializeCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu
HANDLE CreateEventA(void* security, BOOL manualReset, BOOL initialState, const char* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);

HANDLE CreateThread(void* security, size_t stackSize, LPTHREAD_START_ROUTINE start, void* parameter,
                    DWORD flags, DWORD* threadId);
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
void Sleep(DWORD milliseconds);
DWORD GetCurrentThreadId();  // never 0, never 0xFFFFFFFF
// The calling thread's last error code: 0 until a call sets one.
DWORD GetLastError();
void SetLastError(DWORD error);
[[noreturn]] void ExitProcess(UINT exitCode);

// ---- Time ----
DWORD timeGetTime();  // milliseconds since process start, wrapping at 2^32
struct TIMECAPS {
  UINT wPeriodMin;
  UINT wPeriodMax;
};
#define TIMERR_NOERROR 0u
UINT timeGetDevCaps(TIMECAPS* caps, UINT size);
UINT timeBeginPeriod(UINT period);
UINT timeEndPeriod(UINT period);
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
void GetLocalTime(SYSTEMTIME* time);

// ---- System report ----
struct MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  size_t dwTotalPhys;  // clamped to 32 bits as the 32-bit platform reported them
  size_t dwAvailPhys;
  size_t dwTotalPageFile;
  size_t dwAvailPageFile;
  size_t dwTotalVirtual;
  size_t dwAvailVirtual;
};
void GlobalMemoryStatus(MEMORYSTATUS* status);
UINT GetOEMCP();  // 932, or what a test set
// Tests: 949 makes GetOEMCP report the Hangul code page; any other value
// puts 932 back.
void HostSetOEMCodePage(UINT codePage);
#define VER_PLATFORM_WIN32_WINDOWS 1u
#define VER_PLATFORM_WIN32_NT 2u
struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  char szCSDVersion[128];
};
BOOL GetVersionExA(OSVERSIONINFOA* info);  // a fixed NT-family report

// The processor: CPUID leaves and the time-stamp counter.
void HostCpuid(uint32_t leaf, uint32_t regs[4]);  // eax, ebx, ecx, edx
bool HostCpuidAvailable();
uint64_t HostReadTimeStampCounter();

// ---- Debugger output ----
// Text goes to an in-process sink that tests can read (the newest megabyte or
// so is kept); with ZK_DEBUG_STDERR=1 it is also echoed to stderr as UTF-8.
void OutputDebugStringA(const char* text);
const char* HostDebugOutput();  // what the sink holds; read while nothing writes
void HostClearDebugOutput();

// ---- Wide text (HostCodePage.cpp) ----
#define CP_ACP 0u
#define CP_OEMCP 1u
#define MB_ERR_INVALID_CHARS 0x00000008u
// Shift-JIS to UTF-16: code page 932, which the ANSI and OEM code pages are
// here. `bytes` -1 converts up to and with the terminator. Returns the code
// units written, or with `wideSize` 0 the units needed; 0 on failure (a
// buffer too small, another code page, and with MB_ERR_INVALID_CHARS bytes
// that do not convert; without it each such byte becomes '?').
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int bytes, WCHAR* wide,
                        int wideSize);

// ---- COM start (HostCom.cpp; CoCreateInstance is in HostCom.h) ----
#define S_OK 0
#define S_FALSE 1
#define E_FAIL (static_cast<HRESULT>(0x80004005u))
HRESULT CoInitialize(void* reserved);
void CoUninitialize();

// ---- Floating-point control (HostFloat.cpp): only the x87 precision
// control is kept; other masks are ignored. Returns the precision bits. ----
#define _MCW_PC 0x00030000u
#define _PC_64 0x00000000u
#define _PC_53 0x00010000u
#define _PC_24 0x00020000u
unsigned int _controlfp(unsigned int newValue, unsigned int mask);
