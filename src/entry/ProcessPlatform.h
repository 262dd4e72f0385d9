// The process-wide platform record: where the command interface lives and the process exit status.
// Filled once by main() before the toolkit starts, read afterwards (exitCode is written by the "-t" action).
#pragma once

struct ProcessPlatform {
    char requestPipePath[64];   // "/tmp/qvclient"
    char responsePipePath[64];  // "/tmp/qvclient_response"
    char socketDirPath[64];     // "/tmp/qvclient_ipc": the local socket's directory
    int exitCode;               // 0; 1 or 2 only from the "-t" action
};

extern ProcessPlatform platform;

// Zeroes the record and fills the default paths. When the environment variable QV_IPC_PATH is set (tests
// run many instances side by side), the three paths are derived from it instead: the value, the value
// followed by "_response", the value followed by "_ipc". Values longer than the fields are ignored.
void initProcessPlatform();
