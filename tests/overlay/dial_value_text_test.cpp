// The value text under the needle: "%7.02f" of the reading as passed, cut
// rather than overrun when it does not fit its buffer.
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>

#include "overlay/dial_gauge.h"

namespace {

struct TextCase {
    double value;
    const char *text;
};

TEST(DialValueText, FormatsSevenWideWithTwoDecimals)
{
    const TextCase cases[] = {
        {2.5, "   2.50"},      {-4.0, "  -4.00"},       {10000.0, "10000.00"},
        {0.0, "   0.00"},      {16383.75, "16383.75"},  {-0.3627, "  -0.36"},
        {std::numeric_limits<double>::infinity(), "    inf"},
        {std::numeric_limits<double>::quiet_NaN(), "    nan"},
    };
    for (const TextCase &c : cases) {
        char buffer[DialValueTextSize];
        const int length = Dial_formatValue(buffer, sizeof buffer, c.value);
        EXPECT_STREQ(buffer, c.text) << "value " << c.value;
        EXPECT_EQ(length, static_cast<int>(std::strlen(c.text))) << "value " << c.value;
    }
}

TEST(DialValueText, TextIsCutExactlyWhereTheBufferEnds)
{
    // "   2.50" is seven characters: a buffer of eight takes it whole, one of
    // seven or fewer cuts it to size - 1 and ends it there.
    struct CutCase {
        size_t size;
        const char *text;
    };
    const CutCase cases[] = {{9, "   2.50"}, {8, "   2.50"}, {7, "   2.5"}, {6, "   2."}, {1, ""}};
    for (const CutCase &c : cases) {
        SCOPED_TRACE(c.size);
        char buffer[16];
        std::memset(buffer, 'X', sizeof buffer);
        const int length = Dial_formatValue(buffer, c.size, 2.5);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(length, static_cast<int>(std::strlen(c.text)));
        EXPECT_EQ(std::string(buffer + c.size, sizeof buffer - c.size), std::string(sizeof buffer - c.size, 'X'));
    }
}

TEST(DialValueText, HugeReadingIsCutAtTheBufferNotPastIt)
{
    // 1e300 prints as 304 characters; the 128-character buffer takes 127 and
    // the terminator, and nothing after it is touched.
    for (double value : {1e300, -1e300, std::numeric_limits<double>::max()}) {
        char buffer[DialValueTextSize + 16];
        std::memset(buffer, 'X', sizeof buffer);
        const int length = Dial_formatValue(buffer, DialValueTextSize, value);
        EXPECT_EQ(length, 127);
        EXPECT_EQ(std::strlen(buffer), 127u);
        EXPECT_EQ(std::string(buffer + DialValueTextSize, 16), std::string(16, 'X'));
        // Integer digits alone exceed 127 characters, so the cut text is the
        // start of the number as "%f" prints it.
        EXPECT_EQ(std::string(buffer), std::to_string(value).substr(0, 127));
    }
}

}  // namespace
