#include "im/ui/chat_frame.h"

#include <utility>

namespace torvex {

ChatFrame::~ChatFrame() {
    if (frame != nullptr) {
        frame->SetListener(nullptr);
        frame->Hide();
    }
    if (header != nullptr) {
        header->SetListener(nullptr);
    }
    if (stack != nullptr) {
        stack->SetListener(nullptr);
    }
    // The view lets go of the windows placed in it while they still exist.
    stack.reset();
}

bool ChatFrame::Load(platform::UiToolkit& toolkit, platform::Loop& loop, Owner owner,
                     std::vector<platform::MenuItem> menus) {
    constexpr int32_t kTextLimit = 65535;
    // The window's place and size when it first shows.
    constexpr platform::Rect kFirstBounds{200, 100, 760, 600};
    frame = toolkit.CreateFrame();
    stack = toolkit.CreateStackView();
    header = toolkit.CreateHtmlView();
    participants = toolkit.CreateHtmlView();
    if (frame == nullptr || stack == nullptr || header == nullptr || participants == nullptr) {
        return false;
    }
    window = std::make_unique<platform::MessageWindow>(loop, owner.messages);
    transcript = std::make_unique<ChatRichEdit>(toolkit, kTextLimit);
    input = std::make_unique<ChatRichEdit>(toolkit, kTextLimit);
    input_keys_ = std::make_unique<ChatKeyFilter>(*input, std::move(owner.on_enter),
                                                  std::move(owner.on_input_key), nullptr);
    transcript_keys_ = std::make_unique<ChatKeyFilter>(*transcript, nullptr, nullptr,
                                                       std::move(owner.on_transcript_menu));
    input->SetListener(input_keys_.get());
    transcript->SetListener(transcript_keys_.get());
    transcript->Control().SetReadOnly(true);
    transcript->Control().SetAutoLinks(true);
    header->SetScrollbars(false);
    header->SetListener(&owner.header);
    stack->SetListener(&owner.stack);
    frame->SetListener(&owner.frame);
    frame->SetMenuBar(menus);
    frame->SetCloseOnEscape(true);
    frame->SetContent(*stack);
    frame->SetBounds(kFirstBounds);
    return true;
}

void ChatFrame::LayOut(const Layout& layout, const std::vector<platform::StackCell>& tools) {
    using Kind = platform::StackCell::Kind;
    constexpr int32_t kToolsHeight = 28;
    constexpr int32_t kInputHeight = 64;
    constexpr int32_t kSendWidth = 64;
    constexpr int32_t kStatusHeight = 20;
    stack->AddRow({{Kind::kWindow, header.get(), 0, "", "", 0}}, layout.header_height);
    stack->AddRow({{Kind::kWindow, &transcript->Control(), 0, "", "", 0},
                   {Kind::kWindow, participants.get(), 0, "", "", layout.participants_width}},
                  0);
    stack->ShowCell(*participants, layout.show_participants);
    stack->AddRow(tools, kToolsHeight);
    stack->AddRow({{Kind::kWindow, &input->Control(), 0, "", "", 0},
                   {Kind::kButton, nullptr, kSend, "Send", "Send", kSendWidth}},
                  kInputHeight);
    stack->AddRow({{Kind::kLabel, nullptr, kStatusLine, "", "", 0}}, kStatusHeight);
    // The input box has a place in the window only now: what is typed first goes there.
    input->Control().Focus();
}

void ChatFrame::Activate() {
    frame->Show();
    input->Control().Focus();
}

void ChatFrame::Show() {
    frame->Show();
}

void ChatFrame::Hide() {
    frame->Hide();
}

void ChatFrame::Post(uint32_t message) const {
    platform::PostMessage(window->Handle(), message, 0, 0);
}

}  // namespace torvex
