/*
 * Identifies the processor and the Windows version, writes each finding to the application log and
 * stores it in the global SystemState. GatherSystemInfo fills a local CpuIdentity through CPUID
 * and passes it to GatherSystemInfoFor, which does the logging and storing and takes the processor
 * facts only from that argument. The time-stamp sample left in SystemState.TscSample is also what
 * the clocks scale by.
 */
#include "core/SystemInfo.h"

#include "core/AppLog.h"
#include "core/StringRoutines.h"
#include "core/SystemState.h"
#include "core/TimeClocks.h"
#include "host/HostKernel.h"

namespace {

constexpr const char* LibraryVersion = "2.21a";
constexpr int DirectX70 = 0x70000;
constexpr int TscSampleMilliseconds = 500;

// Writes the four bytes lowest first and adds no terminator; 0x756E6547 becomes "Genu".
void CopyRegister(char* out, uint32_t value) {
  for (int i = 0; i < 4; i++) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Counts time-stamp ticks over 500 ms of the millisecond clock.
int64_t SampleTimeStampCounter() {
  const uint64_t before = HostReadTimeStampCounter();
  const uint32_t start = static_cast<uint32_t>(GetMillisecondCountUnlocked(0));
  // Waits in a busy loop. The argument 0 selects timeGetTime, which needs no sample, and the
  // unsigned difference stays right when that clock wraps: from 0xFFFFFF00 to 0x00000100 is 512
  // ms.
  while (static_cast<uint32_t>(GetMillisecondCountUnlocked(0)) - start <
         static_cast<uint32_t>(TscSampleMilliseconds)) {
  }
  return static_cast<int64_t>(HostReadTimeStampCounter() - before);
}

}  // namespace

void ReadCpuIdentity(CpuIdentity* cpu) {
  // Zeroing first makes the early return a valid answer, with flags 0 and texts empty, and
  // supplies the terminator in Vendor[12].
  FillBytes(cpu, 0, sizeof *cpu);
  if (!HostCpuidAvailable()) return;
  cpu->HasCpuid = 1;
  uint32_t regs[4];  // eax, ebx, ecx, edx
  HostCpuid(0, regs);
  CopyRegister(cpu->Vendor, regs[1]);
  // The vendor text runs EBX, EDX, ECX, so regs[3] goes before regs[2].
  CopyRegister(cpu->Vendor + 4, regs[3]);
  CopyRegister(cpu->Vendor + 8, regs[2]);
  HostCpuid(1, regs);
  cpu->HasTsc = (regs[3] >> 4) & 1;
  cpu->HasMmx = (regs[3] >> 23) & 1;
  HostCpuid(0x80000000u, regs);
  // Leaf 0x80000000 returns the highest extended leaf. Unless it reaches the last of the three
  // brand leaves, Brand stays empty.
  if (regs[0] >= 0x80000004u) {
    for (uint32_t leaf = 0; leaf < 3; leaf++) {
      HostCpuid(0x80000002u + leaf, regs);
      for (int r = 0; r < 4; r++) CopyRegister(cpu->Brand + leaf * 16 + r * 4, regs[r]);
    }
  }
  // The processor does not promise a terminator inside its 48 bytes.
  cpu->Brand[48] = '\0';
}

// The suffix follows "Windows" without a space: platform NT with version 5.1 gives "WindowsXP" and
// 263. A version not listed leaves the bare "Windows" in the buffer.
int DescribeWindowsVersion(const OSVERSIONINFOA* info, char* name, int previousCode) {
  CopyString(name, "Windows");
  if (info->dwPlatformId == 0) {
    AppendString(name, "3.1");
    return 0;
  }
  if (info->dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    switch (info->dwMinorVersion) {
      case 0:
        AppendString(name, "95");
        if (info->szCSDVersion[0] == 'C') AppendString(name, "OSR2");
        return 1;
      case 10:
        AppendString(name, "98");
        if (info->szCSDVersion[0] == 'A') AppendString(name, "SE");
        return 2;
      case 90:
        AppendString(name, "Me");
        return 3;
      default:
        return previousCode;
    }
  }
  if (info->dwPlatformId == VER_PLATFORM_WIN32_NT) {
    if (info->dwMajorVersion == 3) {
      AppendString(name, "NT 3.51");
      return 260;
    }
    if (info->dwMajorVersion == 4) {
      AppendString(name, "4.0");
      return 261;
    }
    if (info->dwMajorVersion == 5 && info->dwMinorVersion == 0) {
      AppendString(name, "2000");
      return 262;
    }
    if (info->dwMajorVersion == 5 && info->dwMinorVersion == 1) {
      AppendString(name, "XP");
      return 263;
    }
  }
  return previousCode;
}

// Ticks in half a second, doubled and divided by a million: 1,234,567,890 ticks give 2469.13, so
// 2469.
int TscTicksToMhz(int64_t ticks) { return DoubleToInt(static_cast<double>(ticks) * 0.000002); }

int GatherSystemInfoFor(const CpuIdentity* cpu) {
  SystemInfoRecord& record = SystemState.SystemInfo;
  // The processor part is measured again at every start.
  record.CpuName[0] = '\0';
  // The record survives a repeated start, so without these resets a skipped measurement would
  // leave the earlier values showing.
  record.CpuMhz = 0;
  WriteAppLog("システムの情報を出力します\n");
  IndentAppLog();

  // One line: the version text carries its own line end.
  char versionLine[64];
  FormatString(versionLine, sizeof versionLine, "ＺＫライブラリ Ver%s\n", LibraryVersion);
  WriteAppLog(versionLine);

  WriteAppLog("ＯＳ  ");
  OSVERSIONINFOA version;
  FillBytes(&version, 0, sizeof version);
  // GetVersionExA reads this size to learn which structure it was given, so it must be set before
  // the call.
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExA(&version);
  version.szCSDVersion[sizeof version.szCSDVersion - 1] = '\0';
  char name[32];
  // Passing the current code in leaves OsCode unchanged for a version that is not listed.
  SystemState.OsCode = DescribeWindowsVersion(&version, name, SystemState.OsCode);
  FormatString(record.OsText, sizeof record.OsText, "%s ( Build %d %s )", name,
               static_cast<int>(version.dwBuildNumber), version.szCSDVersion);
  WriteAppLogFormat("%s", record.OsText);

  SystemState.DirectXLevel = DirectX70;

  SystemState.MmxAvailable = 0;
  SystemState.TscAvailable = cpu->HasCpuid ? cpu->HasTsc : 0;
  if (SystemState.TscAvailable == 1) {
    // Adds about half a second to start-up. Without a usable counter this block is skipped and
    // CpuMhz stays 0.
    SystemState.TscSample = SampleTimeStampCounter();
    const int mhz = TscTicksToMhz(SystemState.TscSample);
    WriteAppLogFormat("ＣＰＵ動作速度：%dMHz", mhz);
    record.CpuMhz = mhz;
  }

  if (!cpu->HasCpuid) {
    WriteAppLog("ＣＰＵＩＤ命令は使えません\n");
  } else if (!cpu->HasMmx) {
    WriteAppLog("ＭＭＸは使えません\n");
  } else {
    WriteAppLog("ＭＭＸ命令を使用します\n");
    SystemState.MmxAvailable = 1;
  }

  if (cpu->HasCpuid) {
    WriteAppLog("ＣＰＵベンダ：");
    for (int i = 0; i < 3; i++) {
      char part[5];
      // The vendor pieces carry no terminator of their own, so each group of four is copied out
      // and closed before logging.
      CopyBytes(part, cpu->Vendor + 4 * i, 4);
      part[4] = '\0';
      WriteAppLog(part);
    }
    WriteAppLog("\n");
    if (cpu->Brand[0] != '\0') {
      char brand[sizeof cpu->Brand];
      CopyBytes(brand, cpu->Brand, sizeof brand - 1);
      // The identity may come from a caller other than ReadCpuIdentity, so the copy gets its own
      // terminator after 48 bytes.
      brand[sizeof brand - 1] = '\0';
      WriteAppLogFormat("ＣＰＵ名：%s", brand);
      CopyString(record.CpuName, brand);
    }
  }

  OutdentAppLog();
  return 0;
}

int GatherSystemInfo() {
  CpuIdentity cpu;
  ReadCpuIdentity(&cpu);
  return GatherSystemInfoFor(&cpu);
}

SystemInfoRecord* GetSystemInfoRecord() { return &SystemState.SystemInfo; }

int GetMmxAvailable() { return SystemState.MmxAvailable; }
