// HostOutput: the test host's printout, one event a line on standard output (flushed at once, so a test
// reading the output file sees each line as it happens). Control bytes are escaped (\n, \r, \t, \\, \xHH),
// so every record, result and call stays on one line.
#pragma once

#include <string>

std::string escapedText(const std::string& text);
void hostSay(const std::string& line);
