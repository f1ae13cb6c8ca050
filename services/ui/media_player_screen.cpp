/*
 * Plays playlist files and recorded calls from one page, sharing the core's single media channel.
 * OnLink turns a link into Play, Hold or StopPlaying, which change current_id_, current_path_ and
 * paused_; Render then builds the header and both lists from that state. Play and a resume start
 * the timer, and OnTimer keeps asking for another look until the file is silent, then clears the
 * header. For a recorded call current_id_ is the file name, for a playlist file its playlist id.
 */
#include "services/ui/media_player_screen.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "foundation/html_escape.h"
#include "foundation/message_strings.h"
#include "foundation/text_helpers.h"
#include "platform/message_box.h"
#include "services/mp3_info.h"
#include "shell/page_fill.h"

namespace torvex {
namespace {

constexpr int32_t kAddSongsId = 10054;
constexpr int32_t kDeletePlaylistId = 10137;
constexpr int32_t kDeleteRecordedCallsId = 10138;
constexpr int32_t kNowPlayingId = 10218;
constexpr int32_t kStopId = 10219;

// The furthest place a link may seek to: a day.
constexpr int64_t kMostTenths = 24 * 3600 * 10;

constexpr uint32_t kFrameWidth = 725;
constexpr uint32_t kFrameHeight = 450;

// Already markup, so it goes into the page without Text, which would escape the ampersand and show
// it literally.
constexpr char kBlank[] = "&nbsp;";
constexpr char kPlayingCell[] = "bgcolor=\"#ECECEC\"";

std::string Text(std::string_view text) {
    return HtmlEscape(text, true);
}

// "Artist (Album)" of what the tag names; a blank when it names neither.
std::string ArtistLine(const std::string& artist, const std::string& album) {
    if (artist.empty() && album.empty()) {
        return kBlank;
    }
    // One of the two is empty here, so joining them gives the other: no artist and the album
    // "Blue" make "Blue", without parentheses.
    if (album.empty() || artist.empty()) {
        return Text(artist + album);
    }
    return Text(artist) + " (" + Text(album) + ")";
}

const platform::FileFilter& AudioFiles() {
    static const platform::FileFilter filter{
        "Audio Files (*.aifc;*.aiff;*.flac;*.it;*.mod;*.mp3;*.ogg;*.s3m;*.wav;*.xm)",
        {"*.aifc", "*.aiff", "*.flac", "*.it", "*.mod", "*.mp3", "*.ogg", "*.s3m", "*.wav",
         "*.xm"}};
    return filter;
}

// A name that stays inside the folder it is joined to.
bool IsPlainName(const std::string& name) {
    // "call.wav" passes; "..", "a/call.wav" and an empty name do not.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

// The playlist's path is asked of the core once, here; the screen keeps to that file for its whole
// life.
MediaPlayerScreen::MediaPlayerScreen(MediaPlayerCore& core, TemplateSource templates)
    : core_(core), templates_(std::move(templates)), playlist_(core.PlaylistFile()) {
    width_ = kFrameWidth;
    height_ = kFrameHeight;
    timer_id_ = kTimerId;
    LoadPlaylist();
}

MediaPlayerScreen::~MediaPlayerScreen() {
    // The core is still called here, which is why it has to outlive the screen.
    core_.StopMediaFile();
}

void MediaPlayerScreen::LoadPlaylist() {
    playlist_.Load();
}

// Adds to the stored playlist only; AddFiles loads it again before it builds the page.
bool MediaPlayerScreen::AppendToPlaylist(const std::vector<std::string>& paths) {
    return playlist_.Append(paths);
}

bool MediaPlayerScreen::DeletePlaylist() {
    return playlist_.Delete();
}

std::string MediaPlayerScreen::LookupPath(const std::string& id) const {
    return playlist_.LookupPath(id);
}

std::string MediaPlayerScreen::Template(std::string_view name) const {
    std::string text;
    if (templates_) {
        templates_(name, text);
    }
    ReplaceImagesPath(text);
    return text;
}

std::string MediaPlayerScreen::PositionBar() {
    // An unknown or zero length gives no bar, and Header notes that in bar_shown_ so that OnTimer
    // can try again.
    const std::optional<int64_t> length = core_.Length();
    if (!length || *length <= 0) {
        return {};
    }
    // An unknown position counts as the start, and one past the end is held at the end, so the
    // value stays within the bar's range. A file of 185000 ms at 61250 ms gives a maximum of 1850,
    // a value of 612 and the label 3:05.
    const int64_t position = std::clamp<int64_t>(core_.Position().value_or(0), 0, *length);
    const int64_t seconds = *length / 1000;
    // A bar that plays moves on by itself, a tenth of a second at a time, while nobody holds it.
    return Format(
        "<input type=\"range\" class=\"position\" min=\"0\" max=\"%lld\" "
        "value=\"%lld\" data-link=\"SEEK:\"%s> %lld:%02lld",
        static_cast<long long>(*length / 100), static_cast<long long>(position / 100),
        paused_ ? "" : " data-running", static_cast<long long>(seconds / 60),
        static_cast<long long>(seconds % 60));
}

// Fills the upper part of the page and leaves the placeholders of the two lists for Render. It
// also sets bar_shown_, which OnTimer reads, so it is more than a formatter.
std::string MediaPlayerScreen::Header() {
    std::string page = Template("MEDIAPLAYER.HTM");
    const std::string volume = std::to_string(core_.Volume());
    if (current_id_.empty()) {
        bar_shown_ = false;
        return FillPlaceholders(page, {{":PLAYING:", kBlank},
                                       {":TITLE:", kBlank},
                                       {":ARTIST:", kBlank},
                                       {":OPTIONS:", kBlank},
                                       {":POSITION:", ""},
                                       {":VOLUME:", volume}});
    }
    const std::string bar = PositionBar();
    bar_shown_ = !bar.empty();
    // The tag is read from the file again at each build, so nothing about it has to be kept in
    // step with current_path_.
    Mp3Info tag;
    tag.Read(current_path_);
    // A file without a tag is known by its name.
    const std::string title =
        Text(tag.GetTitle().empty() ? std::filesystem::path(current_path_).filename().string()
                                    : tag.GetTitle());
    const std::string artist = ArtistLine(tag.GetArtist(), tag.GetAlbum());
    const std::string stop = Text(GetString(kStopId));
    // Each text starts inside the link's quoted target and closes that quote itself; the line that
    // builds the links supplies the opening before it and the end tag after it.
    const char* hold =
        paused_ ? "RESUME\" title=\"Resume\">Resume" : "PAUSE\" title=\"Pause\">Pause";
    std::string links = std::string("<a href=\"") + hold + "</a> | <a href=\"STOP\" title=\"" +
                        stop + "\">" + stop + "</a>";
    // A file of the playlist also offers its neighbours there.
    if (!Neighbour(-1).empty()) {
        links = "<a href=\"PREV\" title=\"Previous\">Previous</a> | " + links;
    }
    if (!Neighbour(1).empty()) {
        links += " | <a href=\"NEXT\" title=\"Next\">Next</a>";
    }
    const std::string options = "(<em>&nbsp;" + links + "</em>&nbsp;)";
    const std::string playing = paused_ ? "Paused" : Text(GetString(kNowPlayingId));
    return FillPlaceholders(page, {{":PLAYING:", playing},
                                   {":TITLE:", title},
                                   {":ARTIST:", artist},
                                   {":OPTIONS:", options},
                                   {":POSITION:", bar},
                                   {":VOLUME:", volume}});
}

// With the ids a, b, c and a playing, step 1 gives b and step -1 gives nothing. If an id occurs
// twice, the search counts from its first row.
std::string MediaPlayerScreen::Neighbour(int step) const {
    const std::vector<std::string>& ids = playlist_.Ids();
    const auto at = std::find(ids.begin(), ids.end(), current_id_);
    if (at == ids.end()) {
        return {};
    }
    // Signed arithmetic keeps a step before the first row at -1, where the range check catches it;
    // an unsigned index would wrap to a huge value.
    const auto index = static_cast<std::ptrdiff_t>(at - ids.begin()) + step;
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(ids.size())) {
        return {};
    }
    return ids[static_cast<std::size_t>(index)];
}

std::string MediaPlayerScreen::PlaylistRows() const {
    const std::string row = Template("MEDIAPLAYEROM.HTM");
    std::string rows;
    for (const std::string& id : playlist_.Ids()) {
        rows += FillPlaceholders(row, {{":BG:", id == current_id_ ? kPlayingCell : ""},
                                       {":ID:", Text(id)},
                                       {":FILE:", Text(LookupPath(id))}});
    }
    return rows;
}

// Lists regular files whose extension is .wav in any case. A missing or unreadable folder gives an
// empty list, because the iterator reports through the error code instead of throwing.
std::vector<std::string> MediaPlayerScreen::RecordedCalls() const {
    std::vector<std::string> names;
    const std::string folder = core_.RecordedCallsFolder();
    std::error_code error;
    if (folder.empty()) {
        return names;
    }
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        // An entry whose type cannot be read is only skipped: the increment sets the error code
        // anew before the loop tests it.
        if (ToLower(entry->path().extension().string()) == ".wav" &&
            entry->is_regular_file(error)) {
            names.push_back(name);
        }
    }
    // A directory is read in no fixed order. The comparison is by character value, so capital
    // letters come before small ones.
    std::sort(names.begin(), names.end());
    return names;
}

std::string MediaPlayerScreen::RecordedCallRows() const {
    const std::string row = Template("MEDIAPLAYERRC.HTM");
    const std::string folder = core_.RecordedCallsFolder();
    std::string rows;
    for (const std::string& name : RecordedCalls()) {
        // The folder ends with "/", so the name can be appended directly.
        rows += FillPlaceholders(
            row, {{":BG:", ""}, {":RFILE:", Text(name)}, {":RFILET:", Text(folder + name)}});
    }
    return rows;
}

void MediaPlayerScreen::Render() {
    // Header has filled its own placeholders by now; this second pass puts in the two lists.
    page_text_ = FillPlaceholders(
        Header(), {{":RECORDEDCALLS:", RecordedCallRows()}, {":OTHERMEDIA:", PlaylistRows()}});
    Redraw();
}

void MediaPlayerScreen::AddFiles() {
    // The chooser's loop may close the window, this screen with it.
    const LifeMark::Watch watch = LifeWatch();
    const std::vector<std::string> chosen =
        core_.ChooseMediaFiles(GetHostWindow(), GetString(kAddSongsId), AudioFiles());
    // Gone has to be asked first: if the screen went away during the dialog, no member may be
    // touched.
    if (!watch.Gone() && !chosen.empty() && AppendToPlaylist(chosen)) {
        LoadPlaylist();
        Render();
    }
}

// Makes this file the current one, whatever played or was paused before. The page is built at
// once, often before the length is known; OnTimer adds the bar later.
void MediaPlayerScreen::Play(const std::string& id, const std::string& path) {
    current_id_ = id;
    paused_ = false;
    StopTimer();
    current_path_ = path;
    // A file that cannot play is found silent at the next look, which clears the header.
    if (!current_path_.empty()) {
        core_.PlayMediaFile(current_path_, false);
    }
    StartTimer(kPollMs);
    Render();
}

// Unlike a pause, this forgets the file, so it cannot be resumed. Callers that want the page to
// show it call Render themselves.
void MediaPlayerScreen::StopPlaying() {
    current_id_.clear();
    paused_ = false;
    current_path_.clear();
    StopTimer();
    core_.StopMediaFile();
}

void MediaPlayerScreen::Hold(bool pause) {
    // A repeated PAUSE or RESUME, or one with no current file, changes nothing and does not
    // rebuild the page.
    if (current_id_.empty() || pause == paused_) {
        return;
    }
    paused_ = pause;
    if (pause) {
        // A look at a paused file could find it silent and clear the header, losing the file to
        // resume.
        StopTimer();
        core_.StopMediaFile();
    } else {
        // The file is resumed before the timer starts, so that the next look does not take it for
        // ended.
        core_.ResumeMediaFile();
        StartTimer(kPollMs);
    }
    Render();
}

void MediaPlayerScreen::DeleteRecordedCalls() {
    const std::string folder = core_.RecordedCallsFolder();
    // RecordedCalls returns a finished list, so removing files does not disturb a running
    // directory walk. Other files in the folder stay, and one that cannot be removed does not hold
    // up the rest.
    for (const std::string& name : RecordedCalls()) {
        std::error_code error;
        std::filesystem::remove(folder + name, error);
    }
}

// Returns true for a link of this page even when it had no effect, and false for one it does not
// know. The prefixes include their colon, so "REF" and "RESUME" are not taken for "R:".
bool MediaPlayerScreen::OnLink(const std::string& href) {
    if (href == "ADD") {
        AddFiles();
        return true;
    }
    if (href == "DELALL") {
        if (AskYesNo(kDeletePlaylistId) == platform::kAnswerYes) {
            DeletePlaylist();
            // Stops whatever is current, a recorded call included, since both lists play through
            // the same channel.
            StopPlaying();
            LoadPlaylist();
            Render();
        }
        return true;
    }
    if (href == "REF") {
        Render();
        return true;
    }
    if (href == "DELRALL") {
        if (AskYesNo(kDeleteRecordedCallsId) == platform::kAnswerYes) {
            // Playback ends before the files go, as the current file may be one of them.
            StopPlaying();
            DeleteRecordedCalls();
        }
        Render();
        return true;
    }
    if (href.starts_with("R:")) {
        const std::string name = href.substr(2);
        // Only a call of the folder plays, never a path a link was made to carry.
        if (IsPlainName(name) && !core_.RecordedCallsFolder().empty()) {
            Play(name, core_.RecordedCallsFolder() + name);
        }
        return true;
    }
    if (href.starts_with("P:")) {
        const std::string id = href.substr(2);
        Play(id, LookupPath(id));
        return true;
    }
    if (href == "NEXT" || href == "PREV") {
        // At either end of the playlist, or while a recorded call plays, there is usually no
        // neighbour and the link does nothing.
        const std::string id = Neighbour(href == "NEXT" ? 1 : -1);
        if (!id.empty()) {
            Play(id, LookupPath(id));
        }
        return true;
    }
    if (href == "PAUSE" || href == "RESUME") {
        Hold(href == "PAUSE");
        return true;
    }
    if (href.starts_with("VOLUME:")) {
        // The slider already shows where it was left.
        if (const std::optional<int64_t> volume = LinkNumber(href, "VOLUME:", 100)) {
            core_.SetVolume(static_cast<int>(*volume));
        }
        return true;
    }
    if (href.starts_with("SEEK:")) {
        const std::optional<int64_t> tenths = LinkNumber(href, "SEEK:", kMostTenths);
        if (tenths && !current_id_.empty()) {
            // The link counts tenths of a second and the core milliseconds: "SEEK:612" seeks to
            // 61200. The rebuild then draws the bar from the position the core reports.
            core_.Seek(*tenths * 100);
            Render();
        }
        return true;
    }
    if (href == "STOP") {
        StopPlaying();
        Render();
        return true;
    }
    return false;
}

void MediaPlayerScreen::OnTimer(uint32_t id) {
    if (id != static_cast<uint32_t>(kTimerId)) {
        return;
    }
    // Covers a tick that was already on its way when Hold stopped the timer.
    if (paused_) {
        return;
    }
    if (core_.IsMediaFilePlaying()) {
        // The file's length is known some time after it starts.
        if (!bar_shown_ && core_.Length()) {
            Render();
        }
        StartTimer(kPollMs);
        return;
    }
    // The file has ended by itself. paused_ is already false here, and no further look is asked
    // for until something plays again.
    current_id_.clear();
    current_path_.clear();
    Render();
}

}  // namespace torvex
