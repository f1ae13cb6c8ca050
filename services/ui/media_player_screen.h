#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_window.h"
#include "platform/file_chooser.h"
#include "services/media_playlist.h"
#include "shell/screen.h"

namespace torvex {

// What the media player asks of the core. MediaPlayerScreenCore (app/screen_cores/) answers it
// for the program.
class MediaPlayerCore {
public:
    virtual ~MediaPlayerCore() = default;

    // The signed-in user's playlist file; empty while nobody is signed in.
    virtual std::string PlaylistFile() = 0;
    // Where the calls are recorded, ending with "/"; empty while nobody is signed in.
    virtual std::string RecordedCallsFolder() = 0;
    // The media channel of the audio player.
    virtual bool PlayMediaFile(const std::string& path, bool loop) = 0;
    // Stopping leaves the file where it was; resuming plays it on from there.
    virtual void StopMediaFile() = 0;
    virtual void ResumeMediaFile() = 0;
    virtual bool IsMediaFilePlaying() = 0;
    // The media channel's volume, 0-100.
    virtual void SetVolume(int volume) = 0;
    virtual int Volume() = 0;
    // Where the file that plays or is paused stands and how long it lasts, in milliseconds; none
    // while nothing is there or it is not known yet.
    virtual std::optional<int64_t> Position() = 0;
    virtual std::optional<int64_t> Length() = 0;
    virtual bool Seek(int64_t position_ms) = 0;
    // The desktop's dialog for choosing several existing files; empty when the user cancelled.
    virtual std::vector<std::string> ChooseMediaFiles(platform::ChildWindow* owner,
                                                      const std::string& title,
                                                      const platform::FileFilter& filter) = 0;
};

// The media player ("MEDIAPLAYER"): the user's own files from the playlist file and the recorded
// calls, each a play link, and above them the title, artist and album of the file that plays,
// with links to pause or stop it and, for a playlist file, to play the one before or after it.
// While a file plays the screen's timer looks every 750 ms whether it still does, so the header
// is cleared soon after the file ends by itself. The header also has a bar of the file's place
// ("SEEK:<tenths of a second>" when dragged or clicked, shown once the file's length is known) and
// a volume slider ("VOLUME:<0-100>"). Tags and file names are escaped in the page.
class MediaPlayerScreen : public Screen {
public:
    using TemplateSource = std::function<void(std::string_view name, std::string& out)>;

    static constexpr int32_t kTimerId = 100;
    static constexpr uint32_t kPollMs = 750;

    // Both must outlive the screen. Reads the playlist.
    MediaPlayerScreen(MediaPlayerCore& core, TemplateSource templates);
    // Stops the sound.
    ~MediaPlayerScreen() override;

    void LoadPlaylist();
    bool AppendToPlaylist(const std::vector<std::string>& paths);
    bool DeletePlaylist();
    std::string LookupPath(const std::string& id) const;

    void Render() override;
    bool OnLink(const std::string& href) override;
    void OnTimer(uint32_t id) override;

    const std::string& CurrentId() const { return current_id_; }
    const std::string& CurrentPath() const { return current_path_; }
    bool Paused() const { return paused_; }
    const std::vector<std::string>& Playlist() const { return playlist_.Ids(); }

private:
    std::string Template(std::string_view name) const;
    std::string Header();
    // The bar of the file's place; empty while its length is not known.
    std::string PositionBar();
    // The playlist's id `step` rows from the first row of the item that plays; empty when there
    // is none, or when what plays is no playlist item.
    std::string Neighbour(int step) const;
    std::string PlaylistRows() const;
    std::string RecordedCallRows() const;
    // The recorded calls' file names, by name.
    std::vector<std::string> RecordedCalls() const;
    void AddFiles();
    void Play(const std::string& id, const std::string& path);
    // Nothing plays any more; the page is not built again.
    void StopPlaying();
    // Pauses the file that plays, or plays it on.
    void Hold(bool pause);
    void DeleteRecordedCalls();

    MediaPlayerCore& core_;
    TemplateSource templates_;
    std::string current_id_;
    std::string current_path_;
    // The file that plays is held where it was; the screen's timer does not look meanwhile.
    bool paused_ = false;
    // The page shows the file's place: the looks need not build it again for the bar.
    bool bar_shown_ = false;
    MediaPlaylist playlist_;
};

}  // namespace torvex
