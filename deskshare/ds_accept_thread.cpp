#include "deskshare/ds_accept_thread.h"

#include <stdexcept>
#include <string>

#include "deskshare/ds_connection_acceptor.h"
#include "platform/log.h"

namespace torvex {

DSAcceptThread::~DSAcceptThread() {
    Stop();
}

bool DSAcceptThread::Start(DSConnectionAcceptor& server, uint32_t port) {
    if (thread_.joinable()) {
        return false;
    }
    server_ = &server;
    port_ = port;
    if (!listening_.Create() || !listening_.Bind(port, server.GetLoopbackOnly()) ||
        !listening_.Listen()) {
        listening_.Close();
        return false;
    }
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void DSAcceptThread::Stop() {
    if (!thread_.joinable()) {
        return;
    }
    stop_ = true;
    // Shutting the listening socket down ends a blocked accept at once (and any later one), so
    // no connection has to be made to wake it.
    listening_.Shutdown();
    thread_.join();
    listening_.Close();
}

void DSAcceptThread::Run() {
    try {
        while (!stop_) {
            std::unique_ptr<DSSocket> accepted = listening_.Accept();
            if (!accepted || stop_) {
                break;
            }
            server_->AcceptConnection(accepted.release(), 0);
        }
    } catch (const std::exception& error) {
        // No more viewers are accepted; the server goes on with those it has.
        LogLine(std::string("desktop-share accept thread ended: ") + error.what());
    }
}

}  // namespace torvex
