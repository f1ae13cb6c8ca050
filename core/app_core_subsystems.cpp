// The set of the subsystems that the hub hands to the screens' adapters.

#include "core/app_core.h"
#include "core/subsystem_refs.h"

namespace torvex {

SubsystemRefs AppCore::Subsystems() {
    return SubsystemRefs{.contacts = contacts_,
                         .weather = weather_,
                         .notifier = notifier_,
                         .chat = chat_,
                         .pictures = pictures_,
                         .inbox = inbox_,
                         .calls = calls_,
                         .voicemails = voicemails_,
                         .video = video_,
                         .video_mail = video_mail_,
                         .im_networks = im_networks_,
                         .whiteboards = whiteboards_,
                         .desktop_share = desktop_share_,
                         .service = service_,
                         .provider_desk = provider_desk_,
                         .radio = radio_,
                         .sounds = sounds_,
                         .stock_book = stock_book_,
                         .feeds = feeds_,
                         .address_book = address_book_,
                         .transfers = transfers_,
                         .voice_commands = voice_commands_};
}

}  // namespace torvex
