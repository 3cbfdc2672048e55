// Faults of the adapter's answers to OBD requests: which one strikes a
// request, and what it does to the answer.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "elm_options.h"

// The fault for OBD request `number` (from 1): the first kind listing it in
// --fault KIND@..., else the first kind whose --fault KIND:RATE draw hits;
// ELM_FAULT_KIND_COUNT for none.
ElmFaultKind ElmFaults_pick(const ElmOptions& options, long number, std::mt19937* random);

// Whether the fault's message stands in place of the answer ("NO DATA",
// "BUS INIT: ...ERROR", "CAN ERROR", "STOPPED", "BUFFER FULL").
bool ElmFaults_replacesAnswer(ElmFaultKind kind);

// Whether the fault shows damaged data followed by "<DATA ERROR" or "<RX ERROR".
bool ElmFaults_damagesData(ElmFaultKind kind);

// The adapter's text of the fault, exactly as it sends it.
const char* ElmFaults_message(ElmFaultKind kind);

// The message with one data byte (after the mode byte) changed to another value.
std::vector<uint8_t> ElmFaults_damaged(const std::vector<uint8_t>& message, std::mt19937* random);

// 1 to 8 random bytes that can neither pass for hex data nor for the prompt:
// letters past F, punctuation other than '>' and ':', and bytes 0x80-0xFE.
std::string ElmFaults_junk(std::mt19937* random);

// The text with 1 to 3 NUL bytes put in at random places.
std::string ElmFaults_withNuls(const std::string& text, std::mt19937* random);
