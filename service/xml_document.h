#pragma once

#include <cstddef>
#include <string_view>

class TiXmlDocument;

namespace torvex {

// Reads a text from outside (a peer's document, a service answer, a feed) into document with
// TinyXML and its default white-space condensing, which the readers rely on. False, with the
// document's error set, when an element lies deeper than max_depth (the reader would need a stack
// frame per level) or when the text is no XML document.
//
// TinyXML reads up to a NUL, and after a UTF-8 declaration steps over a character by its first
// byte before it looks at the bytes it passed: a text that ends inside a character would take it
// past the end. It reads from a copy followed by as many NULs as a character has bytes at most,
// so that every byte it reads is one of ours.
bool ReadXmlDocument(std::string_view text, std::size_t max_depth, TiXmlDocument& document);

}  // namespace torvex
