/*
 * Forwards a message's text to the free converter for its format, which fills the RTF and the
 * plain text. The methods here use no AppCore state and take no lock; the two with a bool result
 * pass the converter's answer on unchanged.
 */
#include "core/app_core.h"
#include "im/im_text_formats.h"

namespace torvex {

void AppCore::ConvertPlainText(const std::string& text, std::string& rtf, std::string& plain) {
    PlainTextToChatRtf(text, rtf, plain);
}

bool AppCore::ConvertMsnText(const std::string& text, std::string& rtf, std::string& plain) {
    return MsnTextToChatRtf(text, rtf, plain);
}

void AppCore::ConvertYahooText(const std::string& text, std::string& rtf, std::string& plain) {
    YahooTextToChatRtf(text, rtf, plain);
}

void AppCore::ConvertAolHtml(const std::string& text, std::string& rtf, std::string& plain) {
    AolHtmlToChatRtf(text, rtf, plain);
}

bool AppCore::ConvertImNetworkText(int32_t network, const std::string& text, std::string& rtf,
                                   std::string& plain) {
    return ImNetworkTextToChatRtf(network, text, rtf, plain);
}

}  // namespace torvex
