// Operations on 4 x 4 transform matrices (16 floats, row-major, row vectors:
// the translation is in the fourth row) and 3-float vectors. Pure: they
// touch only their arguments. Each returns 0 unless noted.
#pragma once

int MakeIdentityMatrix(float* m);
// out = a x b; both operands are copied first, so out may be either.
int MultiplyMatrix4x4(float* out, const float* a, const float* b);
// v divided by its length (a zero vector is not caught).
int NormalizeVector3(float* out, const float* v);
// Left-handed look-at matrix from the eye towards the target.
int MakeLookAtViewMatrix(float* m, const float* eye, const float* target, const float* up);
// Perspective for the screen's aspect (height / width); -1 with `m` untouched
// when far and near are within 0.01 or sin(fov / 2) is.
int MakePerspectiveMatrix(float* m, float fov, float nearZ, float farZ);
int MakeViewportMatrix(float* m, float x, float y, float width, float height);
