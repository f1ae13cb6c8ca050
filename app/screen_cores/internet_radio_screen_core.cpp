/*
 * Passes the radio screen's requests to two subsystems: listing, playing and stopping stations go
 * to the radio, while the volume is read and set in the sound subsystem, separately from the radio
 * calls.
 */
#include "app/screen_cores/internet_radio_screen_core.h"

#include "core/app_core.h"

namespace torvex {

InternetRadioScreenCore::InternetRadioScreenCore(AppCore& core) : desks_(core.Subsystems()) {}

std::vector<RadioStation> InternetRadioScreenCore::Stations() {
    return desks_.radio.Stations();
}

bool InternetRadioScreenCore::PlayStation(const std::string& station_id) {
    return desks_.radio.PlayStation(station_id);
}

void InternetRadioScreenCore::StopRadio() {
    desks_.radio.Stop();
}

void InternetRadioScreenCore::SetVolume(int volume) {
    desks_.sounds.SetRadioVolume(volume);
}

int InternetRadioScreenCore::Volume() {
    return desks_.sounds.RadioVolume();
}

}  // namespace torvex
