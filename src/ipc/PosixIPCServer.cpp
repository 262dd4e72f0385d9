#include "ipc/PosixIPCServer.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <wx/log.h>

#include "entry/EndpointPaths.h"
#include "entry/PipeKeyFile.h"
#include "entry/ProcessPlatform.h"
#include "ipc/EndpointClaim.h"

namespace {
unsigned long errorNumber() { return static_cast<unsigned long>(errno); }
const char* errorText() { return std::strerror(errno); }
}  // namespace

PosixIPCServer::PosixIPCServer(CommandHost* app, bool isService)
    : IPCServer(app, isService),
      socketDir_(platform.socketDirPath),
      pipes_(*this, platform.requestPipePath, platform.responsePipePath,
             {maxRequestBytes, pipeClientWait, pipeRequestDeadline, pipeSenderPause, stopGrace}),
      socket_(*this, socketPathFor(platform.socketDirPath),
              {maxRequestBytes, maxSocketConnections, maxSocketConnectionsPerUser, reservedSocketConnections,
               requestIdle, stopGrace}) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_.reset(fds[0]);
        wakeWrite_.reset(fds[1]);
    } else {
        wxLogError("IPC Server cannot create its wake pipe, error %lu (%s)", errorNumber(), errorText());
    }
}

PosixIPCServer::~PosixIPCServer() { shutdown(); }

std::string PosixIPCServer::socketPathFor(const std::string& socketDir) { return EndpointPaths::socketIn(socketDir); }

std::string PosixIPCServer::pipeLockPathFor(const std::string& socketDir) {
    return EndpointPaths::pipeLockIn(socketDir);
}

bool PosixIPCServer::start() {
    if (started_ || stopped_ || !wakeRead_.valid()) return false;
    // The socket directory first: it holds the pipe key, so a sender that finds the pipes answering finds the
    // key too; and while another user holds it, no endpoint is made at all (refusal()).
    bool socket = prepareSocketDirectory() && socket_.prepare();
    if (!refusal_.empty()) return false;
    bool pipes = pipes_.prepare();
    if (!pipes && !socket) {
        wxLogError("IPC Server: neither the named pipes nor the local socket can be opened; the command interface "
                   "does not start");
        removeNodes();
        return false;
    }
    started_ = true;
    if (pipes) pipes_.start(havePipeKey_ ? &pipeKey_ : nullptr, wakeRead_.get());
    if (socket) socket_.start(wakeRead_.get());
    return true;
}

bool PosixIPCServer::prepareSocketDirectory() {
    wxString why, replaced;
    switch (EndpointClaim::directory(socketDir_, 0755, &socketDirNode_, &why, &replaced)) {
        case EndpointNode::Result::Ok:
            break;
        case EndpointNode::Result::CreateFailed:
            wxLogError("IPC Server: %s; no local socket", why);
            return false;
        case EndpointNode::Result::Refused:
            // Without its own socket directory the client would have no socket and no pipe key: its pipe
            // answers could then be forged by anyone, and the node's owner decides what is found there.
            refusal_ = wxString::Format("The command interface cannot be opened: %s. Another user may not hold it: "
                                        "have it removed (by root) and start again",
                                        why);
            wxLogError("IPC Server: %s", refusal_);
            return false;
    }
    if (!replaced.empty()) wxLogWarning("IPC Server %s", replaced);
    // The pipe senders' lock, where only this process can create it: readable by all, so any sender can
    // take it, and gone at exit.
    if (!EndpointClaim::lockFile(pipeLockPathFor(socketDir_), 0644, &lockNode_, &why))
        wxLogWarning("IPC Server: %s; pipe senders go unlocked", why);
    preparePipeKey();
    return true;
}

void PosixIPCServer::preparePipeKey() {
    std::string why;
    if (!AnswerSeal::newKey(&pipeKey_)) {
        wxLogWarning("IPC Server has no random source for its pipe key, error %lu (%s); pipe answers go unsealed",
                     errorNumber(), errorText());
        return;
    }
    if (!PipeKeyFile::create(EndpointPaths::pipeKeyIn(socketDir_), pipeKey_, &keyNode_, &why)) {
        wxLogWarning("IPC Server: %s; pipe answers go unsealed", wxString::FromUTF8(why.data(), why.size()));
        return;
    }
    havePipeKey_ = true;
}

void PosixIPCServer::wake() {
    if (wakeWrite_.valid()) {
        char byte = 1;
        (void)!::write(wakeWrite_.get(), &byte, 1);
    }
}

void PosixIPCServer::shutdown() {
    IPCServer::shutdown();
    if (stopped_) return;
    stopped_ = true;
    wake();
    socket_.stop();
    pipes_.stop();
    if (started_) removeNodes();
}

void PosixIPCServer::removeNodes() {
    pipes_.removeNodes();
    socket_.removeNodes();
    EndpointNode::removeIfSame(pipeLockPathFor(socketDir_), lockNode_);
    EndpointNode::removeIfSame(EndpointPaths::pipeKeyIn(socketDir_), keyNode_);
    EndpointNode::removeIfSame(socketDir_, socketDirNode_);
}
