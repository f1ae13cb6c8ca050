#include "app/screen_cores/media_player_screen_core.h"

#include "core/app_core.h"

namespace torvex {

std::string MediaPlayerScreenCore::PlaylistFile() {
    if (core_.OwnProfile().login_id.empty()) {
        return {};
    }
    std::string key;
    core_.GetUserKeyName(key);
    return core_.DataFolder() + "/" + key + ".mpl";
}

std::string MediaPlayerScreenCore::RecordedCallsFolder() {
    return core_.OwnProfile().login_id.empty() ? std::string() : core_.RecordedCallsFolder();
}

bool MediaPlayerScreenCore::PlayMediaFile(const std::string& path, bool loop) {
    return core_.PlayMediaFile(path, loop);
}

void MediaPlayerScreenCore::StopMediaFile() {
    core_.StopMediaFile();
}

void MediaPlayerScreenCore::ResumeMediaFile() {
    core_.ResumeMediaFile();
}

bool MediaPlayerScreenCore::IsMediaFilePlaying() {
    return core_.IsMediaFilePlaying();
}

void MediaPlayerScreenCore::SetVolume(int volume) {
    core_.SetMediaVolume(volume);
}

int MediaPlayerScreenCore::Volume() {
    return core_.MediaVolume();
}

std::optional<int64_t> MediaPlayerScreenCore::Position() {
    return core_.MediaPosition();
}

std::optional<int64_t> MediaPlayerScreenCore::Length() {
    return core_.MediaLength();
}

bool MediaPlayerScreenCore::Seek(int64_t position_ms) {
    return core_.SeekMediaFile(position_ms);
}

std::vector<std::string> MediaPlayerScreenCore::ChooseMediaFiles(
    platform::ChildWindow* owner, const std::string& title, const platform::FileFilter& filter) {
    return chooser_.ChooseFilesToOpen(owner, title, filter);
}

}  // namespace torvex
