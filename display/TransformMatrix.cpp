/*
 * Builds view, perspective and viewport matrices and does the vector arithmetic they rest on,
 * writing straight into the caller's arrays. The look-at builder takes its axes from cross
 * products and its translation from dot products. The perspective builder also reads the current
 * screen size, so its matrix has to be made again after a size change. Nothing is kept between
 * calls.
 */
#include "display/TransformMatrix.h"

#include <cmath>
#include <cstring>

#include "display/ScreenState.h"

int MakeIdentityMatrix(float* m) {
  std::memset(m, 0, 16 * sizeof(float));
  m[0] = m[5] = m[10] = m[15] = 1.0f;
  return 0;
}

int MultiplyMatrix4x4(float* out, const float* a, const float* b) {
  float left[16], right[16];
  std::memcpy(left, a, sizeof left);
  std::memcpy(right, b, sizeof right);
  for (int row = 0; row < 4; row++) {
    for (int column = 0; column < 4; column++) {
      float sum = 0.0f;
      // With row vectors, a vector sent through the product meets a first and b second.
      for (int k = 0; k < 4; k++) sum += left[row * 4 + k] * right[k * 4 + column];
      out[row * 4 + column] = sum;
    }
  }
  return 0;
}

int NormalizeVector3(float* out, const float* v) {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (int i = 0; i < 3; i++) out[i] = v[i] / length;
  return 0;
}

namespace {

void Cross(float* out, const float* a, const float* b) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

int MakeLookAtViewMatrix(float* m, const float* eye, const float* target, const float* up) {
  // The axes come from the unnormalised vectors, each normalised on its own.
  const float zRaw[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
  float xRaw[3], yRaw[3], x[3], y[3], z[3];
  // The operand order fixes the handedness: up (0,1,0) and forward (0,0,1) give x = (1,0,0). The
  // eye must differ from the target and up must not be parallel to the view, or a zero length is
  // divided by.
  Cross(xRaw, up, zRaw);
  Cross(yRaw, zRaw, xRaw);
  NormalizeVector3(z, zRaw);
  NormalizeVector3(x, xRaw);
  NormalizeVector3(y, yRaw);
  for (int i = 0; i < 3; i++) {
    m[i * 4 + 0] = x[i];
    m[i * 4 + 1] = y[i];
    m[i * 4 + 2] = z[i];
    m[i * 4 + 3] = 0.0f;
  }
  // Moves the eye to the origin of view space. An eye at (0,0,-5) looking along +z gives m[14] =
  // 5, so the world origin gets depth 5.
  m[12] = -Dot(x, eye);
  m[13] = -Dot(y, eye);
  m[14] = -Dot(z, eye);
  m[15] = 1.0f;
  return 0;
}

int MakePerspectiveMatrix(float* m, float fov, float nearZ, float farZ) {
  int width = 0, height = 0;
  GetScreenSizeUnlocked(&width, &height);
  const float aspect = static_cast<float>(height) / static_cast<float>(width);
  const float s = std::sin(fov / 2.0f);
  const float c = std::cos(fov / 2.0f);
  if (std::fabs(farZ - nearZ) < 0.01f || std::fabs(s) < 0.01f) return -1;
  std::memset(m, 0, 16 * sizeof(float));
  m[0] = (c / s) * aspect;
  m[5] = c / s;
  // Depth runs from 0 at nearZ to 1 at farZ after the divide by w, which m[11] sets to the view
  // depth. For 1 and 101, m[10] is 1.01 and m[14] is -1.01, so z = 101 gives 101 / 101 = 1.
  m[10] = farZ / (farZ - nearZ);
  m[11] = 1.0f;
  m[14] = -nearZ * farZ / (farZ - nearZ);
  return 0;
}

int MakeViewportMatrix(float* m, float x, float y, float width, float height) {
  std::memset(m, 0, 16 * sizeof(float));
  // x and y are the centre: with width 640 and x 320, -1 maps to 0 and 1 to 640. The negative
  // height turns y downwards.
  m[0] = width * 0.5f;
  m[5] = height * -0.5f;
  m[10] = 1.0f;
  m[15] = 1.0f;
  m[12] = x;
  m[13] = y;
  return 0;
}
