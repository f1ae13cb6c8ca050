/*
 * Links the IM-network table to the hub for its worker, stored accounts and folders, and to the
 * sound bank for its player. Account values are read and written under the same network code, but
 * reading fills two strings while writing takes a single value.
 */
#include "core/hosts/im_network_table_host.h"

#include "core/app_core.h"
#include "im/im_account.h"

namespace torvex {

CommandWorker* ImNetworkTableHost::Worker() const {
    return hub_.Worker();
}

void ImNetworkTableHost::RememberedImAccount(std::string_view code, std::string& login,
                                             std::string& password) {
    hub_.LoadImCredentials(code, login, password);
}

void ImNetworkTableHost::RememberImAccount(std::string_view code, std::string_view value) {
    hub_.SaveUserSettings(code, value);
}

AudioPlayer* ImNetworkTableHost::Player() {
    return sounds_.Player();
}

std::string ImNetworkTableHost::ImPluginFolder() const {
    return ImPluginFolderIn(hub_.ProgramFolder());
}

std::string ImNetworkTableHost::NudgeSoundPath() const {
    // The separator is added here, so a program folder of C:/App gives C:/App/buzz.wav.
    return hub_.ProgramFolder() + "/buzz.wav";
}

}  // namespace torvex
