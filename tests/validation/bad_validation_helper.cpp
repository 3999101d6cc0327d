// SPDX-License-Identifier: MIT
// A library of the battery's own, needed by the bad_exports test plug-in.
#if defined(_WIN32)
#define ORVA_HELPER_EXPORT __declspec(dllexport)
#else
#define ORVA_HELPER_EXPORT __attribute__((visibility("default")))
#endif

extern "C" ORVA_HELPER_EXPORT int OrvaValidationHelper(int x) { return x + 1; }
