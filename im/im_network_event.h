#pragma once

#include <cstdint>
#include <string>

#include "commands/core_event.h"

namespace torvex {

// An event of the other IM networks for the user interface, with its fields by their role:
//   CEV_IMNET_SIGNED_IN      flag ok, value the plug-in's code
//   CEV_IMNET_INCOMING_IM    chat_key and name the sender, text the message as chat rich text,
//                            plain_text, conference_key (empty for a one-to-one message)
//   CEV_IMNET_CONTACT_NOTICE name as shown, chat_key the contact, status its stored status
//   CEV_IMNET_CHAT_REFRESH   chat_key the contact
//   CEV_IMNET_TYPING         chat_key the contact
//   CEV_IMNET_SIGNED_OUT     value the plug-in's code (the reason)
//   CEV_IMNET_CONF_INVITE    chat_key and conference_key the conference, name the inviter,
//                            text the invitation, value 1 (invited), flag set on network 2,
//                            where the invited user takes part from the start
//   CEV_IMNET_CONF_REFRESH   chat_key the conference
//   CEV_IMNET_CONF_TEXT      chat_key the conference, name the participant, value 0 joined or
//                            1 left
//   CEV_IMNET_NUDGE          chat_key the contact
//   CEV_IM_SEARCH            chat_key the user found (empty at the end), name as the network
//                            shows the user, flag set when the search is over
class ImNetworkEvent : public CoreEvent {
public:
    ImNetworkEvent(uint32_t type, int32_t network) : CoreEvent(type), network(network) {}

    int32_t network;  // the network type, 1 to 4
    std::string chat_key;
    std::string name;
    std::string text;
    std::string plain_text;
    std::string conference_key;
    int32_t value = 0;
    int32_t status = 0;
    bool flag = false;
};

}  // namespace torvex
