#!/usr/bin/env python3
"""Writes src/app/help_text_japanese_sjis.cc: the Japanese help of help_text_japanese.cc and the
Japanese option texts of options.cc, converted to Shift_JIS (code page 932) and kept as escaped
bytes, so that the source stays plain ASCII. Run it after changing either; the test
HelpText.ShiftJisTablesAreTheUtf8TablesConverted fails until then.

Usage: scripts/help_sjis.py   (from anywhere; it finds the sources beside itself)
"""
import os
import re

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
APP = os.path.join(ROOT, "src", "app")

LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')


def unescape(body):
    """The bytes of a C string literal's body (only the escapes the sources use)."""
    out = bytearray()
    i = 0
    raw = body.encode("utf-8")
    while i < len(raw):
        c = raw[i]
        if c != 0x5C:
            out.append(c)
            i += 1
            continue
        n = chr(raw[i + 1])
        simple = {"n": 0x0A, '"': 0x22, "\\": 0x5C, "'": 0x27}
        if n in simple:
            out.append(simple[n])
            i += 2
        elif n == "x":
            j = i + 2
            while j < len(raw) and chr(raw[j]) in "0123456789abcdefABCDEF":
                j += 1
            out.append(int(raw[i + 2:j], 16))
            i = j
        else:
            raise ValueError("escape \\" + n)
    return bytes(out)


def entries(block):
    """The entries of an array initializer: adjacent literals joined, split at top-level commas."""
    block = re.sub(r"//[^\n]*", "", block)
    result, current, depth, i = [], None, 0, 0
    while i < len(block):
        c = block[i]
        if c == '"':
            m = LITERAL.match(block, i)
            current = (current or b"") + unescape(m.group(1))
            i = m.end()
            continue
        if c == "," and current is not None:
            result.append(current)
            current = None
        i += 1
    if current is not None:
        result.append(current)
    return result


def array(source, name):
    m = re.search(r"const char\* const " + name + r"\[\] = \{(.*?)\n\};", source, re.S)
    return entries(m.group(1))


def table_texts(source):
    """The last literal of each row of OPTIONS: the Japanese text."""
    body = re.search(r"const OptionSpec OPTIONS\[\] = \{(.*?)\n\};", source, re.S).group(1)
    texts = []
    for row in re.findall(r"\{OptionId::.*?\},\n", body + "\n", re.S):
        literals = LITERAL.findall(row)
        texts.append(unescape(literals[-1]))
    return texts


def c_literal(data, indent="    "):
    """`data` (Shift_JIS bytes) as C literals of at most about 96 columns, ASCII kept."""
    pieces, line, last_hex, trail = [], "", False, False
    for byte in data:
        lead = not trail and (0x81 <= byte <= 0x9F or 0xE0 <= byte <= 0xFC)
        if byte >= 0x80 or trail:
            text, hex_escape = "\\x%02x" % byte, True
        elif byte == 0x0A:
            text, hex_escape = "\\n", False
        elif byte in (0x22, 0x5C):
            text, hex_escape = "\\" + chr(byte), False
        else:
            text, hex_escape = chr(byte), False
            if last_hex and chr(byte) in "0123456789abcdefABCDEF":
                text = '" "' + text  # a hex digit would continue the escape
        if len(line) + len(text) > 88 and not text.startswith('"'):
            pieces.append(line)
            line = ""
        line += text
        last_hex, trail = hex_escape, lead
    pieces.append(line)
    return "\n".join(indent + '"' + p + '"' for p in pieces)


def block(name, items, extern=False):
    head = ("extern const char* const " if extern else "const char* const ") + name + "[] = {"
    body = ",\n".join(c_literal(item.decode("utf-8").encode("cp932")) for item in items)
    return head + "\n" + body + ",\n};\n"


def main():
    with open(os.path.join(APP, "help_text_japanese.cc"), encoding="utf-8") as f:
        help_source = f.read()
    with open(os.path.join(APP, "options.cc"), encoding="utf-8") as f:
        table_source = f.read()
    out = [
        "// The Japanese help in Shift_JIS (code page 932), the bytes the Windows console shows:",
        "// the text of help_text_japanese.cc and the Japanese texts of the table of options,",
        "// converted by scripts/help_sjis.py and kept as escaped bytes so the source stays plain",
        "// ASCII. Do not edit: run the script. A test converts the UTF-8 texts again and compares.",
        '#include "app/help_text.h"',
        "",
        block("JAPANESE_OPTION_TEXTS_SHIFT_JIS", table_texts(table_source), extern=True),
        "const int32_t JAPANESE_OPTION_TEXT_COUNT =",
        "    sizeof JAPANESE_OPTION_TEXTS_SHIFT_JIS / sizeof JAPANESE_OPTION_TEXTS_SHIFT_JIS[0];",
        "",
        "namespace {",
        "",
        block("INTRO", array(help_source, "INTRO")),
        block("HEADINGS", array(help_source, "HEADINGS")),
        "const char* optionText(int32_t row) { return JAPANESE_OPTION_TEXTS_SHIFT_JIS[row]; }",
        "",
        block("NOTES", array(help_source, "NOTES")),
        "}  // namespace",
        "",
        "const HelpLanguage JAPANESE_HELP_SHIFT_JIS = {",
        "    {INTRO, sizeof INTRO / sizeof INTRO[0]},",
        "    HEADINGS,",
        "    optionText,",
        "    {NOTES, sizeof NOTES / sizeof NOTES[0]},",
        "};",
    ]
    with open(os.path.join(APP, "help_text_japanese_sjis.cc"), "w", encoding="ascii") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
