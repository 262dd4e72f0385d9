#include "ipc/PosixIPCServer.h"

// Placeholder until the pipe and socket endpoints land.
bool PosixIPCServer::start() { return true; }
void PosixIPCServer::shutdown() {}
