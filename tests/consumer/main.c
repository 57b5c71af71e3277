/* A C caller of the library: a few entry points that need no window. */
#include <stdio.h>

#include "ZkLib.h"

int main(void) {
  RECT rect = {-10, -10, 50, 50};
  const RECT clip = {0, 0, 40, 30};
  int32_t value;
  int i;

  ClipRect(&rect, &clip);
  if (rect.left != 0 || rect.top != 0 || rect.right != 40 || rect.bottom != 30) {
    fprintf(stderr, "ClipRect gave %d,%d,%d,%d\n", (int)rect.left, (int)rect.top, (int)rect.right,
            (int)rect.bottom);
    return 1;
  }
  for (i = 0; i < 100; ++i) {
    value = GetRandomValue(9);
    if (value < 0 || value > 9) {
      fprintf(stderr, "GetRandomValue(9) gave %d\n", (int)value);
      return 1;
    }
  }
  (void)GetMillisecondCount(0);
  puts("zklib linked into a C program");
  return 0;
}
