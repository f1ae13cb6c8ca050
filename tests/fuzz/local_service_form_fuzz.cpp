#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/local_service/answer_document.h"
#include "tools/local_service/form_fields.h"

// A request body as any host may send it to the local service, read with the field list of an
// operation, and what it found written into an answer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace torvex::local_service;
    static constexpr FieldSpec kFields[] = {{"sid"}, {"aid"}, {"name"}, {"picdata", true}};
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    for (bool trailing : {false, true}) {
        const auto fields = MatchFields(body, kFields, trailing);
        if (!fields) {
            continue;
        }
        AnswerDocument doc;
        for (const auto& [key, value] : *fields) {
            if (value.size() > (key == "picdata" ? kMaxLargeFieldBytes : kMaxFieldBytes)) {
                __builtin_trap();
            }
            doc.Add("V", value);
        }
        // No value may add markup of its own: only the declaration and the envelope's two tags.
        const std::string text = Envelope(doc.Text(), "urn:x");
        size_t brackets = 0;
        for (char c : text) {
            brackets += c == '<' ? 1 : 0;
        }
        if (brackets != 3) {
            __builtin_trap();
        }
    }
    return 0;
}
