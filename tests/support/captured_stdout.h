// Standard output captured over a stretch of a test, without losing the
// test's own failure lines: the test framework prints each failure to
// standard output the moment it happens, so a failure inside the stretch
// lands in the capture. Ending the capture passes on what it holds to
// standard error when the test has failed meanwhile; the destructor ends a
// capture still running, so an assertion that leaves the test early cannot
// leave its message behind.
#pragma once
#include <string>

class CapturedStdout {
public:
    CapturedStdout() = default;
    CapturedStdout(const CapturedStdout &) = delete;
    CapturedStdout &operator=(const CapturedStdout &) = delete;
    ~CapturedStdout() { end(); }

    void begin();
    // What was printed since begin; "" when not capturing.
    std::string end();

private:
    bool capturing = false;
    bool failedBefore = false;
};
