// The voice commands' training window.

#include "core/app_core.h"

namespace torvex {

void AppCore::RunVoiceTraining(void* parent) {
    voice_commands_.RunTraining(parent);
}

}  // namespace torvex
