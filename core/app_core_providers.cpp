// The provider types of the configuration texts.

#include "core/app_core.h"
#include "service/provider_types.h"

namespace torvex {

void AppCore::SetConfigurationTexts(ConfigurationTexts texts) {
    configuration_ = std::move(texts);
    RecordList<ProviderEntry> types;
    for (ProviderEntry& entry : ReadProviderTypes(configuration_.Plain(kConfigSipProvider))) {
        types.push_back(std::make_unique<ProviderEntry>(std::move(entry)));
    }
    contacts_.Write().Store().provider_types = std::move(types);
}

}  // namespace torvex
