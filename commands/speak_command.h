#pragma once

#include <string>
#include <utility>

#include "commands/core_command.h"

namespace torvex {

// A text to speak on the worker.
class SpeakCommand : public CoreCommand {
public:
    explicit SpeakCommand(std::string text) : CoreCommand(CMD_SPEAK), text_(std::move(text)) {}

    const std::string& GetText() const { return text_; }

private:
    std::string text_;
};

}  // namespace torvex
