// The adapter's replies taken apart: which outcome a reply stands for, and
// the mode 01 data it carries, for the forms of the ELM327 data sheet that
// the simulator does not produce as well as those it does.
#include <gtest/gtest.h>

#include "ecu/elm327_answers.h"

namespace {

struct ReplyCase {
    const char* name;
    std::vector<std::string> lines;
    int outcome;
    // For data: the PIDs found with their first data byte, "" when the
    // reply is no answer to a request of 0C, 0D and 0B.
    const char* found;
};

std::string foundText(const Elm327Reply& reply)
{
    std::vector<std::vector<uint8_t>> messages;
    if (!Elm327Answers_messages(&reply, &messages))
        return "";
    const int asked[] = {0x0C, 0x0D, 0x0B};
    std::string text;
    for (const std::vector<uint8_t>& message : messages) {
        std::vector<Elm327PidData> found;
        if (!Elm327Answers_mode01(message, asked, 3, &found))
            return "";
        for (const Elm327PidData& data : found) {
            char one[16];
            snprintf(one, sizeof one, "%02X=%02X ", data.pid, data.data[0]);
            text += one;
        }
    }
    return text;
}

TEST(Elm327Answers, RepliesSortedAndTakenApart)
{
    const ReplyCase cases[] = {
        {"one frame", {"410C1AF80D32"}, ELM327_DATA, "0C=1A 0D=32 "},
        {"after the search", {"SEARCHING...", "410C1AF8"}, ELM327_DATA, "0C=1A "},
        {"spaces left on", {"41 0C 1A F8 0D 32 "}, ELM327_DATA, "0C=1A 0D=32 "},
        {"two frames, padding cut", {"008", "0:410C1AF80D32", "1:0B650000000000"}, ELM327_DATA,
         "0C=1A 0D=32 0B=65 "},
        {"segments out of order", {"008", "1:0B650000000000", "0:410C1AF80D32"}, ELM327_DATA, ""},
        {"a segment missing", {"00E", "0:410C1AF80D32", "1:0B650000000000"}, ELM327_DATA, ""},
        {"a PID not asked for", {"410C1AF80F44"}, ELM327_DATA, ""},
        {"cut short", {"410C1A"}, ELM327_DATA, ""},
        {"another mode", {"430C1AF8"}, ELM327_DATA, ""},
        {"two ECUs", {"410D32", "410D33"}, ELM327_DATA, "0D=32 0D=33 "},
        {"damaged data", {"410C1AF9<DATA ERROR"}, ELM327_REQUEST_FAILED, ""},
        {"receive error", {"410C1AF9<RX ERROR"}, ELM327_REQUEST_FAILED, ""},
        {"stopped", {"STOPPED"}, ELM327_REQUEST_FAILED, ""},
        {"buffer full", {"410C1A", "BUFFER FULL"}, ELM327_REQUEST_FAILED, ""},
        {"no data", {"NO DATA"}, ELM327_NO_DATA, ""},
        {"not understood", {"?"}, ELM327_NOT_UNDERSTOOD, ""},
        {"ignition off", {"SEARCHING...", "UNABLE TO CONNECT"}, ELM327_CAR_SILENT, ""},
        {"K-line bus down", {"BUS INIT: ...ERROR"}, ELM327_CAR_SILENT, ""},
        {"CAN bus down", {"CAN ERROR"}, ELM327_CAR_SILENT, ""},
        {"low voltage reset", {"LV RESET", "ELM327 v1.5"}, ELM327_ADAPTER_RESET, ""},
        {"internal error", {"ERR94"}, ELM327_ADAPTER_RESET, ""},
        {"junk before data", {"#q@410C1AF8"}, ELM327_JUNK, ""},
        {"nothing", {}, ELM327_JUNK, ""},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Elm327Reply reply{c.lines};
        EXPECT_EQ(Elm327Answers_outcome(&reply, nullptr), c.outcome);
        if (c.outcome == ELM327_DATA) {
            EXPECT_EQ(foundText(reply), c.found);
        }
    }
}

}  // namespace
