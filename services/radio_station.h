#pragma once

#include <list>
#include <string>

#include "commands/command_codes.h"
#include "commands/core_command.h"

namespace torvex {

// One station of the internet radio's directory.
struct RadioStation {
    std::string id;
    std::string genre;
    std::string title;
    std::string playlist_url;
    // The stream addresses of the last playlist fetched, in playlist order without repeats;
    // empty until the first one arrives.
    std::list<std::string> stream_urls;
};

// Asks the service for the station directory.
class GetStationsCommand : public CoreCommand {
public:
    explicit GetStationsCommand(std::string session_id)
        : CoreCommand(CMD_GET_STATIONS), session_id(std::move(session_id)) {}

    std::string session_id;
};

// Fetches a station's playlist file.
class FetchStationPlaylistCommand : public CoreCommand {
public:
    FetchStationPlaylistCommand(std::string station_id, std::string playlist_url)
        : CoreCommand(CMD_FETCH_STATION_PLAYLIST),
          station_id(std::move(station_id)),
          playlist_url(std::move(playlist_url)) {}

    std::string station_id;
    std::string playlist_url;
};

}  // namespace torvex
