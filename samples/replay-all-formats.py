#!/usr/bin/env python3
"""Writes replay-all-formats.txt: one or more frames of every downlink format the console
handles, accepted and refused, each after a line saying what it is. The parity of every
frame is computed here (CRC-24, generator 0x1FFF409); DF 0, 4 and 5 replies carry it XOR
the sender's address, as a transponder sends them.

Run from this folder: python3 replay-all-formats.py > replay-all-formats.txt
"""

GENERATOR = 0x1FFF409


def parity(data: bytes) -> int:
    bits = len(data) * 8
    x = int.from_bytes(data, "big") << 24
    for i in range(bits + 23, 23, -1):
        if x >> i & 1:
            x ^= GENERATOR << (i - 24)
    return x


def frame(hex_data: str, xor: int = 0) -> str:
    """hex_data: every byte but the 3-byte parity field."""
    data = bytes.fromhex(hex_data)
    return "*%s%06X;" % (data.hex().upper(), parity(data) ^ xor)


def damaged(text: str) -> str:
    """The same frame with the last parity digit changed."""
    last = text[-2]
    return text[:-2] + ("0" if last != "0" else "1") + ";"


KLM = 0x4840D6      # airborne, heard first in DF 11
TAXI = 0x3950C2     # on the ground
TISB = 0xA1B2C3     # a TIS-B target with its own address
MIL = 0x43C2A5      # a military squitter
STRANGER = 0xABCDEF  # never heard in a squitter

lines = []


def say(text: str, frame_text: str) -> None:
    lines.append(text)
    lines.append(frame_text)


say("DF 11 all-call reply of 4840D6, interrogator 0: accepted, 4840D6 enters the table",
    frame("5D4840D6"))
say("DF 11 of 4840D6 for interrogator 3: refused", frame("5D4840D6", 3))
say("DF 17 airborne position of 4840D6, type 11, even half, 38000 ft",
    frame("8D4840D658C380A66C7FAC"))
say("DF 17 airborne position of 4840D6, odd half: the pair gives 54.975 N 2.640 E",
    frame("8D4840D658C3840EE87AC6"))
say("DF 4 altitude reply of 4840D6, 38000 ft", frame("20001838", KLM))
say("DF 4 reply of 4840D6 with no altitude", frame("20000000", KLM))
say("DF 4 reply of an aircraft never heard in a squitter: refused",
    frame("20001838", STRANGER))
for n in range(1, 8):
    say("DF 5 identity reply of 4840D6, identity field 1234h, reply %d of 7" % n,
        frame("28001234", KLM))
say("DF 0 short air-air reply of 4840D6", frame("02001838", KLM))
say("DF 0 reply with a damaged parity: refused", damaged(frame("02001838", KLM)))
say("DF 17 with a damaged parity: refused before its type is read",
    damaged(frame("8D4840D658C380A66C7FAC")))
say("DF 17 cut after 4 bytes: refused", "*8D4840D6;")
say("a frame with an odd number of digits, not used", "*5D4840D;")
say("DF 17 identification of 4840D6, type 4", frame("8D4840D6202CC371C32CE0"))
say("DF 17 surface position of 3950C2, type 7, track 180, movement 50",
    frame("8F3950C23B2C00A66C7FAC"))
say("DF 18 with CF 0, airborne position of A1B2C3, type 11", frame("90A1B2C358C380A66C7FAC"))
say("DF 18 with CF 2: accepted, but no record", frame("92ABCDEF58C380A66C7FAC"))
say("DF 18 with a damaged parity: refused", damaged(frame("90A1B2C358C380A66C7FAC")))
say("DF 19 with AF 0 from 43C2A5: a record, no sentence", frame("9843C2A558C380A66C7FAC"))
say("DF 19 with AF 1: accepted, but no record", frame("9943C2A558C380A66C7FAC"))
say("DF 19 with a damaged parity: refused", damaged(frame("9843C2A558C380A66C7FAC")))
say("DF 20 Comm-B altitude reply: never accepted", frame("A0001838CA3804B3C00000", KLM))
say("DF 16 long air-air reply: never accepted", frame("80E19838581DE4A6DA8C20", KLM))
# Sixteen more aircraft fill the table's twenty records; the seventeenth finds it full.
for n in range(17):
    address = 0x400100 + n * 0x1111
    say("DF 11 all-call reply of %06X, aircraft %d" % (address, 5 + n),
        frame("5D%06X" % address))
say("DF 11 of 4840D6 again, with the table full", frame("5D4840D6"))

print("\n".join(lines))
