#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "services/radio_station.h"
#include "shell/screen.h"

namespace torvex {

// What the radio screen asks of the core. InternetRadioScreenCore (app/screen_cores/) answers it
// for the program.
class RadioScreenCore {
public:
    virtual ~RadioScreenCore() = default;

    // Copies of the directory's stations in its order.
    virtual std::vector<RadioStation> Stations() = 0;
    // False without a player or for a station no longer listed.
    virtual bool PlayStation(const std::string& station_id) = 0;
    virtual void StopRadio() = 0;
    // The radio's volume, 0-100.
    virtual void SetVolume(int volume) = 0;
    virtual int Volume() = 0;
};

// The internet radio ("INTERNETRADIO"): the directory's stations under their genres, each with a
// play link; the station that plays, or is starting, in a highlighted row with a stop link and
// the title it broadcasts and a volume slider ("VOLUME:<0-100>" when moved). Everything a station
// or the directory says is escaped in the page.
class InternetRadioScreen : public Screen {
public:
    using TemplateSource = std::function<void(std::string_view name, std::string& out)>;

    // Both must outlive the screen.
    InternetRadioScreen(RadioScreenCore& core, TemplateSource templates);

    void Render() override;
    bool OnLink(const std::string& href) override;
    void OnEvent(const std::string& name, uint32_t a, uint32_t b,
                 platform::Payload& payload) override;
    // Closing the screen stops the radio.
    bool CanClose() override;

    const std::string& CurrentStation() const { return current_station_; }
    const std::string& StreamTitle() const { return stream_title_; }
    bool Starting() const { return starting_; }

private:
    std::string Template(std::string_view name) const;
    std::string StationRow(const RadioStation& station) const;
    void StartStation(const std::string& station_id);
    // Back to no station, the page built again.
    void ShowIdle();

    RadioScreenCore& core_;
    TemplateSource templates_;
    std::string current_station_;
    std::string stream_title_;
    // From a play click until the first title, a failure or a stop.
    bool starting_ = false;
};

}  // namespace torvex
