/*
 * Replaces the media layer in tests: each build call stores a copy of its settings, or the path
 * for playback, and returns a graph that does nothing but report success. The test fills the
 * device lists beforehand and afterwards reads the stored settings in call order.
 */
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "calls/video_formats.h"
#include "platform/media_graph.h"

namespace torvex::test {

// A media layer whose graphs only remember what they were built with.
class RememberingMedia : public platform::MediaSystem {
public:
    // Keeps the last visibility it was given, starting hidden, so a test can see whether the
    // picture was shown.
    class Window : public platform::ChildWindow {
    public:
        void Show(bool shown) override { shown_ = shown; }
        bool IsShown() const override { return shown_; }

    private:
        bool shown_ = false;
    };
    class Graph : public platform::MediaGraph {
    public:
        bool Run() override { return true; }
        bool Stop() override { return true; }
        // The window is part of the graph: the reference ends with the graph the caller owns.
        platform::ChildWindow& Picture() override { return window_; }
        // Stays 0 even after Run, so code that waits for a first frame never sees one here.
        int64_t FramesShown() const override { return 0; }

    private:
        Window window_;
    };

    uint64_t Version() const override { return version; }
    bool IsAvailable() override { return true; }
    std::vector<platform::VideoDevice> VideoInputDevices() override { return devices; }
    std::unique_ptr<platform::MediaGraph> BuildSendGraph(
        const platform::SendGraphSettings& settings) override {
        sends.push_back(settings);
        return std::make_unique<Graph>();
    }
    std::unique_ptr<platform::MediaGraph> BuildReceiveGraph(
        const platform::ReceiveGraphSettings& settings) override {
        receives.push_back(settings);
        return std::make_unique<Graph>();
    }
    bool CanRecord() override { return true; }
    std::vector<platform::AudioDevice> AudioInputDevices() override { return microphones; }
    // A camera in `broken` gives no graph.
    std::unique_ptr<platform::MediaGraph> BuildRecordGraph(
        const platform::RecordGraphSettings& settings) override {
        // Stored before the check, so a refused attempt counts too: with "cam1" in `broken`,
        // trying "cam1" and then "cam2" leaves two records but yields one graph.
        records.push_back(settings);
        if (std::find(broken.begin(), broken.end(), settings.camera.id) != broken.end()) {
            return nullptr;
        }
        return std::make_unique<Graph>();
    }
    std::unique_ptr<platform::MediaGraph> BuildPlaybackGraph(const std::string& path, int32_t,
                                                             int32_t) override {
        playbacks.push_back(path);
        return std::make_unique<Graph>();
    }

    uint64_t version = MakeVersion64(1, 22, 0, 0);
    std::vector<platform::VideoDevice> devices;
    std::vector<platform::SendGraphSettings> sends;
    std::vector<platform::ReceiveGraphSettings> receives;
    std::vector<platform::AudioDevice> microphones;
    // Camera ids, matched exactly and only for record graphs; a send graph is built even for a
    // camera listed here.
    std::vector<std::string> broken;
    std::vector<platform::RecordGraphSettings> records;
    std::vector<std::string> playbacks;
};

}  // namespace torvex::test
