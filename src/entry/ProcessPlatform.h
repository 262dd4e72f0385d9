// The process-wide platform record: where the command interface lives and the process exit status.
// Filled once by main() before the toolkit starts, read afterwards (exitCode is written by the "-t" action and
// by a start that fails).
#pragma once

#include <string>

struct ProcessPlatform {
    char requestPipePath[64];   // "/tmp/qvclient"
    char responsePipePath[64];  // "/tmp/qvclient_response"
    char socketDirPath[64];     // "/tmp/qvclient_ipc": the local socket's directory
    int exitCode;               // 0; 1 or 2 from the "-t" action, 1 from a start that failed
};

extern ProcessPlatform platform;

// The longest QV_IPC_PATH whose derived paths fit the record (the response pipe's is the longest).
constexpr size_t maxIpcPathLength = sizeof(ProcessPlatform::responsePipePath) - 1 - (sizeof("_response") - 1);

// Zeroes the record and fills the default paths. When the environment variable QV_IPC_PATH is set and not
// empty (tests run many instances side by side), the three paths are derived from it instead: the value, the
// value followed by "_response", the value followed by "_ipc". A value longer than maxIpcPathLength is refused:
// false with the reason in `refusal` (a text beginning "ERROR:"), and the paths are left empty, so that a
// client meant to be private never answers on the shared default endpoint. The caller then ends the process
// with exit status 2 after printing the reason.
bool initProcessPlatform(std::string* refusal = nullptr);
