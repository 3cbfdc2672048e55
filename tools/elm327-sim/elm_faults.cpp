/*
 * Decides which fault strikes an OBD request and produces the damaged forms of an answer: a
 * changed data byte, junk bytes to put in front, or NUL bytes inside the text. Every random choice
 * draws from the caller's generator, so the same generator state and the same order of calls give
 * the same faults.
 */
#include "elm_faults.h"

// Indexed by fault kind; the last two kinds have no text of their own.
static const char* const MESSAGES[ELM_FAULT_KIND_COUNT] = {
    "NO DATA", "BUS INIT: ...ERROR", "CAN ERROR", "STOPPED", "BUFFER FULL", "<DATA ERROR", "<RX ERROR", "", "",
};

static const char JUNK_CHARACTERS[] = "GHIJKLMNOPQRSTUVWXYZghijklmnopqrstuvwxyz!\"#$%&'()*+,-./;<=?@[]^_`{|}~";

ElmFaultKind ElmFaults_pick(const ElmOptions& options, long number, std::mt19937* random)
{
    // Listed request numbers are checked for every kind before any random draw, so a listed fault
    // always wins over a rate.
    for (int kind = 0; kind < ELM_FAULT_KIND_COUNT; kind++)
        for (long listed : options.faults[kind].requests)
            if (listed == number)
                return (ElmFaultKind)kind;
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    for (int kind = 0; kind < ELM_FAULT_KIND_COUNT; kind++)
        if (options.faults[kind].rate > 0.0 && chance(*random) < options.faults[kind].rate)
            return (ElmFaultKind)kind;
    return ELM_FAULT_KIND_COUNT;
}

bool ElmFaults_replacesAnswer(ElmFaultKind kind)
{
    return kind == ELM_FAULT_NO_DATA || kind == ELM_FAULT_BUS_INIT || kind == ELM_FAULT_CAN_ERROR ||
           kind == ELM_FAULT_STOPPED || kind == ELM_FAULT_BUFFER_FULL;
}

bool ElmFaults_damagesData(ElmFaultKind kind)
{
    return kind == ELM_FAULT_DATA_ERROR || kind == ELM_FAULT_RX_ERROR;
}

const char* ElmFaults_message(ElmFaultKind kind)
{
    // ELM_FAULT_KIND_COUNT, meaning no fault, yields an empty message.
    return kind < ELM_FAULT_KIND_COUNT ? MESSAGES[kind] : "";
}

std::vector<uint8_t> ElmFaults_damaged(const std::vector<uint8_t>& message, std::mt19937* random)
{
    std::vector<uint8_t> damaged = message;
    if (damaged.size() < 2)
        return damaged;
    // Drawing from index 1 leaves the first byte, the mode byte, unchanged.
    std::uniform_int_distribution<size_t> where(1, damaged.size() - 1);
    // XOR with a value from 1 to 255 always changes the chosen byte.
    std::uniform_int_distribution<int> flip(1, 255);
    damaged[where(*random)] ^= (uint8_t)flip(*random);
    return damaged;
}

std::string ElmFaults_junk(std::mt19937* random)
{
    std::uniform_int_distribution<int> length(1, 8);
    // The upper bound drops the array's terminating NUL, so only the listed characters are picked.
    std::uniform_int_distribution<int> pick(0, (int)sizeof JUNK_CHARACTERS - 2);
    std::uniform_int_distribution<int> high(0x80, 0xFE);
    std::bernoulli_distribution printable(0.7);
    std::string junk;
    for (int i = length(*random); i > 0; i--)
        junk.push_back(printable(*random) ? JUNK_CHARACTERS[pick(*random)] : (char)high(*random));
    return junk;
}

std::string ElmFaults_withNuls(const std::string& text, std::mt19937* random)
{
    std::string result = text;
    std::uniform_int_distribution<int> count(1, 3);
    for (int i = count(*random); i > 0; i--) {
        // The range includes result.size(), so a NUL may go at the very end; each insertion
        // lengthens the string for the next draw.
        std::uniform_int_distribution<size_t> where(0, result.size());
        result.insert(result.begin() + (long)where(*random), '\0');
    }
    return result;
}
