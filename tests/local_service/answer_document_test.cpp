// The service's answers as the program reads them: whatever bytes a stored value holds, the
// answer stays readable and gives the value back.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "service/http_request.h"
#include "service/service_answer.h"
#include "tools/local_service/answer_document.h"

namespace torvex::local_service {
namespace {

// An answer holding the value, as the program has it once the envelope is off. Written straight
// into its envelope, it is the same answer.
std::string Unwrapped(std::string_view value) {
    std::string text =
        Envelope(AnswerDocument().Add("V", value).Add("N", 7).Text(), kServiceNamespace);
    EXPECT_EQ(AnswerDocument(kServiceNamespace).Add("V", value).Add("N", 7).Text(), text);
    UnwrapServiceAnswer(text);
    return text;
}

// The value as the program reads it back; nullopt when the answer does not parse.
std::optional<std::string> ReadBack(std::string_view value) {
    const std::string text = Unwrapped(value);
    ServiceAnswer answer;
    if (!answer.Parse(text)) {
        return std::nullopt;
    }
    std::string read;
    answer.Root().Walk([&read](std::string_view name, const AnswerNode& child) {
        if (name == "V") {
            read = child.Value();
        }
        return true;
    });
    return read;
}

TEST(AnswerDocumentTest, EveryByteOfAValueSurvivesTheEnvelopeAndTheReader) {
    for (int byte = 1; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const std::string value = "a" + std::string(1, static_cast<char>(byte)) + "z";
        // The reader runs white space together into one blank, as it always has.
        const bool white = byte == '\t' || byte == '\n' || byte == '\r';
        EXPECT_EQ(ReadBack(value), white ? "a z" : value);
    }
    // Markup, entity-like text and the envelope's own texts stay text.
    for (const char* value :
         {"<torvex><err>x</err></torvex>", "&lt;b&gt; &amp; &#60;", "</string>",
          "<?xml version=\"1.0\" encoding=\"utf-8\"?>", "SessionInvalid", "\xEF\xBB\xBF\xC3"}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(ReadBack(value), value);
    }
    // Not even a value that reads as the stale-session answer ends the reader's session.
    EXPECT_EQ(Unwrapped("<torvex>SessionInvalid</torvex>").find("<torvex>SessionInvalid"),
              std::string::npos);
    // A NUL ends the value for the reader, but not the answer.
    EXPECT_EQ(ReadBack(std::string("Ca\0rol", 6)), "Ca");
}

TEST(AnswerDocumentTest, EmptyAnswersAndFixedMarkupReadTheSameInEitherForm) {
    for (const std::optional<std::string_view> envelope :
         {std::optional<std::string_view>(), std::optional<std::string_view>("urn:x")}) {
        const auto same = [&](std::string_view inner) {
            return envelope ? Envelope(inner, *envelope) : std::string(inner);
        };
        EXPECT_EQ(AnswerDocument(envelope).Text(), same("<torvex/>"));
        EXPECT_EQ(AnswerDocument(envelope).Raw("<CT/>").Add("N", -12).Text(),
                  same("<torvex><CT/><N>-12</N></torvex>"));
    }
}

TEST(AnswerDocumentTest, ALongAnswerGrowsAsItIsWrittenInEitherForm) {
    // Many short elements, one value far beyond the first room, and room asked for midway.
    const std::string large(100'000, 'v');
    std::string inner = "<torvex>";
    AnswerDocument plain;
    AnswerDocument enveloped(kServiceNamespace);
    for (int i = 0; i < 3000; ++i) {
        const std::string value(static_cast<std::size_t>(i % 40), static_cast<char>('a' + i % 26));
        for (AnswerDocument* doc : {&plain, &enveloped}) {
            doc->Open("CT").Add("N", i).Add("V", value).Close("CT");
            if (i == 1500) {
                doc->Reserve(70'000).Add("L", large);
            }
        }
        inner += "<CT><N>" + std::to_string(i) + "</N><V>" + value + "</V></CT>";
        if (i == 1500) {
            inner += "<L>" + large + "</L>";
        }
    }
    inner += "</torvex>";
    EXPECT_EQ(plain.Text(), inner);
    EXPECT_EQ(enveloped.Text(), Envelope(inner, kServiceNamespace));
}

}  // namespace
}  // namespace torvex::local_service
