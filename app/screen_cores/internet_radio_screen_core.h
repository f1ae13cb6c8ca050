#pragma once

#include <string>
#include <vector>

#include "services/ui/internet_radio_screen.h"

namespace torvex {

class AppCore;

// The radio screen's view of the hub.
class InternetRadioScreenCore : public RadioScreenCore {
public:
    // The core must outlive this.
    explicit InternetRadioScreenCore(AppCore& core) : core_(core) {}

    std::vector<RadioStation> Stations() override;
    bool PlayStation(const std::string& station_id) override;
    void StopRadio() override;
    void SetVolume(int volume) override;
    int Volume() override;

private:
    AppCore& core_;
};

}  // namespace torvex
