#pragma once

#include <string>
#include <vector>

#include "core/subsystem_refs.h"
#include "services/ui/media_player_screen.h"

namespace torvex {

class AppCore;

// The media player's view of the hub and of the desktop's open-file dialog.
class MediaPlayerScreenCore : public MediaPlayerCore {
public:
    // Both must outlive this.
    MediaPlayerScreenCore(AppCore& core, platform::FileChooser& chooser);

    // "<user key>.mpl" in the program's data folder.
    std::string PlaylistFile() override;
    std::string RecordedCallsFolder() override;
    bool PlayMediaFile(const std::string& path, bool loop) override;
    void StopMediaFile() override;
    void ResumeMediaFile() override;
    bool IsMediaFilePlaying() override;
    void SetVolume(int volume) override;
    int Volume() override;
    std::optional<int64_t> Position() override;
    std::optional<int64_t> Length() override;
    bool Seek(int64_t position_ms) override;
    std::vector<std::string> ChooseMediaFiles(platform::ChildWindow* owner,
                                              const std::string& title,
                                              const platform::FileFilter& filter) override;

private:
    AppCore& core_;
    SubsystemRefs desks_;
    platform::FileChooser& chooser_;
};

}  // namespace torvex
