// The internet radio and media player screens over stand-ins of the core (the media player over a
// real audio player with the display-free backend), their pages read back with the page model.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/message_strings.h"
#include "platform/headless/file_audio_backend.h"
#include "platform/headless/scripted_audio_devices.h"
#include "platform/message_box.h"
#include "platform/page_model.h"
#include "platform/wav_file.h"
#include "services/audio_player.h"
#include "services/media_playlist.h"
#include "services/radio_status_command.h"
#include "services/ui/internet_radio_screen.h"
#include "services/ui/media_player_screen.h"
#include "tests/support/shipped_templates_test.h"
#include "tests/support/temp_folder.h"

namespace torvex {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The message id expected in the error box after every failure the radio tests provoke.
constexpr int32_t kNotBroadcasting = 10284;

// Message boxes, redraws, scrolling and the screen's timer recorded instead of done.
template <class Base>
class Recorded : public Base {
public:
    using Base::Base;

    void ShowError(int32_t id) override { journal.push_back("error " + std::to_string(id)); }
    // The question goes into the journal and the test's preset answer goes back to the screen, so
    // both branches can be driven without a window.
    int AskYesNo(int32_t id) override {
        journal.push_back("ask " + std::to_string(id));
        return answer;
    }
    // Redraws are counted apart from the journal, so exact journal comparisons do not depend on
    // how often a page is drawn.
    void Redraw() override { ++redraws; }
    void GotoAnchor(const std::string& anchor) override { journal.push_back("goto " + anchor); }
    void StartTimer(uint32_t ms) override { journal.push_back("timer " + std::to_string(ms)); }
    void StopTimer() override { journal.push_back("stop timer"); }

    std::vector<std::string> journal;
    int redraws = 0;
    int answer = platform::kAnswerYes;
};

// The match is by prefix, so an empty prefix returns every link of the page, and "PL:" those of
// all stations. Order and repeats are kept as the page model gives them.
std::vector<std::string> Links(const std::string& page, const std::string& prefix) {
    std::vector<std::string> found;
    const platform::PageModel model = platform::PageModel::Parse(page);
    for (const std::string& link : model.links()) {
        if (link.starts_with(prefix)) {
            found.push_back(link);
        }
    }
    return found;
}

// The texts of the elements of that tag and class, in page order.
std::vector<std::string> Between(const std::string& page, const std::string& open,
                                 const std::string& close) {
    std::vector<std::string> found;
    for (std::size_t at = page.find(open); at != std::string::npos; at = page.find(open, at)) {
        // The search resumes at the start of the text just found, which lies past the opening
        // string, so the loop moves on even when a text is empty.
        at += open.size();
        // Without a closing string, find returns npos and the count becomes huge, so substr takes
        // the rest of the page.
        found.push_back(page.substr(at, page.find(close, at) - at));
    }
    return found;
}

class TemplatesTest : public test::ShippedTemplatesTest {
protected:
    // Runs before each test body. A derived fixture with its own SetUp has to call this one, or
    // the strings are not loaded.
    void SetUp() override { LoadStrings(); }
};

// --- Internet radio ---

class FakeRadioCore : public RadioScreenCore {
public:
    std::vector<RadioStation> Stations() override { return stations; }
    // The request is journaled before the station is looked up, so a refused start shows up too.
    // An unknown id gives false, and a known one gives whatever `player` holds.
    bool PlayStation(const std::string& id) override {
        journal.push_back("play " + id);
        for (const RadioStation& station : stations) {
            if (station.id == id) {
                return player;
            }
        }
        return false;
    }
    void StopRadio() override { journal.push_back("stop"); }
    void SetVolume(int level) override { volume = level; }
    int Volume() override { return volume; }

    std::vector<RadioStation> stations;
    int volume = 100;
    std::vector<std::string> journal;
    // False makes the core refuse stations it does know, as when there is nothing to play them
    // with.
    bool player = true;
};

void SendStatus(Screen& screen, uint32_t status, const std::string& title = "") {
    RadioStatusTexts texts;
    texts.title = title;
    // The event is handed over as a pointer to its base class CoreEvent, so the receiver has to
    // find out the kind of event itself.
    platform::Payload payload(std::unique_ptr<CoreEvent>(new RadioStatusEvent(status, texts)));
    // The call is direct, so the screen has dealt with the status by the time SendStatus returns.
    screen.OnEvent("INTERNETRADIOEVENT", 0, 0, payload);
}

class InternetRadioScreenTest : public TemplatesTest {
protected:
    void AddStation(const std::string& id, const std::string& genre, const std::string& title) {
        core.stations.push_back({id, genre, title, "http://radio.test/" + id + ".pls", {}});
    }

    // A member of the fixture, so it outlives the screens that the test bodies create over it.
    FakeRadioCore core;
};

TEST_F(InternetRadioScreenTest, StationsAreShownInBlocksOfRunsOfOneGenre) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> stations;  // genre, id
        std::vector<std::string> genres;
        std::vector<std::string> links;
    };
    // A block ends where the genre changes, and equal genres further on are not merged: A, A, B, A
    // gives three blocks. Each station brings two links with its id, hence the pairs. Genres are
    // compared with their letter case, so "a" and "A" are two blocks.
    const Case cases[] = {
        {{{"A", "1"}, {"A", "2"}, {"B", "3"}, {"A", "4"}},
         {"A", "B", "A"},
         {"PL:1", "PL:1", "PL:2", "PL:2", "PL:3", "PL:3", "PL:4", "PL:4"}},
        // Stations before the first genre have no block to go into.
        {{{"", "1"}, {"", "2"}, {"Jazz", "3"}}, {"Jazz"}, {"PL:3", "PL:3"}},
        {{{"a", "1"}, {"A", "2"}}, {"a", "A"}, {"PL:1", "PL:1", "PL:2", "PL:2"}},
        {{}, {}, {}},
    };
    for (const Case& c : cases) {
        core.stations.clear();
        // The table names the genre first, while AddStation takes the id first.
        for (const auto& [genre, id] : c.stations) {
            AddStation(id, genre, "Station " + id);
        }
        Recorded<InternetRadioScreen> screen(core, Templates());
        screen.Render();
        EXPECT_THAT(Between(screen.PageText(), "<b>", "</b>"), ElementsAreArray(c.genres));
        EXPECT_THAT(Links(screen.PageText(), "PL:"), ElementsAreArray(c.links));
        EXPECT_THAT(screen.PageText(), HasSubstr("Enjoy Free Music - Anytime!"));
        // A template placeholder left in the page would mean that a row was not filled in.
        EXPECT_THAT(screen.PageText(), Not(HasSubstr(":STATION")));
    }
}

TEST_F(InternetRadioScreenTest, WhatTheDirectoryAndTheStationSayIsEscaped) {
    // The id closes an attribute and opens a tag, the genre and title carry markup, and the title
    // also holds the text of a template placeholder. All of it has to come out as plain text.
    AddStation("7\"><b>", "<i>Rock</i>", "<script>x</script> :STREAMTITLE:");
    Recorded<InternetRadioScreen> screen(core, Templates());
    screen.Render();
    // The page model gives the id back unchanged, so escaping it for the page does not break the
    // link that OnLink receives.
    EXPECT_THAT(Links(screen.PageText(), "PL:"), ElementsAre("PL:7\"><b>", "PL:7\"><b>"));
    EXPECT_THAT(screen.PageText(), HasSubstr("&lt;i&gt;Rock&lt;/i&gt;"));
    ASSERT_TRUE(screen.OnLink("PL:7\"><b>"));
    // The stream title holds a placeholder's text as well; values put into the page must not be
    // searched for placeholders again.
    SendStatus(screen, RADIO_STATUS_TITLE, "<img src=x> ':GENRE:'");
    EXPECT_THAT(screen.PageText(), HasSubstr("&lt;img src=x&gt; ':GENRE:'"));
    EXPECT_THAT(screen.PageText(), HasSubstr("&lt;script&gt;x&lt;/script&gt; :STREAMTITLE:"));
    EXPECT_THAT(screen.PageText(), Not(HasSubstr("<script>")));
    EXPECT_THAT(screen.PageText(), Not(HasSubstr("<img src=x>")));
}

TEST_F(InternetRadioScreenTest, AStationStartsGetsItsTitlesAndStops) {
    AddStation("1", "Jazz", "Loop Jazz");
    AddStation("2", "Jazz", "Late Jazz");
    Recorded<InternetRadioScreen> screen(core, Templates());
    EXPECT_EQ(screen.Width(), 550u);
    EXPECT_THAT(screen.Subscriptions(), ElementsAre("FETCHRADIOSTATION", "INTERNETRADIOEVENT"));
    screen.Render();
    EXPECT_THAT(Links(screen.PageText(), "STOPRADIO"), IsEmpty());

    ASSERT_TRUE(screen.OnLink("PL:1"));
    EXPECT_TRUE(screen.Starting());
    // The row of the chosen station loses both of its PL links and offers the stop link instead,
    // while the other station keeps its pair.
    EXPECT_THAT(Links(screen.PageText(), ""), ElementsAre("STOPRADIO", "PL:2", "PL:2"));
    // The row carries an anchor named after the station id, the target of the "goto 1" checked
    // below.
    EXPECT_THAT(screen.PageText(), HasSubstr("name=\"1\""));
    EXPECT_THAT(screen.PageText(), HasSubstr("Currently Playing:"));
    // While it starts, other stations wait.
    ASSERT_TRUE(screen.OnLink("PL:2"));
    EXPECT_THAT(core.journal, ElementsAre("play 1"));
    EXPECT_THAT(screen.journal, ElementsAre("goto 1"));

    // Statuses other than a title change nothing; a title ends the start, the same title again
    // draws nothing.
    const int before = screen.redraws;
    SendStatus(screen, RADIO_STATUS_CONNECTED);
    SendStatus(screen, RADIO_STATUS_PLAYING);
    EXPECT_TRUE(screen.Starting());
    SendStatus(screen, RADIO_STATUS_TITLE, "Artist - Song");
    EXPECT_FALSE(screen.Starting());
    EXPECT_THAT(screen.PageText(), HasSubstr(">Artist - Song<"));
    SendStatus(screen, RADIO_STATUS_TITLE, "Artist - Song");
    // Four statuses were sent since `before` was taken, and only the first title drew the page.
    EXPECT_EQ(screen.redraws, before + 1);
    SendStatus(screen, RADIO_STATUS_TITLE, "Artist - Next");
    EXPECT_EQ(screen.StreamTitle(), "Artist - Next");

    // Another station replaces the one that plays.
    ASSERT_TRUE(screen.OnLink("PL:2"));
    EXPECT_EQ(screen.CurrentStation(), "2");
    // The old station's title is dropped at the switch, so it cannot appear beside the new
    // station.
    EXPECT_EQ(screen.StreamTitle(), "");
    ASSERT_TRUE(screen.OnLink("STOPRADIO"));
    EXPECT_EQ(screen.CurrentStation(), "");
    EXPECT_FALSE(screen.Starting());
    // The switch stops station 1 before it asks for station 2. The PL:2 clicked during the first
    // start left no entry.
    EXPECT_THAT(core.journal, ElementsAre("play 1", "stop", "play 2", "stop"));
    EXPECT_THAT(Links(screen.PageText(), "STOPRADIO"), IsEmpty());
    // A link the screen does not know returns false, which leaves it to the caller.
    EXPECT_FALSE(screen.OnLink("http://radio.test/"));
    EXPECT_TRUE(screen.CanClose());
    EXPECT_EQ(core.journal.back(), "stop");
}

TEST_F(InternetRadioScreenTest, ThePlayingRowsSliderSetsTheVolumeOnlyToANumberInRange) {
    AddStation("1", "Jazz", "Loop Jazz");
    core.volume = 35;
    Recorded<InternetRadioScreen> screen(core, Templates());
    ASSERT_TRUE(screen.OnLink("PL:1"));
    // The slider starts from the core's volume, not from a fixed value.
    EXPECT_THAT(screen.PageText(), HasSubstr("value=\"35\" data-link=\"VOLUME:\""));
    // The rows run in order on one screen. The third sets 40, and every later row is refused, so
    // 40 has to remain: 101 and -1 are out of range, "+5" and "4x" are not digits alone, and the
    // last number is too large for 64 bits.
    const struct {
        std::string href;
        int volume;
    } cases[] = {{"VOLUME:0", 0},    {"VOLUME:100", 100}, {"VOLUME:40", 40},
                 {"VOLUME:101", 40}, {"VOLUME:-1", 40},   {"VOLUME:+5", 40},
                 {"VOLUME:", 40},    {"VOLUME:4x", 40},   {"VOLUME:99999999999999999999", 40}};
    for (const auto& c : cases) {
        // Every volume link is the screen's own, never one for the desktop to open.
        EXPECT_TRUE(screen.OnLink(c.href)) << c.href;
        EXPECT_EQ(core.volume, c.volume) << c.href;
    }
}

TEST_F(InternetRadioScreenTest, EveryFailureReturnsTheRowToPlainWithTheErrorBox) {
    AddStation("1", "Jazz", "Loop Jazz");
    AddStation("2", "News", "Loop News");
    struct Case {
        const char* name;
        // Takes the screen while station 1 plays and makes one thing go wrong.
        std::function<void(Recorded<InternetRadioScreen>&)> fail;
    };
    const Case cases[] = {
        {"the stream failed", [](auto& screen) { SendStatus(screen, RADIO_STATUS_FAILED); }},
        {"the playlist fetch failed",
         [](auto& screen) {
             platform::Payload payload;
             // The fourth argument tells the outcome of the fetch: 0 here is a failure, and the 1
             // further down a success.
             screen.OnEvent("FETCHRADIOSTATION", 0, 0, payload);
         }},
        // The station that played is stopped before the next one is refused.
        {"the next station is gone", [](auto& screen) { screen.OnLink("PL:9"); }},
        {"there is no player",
         [this](auto& screen) {
             // Switched off only now, because the loop needs station 1 to start first.
             core.player = false;
             screen.OnLink("PL:2");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last case leaves this false, so it is set again before each start.
        core.player = true;
        Recorded<InternetRadioScreen> screen(core, Templates());
        ASSERT_TRUE(screen.OnLink("PL:1"));
        // The title ends the start, so the failure meets a station that already plays, with
        // Starting() false beforehand.
        SendStatus(screen, RADIO_STATUS_TITLE, "Song");
        c.fail(screen);
        EXPECT_EQ(screen.CurrentStation(), "");
        EXPECT_FALSE(screen.Starting());
        EXPECT_EQ(screen.journal.back(), "error " + std::to_string(kNotBroadcasting));
        EXPECT_THAT(Links(screen.PageText(), "STOPRADIO"), IsEmpty());
        // The two PL links are back, so the row can be clicked again.
        EXPECT_THAT(Links(screen.PageText(), "PL:1"), ElementsAre("PL:1", "PL:1"));
    }
    // A successful fetch changes nothing, and a refused first start shows only the box.
    core.player = true;
    Recorded<InternetRadioScreen> screen(core, Templates());
    ASSERT_TRUE(screen.OnLink("PL:1"));
    platform::Payload payload;
    screen.OnEvent("FETCHRADIOSTATION", 0, 1, payload);
    EXPECT_TRUE(screen.Starting());
    Recorded<InternetRadioScreen> idle(core, Templates());
    ASSERT_TRUE(idle.OnLink("PL:9"));
    // Nothing was playing, so the page had nothing to take back and is not drawn.
    EXPECT_EQ(idle.redraws, 0);
    EXPECT_THAT(idle.journal, ElementsAre("error " + std::to_string(kNotBroadcasting)));
}

// --- Media player ---

// The media channel of a real audio player whose sound goes nowhere; a WAVE file plays for its
// length.
class PlayerMediaCore : public MediaPlayerCore {
public:
    // The backend in player_ is built with devices_, so devices_ has to be declared before
    // player_. Members are destroyed in reverse order, which also ends the player before its
    // devices.
    PlayerMediaCore(std::string playlist_file, std::string recordings)
        : playlist_file_(std::move(playlist_file)),
          recordings_(std::move(recordings)),
          player_(nullptr, "root", std::make_unique<platform::FileAudioBackend>(devices_, "")) {
        player_.Init();
    }
    // Pairs with Init in the constructor and runs while all members still exist.
    ~PlayerMediaCore() override { player_.Shutdown(); }

    std::string PlaylistFile() override { return playlist_file_; }
    std::string RecordedCallsFolder() override { return recordings_; }
    // The path is journaled whether or not the player accepts it, so an empty journal proves that
    // the screen did not even try.
    bool PlayMediaFile(const std::string& path, bool loop) override {
        journal.push_back("play " + path);
        return player_.PlayOnChannel1(path, loop);
    }
    // The screen calls this for a pause as well as for a stop; only a later ResumeMediaFile tells
    // the two apart in the journal.
    void StopMediaFile() override {
        journal.push_back("stop");
        player_.StopChannel1();
    }
    void ResumeMediaFile() override {
        journal.push_back("resume");
        player_.ResumeChannel1();
    }
    bool IsMediaFilePlaying() override { return player_.IsChannel1Active(); }
    void SetVolume(int volume) override { player_.SetChannel1Volume(volume); }
    int Volume() override { return player_.Channel1Volume(); }
    // Position and length are passed on as optional values, so the screen has to cope with a file
    // that has none.
    std::optional<int64_t> Position() override { return player_.Channel1Position(); }
    std::optional<int64_t> Length() override { return player_.Channel1Length(); }
    // Takes milliseconds, while the screen's SEEK links count tenths of a second.
    bool Seek(int64_t position_ms) override {
        journal.push_back("seek " + std::to_string(position_ms));
        return player_.SeekChannel1(position_ms);
    }
    std::vector<std::string> ChooseMediaFiles(platform::ChildWindow* /*owner*/,
                                              const std::string& title,
                                              const platform::FileFilter& filter) override {
        journal.push_back("choose " + title + " " + filter.name);
        // Runs before the files are returned, so the screen that opened the chooser may be gone
        // when it gets them.
        if (while_open) {
            while_open();
        }
        return chosen;
    }

    std::vector<std::string> journal;
    // Left empty, it stands for a chooser that was cancelled.
    std::vector<std::string> chosen;
    // What the program's loop runs while the chooser is open.
    std::function<void()> while_open;

private:
    std::string playlist_file_;
    std::string recordings_;
    platform::ScriptedAudioDevices devices_;
    AudioPlayer player_;
};

// A WAVE file of `tenths` tenths of a second of quiet.
void WriteWav(const std::filesystem::path& path, int tenths) {
    platform::WavWriter writer;
    ASSERT_TRUE(writer.Open(path.string(), 8000, 1));
    // At 8000 samples a second in one channel a tenth is 800 samples, so 20 tenths are 16000
    // samples or 2 seconds. A failed ASSERT_TRUE leaves only this helper, and the calling test
    // goes on.
    ASSERT_TRUE(writer.Write(std::vector<int16_t>(static_cast<std::size_t>(800 * tenths))));
    ASSERT_TRUE(writer.Close());
}

// A file whose last 128 bytes are an ID3v1 tag.
void WriteTagged(const std::filesystem::path& path, const std::string& title,
                 const std::string& artist, const std::string& album) {
    std::string tag = "TAG";
    // Each field is cut to 30 characters or filled up with zeros to 30. "Blue" becomes 4 letters
    // and 26 zeros, which keeps the next field at its fixed place.
    for (const std::string* field : {&title, &artist, &album}) {
        tag +=
            field->substr(0, 30) + std::string(30 - std::min<std::size_t>(30, field->size()), '\0');
    }
    // The three letters and three fields take 93 bytes, so 35 zeros follow for the year, comment
    // and genre.
    tag += std::string(128 - tag.size(), '\0');
    // The 1000 zero bytes in front hold no audio frame, so the file has a tag but nothing to play.
    std::ofstream(path, std::ios::binary) << std::string(1000, '\0') << tag;
}

class MediaPlayerScreenTest : public TemplatesTest {
protected:
    void SetUp() override {
        // Replaces the base class's SetUp, so the strings must be loaded by this call.
        TemplatesTest::SetUp();
        std::filesystem::create_directories(Recordings());
    }

    std::string PlaylistFile() const { return (folder.Path() / "user.mpl").string(); }
    std::filesystem::path Recordings() const { return folder.Path() / "recordedcalls"; }
    std::string File(const std::string& name) const { return (folder.Path() / name).string(); }
    // Binary mode keeps CR LF and NUL bytes exactly as a case writes them.
    void WritePlaylist(const std::string& text) const {
        std::ofstream(PlaylistFile(), std::ios::binary) << text;
    }

    testing::TempFolder folder;
    // Declared after `folder`, whose path it needs, and so destroyed before the folder is. The
    // slash at the end matters: paths of recorded calls are expected as this text followed
    // directly by the file name.
    PlayerMediaCore core{PlaylistFile(), Recordings().string() + "/"};
};

TEST_F(MediaPlayerScreenTest, ThePlaylistFileIsReadBackAsExistingFilesOnly) {
    // a.mp3 and A.MP3 have to be two files, so the test needs a file system that tells letter
    // cases apart.
    for (const char* name : {"a.mp3", "b.ogg", "A.MP3", "last.wav"}) {
        std::ofstream(File(name)) << "x";
    }
    const std::string a = File("a.mp3");
    const std::string b = File("b.ogg");
    const std::string upper = File("A.MP3");
    const std::string last = File("last.wav");
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> paths;  // in row order
    };
    // A row is an id, and the path is looked up from it. With A.MP3 first and a.mp3 second both
    // rows get the same id, and since the first path is kept, both lead to A.MP3. Folders,
    // addresses, relative paths and overlong lines are dropped without ending the read, as the
    // b.ogg after them shows.
    const Case cases[] = {
        {"a repeated line gives a repeated row", a + "\n" + b + "\n" + a + "\n", {a, b, a}},
        {"the last line needs no line end", a + "\n" + last, {a, last}},
        {"lines ending CR LF read the same", a + "\r\n" + b + "\r\n", {a, b}},
        {"empty lines are skipped", "\n\n" + a + "\n\n", {a}},
        // Both letter cases hash alike: one id, whose first path is kept.
        {"letter cases share an id", upper + "\n" + a + "\n", {upper, upper}},
        {"what is no existing plain file is skipped",
         "relative.mp3\n" + File("gone.mp3") + "\n" + folder.Path().string() +
             "\nhttp://x.test/a.mp3\n|rm -rf ~\n" + std::string(5000, 'a') + "\n" + b,
         {b}},
        // The system would read the path only up to the NUL: another file than the line.
        {"a line holding a NUL is skipped", a + std::string(1, '\0') + "x\n" + b + "\n", {b}},
        {"no file", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WritePlaylist(c.text);
        MediaPlaylist playlist(PlaylistFile());
        playlist.Load();
        std::vector<std::string> paths;
        // Ids keep the order and repeats of the file's lines, so turning them into paths one by
        // one shows the rows as the screen would.
        for (const std::string& id : playlist.Ids()) {
            paths.push_back(playlist.LookupPath(id));
        }
        EXPECT_THAT(paths, ElementsAreArray(c.paths));
    }
    EXPECT_EQ(MediaPlaylist::IdOf(a), MediaPlaylist::IdOf(upper));
    EXPECT_NE(MediaPlaylist::IdOf(a), MediaPlaylist::IdOf(b));
    EXPECT_EQ(MediaPlaylist::IdOf(a).size(), 32u);

    // Appended paths come back in order after what was there, also after a last line without
    // its line end; a path with a line break or a NUL in it could not, and is left out. A deleted
    // file gives an empty list.
    WritePlaylist(a);
    MediaPlaylist playlist(PlaylistFile());
    // Two of the four paths are left out, yet the call succeeds: one would be read back as two
    // lines, the other holds a NUL.
    ASSERT_TRUE(playlist.Append({b, last + "\n" + a, a, a + std::string(1, '\0') + "x"}));
    ASSERT_TRUE(playlist.Append({last}));
    playlist.Load();
    EXPECT_THAT(playlist.Ids(), ElementsAre(MediaPlaylist::IdOf(a), MediaPlaylist::IdOf(b),
                                            MediaPlaylist::IdOf(a), MediaPlaylist::IdOf(last)));
    std::ifstream written(PlaylistFile(), std::ios::binary);
    // The file began as `a` without a line end. The first append supplied it, or `a` and `b` would
    // have run together into one path.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}),
              a + "\n" + b + "\n" + a + "\n" + last + "\n");
    EXPECT_TRUE(playlist.Delete());
    playlist.Load();
    EXPECT_THAT(playlist.Ids(), IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(PlaylistFile()));
    // A playlist without a file name and one in a folder that does not exist both report the
    // failure through the return value.
    EXPECT_FALSE(MediaPlaylist("").Append({a}));
    EXPECT_FALSE(MediaPlaylist(File("no/such/folder/x.mpl")).Append({a}));
}

TEST_F(MediaPlayerScreenTest, AddedFilesArePlayedWithTheirTagAndTheRowHighlighted) {
    const std::string song = File("song.mp3");
    WriteTagged(song, "Blue <Train>", "Coltrane & Co", "Blue");
    const std::string other = File("other.wav");
    WriteWav(other, 1);
    Recorded<MediaPlayerScreen> screen(core, Templates());
    EXPECT_EQ(screen.Width(), 725u);
    EXPECT_EQ(screen.TimerId(), MediaPlayerScreen::kTimerId);
    screen.Render();
    EXPECT_THAT(Links(screen.PageText(), "P:"), IsEmpty());
    EXPECT_THAT(screen.PageText(), Not(HasSubstr(":PLAYING:")));

    // A cancelled dialog adds nothing; then two files, one of them twice.
    ASSERT_TRUE(screen.OnLink("ADD"));
    core.chosen = {song, other, song};
    ASSERT_TRUE(screen.OnLink("ADD"));
    EXPECT_EQ(core.journal.front(),
              "choose Add Songs To MediaPlayer Audio Files "
              "(*.aifc;*.aiff;*.flac;*.it;*.mod;*.mp3;*.ogg;*.s3m;*.wav;*.xm)");
    const std::string id = MediaPlaylist::IdOf(song);
    // The repeated choice is kept as a row of its own, with the same id as the first.
    EXPECT_THAT(Links(screen.PageText(), "P:"),
                ElementsAre("P:" + id, "P:" + MediaPlaylist::IdOf(other), "P:" + id));

    core.journal.clear();
    screen.journal.clear();
    ASSERT_TRUE(screen.OnLink("P:" + id));
    EXPECT_EQ(screen.CurrentPath(), song);
    EXPECT_THAT(core.journal, ElementsAre("play " + song));
    // A start ends any running timer first and then asks for one look in 750 ms.
    EXPECT_THAT(screen.journal, ElementsAre("stop timer", "timer 750"));
    const std::string& page = screen.PageText();
    EXPECT_THAT(page, HasSubstr(">Now Playing...<"));
    EXPECT_THAT(page, HasSubstr(">Blue &lt;Train&gt;<"));
    EXPECT_THAT(page, HasSubstr(">Coltrane &amp; Co (Blue)<"));
    EXPECT_THAT(Links(page, "STOP"), ElementsAre("STOP"));
    // Both rows of the file are highlighted, the other is not.
    EXPECT_EQ(Between(page, "<td bgcolor=\"#ECECEC\">", "</td>").size(), 2u);

    // A file without a tag is known by its name, with nothing below it; a tag that names no
    // title gives the name too, and what it names below it without empty parentheses.
    ASSERT_TRUE(screen.OnLink("P:" + MediaPlaylist::IdOf(other)));
    EXPECT_THAT(screen.PageText(), HasSubstr("\"tag\">other.wav<"));
    EXPECT_THAT(screen.PageText(), HasSubstr("\"tag\">&nbsp;<"));
    EXPECT_THAT(screen.PageText(), Not(HasSubstr("()")));
    // The file is rewritten under the same path and id, so the new tag appears only if it is read
    // again at each start.
    WriteTagged(song, "", "", "Blue & Green");
    ASSERT_TRUE(screen.OnLink("P:" + id));
    EXPECT_THAT(screen.PageText(), HasSubstr("\"tag\">song.mp3<"));
    EXPECT_THAT(screen.PageText(), HasSubstr("\"tag\">Blue &amp; Green<"));

    ASSERT_TRUE(screen.OnLink("STOP"));
    EXPECT_EQ(screen.CurrentId(), "");
    EXPECT_EQ(core.journal.back(), "stop");
    EXPECT_THAT(screen.PageText(), Not(HasSubstr("Now Playing")));
    EXPECT_FALSE(screen.OnLink("https://example.test/"));
}

TEST_F(MediaPlayerScreenTest, NextAndPreviousWalkThePlaylistInItsOrder) {
    std::string text;
    std::vector<std::string> ids;
    for (const char* name : {"1.wav", "2.wav", "3.wav"}) {
        // Two seconds of sound each, enough for the check at the end to find the last file still
        // playing.
        WriteWav(File(name), 20);
        text += File(name) + "\n";
        ids.push_back(MediaPlaylist::IdOf(File(name)));
    }
    WritePlaylist(text);
    WriteWav(Recordings() / "call.wav", 20);
    Recorded<MediaPlayerScreen> screen(core, Templates());
    struct Case {
        std::string href;
        std::string now;  // the id or recorded call that plays then
        std::vector<std::string> offered;
    };
    // The cases are steps on one screen, each starting where the one before ended. NEXT on the
    // third file stays there, and PREV then goes back to the second. NEXT also works from a paused
    // file. A recorded call has no place in the playlist, so it offers neither neighbour and NEXT
    // leaves it playing.
    const Case cases[] = {
        {"P:" + ids[0], ids[0], {"STOP", "NEXT"}},  {"PAUSE", ids[0], {"STOP", "NEXT"}},
        {"NEXT", ids[1], {"PREV", "STOP", "NEXT"}}, {"NEXT", ids[2], {"PREV", "STOP"}},
        {"NEXT", ids[2], {"PREV", "STOP"}},         {"PREV", ids[1], {"PREV", "STOP", "NEXT"}},
        {"R:call.wav", "call.wav", {"STOP"}},       {"NEXT", "call.wav", {"STOP"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href);
        ASSERT_TRUE(screen.OnLink(c.href));
        EXPECT_EQ(screen.CurrentId(), c.now);
        std::vector<std::string> offered;
        // A control the screen does not offer has no link in the page, so the links present are
        // the controls on offer.
        for (const char* link : {"PREV", "STOP", "NEXT"}) {
            if (!Links(screen.PageText(), link).empty()) {
                offered.push_back(link);
            }
        }
        EXPECT_THAT(offered, ElementsAreArray(c.offered));
    }
    EXPECT_TRUE(core.IsMediaFilePlaying());
}

TEST_F(MediaPlayerScreenTest, APausedFileKeepsItsHeaderUntilItPlaysOn) {
    const std::string song = File("song.wav");
    WriteWav(song, 30);
    WritePlaylist(song);
    Recorded<MediaPlayerScreen> screen(core, Templates());
    // The link is handled, so it returns true, but without a file there is nothing to pause.
    ASSERT_TRUE(screen.OnLink("PAUSE"));
    EXPECT_FALSE(screen.Paused()) << "nothing plays";
    ASSERT_TRUE(screen.OnLink("P:" + MediaPlaylist::IdOf(song)));
    EXPECT_THAT(Links(screen.PageText(), "PAUSE"), ElementsAre("PAUSE"));

    core.journal.clear();
    screen.journal.clear();
    ASSERT_TRUE(screen.OnLink("PAUSE"));
    EXPECT_TRUE(screen.Paused());
    EXPECT_FALSE(core.IsMediaFilePlaying());
    EXPECT_THAT(screen.PageText(), HasSubstr(">Paused<"));
    EXPECT_THAT(Links(screen.PageText(), "RESUME"), ElementsAre("RESUME"));
    // A look that was under way finds it paused, not ended.
    screen.OnTimer(MediaPlayerScreen::kTimerId);
    EXPECT_EQ(screen.CurrentPath(), song);

    ASSERT_TRUE(screen.OnLink("RESUME"));
    EXPECT_FALSE(screen.Paused());
    EXPECT_TRUE(core.IsMediaFilePlaying());
    EXPECT_THAT(screen.PageText(), HasSubstr(">Now Playing...<"));
    EXPECT_THAT(core.journal, ElementsAre("stop", "resume"));
    // The pause ended the timer and the resume started it again. The look in between asked for no
    // other, or a second timer entry would stand here.
    EXPECT_THAT(screen.journal, ElementsAre("stop timer", "timer 750"));

    // Playing another file or stopping ends the pause.
    ASSERT_TRUE(screen.OnLink("PAUSE"));
    ASSERT_TRUE(screen.OnLink("STOP"));
    EXPECT_FALSE(screen.Paused());
    EXPECT_THAT(screen.PageText(), Not(HasSubstr("Paused")));
}

// The value the page's bar of the file's place shows, in tenths of a second; -1 without one.
int BarValue(const std::string& page) {
    // First cuts out the rest of the bar's tag after its class, then looks for the value in that
    // piece alone, so the volume slider's value cannot be taken for it. The value attribute
    // therefore has to follow the class in the template.
    const std::vector<std::string> bars = Between(page, "class=\"position\"", ">");
    if (bars.empty()) {
        return -1;
    }
    const std::vector<std::string> values = Between(bars.front(), "value=\"", "\"");
    return values.empty() ? -1 : std::stoi(values.front());
}

TEST_F(MediaPlayerScreenTest, TheBarSeeksTheFileThatPlaysOrIsPausedAndTheSliderSetsItsVolume) {
    const std::string song = File("song.wav");
    // 600 tenths are one minute, hence the bar's maximum of 600 and the 1:00 beside it.
    WriteWav(song, 600);
    WritePlaylist(song);
    Recorded<MediaPlayerScreen> screen(core, Templates());
    screen.Render();
    // Without a file there is no bar, and a seek does nothing.
    EXPECT_EQ(BarValue(screen.PageText()), -1);
    // Handled but without effect: no seek reaches the core.
    ASSERT_TRUE(screen.OnLink("SEEK:10"));
    EXPECT_THAT(core.journal, IsEmpty());
    EXPECT_THAT(screen.PageText(), HasSubstr("value=\"100\" data-link=\"VOLUME:\""));

    ASSERT_TRUE(screen.OnLink("P:" + MediaPlaylist::IdOf(song)));
    EXPECT_THAT(screen.PageText(), HasSubstr("max=\"600\""));
    EXPECT_THAT(screen.PageText(), HasSubstr("data-running> 1:00"));
    ASSERT_TRUE(screen.OnLink("SEEK:300"));
    // The file goes on playing between the seek and the drawing, so the place may be a little past
    // 300. The upper limit leaves a slow machine 5 seconds.
    EXPECT_GE(BarValue(screen.PageText()), 300);
    EXPECT_LT(BarValue(screen.PageText()), 350);

    // Paused, the bar stands still where it is moved to; past the end it stops at the end.
    ASSERT_TRUE(screen.OnLink("PAUSE"));
    EXPECT_THAT(screen.PageText(), Not(HasSubstr("data-running")));
    ASSERT_TRUE(screen.OnLink("SEEK:120"));
    // Nothing moves during a pause, so the value can be compared exactly.
    EXPECT_EQ(BarValue(screen.PageText()), 120);
    // 86400 tenths is accepted as a place and brought back to the file's 600.
    ASSERT_TRUE(screen.OnLink("SEEK:86400"));
    EXPECT_EQ(BarValue(screen.PageText()), 600);
    // Seeks that are no place in range are taken and dropped.
    core.journal.clear();
    // A number that is missing, negative or not digits alone is dropped, and so is 864001, which
    // is too large even though 86400 was accepted above.
    for (const char* href : {"SEEK:", "SEEK:-3", "SEEK:1e3", "SEEK:864001"}) {
        EXPECT_TRUE(screen.OnLink(href)) << href;
    }
    EXPECT_THAT(core.journal, IsEmpty());
    ASSERT_TRUE(screen.OnLink("SEEK:0"));
    ASSERT_TRUE(screen.OnLink("RESUME"));
    EXPECT_TRUE(core.IsMediaFilePlaying());
    // The seek made during the pause decides where the file plays on: near 0, not at the 600 shown
    // before it.
    EXPECT_LT(BarValue(screen.PageText()), 50);

    ASSERT_TRUE(screen.OnLink("VOLUME:25"));
    EXPECT_EQ(core.Volume(), 25);
    // Out of range, so the volume set just before stays.
    ASSERT_TRUE(screen.OnLink("VOLUME:250"));
    EXPECT_EQ(core.Volume(), 25);
    ASSERT_TRUE(screen.OnLink("STOP"));
    // The slider stays on the page without a file and shows the volume that was set while one
    // played.
    EXPECT_THAT(screen.PageText(), HasSubstr("value=\"25\" data-link=\"VOLUME:\""));
}

TEST_F(MediaPlayerScreenTest, TheHeaderIsClearedAtTheFirstLookAfterTheFileEnds) {
    const std::string call = "call.wav";
    // A minute long, so it cannot end by itself during the first checks.
    WriteWav(Recordings() / call, 600);
    Recorded<MediaPlayerScreen> screen(core, Templates());
    ASSERT_TRUE(screen.OnLink("R:" + call));
    ASSERT_TRUE(core.IsMediaFilePlaying());
    // While it plays each look asks for the next one, 750 ms on.
    screen.journal.clear();
    screen.OnTimer(MediaPlayerScreen::kTimerId);
    // Another timer's id is ignored, so the two calls leave a single new request in the journal.
    screen.OnTimer(MediaPlayerScreen::kTimerId + 1);
    EXPECT_THAT(screen.journal, ElementsAre("timer 750"));
    EXPECT_THAT(screen.PageText(), HasSubstr("Now Playing..."));

    // Moved to its last tenth, the file ends by itself.
    ASSERT_TRUE(screen.OnLink("SEEK:599"));
    // Emptied after the seek, so the check for timer entries below covers only what the last look
    // does.
    screen.journal.clear();
    // The end comes from the player's own clock, so the test polls for it. The limit of 10 seconds
    // turns a sound that does not end into a failure instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (core.IsMediaFilePlaying() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(core.IsMediaFilePlaying());
    screen.OnTimer(MediaPlayerScreen::kTimerId);
    EXPECT_EQ(screen.CurrentId(), "");
    EXPECT_EQ(screen.CurrentPath(), "");
    EXPECT_THAT(screen.PageText(), Not(HasSubstr("Now Playing")));
    // No look follows the end.
    EXPECT_THAT(screen.journal, Not(Contains(StartsWith("timer"))));
    // A file that cannot play at all is found silent at the first look.
    ASSERT_TRUE(screen.OnLink("P:0123"));
    screen.OnTimer(MediaPlayerScreen::kTimerId);
    EXPECT_EQ(screen.CurrentId(), "");
}

TEST_F(MediaPlayerScreenTest, RecordedCallsAreTheFoldersWaveFilesAndPlayOnlyFromThere) {
    // The extension counts in either letter case, so A.WAV is listed. notes.txt has WAVE content
    // but the wrong name and stays out.
    for (const char* name : {"b.wav", "A.WAV", "<i>c&.wav", "notes.txt"}) {
        WriteWav(Recordings() / name, 1);
    }
    // A folder with a fitting name, which must not be listed as a recording.
    std::filesystem::create_directories(Recordings() / "dir.wav");
    // One level above the recordings, where "R:../outside.wav" would lead.
    WriteWav(folder.Path() / "outside.wav", 1);
    Recorded<MediaPlayerScreen> screen(core, Templates());
    screen.Render();
    // The rows are sorted by byte value: '<' comes before 'A', and capitals before small letters.
    EXPECT_THAT(Links(screen.PageText(), "R:"), ElementsAre("R:<i>c&.wav", "R:A.WAV", "R:b.wav"));
    EXPECT_THAT(screen.PageText(), HasSubstr(">&lt;i&gt;c&amp;.wav<"));
    EXPECT_THAT(screen.PageText(), HasSubstr("title=\"" + Recordings().string() + "/A.WAV\""));

    // Names that would leave the folder, or that name no file in it, are taken by the screen and
    // dropped.
    for (const std::string href : {"R:../outside.wav", "R:", "R:..", "R:/etc/passwd"}) {
        ASSERT_TRUE(screen.OnLink(href));
    }
    // No play entry means that these links were refused before the core was asked.
    EXPECT_THAT(core.journal, IsEmpty());
    EXPECT_EQ(screen.CurrentId(), "");
    ASSERT_TRUE(screen.OnLink("R:A.WAV"));
    EXPECT_THAT(core.journal, ElementsAre("play " + Recordings().string() + "/A.WAV"));
    EXPECT_EQ(screen.CurrentId(), "A.WAV");
    // A recorded call is highlighted nowhere.
    EXPECT_THAT(screen.PageText(), Not(HasSubstr("bgcolor=")));
    EXPECT_THAT(screen.PageText(), HasSubstr("Now Playing..."));
}

TEST_F(MediaPlayerScreenTest, DeletingAsksFirstAndStopsWhatPlays) {
    const std::string song = File("song.wav");
    WriteWav(song, 20);
    WritePlaylist(song + "\n");
    WriteWav(Recordings() / "call.wav", 1);
    std::ofstream(Recordings() / "keep.txt") << "x";
    Recorded<MediaPlayerScreen> screen(core, Templates());
    // The playlist is there before any Render, so the screen reads it when it is built.
    ASSERT_THAT(screen.Playlist(), ElementsAre(MediaPlaylist::IdOf(song)));

    screen.answer = platform::kAnswerNo;
    ASSERT_TRUE(screen.OnLink("DELALL"));
    ASSERT_TRUE(screen.OnLink("DELRALL"));
    EXPECT_TRUE(std::filesystem::exists(PlaylistFile()));
    EXPECT_TRUE(std::filesystem::exists(Recordings() / "call.wav"));
    // Refused, each link does no more than ask its own question: one for the playlist, the other
    // for the recorded calls.
    EXPECT_THAT(screen.journal, ElementsAre("ask 10137", "ask 10138"));

    screen.answer = platform::kAnswerYes;
    ASSERT_TRUE(screen.OnLink("P:" + MediaPlaylist::IdOf(song)));
    // The file being played belongs to the deleted list, so the sound, the current id and the rows
    // all have to go with it.
    ASSERT_TRUE(screen.OnLink("DELALL"));
    EXPECT_FALSE(std::filesystem::exists(PlaylistFile()));
    EXPECT_FALSE(core.IsMediaFilePlaying());
    EXPECT_EQ(screen.CurrentId(), "");
    EXPECT_THAT(screen.Playlist(), IsEmpty());
    EXPECT_THAT(Links(screen.PageText(), "P:"), IsEmpty());

    ASSERT_TRUE(screen.OnLink("R:call.wav"));
    ASSERT_TRUE(screen.OnLink("DELRALL"));
    EXPECT_FALSE(std::filesystem::exists(Recordings() / "call.wav"));
    // Only the recordings are deleted; another file in the same folder stays.
    EXPECT_TRUE(std::filesystem::exists(Recordings() / "keep.txt"));
    EXPECT_EQ(screen.CurrentId(), "");
    EXPECT_THAT(Links(screen.PageText(), "R:"), IsEmpty());
}

TEST_F(MediaPlayerScreenTest, AScreenClosedWhileItsChooserIsOpenAddsNothing) {
    const std::string song = File("song.wav");
    WriteWav(song, 1);
    core.chosen = {song};
    // Held by pointer so that it can be destroyed in the middle of its own OnLink.
    auto screen = std::make_unique<Recorded<MediaPlayerScreen>>(core, Templates());
    screen->Render();
    // Destroys the screen from inside the chooser, as closing its window from the program's loop
    // would.
    core.while_open = [&] { screen.reset(); };
    // OnLink is still running when its object is gone, so after the chooser returns it must find
    // that out without touching a member, and still return true.
    ASSERT_TRUE(screen->OnLink("ADD"));
    EXPECT_EQ(screen, nullptr);
    // The chosen song was not appended, or the playlist file would have been created.
    EXPECT_FALSE(std::filesystem::exists(PlaylistFile()));
}

TEST_F(MediaPlayerScreenTest, ClosingTheScreenStopsTheSound) {
    const std::string song = File("song.wav");
    WriteWav(song, 20);
    WritePlaylist(song);
    {
        // The inner block destroys the screen while `core` lives on, so the core can still be
        // asked whether it plays.
        Recorded<MediaPlayerScreen> screen(core, Templates());
        ASSERT_TRUE(screen.OnLink("P:" + MediaPlaylist::IdOf(song)));
        ASSERT_TRUE(core.IsMediaFilePlaying());
    }
    // The file has 2 seconds of sound and no stop link was used, so the silence comes from the
    // screen's destruction.
    EXPECT_FALSE(core.IsMediaFilePlaying());
}

}  // namespace
}  // namespace torvex
