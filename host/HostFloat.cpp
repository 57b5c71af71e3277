// The x87 precision control behind _controlfp. SSE arithmetic does not
// depend on it; long double and any x87 code do.
#include "host/HostKernel.h"

#if defined(__i386__) || defined(__x86_64__)
#include <fpu_control.h>
#endif

namespace {

#if defined(__i386__) || defined(__x86_64__)
constexpr fpu_control_t X87PrecisionBits = 0x0300;  // bits 8-9 of the control word

unsigned int ToWindowsPrecision(fpu_control_t word) {
  switch (word & X87PrecisionBits) {
    case 0x0000:
      return _PC_24;
    case 0x0200:
      return _PC_53;
    default:
      return _PC_64;
  }
}

fpu_control_t ToX87Precision(unsigned int value) {
  switch (value & _MCW_PC) {
    case _PC_24:
      return 0x0000;
    case _PC_53:
      return 0x0200;
    default:
      return 0x0300;
  }
}
#endif

}  // namespace

unsigned int _controlfp(unsigned int newValue, unsigned int mask) {
#if defined(__i386__) || defined(__x86_64__)
  fpu_control_t word;
  _FPU_GETCW(word);
  if ((mask & _MCW_PC) != 0) {
    word = static_cast<fpu_control_t>((word & ~X87PrecisionBits) | ToX87Precision(newValue));
    _FPU_SETCW(word);
  }
  return ToWindowsPrecision(word);
#else
  (void)newValue;
  (void)mask;
  return _PC_64;
#endif
}
