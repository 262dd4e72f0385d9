// ScriptedPipeServer: answers one request on the command pipes with a fixed text, as a running client
// would (a desktop instance answering "FALSE", a client answering "ERROR: ..."). Its thread ends after
// that one answer or after about 15 s without a request; the destructor joins it.
#pragma once

#include <string>
#include <thread>

class ScriptedPipeServer {
public:
    ScriptedPipeServer(const std::string& request, const std::string& response, const std::string& answer);
    ~ScriptedPipeServer();
    ScriptedPipeServer(const ScriptedPipeServer&) = delete;
    ScriptedPipeServer& operator=(const ScriptedPipeServer&) = delete;

private:
    int reader_ = -1;
    std::thread thread_;
};
