// MessageBoxStyle: the style numbers that message-box events (MessageBoxEvent) and questions carry, and the
// answers a question returns. The numbers are the toolkit's own flag values, named here once so that parts
// below the windows need no window header.
#pragma once

#include <cstdint>

namespace MessageBoxStyle {
constexpr int64_t okButton = 4;             // wxOK
constexpr int64_t yesNoButtons = 10;        // wxYES_NO
constexpr int64_t noDefault = 128;          // wxNO_DEFAULT: No answers Return
constexpr int64_t iconWarning = 256;        // wxICON_EXCLAMATION
constexpr int64_t iconError = 512;          // wxICON_ERROR
constexpr int64_t iconQuestion = 1024;      // wxICON_QUESTION
constexpr int64_t iconInformation = 2048;   // wxICON_INFORMATION

constexpr int64_t error = okButton | iconError;              // 516
constexpr int64_t warning = okButton | iconWarning;          // 260
constexpr int64_t information = okButton | iconInformation;  // 2052

// Answers of a yes/no question.
constexpr int yes = 2;  // wxYES
constexpr int no = 8;   // wxNO
}  // namespace MessageBoxStyle
