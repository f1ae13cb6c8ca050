/*
 * Gives the media player its playback controls from the sound subsystem, its file dialog from the
 * desktop, and its two per-user paths from the hub. Both paths come back empty while the own
 * profile has no login id, so callers must test for that before using them.
 */
#include "app/screen_cores/media_player_screen_core.h"

#include "core/app_core.h"

namespace torvex {

MediaPlayerScreenCore::MediaPlayerScreenCore(AppCore& core, platform::FileChooser& chooser)
    : core_(core), desks_(core.Subsystems()), chooser_(chooser) {}

std::string MediaPlayerScreenCore::PlaylistFile() {
    // The file name is built from the user's key, so without a login there is no playlist to name.
    if (core_.OwnProfile().login_id.empty()) {
        return {};
    }
    std::string key;
    core_.GetUserKeyName(key);
    // With the data folder "/data" and the key "ann" this gives "/data/ann.mpl".
    return core_.DataFolder() + "/" + key + ".mpl";
}

std::string MediaPlayerScreenCore::RecordedCallsFolder() {
    // The hub is not asked for the folder until there is a login id.
    return core_.OwnProfile().login_id.empty() ? std::string() : core_.RecordedCallsFolder();
}

bool MediaPlayerScreenCore::PlayMediaFile(const std::string& path, bool loop) {
    return desks_.sounds.PlayMediaFile(path, loop);
}

void MediaPlayerScreenCore::StopMediaFile() {
    desks_.sounds.StopMediaFile();
}

void MediaPlayerScreenCore::ResumeMediaFile() {
    desks_.sounds.ResumeMediaFile();
}

bool MediaPlayerScreenCore::IsMediaFilePlaying() {
    return desks_.sounds.IsMediaFilePlaying();
}

void MediaPlayerScreenCore::SetVolume(int volume) {
    desks_.sounds.SetMediaVolume(volume);
}

int MediaPlayerScreenCore::Volume() {
    return desks_.sounds.MediaVolume();
}

std::optional<int64_t> MediaPlayerScreenCore::Position() {
    return desks_.sounds.MediaPosition();
}

std::optional<int64_t> MediaPlayerScreenCore::Length() {
    return desks_.sounds.MediaLength();
}

bool MediaPlayerScreenCore::Seek(int64_t position_ms) {
    return desks_.sounds.SeekMediaFile(position_ms);
}

std::vector<std::string> MediaPlayerScreenCore::ChooseMediaFiles(
    platform::ChildWindow* owner, const std::string& title, const platform::FileFilter& filter) {
    return chooser_.ChooseFilesToOpen(owner, title, filter);
}

}  // namespace torvex
