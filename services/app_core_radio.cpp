// The internet radio: the station directory, playing a station, its playlist and the stream
// reader's statuses.

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/app_core.h"
#include "core/foundation/configuration_texts.h"
#include "service/http_request_registry.h"
#include "service/web_operations.h"
#include "services/audio_player.h"
#include "services/playlist_parser.h"
#include "services/radio_status_command.h"

namespace torvex {

namespace {

constexpr std::string_view kStationsPath = "get_stations";

// The pointer belongs to the list, so callers hold radio_lock_ for as long as they use it. The
// list is const but the station is not, which lets OnStationPlaylist write through the result.
// Where ids repeat, the first station added wins; an unknown id gives null.
RadioStation* FindStation(const std::list<std::unique_ptr<RadioStation>>& stations,
                          const std::string& id) {
    const auto found = std::find_if(stations.begin(), stations.end(),
                                    [&](const auto& station) { return station->id == id; });
    return found == stations.end() ? nullptr : found->get();
}

}  // namespace

void AppCore::RequestStationList() {
    if (worker_) {
        worker_->Post(std::make_unique<GetStationsCommand>(own_profile_.sid));
    }
}

void AppCore::SendStationListRequest(const GetStationsCommand& command) {
    if (!requests_ || !worker_) {
        return;
    }
    WebRequestSpec spec;
    spec.type = WEB_GET_STATIONS;
    spec.url = configuration_.Plain(kConfigServiceAddress) + configuration_.Plain(kStationsPath);
    spec.body = "sid=" + command.session_id;
    // The directory simply stays empty when the request cannot start.
    StartWebRequest(*requests_, *worker_, std::move(spec));
}

void AppCore::AddRadioStation(RadioStation station) {
    std::lock_guard lock(radio_lock_);
    radio_stations_.push_back(std::make_unique<RadioStation>(std::move(station)));
}

// Plays at once when the station's stream addresses are known. Otherwise it posts a playlist
// fetch, and OnStationPlaylist starts the playing when the answer comes. True therefore says that
// the station was found, not that it is already playing.
bool AppCore::PlayStation(const std::string& station_id) {
    if (!audio_player_) {
        return false;
    }
    // What is needed is copied out under the lock, so the player and the worker are called without
    // it. The station pointer must not be used past that block.
    std::list<std::string> kept;
    std::string playlist_url;
    {
        std::lock_guard lock(radio_lock_);
        const RadioStation* station = FindStation(radio_stations_, station_id);
        if (station == nullptr) {
            return false;
        }
        kept = station->stream_urls;
        playlist_url = station->playlist_url;
    }
    if (!kept.empty()) {
        // A station's playlist is fetched once; later picks play the kept addresses.
        audio_player_->PlayRadio(worker_.get(), std::move(kept));
    } else if (worker_) {
        worker_->Post(std::make_unique<FetchStationPlaylistCommand>(station_id, playlist_url));
    }
    return true;
}

void AppCore::StopRadio() {
    if (audio_player_) {
        audio_player_->StopRadio();
    }
}

void AppCore::SendStationPlaylistRequest(const FetchStationPlaylistCommand& command) {
    WebRequestSpec spec;
    spec.type = WEB_FETCH_STATION_PLAYLIST;
    spec.url = command.playlist_url;
    // The id comes back with the answer, and OnStationPlaylist finds the station by it.
    spec.tag = command.station_id;
    if (!requests_ || !worker_ || !StartWebRequest(*requests_, *worker_, std::move(spec))) {
        ReportResult(false, 0, WEB_FETCH_STATION_PLAYLIST);
    }
}

bool AppCore::OnStationPlaylist(const std::string& answer, const std::string& station_id) {
    std::list<std::string> urls;
    // Parsing comes first and needs no lock. When it fails, the addresses the station already had
    // are left alone.
    if (!PlaylistParser().ParseAnswer(answer, urls)) {
        return false;
    }
    {
        std::lock_guard lock(radio_lock_);
        // The station is looked up again by id, since the list may have changed between the
        // request and its answer.
        RadioStation* station = FindStation(radio_stations_, station_id);
        if (station == nullptr) {
            return false;
        }
        // This has to be a copy, because the list itself is moved into the player below.
        station->stream_urls = urls;
    }
    if (audio_player_) {
        audio_player_->PlayRadio(worker_.get(), std::move(urls));
    }
    return true;
}

// Returns a copy. An empty list means either an unknown station or one whose playlist has not been
// read yet.
std::list<std::string> AppCore::StationStreams(const std::string& station_id) const {
    std::lock_guard lock(radio_lock_);
    const RadioStation* station = FindStation(radio_stations_, station_id);
    return station == nullptr ? std::list<std::string>() : station->stream_urls;
}

void AppCore::OnRadioStatus(const RadioStatusCommand& command) {
    // A station that has been stopped or replaced since says nothing more, and its status must
    // not end the reader of the station that plays now.
    if (!audio_player_ || !audio_player_->IsCurrentRadio(command.generation)) {
        return;
    }
    PostEvent<RadioStatusEvent>(command.status, command.texts);
    // These two statuses end the reader thread, any other leaves it running. The generation goes
    // along to say which reader is meant.
    if (command.status == RADIO_STATUS_FAILED || command.status == RADIO_STATUS_PLAYING) {
        audio_player_->StopRadioThread(command.generation);
    }
}

}  // namespace torvex
