// EndpointPaths: the file names inside the command interface's socket directory, shared by the server that
// makes them and the senders that use them. No window toolkit, no I/O.
#pragma once

#include <string>

namespace EndpointPaths {

// "<dir>/socket": the local socket.
inline std::string socketIn(const std::string& socketDir) { return socketDir + "/socket"; }
// "<dir>/pipes.lock": the file pipe senders hold locked for one exchange.
inline std::string pipeLockIn(const std::string& socketDir) { return socketDir + "/pipes.lock"; }
// "<dir>/pipes.key": the server's key for sealed pipe answers (PipeKeyFile), readable by its user only.
inline std::string pipeKeyIn(const std::string& socketDir) { return socketDir + "/pipes.key"; }

}  // namespace EndpointPaths
