// The user's own conference: one leg to each invited contact, mixed by the voice engine.

#include <algorithm>
#include <mutex>

#include "calls/call_documents.h"
#include "calls/call_events.h"
#include "calls/call_table.h"
#include "calls/media_manager.h"
#include "foundation/make_uuid.h"
#include "foundation/session_key.h"
#include "platform/log.h"

namespace torvex {

// The lock covers the test alone, so the answer can be out of date by the time the caller acts on
// it.
bool CallTable::HoldsConference() const {
    std::lock_guard lock(lock_);
    return conference_ != nullptr;
}

// The parties list can still name a leg whose call is over, so each key is checked against calls_
// and only legs still there are returned, in the order they were invited. The keys are copies and
// stay usable after the lock is released.
std::vector<std::string> CallTable::ConferenceLegs() const {
    std::lock_guard lock(lock_);
    std::vector<std::string> legs;
    if (conference_) {
        for (const auto& [key, cid] : conference_->parties) {
            if (calls_.count(key) != 0) {
                legs.push_back(key);
            }
        }
    }
    return legs;
}

// The caller must hold lock_ and have conference_ set, as neither is checked here. The contact is
// taken over even on failure, and key is written only on success.
bool CallTable::InviteConferenceParty(std::string& key, std::unique_ptr<ContactRecord> contact,
                                      const std::string& payload) {
    if (!contact || contact->presence == 0 || contact->blocked != 0) {
        return false;
    }
    std::unique_ptr<CallRecord> call = NewCall(std::move(contact));
    call->key = NewUuidString();
    call->incoming = 0;
    call->conference_leg = 1;
    // Both ends of each leg get the one conference key, the same that StartConference puts in the
    // payload. MediaManager::OpenChannel turns SRTP on only when both key texts are filled.
    call->media.local.key_text = conference_->audio_key;
    call->media.remote.key_text = conference_->audio_key;
    // ChooseCodec settles on iLBC as soon as one end names it, so this fixes the leg's codec
    // whatever the invitee names.
    call->media.local.codec = "iLBC";
    if (!SetUpLocalAddress(*call) || !SetUpMedia(*call)) {
        Discard(*call);
        return false;
    }
    if (!SendCallMessage(*call, WriteInviteCall(*call, call->own_login, payload))) {
        Discard(*call);
        return false;
    }
    call->message_key = call->key;
    // The channel joins the mix only once the invite has gone out, so the failure paths above have
    // no mix to undo.
    host_->Media()->AddToConference(call->media.channel);
    key = call->key;
    calls_.emplace(key, std::move(call));
    return true;
}

bool CallTable::StartConference(const std::vector<std::string>& cids) {
    // Copied before the calls lock, which is never held around the contact lock.
    std::vector<std::unique_ptr<ContactRecord>> contacts;
    std::vector<std::string> names;  // empty for a CID that is no contact
    for (const std::string& cid : cids) {
        // A null contact is stored too, which keeps contacts and names in step with the indexes of
        // cids.
        contacts.push_back(host_->CopyContactByCid(cid, true));
        names.push_back(contacts.back()
                            ? contacts.back()->first_name + " " + contacts.back()->last_name
                            : std::string());
    }
    const AccountProfile& own = host_->OwnProfile();
    const std::string host_name = own.first_name + " " + own.last_name;
    std::lock_guard lock(lock_);
    // Tested only now because the copying above ran without the lock. A running conference is left
    // untouched.
    if (conference_) {
        return false;
    }
    conference_ = std::make_unique<Conference>();
    conference_->id = NewUuidString();
    conference_->audio_key = NewSessionKey();
    for (size_t i = 0; i < cids.size(); ++i) {
        // Only parties that were really invited count towards the limit, so a refused contact
        // takes no place.
        if (conference_->parties.size() >= kConferenceLegLimit) {
            LogLine("call: a conference takes no further leg");
            break;
        }
        // Each invitee learns of the host and of the other parties this user knows.
        std::vector<std::string> others;
        for (size_t other = 0; other < cids.size(); ++other) {
            // With A, B and C invited and B no contact, A is told of C only. Comparing CIDs as
            // well as indexes keeps an invitee listed twice from being named to itself. A name is
            // given even if that party's own invite fails.
            if (other != i && !names[other].empty() && cids[other] != cids[i]) {
                others.push_back(names[other]);
            }
        }
        const std::string payload =
            WriteConferenceCall(conference_->audio_key, conference_->id, host_name, others);
        std::string key;
        if (InviteConferenceParty(key, std::move(contacts[i]), payload)) {
            conference_->parties.emplace_back(key, cids[i]);
        }
    }
    // A conference without legs could never be ended from the call window.
    if (conference_->parties.empty()) {
        conference_.reset();
        return false;
    }
    return true;
}

void CallTable::EndConference() {
    {
        std::lock_guard lock(lock_);
        if (!conference_) {
            return;
        }
        if (conference_->recording) {
            StopRecording(true, {});
        }
        // IsOwnConferenceLeg needs conference_, so it is reset only after this loop.
        for (auto entry = calls_.begin(); entry != calls_.end();) {
            CallRecord& call = *entry->second;
            if (!IsOwnConferenceLeg(entry->first)) {
                ++entry;
                continue;
            }
            // Each leg is in the host's call log as any call the user ends.
            LogCall(call);
            StopMedia(call);
            SendEnd(call);
            // The iterator moves on before Release gets the old position, so the loop does not
            // depend on an entry that Release may remove. The call reference must not be used
            // after this.
            Release(entry++);
        }
        conference_.reset();
    }
    // Outside the inner block, so the host is called with the calls lock released.
    host_->ResumeVoiceCommands();
}

// Takes no lock itself: the caller holds lock_.
bool CallTable::IsOwnConferenceLeg(const std::string& key) const {
    return conference_ && std::any_of(conference_->parties.begin(), conference_->parties.end(),
                                      [&key](const auto& party) { return party.first == key; });
}

// For callers that already hold lock_. It looks through calls_ rather than parties, because
// parties can still list legs that are gone.
void CallTable::EndConferenceIfEmpty() {
    if (!conference_) {
        return;
    }
    const bool any_leg = std::any_of(calls_.begin(), calls_.end(), [this](const auto& entry) {
        return IsOwnConferenceLeg(entry.first);
    });
    if (!any_leg) {
        // A recording of the conference would otherwise run on, holding the one recording slot.
        if (conference_->recording) {
            StopRecording(true, {});
        }
        host_->Deliver(std::make_unique<CoreEvent>(CEV_CONFCALLENDED));
        conference_.reset();
    }
}

}  // namespace torvex
