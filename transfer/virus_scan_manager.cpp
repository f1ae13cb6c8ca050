#include "transfer/virus_scan_manager.h"

#include <utility>

#include "core/commands/command_worker.h"
#include "core/foundation/thread_base.h"
#include "transfer/transfer_commands.h"

namespace torvex {

// One scan on its own thread, with the engine it was started with.
class VirusScanManager::Job : public ThreadBase {
public:
    Job(VirusScanManager& manager, std::shared_ptr<const platform::Scanner> engine,
        std::string path, std::string fid, std::string cid)
        : ThreadBase("virus scan"),
          manager_(manager),
          engine_(std::move(engine)),
          path_(std::move(path)),
          fid_(std::move(fid)),
          cid_(std::move(cid)) {}
    ~Job() override {
        Shutdown();
        Join();
    }

    // The manager is going: the verdict goes nowhere.
    void StopReporting() { report_ = false; }

protected:
    void Run() override {
        const platform::ScanVerdict verdict = engine_->ScanFile(path_);
        if (report_) {
            manager_.OnScanDone(fid_, cid_, path_, static_cast<int32_t>(verdict));
        }
    }

private:
    VirusScanManager& manager_;
    const std::shared_ptr<const platform::Scanner> engine_;
    const std::string path_;
    const std::string fid_;
    const std::string cid_;
    std::atomic<bool> report_{true};
};

VirusScanManager::VirusScanManager(CommandWorker* worker, std::string signature_folder)
    : worker_(worker), folder_(std::move(signature_folder)) {}

VirusScanManager::~VirusScanManager() {
    std::map<std::string, std::unique_ptr<Job>> jobs;
    {
        std::lock_guard lock(lock_);
        for (auto& [fid, job] : jobs_) {
            job->StopReporting();
        }
        jobs.swap(jobs_);
    }
    // A scan that ends now finds itself no longer filed, so it never waits for the lock held
    // here; the jobs are joined without it.
    jobs.clear();
}

int32_t VirusScanManager::LoadEngine() {
    {
        std::lock_guard lock(lock_);
        if (engine_) {
            return platform::kScannerLoaded;
        }
    }
    // Loading takes a while; scans in progress go on meanwhile.
    platform::ScannerLoad load = platform::LoadClamScanner(folder_);
    std::lock_guard lock(lock_);
    if (load.code == platform::kScannerLoaded && !engine_) {
        engine_ = std::move(load.scanner);
    }
    return load.code;
}

bool VirusScanManager::IsUnavailable() {
    return LoadEngine() != platform::kScannerLoaded;
}

void VirusScanManager::StartScan(const std::string& path, const std::string& fid,
                                 const std::string& cid) {
    std::lock_guard lock(lock_);
    if (!engine_ || jobs_.count(fid) != 0) {
        return;
    }
    auto job = std::make_unique<Job>(*this, engine_, path, fid, cid);
    if (job->Start()) {
        jobs_.emplace(fid, std::move(job));
    }
}

void VirusScanManager::OnScanDone(const std::string& fid, const std::string& cid,
                                  const std::string& path, int32_t result) {
    std::lock_guard lock(lock_);
    if (jobs_.count(fid) != 0 && worker_ != nullptr) {
        worker_->Post(std::make_unique<ScanResultCommand>(fid, result, cid, path));
    }
}

void VirusScanManager::ForgetJob(const std::string& fid) {
    std::unique_ptr<Job> job;
    {
        std::lock_guard lock(lock_);
        const auto found = jobs_.find(fid);
        if (found == jobs_.end()) {
            return;
        }
        job = std::move(found->second);
        jobs_.erase(found);
    }
}

}  // namespace torvex
