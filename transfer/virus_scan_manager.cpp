#include "transfer/virus_scan_manager.h"

#include <utility>

#include "commands/command_worker.h"
#include "foundation/thread_base.h"
#include "platform/log.h"
#include "transfer/transfer_commands.h"

namespace torvex {

// One scan on its own thread, with the engine once it is loaded.
class VirusScanManager::Job : public ThreadBase {
public:
    Job(VirusScanManager& manager, std::string path, std::string fid, std::string cid)
        : ThreadBase("virus scan"),
          manager_(manager),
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
        const std::shared_ptr<const platform::Scanner> engine = manager_.AwaitEngine();
        const int32_t verdict =
            engine ? static_cast<int32_t>(engine->ScanFile(path_)) : kScanUnavailable;
        if (report_) {
            manager_.OnScanDone(fid_, cid_, path_, verdict);
        }
    }

private:
    VirusScanManager& manager_;
    const std::string path_;
    const std::string fid_;
    const std::string cid_;
    std::atomic<bool> report_{true};
};

// Loads the engine on a thread of its own.
class VirusScanManager::Loader : public ThreadBase {
public:
    explicit Loader(VirusScanManager& manager)
        : ThreadBase("virus signatures"), manager_(manager) {}
    ~Loader() override { Join(); }

protected:
    void Run() override { manager_.Load(); }
    void OnRunFailed() override { manager_.OnLoaded(nullptr); }

private:
    VirusScanManager& manager_;
};

VirusScanManager::VirusScanManager(CommandWorker* worker, std::string own_folder,
                                   std::string system_folder)
    : worker_(worker),
      own_folder_(std::move(own_folder)),
      system_folder_(std::move(system_folder)) {}

VirusScanManager::~VirusScanManager() {
    std::map<std::string, std::unique_ptr<Job>> jobs;
    {
        std::lock_guard lock(lock_);
        ending_ = true;
        for (auto& [fid, job] : jobs_) {
            job->StopReporting();
        }
        jobs.swap(jobs_);
    }
    loaded_.notify_all();
    // A scan that ends now finds itself no longer filed, so it never waits for the lock held
    // here; the jobs and the loader are joined without it.
    jobs.clear();
    loader_.reset();
}

void VirusScanManager::StartLoading() {
    std::lock_guard lock(lock_);
    if (engine_ || load_ == LoadState::kRunning || ending_) {
        return;
    }
    load_ = LoadState::kRunning;
    // The last loader, if any, has ended.
    loader_ = std::make_unique<Loader>(*this);
    if (!loader_->Start()) {
        load_ = LoadState::kDone;
    }
}

void VirusScanManager::Load() {
    // A large database takes seconds to load; scans started meanwhile wait for it.
    platform::ScannerLoad load = platform::LoadClamScanner(own_folder_);
    if (load.code == platform::kScannerNoDatabase) {
        load = platform::LoadClamScanner(system_folder_);
    }
    if (load.code != platform::kScannerLoaded) {
        LogLine("No virus signatures load from " + own_folder_ + " or " + system_folder_);
    }
    OnLoaded(std::move(load.scanner));
}

void VirusScanManager::OnLoaded(std::unique_ptr<platform::Scanner> scanner) {
    {
        std::lock_guard lock(lock_);
        engine_ = std::move(scanner);
        load_ = LoadState::kDone;
    }
    loaded_.notify_all();
}

bool VirusScanManager::IsUnavailable() {
    bool failed = false;
    {
        std::lock_guard lock(lock_);
        failed = !engine_ && load_ == LoadState::kDone;
    }
    // Signatures may have come since; a load that has not begun yet is begun.
    StartLoading();
    return failed;
}

std::shared_ptr<const platform::Scanner> VirusScanManager::AwaitEngine() {
    std::unique_lock lock(lock_);
    loaded_.wait(lock, [this] { return load_ != LoadState::kRunning || ending_; });
    return ending_ ? nullptr : engine_;
}

void VirusScanManager::StartScan(const std::string& path, const std::string& fid,
                                 const std::string& cid) {
    std::lock_guard lock(lock_);
    if (jobs_.count(fid) != 0 || ending_) {
        return;
    }
    auto job = std::make_unique<Job>(*this, path, fid, cid);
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
