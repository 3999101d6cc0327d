// SPDX-License-Identifier: MIT
/* The test hosts' check counter: a failed check prints what it expected,
 * and the run ends with the closing line "N passed, N failed". */
#ifndef ORVA_TESTS_HOST_CHECKS_H
#define ORVA_TESTS_HOST_CHECKS_H

#include <stdio.h>

static int g_passed, g_failed;

static void check(int ok, const char* what) {
  if (ok) {
    g_passed++;
  } else {
    g_failed++;
    printf("FAILED: %s\n", what);
  }
}

static int report_checks(void) {
  printf("%d passed, %d failed\n", g_passed, g_failed);
  return g_failed == 0 ? 0 : 1;
}

#endif
