/*
 * Passes the program's sound requests on to the session's audio player and keeps the ring tone
 * chosen for each contact. StartPlayer has to succeed before LoadSoundBank, since sounds are
 * loaded into the player itself and are dropped without one. The ring tones do not depend on the
 * player: they live in a map under ring_tones_lock_, keyed by a hash of the login, and are saved
 * to and loaded from a text list. Media files use the player's channel 1 and voice mail its
 * channel 2.
 */
#include "services/sound_bank.h"

#include <array>
#include <cstdio>
#include <utility>

#include "commands/command_table.h"
#include "foundation/md5.h"
#include "foundation/text_helpers.h"
#include "platform/resources.h"
#include "services/audio_player.h"

namespace torvex {

namespace {

// Bank ids and the WAVE resources they are filled from.
constexpr int32_t kBankDefaultRing = 0;
constexpr int32_t kBankRingBack = 1;
constexpr int32_t kBankRing = 2;
constexpr int32_t kBankImSound = 3;
constexpr int32_t kBankContactOnline = 4;
// Entries run in step with their resources: ids 13000 to 13019 come from resources 136 to 155, so
// entry 13005 is filled from resource 141.
constexpr int32_t kBankFirstEntry = 13000;
constexpr int32_t kEntryCount = 20;
constexpr uint16_t kFirstEntryResource = 136;

struct BankSound {
    int32_t bank_id;
    uint16_t resource_id;
};

constexpr std::array<BankSound, 5> kBankSounds = {{{kBankDefaultRing, 66},
                                                   {kBankRingBack, 65},
                                                   {kBankRing, 64},
                                                   {kBankImSound, 92},
                                                   {kBankContactOnline, 91}}};

// The list file's lines are read into a buffer of this size.
constexpr int kLineBuffer = 2048;

// unique_ptr does not call its deleter on null, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Looking up and storing both go through this, so the map and the list file hold hashed keys, not
// logins. A change to the hash would orphan the entries of existing list files.
std::string RingToneKey(const std::string& login) {
    std::string key;
    HashName(login, key);
    return key;
}

}  // namespace

SoundBank::SoundBank(std::unique_ptr<Host> host) : host_(std::move(host)) {}

SoundBank::~SoundBank() = default;

bool SoundBank::StartPlayer(std::unique_ptr<AudioPlayer> player, std::string alert_file) {
    // On failure the new player is destroyed on return and player_ is left as it was.
    if (!player->Init()) {
        return false;
    }
    // Set before the player is stored, so Player() does not hand out one that lacks its alert
    // file.
    player->SetAlert1File(std::move(alert_file));
    player_ = std::move(player);
    return true;
}

void SoundBank::Reset() {
    if (player_) {
        player_->Shutdown();
        player_.reset();
    }
    std::lock_guard lock(ring_tones_lock_);
    ring_tones_.clear();
}

bool SoundBank::LoadSound(uint32_t id, std::vector<uint8_t> data) {
    return player_ && player_->LoadSound(static_cast<int32_t>(id), std::move(data));
}

void SoundBank::LoadSoundBank() {
    const platform::Resources& resources = platform::ProgramResources();
    auto load = [&](int32_t bank_id, uint16_t resource_id) {
        // A missing resource is passed over and its bank id gets no sound; the rest still load.
        // The bytes are copied because LoadSound takes a vector of its own.
        if (const auto bytes = resources.Find("WAVE", resource_id)) {
            LoadSound(static_cast<uint32_t>(bank_id),
                      std::vector<uint8_t>(bytes->begin(), bytes->end()));
        }
    };
    for (const BankSound& sound : kBankSounds) {
        load(sound.bank_id, sound.resource_id);
    }
    for (int32_t i = 0; i < kEntryCount; ++i) {
        load(kBankFirstEntry + i, static_cast<uint16_t>(kFirstEntryResource + i));
    }
}

void SoundBank::PlaySoundEntry(int32_t sound_id) {
    if (player_) {
        player_->PlaySound(sound_id, false);
    }
}

void SoundBank::PlayContactOnlineSound() {
    PlaySoundEntry(kBankContactOnline);
}

void SoundBank::PlayImSound() {
    // Only the exact text "0" silences the sound; an empty or unknown value plays it.
    if (host_->Setting(SettingSlot::kImSound) != "0") {
        PlaySoundEntry(kBankImSound);
    }
}

void SoundBank::PlayContactRingTone(const std::string& login) {
    if (!player_) {
        return;
    }
    if (!login.empty()) {
        const std::string file = GetRingTone(login);
        // PlayFile's result decides the fallback: a file that is gone or cannot be played drops
        // through to the default ring, so the call is still heard. Both are started looped.
        if (!file.empty() && player_->PlayFile(file, true)) {
            return;
        }
    }
    player_->PlaySound(kBankDefaultRing, true);
}

void SoundBank::PlayRingBack() {
    if (player_) {
        player_->PlaySound(kBankRingBack, true);
    }
}

void SoundBank::PlayRing() {
    if (player_) {
        player_->PlaySound(kBankRing, true);
    }
}

std::string SoundBank::GetRingTone(const std::string& login) {
    const std::string key = RingToneKey(login);
    std::lock_guard lock(ring_tones_lock_);
    const auto found = ring_tones_.find(key);
    // Returns a copy, which stays valid when another thread changes the map after the lock is
    // released.
    return found == ring_tones_.end() ? std::string() : found->second;
}

bool SoundBank::SetRingTone(const std::string& login, const std::string& file) {
    const std::string key = RingToneKey(login);
    const std::string list_file = host_->RingToneListFile();
    std::lock_guard lock(ring_tones_lock_);
    // Erasing first is what makes this a replacement, since emplace would keep an existing entry.
    // With an empty file the erase is the whole change.
    ring_tones_.erase(key);
    if (!file.empty()) {
        ring_tones_.emplace(key, file);
    }
    // A list file that cannot be written leaves the change in memory only.
    if (File list{std::fopen(list_file.c_str(), "w+")}) {
        // Opening with "w+" has emptied the file, so the whole map is written, not just the
        // changed entry.
        for (const auto& [entry_key, path] : ring_tones_) {
            std::fprintf(list.get(), "%s|%s|\n", entry_key.c_str(), path.c_str());
        }
        std::fflush(list.get());
    }
    return true;
}

void SoundBank::LoadRingTones() {
    File list{std::fopen(host_->RingToneListFile().c_str(), "r")};
    if (!list) {
        return;
    }
    std::lock_guard lock(ring_tones_lock_);
    char buffer[kLineBuffer];
    while (std::fgets(buffer, kLineBuffer, list.get()) != nullptr) {
        std::string line(buffer);
        // The last character goes whatever it is: the line end, or on an unended last line the
        // closing bar, which the split does not need.
        line.pop_back();
        if (line.empty()) {
            continue;
        }
        std::vector<std::string> pieces;
        SplitString(pieces, line.c_str(), '|');
        // A line "k|ring.wav|" splits into "k" and "ring.wav". Lines that lack either part are
        // ignored.
        if (pieces.size() >= 2 && !pieces[0].empty() && !pieces[1].empty()) {
            // The key goes in as read, because it was hashed before it was written; hashing it
            // again would make GetRingTone miss it.
            ring_tones_.emplace(pieces[0], pieces[1]);
        }
    }
}

bool SoundBank::PlayMediaFile(const std::string& path, bool loop) {
    if (!player_) {
        return false;
    }
    // Channel 1 is stopped before the new file is tried, so the old one stays silent even if the
    // new one cannot play.
    StopMediaFile();
    return player_->PlayOnChannel1(path, loop);
}

void SoundBank::StopMediaFile() {
    if (player_) {
        player_->StopChannel1();
    }
}

void SoundBank::ResumeMediaFile() {
    if (player_) {
        player_->ResumeChannel1();
    }
}

bool SoundBank::IsMediaFilePlaying() {
    return player_ && player_->IsChannel1Active();
}

void SoundBank::SetMediaVolume(int volume) {
    if (player_) {
        player_->SetChannel1Volume(volume);
    }
}

int SoundBank::MediaVolume() const {
    return player_ ? player_->Channel1Volume() : 100;
}

std::optional<int64_t> SoundBank::MediaPosition() {
    return player_ ? player_->Channel1Position() : std::nullopt;
}

std::optional<int64_t> SoundBank::MediaLength() {
    return player_ ? player_->Channel1Length() : std::nullopt;
}

bool SoundBank::SeekMediaFile(int64_t position_ms) {
    return player_ && player_->SeekChannel1(position_ms);
}

void SoundBank::SetRadioVolume(int volume) {
    if (player_) {
        player_->SetRadioVolume(volume);
    }
}

int SoundBank::RadioVolume() const {
    return player_ ? player_->RadioVolume() : 100;
}

// Leaves channel 1 alone, so starting a message does not stop a media file. Unlike PlayMediaFile
// it does not stop its own channel first.
bool SoundBank::PlayVoicemailFile(const std::string& path, bool loop) {
    return player_ && player_->PlayOnChannel2(path, loop);
}

void SoundBank::StopVoicemailFile() {
    if (player_) {
        player_->StopChannel2();
    }
}

bool SoundBank::IsVoicemailPlaying() {
    return player_ && player_->IsChannel2Active();
}

// The handlers capture this, so the object must outlive their use in the table. Each asks for the
// player when its command arrives, because Reset and StartPlayer change it between sessions;
// without one the command does nothing.
void SoundBank::RegisterCommands(CommandTable& table) {
    // The provider's busy signal, and the second alert.
    table.Register<CoreCommand>(CMD_PSTN_BUSY, [this](CoreCommand&) {
        if (AudioPlayer* player = Player()) {
            player->PlayAlert1();
        }
    });
    table.Register<CoreCommand>(CMD_PLAY_ALERT2, [this](CoreCommand&) {
        if (AudioPlayer* player = Player()) {
            player->PlayAlert2();
        }
    });
}

}  // namespace torvex
