// Small helpers shared by vantrel-check and vantrel-suite: number parsing,
// the file-kind probe and the text of a comparison.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Compare.h"

// True when the file starts with a RIFF/WAVE header.
bool looksLikeWave(const std::string& path);

// A whole decimal number within [low, high], nothing else in the text.
bool parseInt(const std::string& text, long long low, long long high, int* value);
// "N" frames or "Nms" milliseconds at the given rate, as frames (rounded up).
bool parseFramesOrMs(const std::string& text, int rate, int64_t* frames);

// The lines that tell a comparison's figures, as vantrel-check prints them.
std::vector<std::string> describeComparison(const CompareResult& result, int rate, int64_t maxOffset,
                                            int64_t toleranceFrames);

// "%.3g"-style number, or "inf".
std::string formatNumber(double value, const char* format);

// A name or message as a terminal shows it: printable ASCII as it is, a
// backslash doubled, every other byte as \xHH, so that no byte of a name
// reaches the terminal raw and different names stay different.
std::string terminalText(const std::string& text);

// The same text for an XML or HTML document: valid UTF-8 of the characters
// XML 1.0 allows as it is, every other byte (controls, U+FFFE, U+FFFF,
// surrogates, bad sequences) as \xHH, a backslash doubled. The document's
// writer escapes the markup characters.
std::string xmlText(const std::string& text);

// Writes text to path; false after a line on standard error when it cannot.
bool writeText(const std::string& path, const std::string& text);
