/*
 * Keeps the radio's station list and turns a picked station into playback. A station with kept
 * stream addresses goes straight to the player; for one without, a posted command starts a web
 * request, and the answer reaches OnPlaylist, which stores the addresses and plays them. The list
 * is shared between threads under the lock, so methods copy what they need and release it before
 * they call the host or the player.
 */
#include "services/radio_desk.h"

#include <algorithm>
#include <utility>

#include "commands/command_table.h"
#include "foundation/configuration_texts.h"
#include "services/audio_player.h"
#include "services/playlist_parser.h"

namespace torvex {
namespace {

constexpr std::string_view kStationsPath = "get_stations";

// Gives the first station with the id. The pointer is good only while the list keeps that station,
// so callers hold the lock from the search until they are done with it.
RadioStation* FindStation(const std::list<std::unique_ptr<RadioStation>>& stations,
                          const std::string& id) {
    const auto found = std::find_if(stations.begin(), stations.end(),
                                    [&](const auto& station) { return station->id == id; });
    return found == stations.end() ? nullptr : found->get();
}

}  // namespace

void RadioDesk::RequestStationList() {
    host_->Post(std::make_unique<GetStationsCommand>(host_->SessionIds().sid));
}

void RadioDesk::SendStationListRequest(const GetStationsCommand& command) {
    WebRequestSpec spec;
    spec.type = WEB_GET_STATIONS;
    spec.url =
        host_->ConfigurationText(kConfigServiceAddress) + host_->ConfigurationText(kStationsPath);
    spec.body = "sid=" + command.session_id;
    // The directory simply stays empty when the request cannot start.
    host_->StartRequest(std::move(spec));
}

void RadioDesk::AddStation(RadioStation station) {
    std::lock_guard lock(lock_);
    stations_.push_back(std::make_unique<RadioStation>(std::move(station)));
}

bool RadioDesk::PlayStation(const std::string& station_id) {
    AudioPlayer* player = host_->Player();
    if (player == nullptr) {
        return false;
    }
    std::list<std::string> kept;
    std::string playlist_url;
    {
        // Both values are copied out because Reset may destroy the station as soon as the lock is
        // released.
        std::lock_guard lock(lock_);
        const RadioStation* station = FindStation(stations_, station_id);
        if (station == nullptr) {
            return false;
        }
        kept = station->stream_urls;
        playlist_url = station->playlist_url;
    }
    if (!kept.empty()) {
        // A station's playlist is fetched once; later picks play the kept addresses.
        player->PlayRadio(host_->Worker(), std::move(kept));
    } else {
        // True is returned before anything plays: the playlist must still arrive. A station whose
        // playlist held no addresses stays empty and is fetched again at the next pick.
        host_->Post(std::make_unique<FetchStationPlaylistCommand>(station_id, playlist_url));
    }
    return true;
}

void RadioDesk::Stop() {
    if (AudioPlayer* player = host_->Player()) {
        player->StopRadio();
    }
}

void RadioDesk::SendPlaylistRequest(const FetchStationPlaylistCommand& command) {
    WebRequestSpec spec;
    spec.type = WEB_FETCH_STATION_PLAYLIST;
    spec.url = command.playlist_url;
    // The station id goes along as the tag, since OnPlaylist needs it to find the station again.
    spec.tag = command.station_id;
    // PlayStation has already returned true by now, so a request that cannot start has to be
    // reported here.
    if (!host_->StartRequest(std::move(spec))) {
        host_->ReportResult(false, 0, WEB_FETCH_STATION_PLAYLIST);
    }
}

bool RadioDesk::OnPlaylist(const std::string& answer, const std::string& station_id) {
    std::list<std::string> urls;
    // Parsing comes before the lock and the store, so a refused answer leaves the addresses kept
    // earlier as they were.
    if (!PlaylistParser().ParseAnswer(answer, urls)) {
        return false;
    }
    {
        std::lock_guard lock(lock_);
        RadioStation* station = FindStation(stations_, station_id);
        // The station is searched for anew, as Reset may have emptied the list while the playlist
        // was on its way.
        if (station == nullptr) {
            return false;
        }
        // A copy is stored because the player receives the same list below; it replaces the
        // earlier addresses. Without a player they are still kept.
        station->stream_urls = urls;
    }
    if (AudioPlayer* player = host_->Player()) {
        player->PlayRadio(host_->Worker(), std::move(urls));
    }
    return true;
}

std::list<std::string> RadioDesk::StationStreams(const std::string& station_id) const {
    std::lock_guard lock(lock_);
    const RadioStation* station = FindStation(stations_, station_id);
    return station == nullptr ? std::list<std::string>() : station->stream_urls;
}

std::vector<RadioStation> RadioDesk::Stations() const {
    std::lock_guard lock(lock_);
    std::vector<RadioStation> copies;
    for (const auto& station : stations_) {
        if (station) {
            copies.push_back(*station);
        }
    }
    return copies;
}

void RadioDesk::OnStatus(const RadioStatusCommand& command) {
    // A station that has been stopped or replaced since says nothing more, and its status must
    // not end the reader of the station that plays now.
    AudioPlayer* player = host_->Player();
    if (player == nullptr || !player->IsCurrentRadio(command.generation)) {
        return;
    }
    host_->Deliver(std::make_unique<RadioStatusEvent>(command.status, command.texts));
    // Both statuses finish the reader's work, while the others leave it running. The generation
    // names which reader to end.
    if (command.status == RADIO_STATUS_FAILED || command.status == RADIO_STATUS_PLAYING) {
        player->StopRadioThread(command.generation);
    }
}

void RadioDesk::Reset() {
    std::lock_guard lock(lock_);
    stations_.clear();
}

void RadioDesk::RegisterCommands(CommandTable& table) {
    table.Register(CMD_RADIO_STATUS, *this, &RadioDesk::OnStatus);
    table.Register(CMD_FETCH_STATION_PLAYLIST, *this, &RadioDesk::SendPlaylistRequest);
    table.Register(CMD_GET_STATIONS, *this, &RadioDesk::SendStationListRequest);
}

}  // namespace torvex
