#pragma once

// The hub's set of its subsystems, which it hands to app/'s adapters of the screens; barred, as
// the hub's own header is, to everything but the hub, app/, the tests and the tools.
#ifndef TORVEX_MAY_INCLUDE_HUB
#error "only the hub, app/, the tests and the tools include core/subsystem_refs.h"
#endif

namespace torvex {

class AddressBook;
class CallTable;
class ChatDesk;
class ContactBook;
class FeedDesk;
class FileTransferDesk;
class ImNetworkTable;
class PeerInbox;
class PeerNotifier;
class PictureDesk;
class ProviderDesk;
class RadioDesk;
class ServiceClient;
class ShareDesk;
class SoundBank;
class StockBook;
class VideoDesk;
class VideoMailDesk;
class VoiceCommands;
class VoicemailBox;
class WeatherDesk;
class WhiteboardTable;

// Each subsystem the hub owns, which outlives every holder of this set. A caller reaches the class
// that owns the state, by the name that class gives its function, with no forwarder of the hub
// between.
struct SubsystemRefs {
    ContactBook& contacts;
    WeatherDesk& weather;
    PeerNotifier& notifier;
    ChatDesk& chat;
    PictureDesk& pictures;
    PeerInbox& inbox;
    CallTable& calls;
    VoicemailBox& voicemails;
    VideoDesk& video;
    VideoMailDesk& video_mail;
    ImNetworkTable& im_networks;
    WhiteboardTable& whiteboards;
    ShareDesk& desktop_share;
    ServiceClient& service;
    ProviderDesk& provider_desk;
    RadioDesk& radio;
    SoundBank& sounds;
    StockBook& stock_book;
    FeedDesk& feeds;
    AddressBook& address_book;
    FileTransferDesk& transfers;
    VoiceCommands& voice_commands;
};

}  // namespace torvex
