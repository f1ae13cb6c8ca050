#pragma once

#include <string>
#include <vector>

#include "core/subsystem_refs.h"
#include "services/ui/internet_radio_screen.h"

namespace torvex {

class AppCore;

// The radio screen's view of the hub.
class InternetRadioScreenCore : public RadioScreenCore {
public:
    // The core must outlive this.
    explicit InternetRadioScreenCore(AppCore& core);

    std::vector<RadioStation> Stations() override;
    bool PlayStation(const std::string& station_id) override;
    void StopRadio() override;
    void SetVolume(int volume) override;
    int Volume() override;

private:
    SubsystemRefs desks_;
};

}  // namespace torvex
