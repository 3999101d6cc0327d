// SPDX-License-Identifier: MIT
/* Holds a plug-in loaded, as a DJ host or a DAW does while it runs:
 * loads DLL with LoadLibrary, writes READY_FILE, and unloads and exits once
 * STOP_FILE exists. Named virtualdj.exe it is VirtualDJ to the installer.
 *
 *   hold_dll DLL READY_FILE STOP_FILE
 */
#include <stdio.h>
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: hold_dll DLL READY_FILE STOP_FILE\n");
    return 1;
  }
  HMODULE module = LoadLibraryA(argv[1]);
  if (module == NULL) {
    fprintf(stderr, "hold_dll: cannot load %s (error %lu)\n", argv[1], GetLastError());
    return 2;
  }
  FILE* ready = fopen(argv[2], "w");
  if (ready != NULL) fclose(ready);
  for (int waited = 0; GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES; waited++) {
    if (waited > 20 * 600) return 3; /* ten minutes: the test is gone */
    Sleep(50);
  }
  FreeLibrary(module);
  return 0;
}
