#include <clamav.h>

#include "platform/scanner.h"

namespace torvex::platform {
namespace {

// The limits of one scan: archives nested at most 5 deep and holding at most 1000 files, and no
// file inside one larger than 25 MiB is looked at.
constexpr long long kMaxRecursion = 5;
constexpr long long kMaxFiles = 1000;
constexpr long long kMaxFileSize = 25LL << 20;
constexpr long long kMaxScanSize = 100LL << 20;

// The library's own messages would go to the standard error stream on every thread; the verdicts
// are what the program reports.
void Quiet(enum cl_msg, const char*, const char*, void*) {}

// The library is started once for the process, before any thread scans.
bool StartLibrary() {
    static const bool started = [] {
        cl_set_clcb_msg(&Quiet);
        return cl_init(CL_INIT_DEFAULT) == CL_SUCCESS;
    }();
    return started;
}

class ClamScanner : public Scanner {
public:
    explicit ClamScanner(cl_engine* engine) : engine_(engine) {}
    ~ClamScanner() override { cl_engine_free(engine_); }

    ClamScanner(const ClamScanner&) = delete;
    ClamScanner& operator=(const ClamScanner&) = delete;

    ScanVerdict ScanFile(const std::string& path) const override {
        cl_scan_options options{};
        options.parse = ~0u;
        const char* virus_name = nullptr;
        unsigned long scanned = 0;
        switch (cl_scanfile(path.c_str(), &virus_name, &scanned, engine_, &options)) {
            case CL_CLEAN:
                return ScanVerdict::kClean;
            case CL_VIRUS:
                return ScanVerdict::kVirus;
            default:
                return ScanVerdict::kError;
        }
    }

private:
    cl_engine* const engine_;
};

}  // namespace

ScannerLoad LoadClamScanner(const std::string& folder) {
    ScannerLoad load;
    if (!StartLibrary()) {
        return load;
    }
    cl_engine* engine = cl_engine_new();
    if (engine == nullptr) {
        return load;
    }
    cl_engine_set_num(engine, CL_ENGINE_MAX_RECURSION, kMaxRecursion);
    cl_engine_set_num(engine, CL_ENGINE_MAX_FILES, kMaxFiles);
    cl_engine_set_num(engine, CL_ENGINE_MAX_FILESIZE, kMaxFileSize);
    cl_engine_set_num(engine, CL_ENGINE_MAX_SCANSIZE, kMaxScanSize);
    unsigned int signatures = 0;
    if (cl_load(folder.c_str(), engine, &signatures, CL_DB_STDOPT) != CL_SUCCESS ||
        signatures == 0) {
        cl_engine_free(engine);
        load.code = kScannerNoDatabase;
        return load;
    }
    if (cl_engine_compile(engine) != CL_SUCCESS) {
        cl_engine_free(engine);
        load.code = kScannerNotBuilt;
        return load;
    }
    load.code = kScannerLoaded;
    load.scanner = std::make_unique<ClamScanner>(engine);
    return load;
}

}  // namespace torvex::platform
