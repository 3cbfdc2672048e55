// The simulator's fault modes: what of the echo and the answer reaches the line.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "sim_options.h"

// Length of the random frame that --garbage sends in place of each answer.
static const size_t GARBAGE_ANSWER_BYTES = 7;

// Whether the fault options shape this answer: every one unless
// --fault-replies keeps them to a run of read replies. readNumber counts
// read requests from 1; isRead is false for any other request.
bool Faults_appliesTo(const SimOptions& options, bool isRead, long readNumber);

// How long after its request an answer is sent: --delay where the faults
// apply, plus --late-once's delay for that one read reply.
double Faults_answerDelayMs(const SimOptions& options, bool isRead, long readNumber);

// Whether received bytes are echoed.
bool Faults_echoes(const SimOptions& options);

// The bytes sent in place of the ECU's answer: the answer itself, nothing,
// random bytes, and cut to its first K bytes with --cut.
std::vector<uint8_t> Faults_shapeAnswer(const SimOptions& options, const std::vector<uint8_t>& answer,
                                        std::mt19937* random);

// --corrupt: each byte changes to another value with the given probability,
// as on a noisy line; the random source is --seed's, so a run repeats.
void Faults_corrupt(const SimOptions& options, std::vector<uint8_t>* bytes, std::mt19937* random);
