/*
 * Runs one viewer's connection from the version exchange to its end and turns what the viewer
 * sends into recorded state or local input. Run wraps Serve, which does the handshake and gives
 * Converse a stream; Converse sends the ServerInit, marks the whole screen changed and loops over
 * messages until one cannot be read or its handler returns false. Update requests and pointer
 * moves are not answered here: they leave regions and flags under lock_ and call the server's
 * TriggerUpdate. SetBuffer must have supplied the frame store before SendServerInit, which also
 * sets the screen_ that later requests are clipped to.
 */
#include "deskshare/ds_client.h"

#include <unistd.h>

#include <exception>
#include <system_error>

#include "deskshare/ds_server.h"
#include "deskshare/ds_socket.h"
#include "deskshare/ds_socket_stream.h"
#include "deskshare/rfb_constants.h"
#include "deskshare/rfb_wire.h"
#include "platform/log.h"

namespace torvex {
namespace {

std::string PeerNameOf(const DSSocket& socket) {
    std::string name = socket.PeerName();
    return name.empty() ? "<unknown>" : name;
}

std::string HostName() {
    // The array starts zeroed and the call is offered only 255 of its 256 bytes, so even a name
    // cut short ends in a zero.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return name;
}

}  // namespace

// Members are initialised in the order the class declares them, so connection_ already holds the
// socket when the peer name is read through it; the parameter has been moved from by then.
DSClient::DSClient(DSServer& server, std::shared_ptr<DSSocket> connection)
    : server_(server),
      connection_(std::move(connection)),
      peer_name_(PeerNameOf(*connection_)),
      keymap_(server.Screen()) {}

DSClient::~DSClient() {
    // A std::thread still joinable when destroyed terminates the process, so one of the two
    // branches must run. A thread cannot join itself, so when the client is destroyed on its own
    // thread that thread is detached.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    } else if (thread_.joinable()) {
        thread_.detach();
    }
}

bool DSClient::Init() {
    try {
        thread_ = std::thread([this] { Run(); });
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void DSClient::Kill() {
    // A TCP connection is shut down, which wakes its reader without taking the descriptor from
    // under it; a virtual connection closes the same way.
    if (connection_->GetKind() == DSSocket::kKindTcp) {
        connection_->Shutdown();
    } else {
        connection_->Close();
    }
}

void DSClient::Join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void DSClient::SetBuffer(std::unique_ptr<DSClientBuffer> buffer) {
    // Other threads use buffer_ under the same lock, so a store is never swapped in the middle of
    // an update.
    std::lock_guard lock(lock_);
    buffer_ = std::move(buffer);
}

void DSClient::Run() {
    // An exception leaving a thread function would terminate the process, so it is logged here and
    // treated like any other end of the connection.
    try {
        Serve();
    } catch (const std::exception& error) {
        LogLine(std::string("desktop-share client thread of ") + peer_name_ +
                " ended: " + error.what());
    }
    // Whatever ended the connection, it ends for the viewer too.
    Kill();
    // This stays the last step: once the server has let go of the client, nothing here touches its
    // members again.
    server_.RemoveClient(*this);
}

void DSClient::Serve() {
    connection_->SetTimeouts(kHandshakeTimeoutMs);
    if (!NegotiateVersion() || !SendSecurity()) {
        return;
    }
    // A viewer may stay silent as long as it likes once it is in.
    connection_->SetTimeouts(0);
    DSSocketStream stream(*connection_);
    Converse(stream);
}

void DSClient::Converse(DSInStream& in) {
    if (!SendServerInit()) {
        return;
    }
    {
        std::lock_guard lock(lock_);
        protocol_ready_ = true;
        // The first update covers everything, whatever the first request asks.
        AddChangedRectLocked(screen_);
    }
    if (keyboard_enabled_) {
        keymap_.SwitchLocksOff();
    }
    ClientMessage message;
    while (RfbCodec::ReadClientMessage(in, message) && Handle(message)) {
    }
}

// Offers 3.3 and takes whatever minor version the viewer answers, as long as the major one is 3.
// In 3.3 the server alone picks the security type, which is why SendSecurity sends a single number
// and waits for no choice.
bool DSClient::NegotiateVersion() {
    const std::string version = RfbCodec::FormatVersion(3, 3);
    uint8_t answer[RfbCodec::kVersionSize];
    int major = 0;
    int minor = 0;
    return connection_->SendExact(version.data(), static_cast<uint32_t>(version.size())) &&
           connection_->RecvExact(answer, sizeof answer) &&
           RfbCodec::ParseVersion(answer, major, minor) && major == 3;
}

// The && chain fixes the order: the security type goes out, the viewer's one-byte shared flag is
// read and left unused, and only then is the server asked whether to admit the viewer.
bool DSClient::SendSecurity() {
    uint8_t security[4];
    PutU32(security, RfbCodec::kSecurityNone);
    uint8_t shared = 0;
    return connection_->SendExact(security, sizeof security) &&
           connection_->RecvExact(&shared, 1) && server_.OnClientAuthenticated(*this);
}

bool DSClient::SendServerInit() {
    ServerInit init;
    {
        std::lock_guard lock(lock_);
        // Without a frame store there is no size or format to announce, so the conversation ends
        // before it starts.
        if (!buffer_) {
            return false;
        }
        screen_ = buffer_->GetScreenRect();
        init.width = static_cast<uint16_t>(screen_.Width());
        init.height = static_cast<uint16_t>(screen_.Height());
        init.format = buffer_->GetServerFormat();
    }
    init.name = RfbCodec::DesktopName(HostName());
    const std::vector<uint8_t> bytes = RfbCodec::EncodeServerInit(init);
    // Sent outside the lock. Clipboard text cannot slip in ahead of it, because protocol_ready_
    // turns true only after this has succeeded.
    return connection_->SendExact(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Only the pixel format and encodings handlers can end the connection; the others report nothing
// back, so the loop goes on after them.
bool DSClient::Handle(const ClientMessage& message) {
    if (const auto* m = std::get_if<SetPixelFormatMessage>(&message)) {
        return HandlePixelFormat(*m);
    }
    if (const auto* m = std::get_if<SetEncodingsMessage>(&message)) {
        return HandleEncodings(*m);
    }
    if (const auto* m = std::get_if<UpdateRequestMessage>(&message)) {
        HandleUpdateRequest(*m);
    } else if (const auto* m = std::get_if<KeyEventMessage>(&message)) {
        HandleKey(*m);
    } else if (const auto* m = std::get_if<PointerEventMessage>(&message)) {
        HandlePointer(*m);
    } else if (const auto* m = std::get_if<ClientCutTextMessage>(&message)) {
        HandleCutText(*m);
    }
    return true;
}

bool DSClient::HandlePixelFormat(const SetPixelFormatMessage& message) {
    // A format the server cannot serve ends the connection; it is never kept, so nothing is ever
    // made for it.
    if (!message.format.IsServable()) {
        LogLine("desktop-share: the viewer at " + peer_name_ + " asked for a pixel format " +
                "that cannot be served");
        return false;
    }
    std::lock_guard lock(lock_);
    // The viewer's colours may have to be sent anew for the new format, so the flag is set before
    // the store takes it.
    colour_map_pending_ = true;
    return buffer_->SetClientFormat(message.format) && buffer_->CurrentFrame() != nullptr;
}

bool DSClient::HandleEncodings(const SetEncodingsMessage& message) {
    std::lock_guard lock(lock_);
    // Each encodings message replaces the previous one entirely, so every option returns to its
    // default before the list is read. Switching the cursor options also makes the store forget
    // the last cursor, so its shape counts as new.
    buffer_->SetCompressLevel(6);
    buffer_->SetQualityLevel(-1);
    buffer_->SetXCursor(false);
    buffer_->SetRichCursor(false);
    buffer_->SetLastRect(false);
    pointer_pos_enabled_ = false;
    cursor_shape_pending_ = false;
    cursor_shape_delivered_ = false;
    pointer_pos_pending_ = false;
    bool last_taken = false;
    const EncodingChoice choice =
        RfbCodec::ChooseEncodings(message.encodings, [this, &last_taken](int32_t number) {
            last_taken = buffer_->SetEncoding(number);
            return last_taken;
        });
    copy_rect_enabled_ = choice.copy_rect;
    buffer_->SetCompressLevel(choice.compress_level);
    buffer_->SetQualityLevel(choice.quality_level);
    buffer_->SetXCursor(choice.x_cursor);
    buffer_->SetRichCursor(choice.rich_cursor);
    buffer_->SetLastRect(choice.last_rect);
    pointer_pos_enabled_ = choice.pointer_pos;
    pointer_pos_pending_ = choice.pointer_pos;
    // The last encoding tried is the one taken, or Raw when none was: without it nothing can
    // be sent.
    return last_taken;
}

void DSClient::HandleUpdateRequest(const UpdateRequestMessage& message) {
    {
        std::lock_guard lock(lock_);
        // Set even when the clipped area is empty, so a request wholly off the screen still counts
        // as one.
        update_requested_ = true;
        const DSRect area = message.area.Intersect(screen_);
        if (!area.IsEmpty()) {
            if (message.incremental) {
                requested_.AddRect(area);
            } else {
                full_.AddRect(area);
                // A full request wants the pixels themselves, so a waiting copy is dropped.
                copy_pending_ = false;
            }
        }
    }
    server_.TriggerUpdate();
}

void DSClient::HandleKey(const KeyEventMessage& message) {
    if (keyboard_enabled_) {
        keymap_.KeyEvent(message.keysym, message.down);
    }
}

void DSClient::HandlePointer(const PointerEventMessage& message) {
    if (!pointer_enabled_) {
        return;
    }
    platform::Desktop& screen = server_.Screen();
    const int x = message.x;
    const int y = message.y;
    screen.MovePointer(x, y);
    // The XOR leaves just the buttons that differ from the last message: from 0x01 to 0x03 it
    // gives 0x02, so the middle button is pressed and the primary one is left alone.
    const uint8_t changed = message.buttons ^ last_buttons_;
    const auto press = [&](uint8_t bit, platform::PointerButton button) {
        if ((changed & bit) != 0) {
            screen.PressButton(button, (message.buttons & bit) != 0);
        }
    };
    press(0x01, platform::PointerButton::kPrimary);
    press(0x02, platform::PointerButton::kMiddle);
    press(0x04, platform::PointerButton::kSecondary);
    // A wheel bit that goes from 0 to 1 is one notch; its release is nothing.
    const uint8_t rising = changed & message.buttons;
    if ((rising & 0x08) != 0) {
        screen.TurnWheel(120);
    } else if ((rising & 0x10) != 0) {
        screen.TurnWheel(-120);
    }
    last_buttons_ = message.buttons;
    {
        std::lock_guard lock(lock_);
        last_pointer_x_ = x;
        last_pointer_y_ = y;
        CursorMovedLocked();
    }
    server_.TriggerUpdate();
}

void DSClient::HandleCutText(const ClientCutTextMessage& message) {
    // The clipboard is input too: a viewer without control may not change what the user
    // pastes.
    if (keyboard_enabled_) {
        server_.SetClipboardText(message.text);
    }
}

void DSClient::SendClipboardText(const std::string& text) {
    std::lock_guard lock(lock_);
    // Kill does not take lock_, so it can be called here while the lock is held.
    if (protocol_ready_ && !QueueBytes(RfbCodec::EncodeServerCutText(text))) {
        Kill();
    }
}

bool DSClient::QueueBytes(std::span<const uint8_t> bytes) {
    return connection_->Queue(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

}  // namespace torvex
