/*
 * Decides for each answer whether the fault options apply, how late it leaves and which bytes
 * replace it; main passes one generator seeded from --seed, so a seeded run repeats.
 */
#include "faults.h"

bool Faults_appliesTo(const SimOptions& options, bool isRead, long readNumber)
{
    // Zero means no window: every request, read or not, is shaped.
    if (options.faultFirstRead == 0)
        return true;
    // For example, first read 5 and count 3 shape reads 5, 6 and 7 only.
    return isRead && readNumber >= options.faultFirstRead &&
           readNumber < options.faultFirstRead + options.faultReadCount;
}

double Faults_answerDelayMs(const SimOptions& options, bool isRead, long readNumber)
{
    double delayMs = Faults_appliesTo(options, isRead, readNumber) ? options.delayMs : 0.0;
    // The late-once delay is added whether or not the window covers that read.
    if (isRead && readNumber == options.lateOnceRead)
        delayMs += options.lateOnceMs;
    return delayMs;
}

bool Faults_echoes(const SimOptions& options)
{
    return options.faultMode != SIM_FAULT_SILENT;
}

std::vector<uint8_t> Faults_shapeAnswer(const SimOptions& options, const std::vector<uint8_t>& answer,
                                        std::mt19937* random)
{
    std::vector<uint8_t> sent;
    switch (options.faultMode) {
    case SIM_FAULT_SILENT:
    case SIM_FAULT_ECHO_ONLY:
        return sent;
    case SIM_FAULT_GARBAGE:
        // Only for requests the ECU would have answered: garbage replaces a reply.
        if (!answer.empty())
            for (size_t i = 0; i < GARBAGE_ANSWER_BYTES; i++)
                sent.push_back((uint8_t)((*random)() & 0xFF));
        break;
    case SIM_FAULT_NONE:
        sent = answer;
        break;
    }
    // A negative cutBytes means no cut, and the cut shortens garbage too.
    if (options.cutBytes >= 0 && sent.size() > (size_t)options.cutBytes)
        sent.resize((size_t)options.cutBytes);
    return sent;
}

void Faults_corrupt(const SimOptions& options, std::vector<uint8_t>* bytes, std::mt19937* random)
{
    // Returning here draws no random numbers, so the generator's sequence is left as it was.
    if (options.corruptFraction <= 0.0)
        return;
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    // 1 to 255: XOR with it always gives a different byte.
    std::uniform_int_distribution<int> flip(1, 255);
    for (uint8_t& byte : *bytes)
        if (chance(*random) < options.corruptFraction)
            byte = (uint8_t)(byte ^ flip(*random));
}
