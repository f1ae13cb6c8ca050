/*
 * Builds the radio page and turns its links and the core's events into play state. OnLink and
 * OnEvent change current_station_, stream_title_ and starting_, and Render makes the page anew
 * from these and the core's station list. A station is recorded only once the core has agreed to
 * play it, and its title follows later by event. A failure reported by event clears the state
 * before the error is shown.
 */
#include "services/ui/internet_radio_screen.h"

#include <memory>
#include <utility>

#include "commands/core_event.h"
#include "foundation/html_escape.h"
#include "services/radio_status_command.h"
#include "shell/page_fill.h"

namespace torvex {
namespace {

constexpr int32_t kNotBroadcastingId = 10284;
constexpr uint32_t kFrameWidth = 550;
constexpr uint32_t kFrameHeight = 550;

std::string Text(std::string_view text) {
    return HtmlEscape(text, true);
}

}  // namespace

InternetRadioScreen::InternetRadioScreen(RadioScreenCore& core, TemplateSource templates)
    : core_(core), templates_(std::move(templates)) {
    width_ = kFrameWidth;
    height_ = kFrameHeight;
    subscriptions_ = {"FETCHRADIOSTATION", "INTERNETRADIOEVENT"};
}

std::string InternetRadioScreen::Template(std::string_view name) const {
    std::string text;
    if (templates_) {
        templates_(name, text);
    }
    ReplaceImagesPath(text);
    return text;
}

std::string InternetRadioScreen::StationRow(const RadioStation& station) const {
    if (station.id == current_station_) {
        // The volume is asked of the core at each build, so a rebuilt slider stands where the
        // radio does.
        return FillPlaceholders(Template("INTERNETRADIOPLAYINGROW.HTM"),
                                {{":STATIONID:", Text(station.id)},
                                 {":STATIONTITLE:", Text(station.title)},
                                 {":STREAMTITLE:", Text(stream_title_)},
                                 {":VOLUME:", std::to_string(core_.Volume())}});
    }
    return FillPlaceholders(
        Template("INTERNETRADIOBLANKROW.HTM"),
        {{":STATIONID:", Text(station.id)}, {":STATIONTITLE:", Text(station.title)}});
}

void InternetRadioScreen::Render() {
    const std::string genre_block = Template("INTERNETRADIO2.HTM");
    // A block for each run of stations of one genre, in list order. Stations before the first
    // genre heading have no block to go into and are not shown.
    std::string blocks;
    std::string genre;
    std::string rows;
    // Becomes true at the first station with a non-empty genre. For the genres "", "Jazz", "Jazz",
    // "Rock" the first row is dropped by the clear in close_block, then Jazz gets two rows and
    // Rock one; a later "Jazz" would open a second Jazz block.
    bool in_block = false;
    const auto close_block = [&] {
        if (in_block) {
            blocks +=
                FillPlaceholders(genre_block, {{":GENRE:", Text(genre)}, {":STATIONROW:", rows}});
        }
        rows.clear();
    };
    for (const RadioStation& station : core_.Stations()) {
        if (station.genre != genre) {
            close_block();
            genre = station.genre;
            in_block = true;
        }
        rows += StationRow(station);
    }
    // The last run has no genre change after it, so it is closed here.
    close_block();
    page_text_ = FillPlaceholders(Template("INTERNETRADIO1.HTM"), {{":STATIONS:", blocks}});
    Redraw();
    if (!current_station_.empty()) {
        GotoAnchor(current_station_);
    }
}

void InternetRadioScreen::StartStation(const std::string& station_id) {
    const bool stopped = !current_station_.empty();
    if (stopped) {
        core_.StopRadio();
    }
    // current_station_ still names the old station during this call. If none played before, a
    // refusal leaves the page as it is and only shows the error.
    if (!core_.PlayStation(station_id)) {
        // The station that played has been stopped all the same: its row must not say otherwise.
        if (stopped) {
            ShowIdle();
        }
        ShowError(kNotBroadcastingId);
        return;
    }
    current_station_ = station_id;
    stream_title_.clear();
    starting_ = true;
    Render();
}

// Resets the state without calling StopRadio; it serves the paths where the radio has failed or
// was stopped already.
void InternetRadioScreen::ShowIdle() {
    current_station_.clear();
    stream_title_.clear();
    starting_ = false;
    Render();
}

bool InternetRadioScreen::OnLink(const std::string& href) {
    if (href.starts_with("PL:")) {
        // A station that is starting is given its time.
        if (!starting_) {
            StartStation(href.substr(3));
        }
        return true;
    }
    if (href.starts_with("VOLUME:")) {
        // The slider already shows where it was left.
        if (const std::optional<int64_t> volume = LinkNumber(href, "VOLUME:", 100)) {
            core_.SetVolume(static_cast<int>(*volume));
        }
        return true;
    }
    if (href == "STOPRADIO") {
        // With the station cleared first, a title status that comes in late fails the check in
        // OnEvent and cannot bring the row back.
        current_station_.clear();
        stream_title_.clear();
        starting_ = false;
        core_.StopRadio();
        Render();
        return true;
    }
    return false;
}

void InternetRadioScreen::OnEvent(const std::string& name, uint32_t /*a*/, uint32_t b,
                                  platform::Payload& payload) {
    if (name == "FETCHRADIOSTATION") {
        // Only a zero in b is acted on; any other value leaves the starting station waiting for
        // its title.
        if (b == 0) {
            ShowIdle();
            ShowError(kNotBroadcastingId);
        }
        return;
    }
    if (name != "INTERNETRADIOEVENT") {
        return;
    }
    // Take hands the event over, so it is freed on return. A null pointer or another event type
    // gives a null status and ends here.
    const std::unique_ptr<CoreEvent> event = payload.Take<CoreEvent>();
    const auto* status = dynamic_cast<const RadioStatusEvent*>(event.get());
    if (status == nullptr) {
        return;
    }
    if (status->status == RADIO_STATUS_FAILED) {
        ShowIdle();
        ShowError(kNotBroadcastingId);
    } else if (status->status == RADIO_STATUS_TITLE && !current_station_.empty()) {
        // Even an unchanged title ends the starting phase and lets play links work again, but only
        // a different one is worth a rebuild.
        starting_ = false;
        if (status->texts.title != stream_title_) {
            stream_title_ = status->texts.title;
            Render();
        }
    }
}

bool InternetRadioScreen::CanClose() {
    core_.StopRadio();
    return true;
}

}  // namespace torvex
