/*
 * Fetches configuration texts in plain form and the worker from the hub, and the player from the
 * sound bank, anew at each call.
 */
#include "core/hosts/radio_desk_host.h"

#include "core/app_core.h"

namespace torvex {

std::string RadioDeskHost::ConfigurationText(std::string_view name) const {
    return hub_.Configuration().Plain(name);
}

AudioPlayer* RadioDeskHost::Player() {
    return sounds_.Player();
}

CommandWorker* RadioDeskHost::Worker() const {
    return hub_.Worker();
}

}  // namespace torvex
