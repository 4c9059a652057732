#!/usr/bin/env python3
"""A second decoder of the game's score-export codes, written apart from the game's code from the
chosen values alone: it reads codes, one per line of standard input, and prints for each the line
the game's own decoder (tools/scorecode) prints, "accepted app=... version=... table=... score=...
extra=...,... platform=..." or "refused: REASON", checking in the same order."""
import sys

MODULUS = 1069753193          # a prime below 2**30
EXPONENT = 2882641            # the enciphering exponent
ALPHABET = "QRKXUGHB936P8DTFLVSZC5EA7W2YNMJ4"
APP_ID = 0x27FB
TABLES = 9                    # the game's nine tables
PLATFORM_OFFSET = 8192
PLATFORMS = {0, 0x300, 0x302, 0x303, 0x305, 0x306, 0x402, 0x403, 0x405, 0x406}
# The fields of each word, first filled first; the first field's lowest bit is the word's top bit.
WORD0 = [("app", 16), ("version", 8), ("extra_a", 3), ("extra_b", 2)]
WORD1 = [("score", 25), ("table", 4)]

DECIPHER = pow(EXPONENT, -1, MODULUS - 1)
VALUES = {c: k for k, c in enumerate(ALPHABET)}
VALUES.update({c.lower(): k for c, k in list(VALUES.items()) if c.isalpha()})


def fields(word, layout):
    width = sum(bits for _, bits in layout)
    bits_top_first = [(word >> (width - 1 - i)) & 1 for i in range(width)]
    out, at = {}, 0
    for name, bits in layout:
        out[name] = sum(b << i for i, b in enumerate(bits_top_first[at:at + bits]))
        at += bits
    return out, width


def number(symbols):
    return sum(v << (5 * k) for k, v in enumerate(symbols))


def decode(text):
    symbols = []
    for c in text:
        if c == " ":
            continue
        if c not in VALUES:
            return "refused: not a code symbol"
        symbols.append(VALUES[c])
    if len(symbols) != 18:
        return "refused: not eighteen symbols"
    got = {}
    count = 0
    for w, layout in enumerate((WORD0, WORD1)):
        enciphered = number(symbols[6 * w:6 * w + 6])
        if enciphered >= MODULUS:
            return "refused: word above the modulus"
        word = pow(enciphered, DECIPHER, MODULUS)
        width = sum(bits for _, bits in layout)
        if word >> width:
            return "refused: word outside the layout"
        values, _ = fields(word, layout)
        got.update(values)
        count += bin(word).count("1")
    if count % 32 != symbols[12]:
        return "refused: bit count"
    if got["app"] != APP_ID:
        return "refused: application id"
    if got["table"] >= TABLES:
        return "refused: table index"
    platform = number(symbols[13:18])
    if platform < PLATFORM_OFFSET or platform - PLATFORM_OFFSET not in PLATFORMS:
        return "refused: platform code"
    if got["score"] == 0:
        return "refused: score 0"
    return "accepted app=%d version=%d table=%d score=%d extra=%d,%d platform=%d" % (
        got["app"], got["version"], got["table"], got["score"], got["extra_a"], got["extra_b"],
        platform - PLATFORM_OFFSET)


def main():
    for line in sys.stdin:
        print(decode(line[:-1] if line.endswith("\n") else line))


if __name__ == "__main__":
    main()
