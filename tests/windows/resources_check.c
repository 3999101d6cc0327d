// SPDX-License-Identifier: MIT
/* Reads a shipped binary's resources back with Windows' own functions,
 * under Wine: the version record, every field and the order of its strings
 * (InternalName and OriginalFilename are the file's own name), and for the
 * VirtualDJ DLL also the skin layout and image (language 2057, the layout
 * ended by a zero byte).
 *
 *   resources_check "ORVA Filter.dll"
 *   resources_check --version-only "ORVA Filter.vst3"   (or the .clap)
 *
 * The version it expects is the project's, given by the build as
 * ORVA_VERSION_MAJOR, _MINOR, _PATCH and the string ORVA_VERSION.
 */
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

#include "../host/checks.h"

// Compares a built DLL with the values compiled into this program and reports the outcome through
// check and report_checks. The skin resources are read through the loaded module's handle, while
// the version record is read from the file by path into one static buffer. The strings in that
// record are tested twice, once by query for their values and once by a raw byte search for their
// order. Both tests are driven by kStrings, so its order of entries matters as much as its
// contents.
#define UK_ENGLISH MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_UK)

/* The record's four-part version: the project's version and a zero. */
#define VERSION_MS ((DWORD)(ORVA_VERSION_MAJOR) << 16 | (DWORD)(ORVA_VERSION_MINOR))
// The patch number fills the high word and the fourth part stays zero: version 1.2.3 gives
// 0x00010002 in VERSION_MS and 0x00030000 here.
#define VERSION_LS ((DWORD)(ORVA_VERSION_PATCH) << 16)
#define VERSION_TEXT ORVA_VERSION ".0"

static void check_skin_resources(HMODULE module) {
  HRSRC xml = FindResourceExA(module, "XML", MAKEINTRESOURCEA(103), UK_ENGLISH);
  HRSRC png = FindResourceExA(module, "PNG", MAKEINTRESOURCEA(101), UK_ENGLISH);
  check(xml != NULL, "XML 103 in English (United Kingdom)");
  check(png != NULL, "PNG 101 in English (United Kingdom)");
  if (xml != NULL) {
    const char* text = (const char*)LockResource(LoadResource(module, xml));
    DWORD size = SizeofResource(module, xml);
    check(text != NULL && size > 1 && text[size - 1] == '\0' && strlen(text) == size - 1,
          "the layout resource ends with its only zero byte");
  }
  if (png != NULL) {
    const unsigned char* data = (const unsigned char*)LockResource(LoadResource(module, png));
    check(data != NULL && SizeofResource(module, png) > 8 && memcmp(data, "\x89PNG", 4) == 0,
          "the image resource is PNG data");
  }
}

static const char* kStrings[][2] = {
    {"CompanyName", "ORVA"},        {"FileDescription", "ORVA Filter"},
    {"FileVersion", VERSION_TEXT},  {"InternalName", NULL}, /* the file's name */
    {"LegalCopyright", ""},                                 /* a year and the maker's short name */
    {"OriginalFilename", NULL},                             /* the file's name */
    {"ProductName", "ORVA Filter"}, {"ProductVersion", VERSION_TEXT},
};

/* Where a UTF-16 key stands in the raw record, to check the table's order. */
static long key_offset(const unsigned char* block, DWORD size, const char* key) {
  // Room for a key of up to 63 characters and its zero.
  wchar_t wide[64];
  size_t n = strlen(key), i;
  DWORD at;
  // The zero is copied too, so a longer word that merely begins with the key does not match.
  for (i = 0; i <= n; ++i) wide[i] = (wchar_t)key[i];
  for (at = 0; at + (n + 1) * 2 <= size; at += 2) {
    if (memcmp(block + at, wide, (n + 1) * 2) == 0) return (long)at;
  }
  return -1;
}

static void check_version_record(const char* path) {
  const char* file_name = path;
  const char* at_sep;
  for (at_sep = path; *at_sep != '\0'; ++at_sep) {
    if (*at_sep == '/' || *at_sep == '\\') file_name = at_sep + 1;
  }
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  static unsigned char block[16384];
  VS_FIXEDFILEINFO* fixed = NULL;
  UINT length = 0;
  WORD* translation = NULL;
  long previous = -1;
  size_t i;

  check(size > 0 && size <= sizeof block && GetFileVersionInfoA(path, 0, size, block),
        "the version record is read");
  if (g_failed) return;

  check(VerQueryValueA(block, "\\", (void**)&fixed, &length) && length >= sizeof *fixed,
        "the fixed part is there");
  if (fixed != NULL) {
    check(fixed->dwSignature == 0xFEEF04BDu, "fixed part signature");
    if (fixed->dwFileVersionMS != VERSION_MS || fixed->dwFileVersionLS != VERSION_LS ||
        fixed->dwProductVersionMS != VERSION_MS || fixed->dwProductVersionLS != VERSION_LS) {
      printf("file version %lu.%lu.%lu.%lu, product version %lu.%lu.%lu.%lu\n",
             fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xFFFFu,
             fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFFu,
             fixed->dwProductVersionMS >> 16, fixed->dwProductVersionMS & 0xFFFFu,
             fixed->dwProductVersionLS >> 16, fixed->dwProductVersionLS & 0xFFFFu);
    }
    check(fixed->dwFileVersionMS == VERSION_MS && fixed->dwFileVersionLS == VERSION_LS,
          "file version " VERSION_TEXT);
    check(fixed->dwProductVersionMS == VERSION_MS && fixed->dwProductVersionLS == VERSION_LS,
          "product version " VERSION_TEXT);
    check((fixed->dwFileFlags & fixed->dwFileFlagsMask) == 0, "no file flags");
    check(fixed->dwFileOS == VOS_NT_WINDOWS32, "for 32-bit Windows on Windows NT");
    check(fixed->dwFileType == VFT_DLL, "a dynamic-link library");
  }

  check(VerQueryValueA(block, "\\VarFileInfo\\Translation", (void**)&translation, &length) &&
            length == 4 && translation[0] == 0x0809 && translation[1] == 1200,
        "translation 0x0809, 1200");

  for (i = 0; i < sizeof kStrings / sizeof kStrings[0]; ++i) {
    char query[128];
    char* value = NULL;
    long offset = key_offset(block, size, kStrings[i][0]);
    snprintf(query, sizeof query, "\\StringFileInfo\\080904b0\\%s", kStrings[i][0]);
    if (!VerQueryValueA(block, query, (void**)&value, &length) || value == NULL) {
      printf("missing %s\n", kStrings[i][0]);
      check(0, "every string of the table is there");
      continue;
    }
    if (kStrings[i][1] == NULL || kStrings[i][1][0] != '\0') {
      const char* want = kStrings[i][1] != NULL ? kStrings[i][1] : file_name;
      if (strcmp(value, want) != 0)
        printf("%s is \"%s\", not \"%s\"\n", kStrings[i][0], value, want);
      check(strcmp(value, want) == 0, "a string of the table has its value");
    } else {
      check(strstr(value, "ORVA") != NULL && strstr(value, "20") != NULL,
            "the copyright names the year and the maker");
    }
    check(offset > previous, "the strings stand in the table's order");
    previous = offset;
  }
}

int main(int argc, char** argv) {
  HMODULE module;
  int version_only = argc == 3 && strcmp(argv[1], "--version-only") == 0;
  const char* path = argv[argc - 1];
  if (argc != 2 && !version_only) {
    fprintf(stderr, "usage: %s [--version-only] BINARY\n", argv[0]);
    return 2;
  }
  /* As data: a plug-in's entry code need not run to read its resources. */
  module = LoadLibraryExA(path, NULL, version_only ? LOAD_LIBRARY_AS_DATAFILE : 0);
  check(module != NULL, "the binary loads");
  if (module != NULL) {
    if (!version_only) check_skin_resources(module);
    check(FindResourceExA(module, MAKEINTRESOURCEA(16), MAKEINTRESOURCEA(1), UK_ENGLISH) != NULL,
          "version record 1 in English (United Kingdom)");
    check_version_record(path);
  }
  return report_checks();
}
