#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/command_worker.h"
#include "service/subsystem_host.h"
#include "services/radio_station.h"
#include "services/radio_status_command.h"

namespace torvex {

class CommandTable;
class AudioPlayer;

namespace test {
class AppCoreProbe;
}

// The internet radio of a session: the station directory the service gives after sign-in, playing
// a station on the session's audio player, its playlist, and the stream reader's statuses.
//
// Its lock guards the station list: the user interface picks stations while the worker stores
// their playlists. It is never held while the host or the player is called.
class RadioDesk {
public:
    // What the desk needs of the core that owns it.
    class Host : public virtual SubsystemHost {
    public:
        virtual ~Host() = default;
        // A configuration text, deciphered: the service address and the directory's path.
        virtual std::string ConfigurationText(std::string_view name) const = 0;
        // The session's audio player, which plays the streams; null when there is none.
        virtual AudioPlayer* Player() = 0;
        // The worker that hears the stream reader's statuses; null when none runs.
        virtual CommandWorker* Worker() const = 0;
    };

    explicit RadioDesk(std::unique_ptr<Host> host) : host_(std::move(host)) {}

    RadioDesk(const RadioDesk&) = delete;
    RadioDesk& operator=(const RadioDesk&) = delete;

    // Installs the handlers of its commands, each bound to this object.
    void RegisterCommands(CommandTable& table);

    // After a successful sign-in: asks the service for the station directory.
    void RequestStationList();
    void SendStationListRequest(const GetStationsCommand& command);
    // Appends a directory entry (what the directory answer's reader finds).
    void AddStation(RadioStation station);
    // Plays the station's kept addresses, or asks for its playlist first. False without an audio
    // player or for an unknown station.
    bool PlayStation(const std::string& station_id);
    void Stop();
    void SendPlaylistRequest(const FetchStationPlaylistCommand& command);
    // The playlist answer for a station: keeps its addresses and plays them. False when the
    // answer is no playlist or the station is gone.
    bool OnPlaylist(const std::string& answer, const std::string& station_id);
    // A radio status: to the user interface, unless a newer station has replaced the one that
    // posted it; a finished reader is ended.
    void OnStatus(const RadioStatusCommand& command);
    // The kept stream addresses of a station; empty for an unknown one.
    std::list<std::string> StationStreams(const std::string& station_id) const;
    // Copies of the directory's stations in its order.
    std::vector<RadioStation> Stations() const;

    // Forgets the directory.
    void Reset();

private:
    // Tests look at the directory.
    friend class test::AppCoreProbe;

    std::unique_ptr<Host> host_;
    mutable std::mutex lock_;
    std::list<std::unique_ptr<RadioStation>> stations_;
};

}  // namespace torvex
