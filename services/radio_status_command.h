#pragma once

#include <cstdint>
#include <string>

#include "commands/command_codes.h"
#include "commands/core_command.h"
#include "commands/core_event.h"

namespace torvex {

inline constexpr uint32_t RADIO_STATUS_FAILED = 1;
inline constexpr uint32_t RADIO_STATUS_CONNECTED = 2;
inline constexpr uint32_t RADIO_STATUS_PLAYING = 3;
inline constexpr uint32_t RADIO_STATUS_TITLE = 4;
inline constexpr uint32_t RADIO_STATUS_STATION_INFO = 5;

// The texts of a radio status; only those of its status are set.
struct RadioStatusTexts {
    std::string title;  // RADIO_STATUS_TITLE
    std::string name;   // RADIO_STATUS_STATION_INFO, and the next three
    std::string genre;
    std::string url;
    std::string bit_rate;
};

// A step of the radio: posted by the stream reader and by the stream's title changes. The
// generation is the station start it belongs to: statuses of a station that has since been
// replaced are dropped by the core.
class RadioStatusCommand : public CoreCommand {
public:
    RadioStatusCommand(uint32_t status, uint64_t generation, RadioStatusTexts texts = {})
        : CoreCommand(CMD_RADIO_STATUS),
          status(status),
          generation(generation),
          texts(std::move(texts)) {}

    uint32_t status;
    uint64_t generation;
    RadioStatusTexts texts;
};

// The radio's step as the user interface receives it. The texts come from the station as sent
// (control characters dropped, lengths bounded): a page that shows them escapes them.
class RadioStatusEvent : public CoreEvent {
public:
    RadioStatusEvent(uint32_t status, RadioStatusTexts texts)
        : CoreEvent(CEV_RADIO_STATUS), status(status), texts(std::move(texts)) {}

    uint32_t status;
    RadioStatusTexts texts;
};

}  // namespace torvex
