#!/usr/bin/env python3
"""Fails on code below ROOT that breaks one of the house rules, naming the file and line.

    house_rules.py RULE ROOT

RULE is one of:
    integers      fixed-width integers are spelled int32_t, uintptr_t, ..., never std::int32_t
    braces        every if, else, for, while and do statement has braces
    contact-lock  the contact lock is taken only inside the contact book (presence/contact_book.*)
                  and forwarded by core/app_core.h; the program's folders are read, not tests/
                  and tools/

Comments, string literals and preprocessor directives (macros too) are not read. build/,
tests/fixtures/ and dot-folders are never read.
"""

import re
import sys

from cpp_source import Source, source_files

_STD_INTEGER = re.compile(
    r"\bstd\s*::\s*(u?int(?:_least|_fast)?(?:8|16|32|64)_t|u?intptr_t)\b"
)


def integers(source):
    for match in _STD_INTEGER.finditer(source.code):
        yield match.start(), "spell %s without std::" % match.group(1)


_CONTROL = re.compile(r"\b(if|else|for|while|do)\b")
_PARENTHESIS = re.compile(r"[()]")
_BRACE = re.compile(r"[{}]")
_SPACE = re.compile(r"\s*")
_ATTRIBUTES = re.compile(r"\s*(?:\[\[.*?\]\]\s*)*", re.DOTALL)
_IF_PREFIX = re.compile(r"\s*(?:constexpr\b|!?\s*(consteval)\b)?")


def _after(code, position, pattern=_SPACE):
    """The position of the first character after what pattern matches at position."""
    return pattern.match(code, position).end()


def _closing(code, position, pattern, opening):
    """The position just after the bracket that closes the one at position; None when unclosed."""
    depth = 0
    for match in pattern.finditer(code, position):
        depth += 1 if match.group() == opening else -1
        if depth == 0:
            return match.end()
    return None


def braces(source):
    code = source.code
    do_tails = set()
    for match in _CONTROL.finditer(code):
        keyword = match.group(1)
        at = match.end()
        if keyword == "else":
            at = _after(code, at)
            if code.startswith("{", at) or re.match(r"if\b", code[at : at + 3]):
                continue
        elif keyword == "do":
            at = _after(code, at)
            if code.startswith("{", at):
                end = _closing(code, at, _BRACE, "{")
                if end is not None:
                    do_tails.add(_after(code, end))
                continue
        else:
            if keyword == "if":
                prefix = _IF_PREFIX.match(code, at)
                at = prefix.end()
                if prefix.group(1):
                    if code.startswith("{", _after(code, at)):
                        continue
                    yield match.start(), "if consteval without braces"
                    continue
            at = _after(code, at)
            if not code.startswith("(", at):
                continue
            end = _closing(code, at, _PARENTHESIS, "(")
            if end is None:
                continue
            at = _after(code, end, _ATTRIBUTES)
            if code.startswith("{", at):
                continue
            if keyword == "while" and match.start() in do_tails and code.startswith(";", at):
                continue
        yield match.start(), "%s without braces" % keyword


_CONTACT_LOCK = re.compile(
    r"\b(?:(ContactLock|LockContacts|UnlockContacts)\s*\(|(contact_lock_)\b)"
)
_CONTACT_LOCK_HOMES = re.compile(r"^(?:presence/contact_book\.[a-z]+|core/app_core\.h)$")


def contact_lock(source):
    if _CONTACT_LOCK_HOMES.match(source.path):
        return
    for match in _CONTACT_LOCK.finditer(source.code):
        name = match.group(1) or match.group(2)
        yield match.start(), "%s outside the contact book" % name


RULES = {
    "integers": (integers, ()),
    "braces": (braces, ()),
    "contact-lock": (contact_lock, ("tests/", "tools/")),
}
NEVER_READ = ("build/", "tests/fixtures/")


def check(rule, root):
    find, also_skipped = RULES[rule]
    skipped = NEVER_READ + also_skipped
    problems = []
    for path in source_files(root, lambda folder: folder in skipped):
        source = Source(root, path)
        for position, message in find(source):
            problems.append("%s:%d: %s" % (path, source.line_of(position), message))
    return problems


def main(arguments):
    if len(arguments) != 2 or arguments[0] not in RULES:
        sys.stderr.write(__doc__)
        return 2
    problems = check(arguments[0], arguments[1])
    for problem in problems:
        print(problem)
    if problems:
        print("%d place(s) break the rule %s" % (len(problems), arguments[0]))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
