#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "transfer/xfer_engine_owner.h"
#include "transfer/xfer_pacer.h"

namespace torvex {

class CommandWorker;
class UdpFileReceiver;
class UdpFileSender;
struct FileTransfer;

// The engine of one transfer: a sending or a receiving UDP engine, made for the transfer's
// direction, started on acceptance and stopped at its end. The engine's end comes back as
// CMD_FILE_TRANSFER_DONE or CMD_FILE_TRANSFER_FAILED for the worker; nothing else runs on the
// engine's thread.
//
// The table calls everything but OnEngineEvent under its lock.
class FileTransferSession : public XferEngineOwner {
public:
    // The transfer outlives the session.
    FileTransferSession(FileTransfer& transfer, CommandWorker* worker, int32_t speed_class,
                        XferTiming timing = {});
    ~FileTransferSession() override;

    FileTransferSession(const FileTransferSession&) = delete;
    FileTransferSession& operator=(const FileTransferSession&) = delete;

    // Makes the engine; a receiving transfer's path must be its final, unique one by then.
    void Start();
    // A sending transfer's engine gets the receiver as its destination.
    void AddReceiverHost(int32_t speed_class);
    // Starts the engine's thread; false without an engine or when it does not start.
    bool Run();
    // The bytes the engine has sent in its first pass or written; 0 without an engine.
    uint32_t GetBytesDone() const;
    // True when the receiving engine created the transfer's file (a sending one never does).
    bool CreatedFile() const;
    // Stops the engine, joining its thread; the engine stays to be asked about its file.
    void Stop();

    // Engine thread: 2 and 8 end the transfer done, 1, 3, 4 and 7 failed; the others are not ends.
    void OnEngineEvent(int32_t code) override;

private:
    FileTransfer& transfer_;
    CommandWorker* const worker_;
    const std::string fid_;  // the engine's thread reads only this copy
    const int32_t speed_class_;
    const XferTiming timing_;
    std::unique_ptr<UdpFileReceiver> receiver_;
    std::unique_ptr<UdpFileSender> sender_;
};

}  // namespace torvex
