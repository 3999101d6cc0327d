// SPDX-License-Identifier: MIT
// How the page's modules (orva_web.cpp, panel_canvas.cpp) export a function
// to JavaScript: by its own name from the WebAssembly module, and as a
// visible symbol in the native build the tests load.
#pragma once

#if defined(__wasm__)
#define ORVA_WEB_EXPORT(name) extern "C" __attribute__((export_name(#name)))
#else
#define ORVA_WEB_EXPORT(name) extern "C" __attribute__((visibility("default")))
#endif
