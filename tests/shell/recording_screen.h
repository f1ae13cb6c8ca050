#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "shell/screen.h"
#include "shell/screen_windows.h"
#include "shell/view_event_sink.h"

namespace torvex::test {

// A screen that shows a given page and records every call the view makes of it.
class RecordingScreen : public Screen {
public:
    struct Event {
        std::string name;
        uint32_t a;
        uint32_t b;
        std::string text;  // a text handed over with the event, taken by the screen
    };
    struct LinkMenu {
        std::string href;
        int x;
        int y;
        BaseView* view;
    };

    explicit RecordingScreen(std::string page = "", std::vector<std::string> names = {}) {
        page_text_ = std::move(page);
        subscriptions_ = std::move(names);
    }
    ~RecordingScreen() override {
        if (on_destroyed) {
            on_destroyed();
        }
    }

    void SetSize(uint32_t width, uint32_t height) {
        width_ = width;
        height_ = height;
    }
    void SetTimerId(int32_t id) { timer_id_ = id; }
    bool TakeSubmitRequested() { return std::exchange(submit_requested_, 0) != 0; }
    using Screen::HtmlControl;

    void Render() override {
        ++renders;
        Redraw();
    }
    bool OnLink(const std::string& href) override {
        links.push_back(href);
        return handles_links;
    }
    void OnEvent(const std::string& name, uint32_t a, uint32_t b,
                 platform::Payload& payload) override {
        auto text = payload.Take<std::string>();
        events.push_back({name, a, b, text ? *text : ""});
        // A copy, because the call may destroy this screen.
        if (auto call = on_event) {
            call();
        }
    }
    void OnTimer(uint32_t id) override { timers.push_back(id); }
    void OnSubmit(const FormValues& fields) override { submissions.push_back(fields); }
    bool WantsScrollbars() override { return scrollbars; }
    void OnEnterKey() override { keys += "<enter>"; }
    bool LeavesEnterToPage() const override { return leaves_enter; }
    void OnBackspaceKey() override { keys += "<back>"; }
    void OnDialKey(char key) override { keys += key; }
    bool CanClose() override { return can_close; }
    bool CloseOnCancel() override { return close_on_cancel; }
    bool HasLinkMenu(const std::string& href) override { return href.starts_with("MENU"); }
    void ShowLinkMenu(const std::string& href, int x, int y, BaseView* view) override {
        link_menus.push_back({href, x, y, view});
    }
    bool IsLeftClickMenuLink(const std::string& href) override { return href.ends_with("LEFT"); }

    // What the screen answers.
    bool handles_links = false;
    bool scrollbars = true;
    bool can_close = true;
    bool close_on_cancel = true;
    bool leaves_enter = false;
    std::function<void()> on_event;
    std::function<void()> on_destroyed;

    // What the view did.
    int renders = 0;
    std::vector<std::string> links;
    std::vector<Event> events;
    std::vector<uint32_t> timers;
    std::vector<FormValues> submissions;
    std::string keys;
    std::vector<LinkMenu> link_menus;
};

// The window manager's side, as far as views and frames use it: the sink table with its
// first-registered-wins rule, and the screens asked to show or close.
class FakeScreenWindows : public ScreenWindows {
public:
    void RegisterSink(const std::vector<std::string>& names, ViewEventSink* sink) override {
        for (const std::string& name : names) {
            sinks.emplace(name, sink);
        }
    }
    void UnregisterSink(const std::vector<std::string>& names) override {
        for (const std::string& name : names) {
            sinks.erase(name);
        }
    }
    void ShowScreen(const std::string& key, bool show) override { shown.emplace_back(key, show); }
    std::string WebSitePage(std::string_view path) const override {
        return "https://site.test/" + std::string(path);
    }
    void CloseScreen(const std::string& key) override {
        closed.push_back(key);
        if (on_close) {
            on_close(key);
        }
    }

    bool Notify(const std::string& name, uint32_t a, uint32_t b, platform::Payload payload = {}) {
        auto sink = sinks.find(name);
        if (sink == sinks.end()) {
            return false;
        }
        sink->second->Deliver(name, a, b, std::move(payload));
        return true;
    }

    std::map<std::string, ViewEventSink*> sinks;
    std::vector<std::pair<std::string, bool>> shown;
    std::vector<std::string> closed;
    std::function<void(const std::string&)> on_close;
};

}  // namespace torvex::test
