#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/scanner.h"

namespace torvex {

class CommandWorker;

// The virus scans of files about to be offered to contacts: one engine loaded from the signature
// folder, shared by the scans, and one thread per scan, which reports its verdict to the worker as
// CMD_SCAN_RESULT. Made after each sign-in; the core keeps it until the next sign-in's start or
// its own end.
//
// Lock order: the contact lock and the transfer table's lock come before the manager's.
class VirusScanManager {
public:
    // worker: where the verdicts go; none, and nothing is reported.
    VirusScanManager(CommandWorker* worker, std::string signature_folder);
    // Stops reporting, then waits for every scan still running.
    ~VirusScanManager();

    VirusScanManager(const VirusScanManager&) = delete;
    VirusScanManager& operator=(const VirusScanManager&) = delete;

    // Loads the engine unless one is loaded: kScannerLoaded, or why it could not be, the next
    // call trying again.
    int32_t LoadEngine();
    // No engine is loaded and another load fails.
    bool IsUnavailable();
    // Scans the file on a thread of its own under the transfer's id. Worker thread, with an
    // engine loaded.
    void StartScan(const std::string& path, const std::string& fid, const std::string& cid);
    // Waits for the scan of that id to end and forgets it. Worker thread.
    void ForgetJob(const std::string& fid);

private:
    class Job;

    // The scan's thread: posts its verdict while the job is filed.
    void OnScanDone(const std::string& fid, const std::string& cid, const std::string& path,
                    int32_t result);

    CommandWorker* const worker_;
    const std::string folder_;
    std::mutex lock_;  // guards the jobs and the engine
    std::map<std::string, std::unique_ptr<Job>> jobs_;
    std::shared_ptr<const platform::Scanner> engine_;
};

}  // namespace torvex
