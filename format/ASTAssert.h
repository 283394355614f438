// Fatal internal checks. A failing check prints the tool's assert line with
// the function name and a line number and then fails a standard assertion,
// also in builds with NDEBUG, so the abort reaches the crash report.
#pragma once

#include <cstdio>

// Make sure __assert_fail is declared even when NDEBUG is set; assert.h may be
// included again with another NDEBUG setting, which restores assert() as it was.
#ifdef NDEBUG
#undef NDEBUG
#include <assert.h>
#define NDEBUG
#include <assert.h>
#else
#include <assert.h>
#endif

// Fails with an explicit check number in place of the source line.
#define AST_ASSERT_AT(cond, checkLine)                                                                                 \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            printf("[AST][ERR]AST assert fail, [%s][%d]\n", __func__, (checkLine));                                    \
            fflush(stdout);                                                                                            \
            __assert_fail(#cond, __FILE__, __LINE__, __PRETTY_FUNCTION__);                                             \
        }                                                                                                              \
    } while (0)

#define AST_ASSERT(cond) AST_ASSERT_AT(cond, __LINE__)
