// The run of vantrel: command line, reader, decoder, output thread, feed loop
// and teardown.
#pragma once

#include <cstdint>

#include "RunConfig.h"

// Prints the help text.
void printHelp();

// True when savePath names the input file (same path, or same device and inode).
bool isSameFile(const char* inputPath, const char* savePath);

// The whole run; 0 after a complete run, -1 otherwise.
int32_t runVantrel(int argc, const char* const* argv);
