#pragma once

#include <string>

namespace torvex {

// TODO(scaffold): the virus scanner of files offered to contacts, created after sign-in. Its own
// issue replaces this; the core only deletes it when it ends.
class VirusScanManager {
public:
    VirusScanManager() = default;
    virtual ~VirusScanManager() = default;

    VirusScanManager(const VirusScanManager&) = delete;
    VirusScanManager& operator=(const VirusScanManager&) = delete;

    // Forgets the scan job of the transfer id.
    virtual void RemoveJob(const std::string& /*fid*/) {}
};

}  // namespace torvex
