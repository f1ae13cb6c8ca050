#include "app/screen_cores/internet_radio_screen_core.h"

#include "core/app_core.h"

namespace torvex {

std::vector<RadioStation> InternetRadioScreenCore::Stations() {
    return core_.RadioStations();
}

bool InternetRadioScreenCore::PlayStation(const std::string& station_id) {
    return core_.PlayStation(station_id);
}

void InternetRadioScreenCore::StopRadio() {
    core_.StopRadio();
}

void InternetRadioScreenCore::SetVolume(int volume) {
    core_.SetRadioVolume(volume);
}

int InternetRadioScreenCore::Volume() {
    return core_.RadioVolume();
}

}  // namespace torvex
