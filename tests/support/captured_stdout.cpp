/*
 * Wraps gtest's standard output capture so that text printed during a stretch in which the test
 * first failed is echoed to standard error.
 */
#include "tests/support/captured_stdout.h"

#include <gtest/gtest.h>

#include <cstdio>

void CapturedStdout::begin()
{
    // Ends any capture still running, so a second begin does not start a capture over it.
    end();
    failedBefore = ::testing::Test::HasFailure();
    testing::internal::CaptureStdout();
    capturing = true;
}

std::string CapturedStdout::end()
{
    if (!capturing)
        return "";
    capturing = false;
    std::string printed = testing::internal::GetCapturedStdout();
    if (::testing::Test::HasFailure() && !failedBefore) {
        fprintf(stderr, "--- standard output captured by the test, with its failures ---\n%s--- end of capture ---\n",
                printed.c_str());
        fflush(stderr);
    }
    return printed;
}
