#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora into tests/fuzz/corpus/<target>/:
small files as a board would leave them (a few users, one CONFIG.RA, one
drop file of each kind), and a few with the faults boards really have
(short records, a length byte past its field, a USERSXI.BBS record number
past the end). Run it again after changing a seed; the output is committed.
Seeds not written here (such as sfdoors/port-min-int) are inputs the fuzzer
found, kept once fixed."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def pstr(text, capacity, length=None):
    """A length-prefixed string field of `capacity` characters."""
    data = text.encode("cp437")
    field = bytes([len(data) if length is None else length]) + data
    return field + b"\0" * (capacity + 1 - len(field))


def put(buf, offset, data):
    buf[offset:offset + len(data)] = data


def users_record(name, location, calls, upk, downk, msgs, security, xi):
    r = bytearray(158)
    put(r, 0, pstr(name, 35))
    put(r, 36, pstr(location, 25))
    put(r, 62, pstr("SECRET", 15))
    put(r, 78, pstr("217-555-0144", 12))
    put(r, 91, pstr("217-555-0190", 12))
    put(r, 104, pstr("21:14", 5))
    put(r, 110, pstr("11-03-94", 8))
    r[119] = 0x08  # ANSI
    put(r, 124, struct.pack("<12H", 0, 0, msgs, 0, security, calls, upk // 90, downk // 90, upk, downk, 0, 0))
    put(r, 146, struct.pack("<hH", 310, 24))
    r[151] = 0x02  # AVATAR
    put(r, 153, struct.pack("<H", xi))
    return bytes(r)


def usersxi_record(handle, comment):
    r = bytearray(253)
    put(r, 0, pstr(handle, 35))
    put(r, 36, pstr(comment, 80))
    put(r, 117, pstr("02-14-91", 8))
    put(r, 151, pstr("07-04-66", 8))
    put(r, 160, pstr("12-31-99", 8))
    r[169] = 80
    return bytes(r)


USERS = [
    ("Martin Kowalski", "Springfield, IL", 4210, 48210, 9120, 3120, 255, 0, "Sysop", "It's me"),
    ("Bob Tanaka", "Chicago, IL", 812, 12800, 20410, 402, 50, 1, "Bobcat", "Uploads daily"),
    ("Carla Reyes", "Peoria, IL", 655, 12800, 15002, 951, 50, 2, "", ""),
    ("Ed Fischer", "Urbana, IL", 65123, 2048, 60122, 220, 100, 3, "Fish", "Over 65,000 calls"),
]


def user_base_input(users_bytes, usersxi_bytes, without_xi=False):
    return bytes([1 if without_xi else 0]) + struct.pack("<H", len(users_bytes)) + users_bytes + usersxi_bytes


def user_base():
    users = b"".join(users_record(*u[:7], u[7]) for u in USERS)
    usersxi = b"".join(usersxi_record(u[8], u[9]) for u in USERS)
    out = {
        "four-users": user_base_input(users, usersxi),
        "no-usersxi": user_base_input(users, b"", without_xi=True),
        "empty": user_base_input(b"", b""),
    }
    # A record number past the end of USERSXI.BBS, and one pointing far away.
    stray = users_record("Lost Soul", "Nowhere", 3, 0, 0, 0, 10, 9)
    far = users_record("Far Away", "Out There", 5, 0, 0, 0, 10, 0xFFFF)
    out["xi-past-end"] = user_base_input(users + stray + far, usersxi)
    # A partial last record in both files, and a name whose length byte overruns.
    bad = bytearray(users_record("Overrun", "Somewhere", 7, 0, 0, 0, 10, 1))
    bad[0] = 36
    out["partial-and-overrun"] = user_base_input(users + bytes(bad) + users[:100], usersxi[:300])
    return out


def config_ra():
    c = bytearray(3186)
    put(c, 0, struct.pack("<HbiB", 0x0110, 1, 2400, 3))
    put(c, 8, pstr("ATZ|~~ATS0=0M1|", 70))
    put(c, 79, pstr("ATH1M0|", 70))
    put(c, 150, pstr("OK", 40))
    put(c, 191, pstr("OK", 40))
    for i, speed in enumerate(["300", "1200", "2400", "4800", "9600", "19200", "38400"]):
        put(c, 232 + 41 * i, pstr("CONNECT " + speed, 40))
    put(c, 520, pstr("RING", 20))
    put(c, 541, pstr("ATA|", 20))
    put(c, 607, pstr("Loading, please wait...", 70))
    paths = ["C:\\RA\\MENUS\\", "C:\\RA\\TXTFILES\\", "C:\\RA\\NET\\", "C:\\RA\\NODELIST\\",
             "C:\\RA\\MSGBASE\\", "C:\\RA\\", "C:\\QEDIT\\Q.EXE *"]
    for i, p in enumerate(paths):
        put(c, 751 + 61 * i, pstr(p, 60))
    put(c, 1178, struct.pack("<4h", 1, 227, 115, 0))
    put(c, 1258, pstr("Midnight Modem BBS", 30))
    put(c, 1289, struct.pack("<Hh", 10, 0))
    put(c, 1297, pstr("Midnight Modem BBS - Springfield, IL", 60))
    put(c, 1358, pstr(" > ", 15))
    put(c, 1374, pstr("Martin Kowalski", 35))
    put(c, 1410, pstr("C:\\RA\\RA.LOG", 60))
    put(c, 1552, pstr("Sysop is busy, try later", 60))
    put(c, 2165, pstr("<MISSING>", 10))
    put(c, 2177, pstr("Please enter your name: ", 40))
    put(c, 2287, pstr("/ARQ", 15))
    put(c, 2503, pstr("Springfield, IL", 40))
    put(c, 2630, pstr("C:\\RA\\FILES.LST", 60))
    full = bytes(c)
    broken = bytearray(full)
    broken[995] = 61  # msg_base_path overruns its field
    broken[1258] = 200
    return {"config-ra": full, "overrun-strings": bytes(broken), "short": full[:3185], "long": full + b"EXTRA"}


def dos(lines, end="\r\n", last_end=True):
    text = end.join(lines)
    return (text + end if last_end else text).encode("cp437")


DORINFO = ["MIDNIGHT MODEM BBS", "MARTIN", "KOWALSKI", "COM2", "2400 BAUD,N,8,1", " 0", "ALICE", "BROWN",
           "DECATUR, IL", "1", "100", "60"]


def dorinfo():
    local = list(DORINFO)
    local[3], local[4] = "COM0", "0 BAUD,N,8,1"
    return {
        "remote": dos(DORINFO),
        "local": dos(local),
        "no-last-line-end": dos(DORINFO, last_end=False),
        "eleven-lines": dos(DORINFO[:11]),
        "unix-lines-extra": dos(DORINFO + ["EXTRA LINE"], end="\n"),
        "ctrl-z": dos(DORINFO) + b"\x1aJUNK",
        "long-names": dos(DORINFO[:6] + ["ALEXANDRA-KATHERINE-JOSEPHINE", "X" * 300] + DORINFO[8:]),
    }


CHAIN = ["17", "Bobcat", "BOB TANAKA", "K9XYZ", "0", "M", "1203", "11-03-94", "80", "24", "50", "0", "0", "1",
         "1", "    7200.00", "C:\\RA\\", "C:\\RA\\FILES\\", "C:\\RA\\RA.LOG", "2400", "2", "Midnight Modem BBS",
         "SECRET", "45", "3", "12800", "20410", "0", "8N1", "0"]


def chain_txt():
    local = list(CHAIN)
    local[19] = "KB"
    return {"remote": dos(CHAIN), "local-kb": dos(local), "twenty-nine": dos(CHAIN[:29])}


SFDOORS = ["17", "BOB TANAKA", "SECRET", "BOB", "2400", "2", "60", "21:14", "C:\\SPITFIRE\\", "TRUE", "50",
           "140", "310", "0", "0", "0", "FALSE", "0", "1", "0", "TRUE", "0", "0", "0", "0", "0", "0", "120",
           "12800", "20410", "217-555-0190", "CHICAGO, IL"]


def sfdoors():
    plain = list(SFDOORS)
    plain[9] = "FALSE"
    return {"remote": dos(SFDOORS), "no-ansi": dos(plain), "short": dos(SFDOORS[:20])}


DOOR_SYS = ["COM2:", "2400", "8", "1", "2400", "Y", "Y", "Y", "Y", "BOB TANAKA", "CHICAGO, IL",
            "217-555-0190", "217-555-0144", "SECRET", "50", "812", "11-03-94", "3600", "60", "GR", "24", "N",
            "1,2,3", "1", "12-31-99", "17", "Y", "140", "310", "0", "999999"]


def door_sys():
    local = list(DOOR_SYS)
    local[0] = "COM0:"
    return {
        "long": dos(DOOR_SYS),
        "long-local": dos(local),
        "long-28": dos(DOOR_SYS[:28]),
        "short": dos(["BOB TANAKA", "2", "2400", "60", "G"]),
        "short-local": dos(["ALICE BROWN", "0", "0", "45", "M"]),
    }


CALLINFO = ["BOB TANAKA", "2", "CHICAGO, IL", "50", "60", "COLOR", "SECRET", "17", "45", "21:14", "11-03-94",
            "A", "0", "0", "0", "0", "217-555-0190", "21:14", "11-03-94", "0", "N", "0", "24", "0", "0", "0", "0",
            "0", "COM2", "0", "2400"]


def callinfo():
    mono = list(CALLINFO)
    mono[5] = "MONO"
    return {"remote": dos(CALLINFO), "mono": dos(mono), "thirty": dos(CALLINFO[:30])}


def door32():
    return {
        "telnet": dos(["2", "5", "115200", "Mystic BBS 1.12", "17", "Bob Tanaka", "Bobcat", "50", "60", "1", "1"]),
        "local": dos(["0", "0", "0", "Synchronet", "1", "Sysop", "Sysop", "255", "1440", "2", "1"]),
        "ten-lines": dos(["1", "3", "38400", "EleBBS", "4", "Alice Brown", "Ally", "100", "45", "1"]),
    }


def exitinfo():
    b = bytearray(476)
    put(b, 0, struct.pack("<Hi", 0, 31337))
    put(b, 6, pstr("Carla Reyes", 35))
    put(b, 170, pstr("11-01-94", 8))
    for h in range(24):
        put(b, 179 + 2 * h, struct.pack("<h", (h * 7) % 60))
    put(b, 241, pstr("Alice Brown", 35))
    put(b, 277, pstr("Decatur, IL", 25))
    put(b, 303, pstr("SECRET", 15))
    put(b, 319, pstr("217-555-0144", 12))
    put(b, 332, pstr("217-555-0190", 12))
    put(b, 345, pstr("20:02", 5))
    put(b, 351, pstr("11-02-94", 8))
    b[360] = 0x08
    put(b, 365, struct.pack("<12H", 100, 0, 1270, 4000, 100, 1203, 64, 540, 5120, 41200, 120, 95))
    put(b, 389, struct.pack("<H", 24))
    b[392] = 0x02
    put(b, 400, pstr("03:00", 5))
    b[406] = 99
    put(b, 409, pstr("11-02-94", 8))
    put(b, 420, pstr("21:14", 5))
    put(b, 426, pstr("11-03-94", 8))
    put(b, 435, struct.pack("<hiihhhh", 60, 76440, 0, 3, 0, 0, 0))
    put(b, 453, pstr("00:00", 5))
    put(b, 459, pstr("SECRET", 15))
    b[475] = 1
    base = bytes(b)

    e = bytearray(1017)
    put(e, 0, struct.pack("<h", 0))
    for i, menu in enumerate(["MAIN", "FILES", "DOORS"]):
        put(e, 2 + 9 * i, pstr(menu, 8))
    e[452] = 3
    put(e, 453, pstr("Ally", 35))
    put(e, 489, pstr("Plays every door", 80))
    put(e, 570, pstr("02-14-91", 8))
    put(e, 604, pstr("07-04-66", 8))
    put(e, 613, pstr("12-31-99", 8))
    e[622] = 80
    e[706] = 1
    put(e, 709, pstr("ANSI,24,80,0", 40))
    put(e, 750, pstr("ZAP,ZMO", 40))
    put(e, 873, pstr("Telix,3.51", 40))
    full = base + bytes(e)
    remote = bytearray(full)
    put(remote, 0, struct.pack("<H", 2400))
    overrun = bytearray(full)
    overrun[241] = 99
    overrun[476 + 489] = 81
    return {
        "base": base,
        "extended": full,
        "extended-2400": bytes(remote),
        "overrun-strings": bytes(overrun),
        "short": base[:300],
    }


def caller_keys():
    """Mode (0 menu, 1 chat, 2 editor), chunk size - 1, flags (1: AVATAR), then the caller's bytes."""
    chat_text = (b"Hello sysop, I wanted to ask about the upload ratio on the file areas here, "
                 b"it seems rather strict to me\r" + b"superlongwordwithoutanyblanksatallthatgoesonandonforeverandever" * 2
                 + b" ok\x08\x08\x08thanks!\r\x1b[A\x1b")
    return {
        "menu": b"\x00\x00\x00" + b"1234",
        "menu-avatar": b"\x00\x03\x01" + b"2\r3\x084q",
        "menu-flood": b"\x00\x3f\x00" + bytes(range(256)) + b"\xff\xfb\x01\xff\xfd\x03\xff\xff\x1b[B" * 8 + b"1",
        "chat": b"\x01\x07\x00" + chat_text,
        "chat-avatar": b"\x01\x00\x01" + b"hi\x08\x08\x08there\r\xe1\x00\x7f\x80bye",
        "editor": b"\x02\x00\x00" + bytes([20, 32, 127]) + b"Johnny\x08\x08ny B. Goode\rsecond\x01line\r\r"
                  + b"I would like to chat about the new door games\r",
        "editor-digits": b"\x02\x05\x00" + bytes([5, ord("0"), ord("9")]) + b"12a34567\r\x08\x089\r\r\r",
    }


def telnet():
    """Client streams: option negotiation as real clients open, typing, IAC in data, cut-off commands."""
    IAC, SB, SE, WILL, WONT, DO, DONT = 255, 250, 240, 251, 252, 253, 254
    TTYPE, NAWS, ECHO, SGA, BINARY, LINEMODE = 24, 31, 1, 3, 0, 34
    opening = bytes([IAC, WILL, TTYPE, IAC, WILL, NAWS, IAC, DO, ECHO, IAC, DO, SGA, IAC, WILL, LINEMODE,
                     IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE, IAC, SB, TTYPE, 0]) + b"ANSI" + bytes([IAC, SE])
    return {
        "client-opening": opening + b"1\r\x002\r\n3q",
        "binary-with-iac": bytes([IAC, DO, BINARY, IAC, WILL, BINARY]) + b"data\xff\xff\xe1\x00\x80\xfe",
        "refusals": bytes([IAC, DONT, ECHO, IAC, WONT, SGA, IAC, DO, 99, IAC, 241, IAC, 246]) + b"Q",
        "cut-off": b"abc" + bytes([IAC, SB, NAWS, 0, 132, IAC, IAC, 0]) + bytes([IAC, DO]),
        "endless-subnegotiation": bytes([IAC, SB, TTYPE]) + b"x" * 600 + b"1q",
        "logout": b"12" + bytes([IAC, DO, 18]) + b"3q",
    }


def terminal_keys():
    """What a sysop's terminal sends: Alt keys both ways, F-keys and arrows of xterm, VT220 and the Linux
    console, a lone Esc followed by a pause (FEh n lets n ms pass), UTF-8 text and Meta bytes."""
    pause = bytes([0xFE, 60])
    return {
        "alt-keys": b"\x1bh\x1bc\x1bj\x1bd\xe8\xe3",
        "function-keys": b"\x1bOP\x1bOS\x1b[15~\x1b[20~\x1b[[A\x1b[[E\x1b[11~",
        "arrows-and-enter": b"\x1b[A\x1b[B\x1bOA\x1bOB\r\x7f\x08\t",
        "lone-escape": b"\x1b" + pause + b"q\x1b" + pause,
        "text": "Grüße 1234 qQ".encode("utf-8") + b"\x1b[1;5P\x1b[97;3u",
    }


def frame(kind, payload=b""):
    """One node-monitor frame: type, 16-bit length, payload."""
    return bytes([kind]) + struct.pack("<H", len(payload)) + payload


def monitor_screen(col=1, row=1):
    cells = bytearray()
    for r in range(25):
        for c in range(80):
            cells += bytes([0x41 + (r + c) % 26, (r * 16 + c) & 0xFF])
    return frame(2, bytes([col, row]) + bytes(cells))


def monitor_facts(node=1, minutes=60, flags=0, caller="Alice Brown", location="Decatur, Il"):
    c, l = caller.encode("cp437"), location.encode("cp437")
    return frame(5, struct.pack("<Hh", node, minutes) + bytes([flags, len(c)]) + c + bytes([len(l)]) + l)


def monitor_client():
    """What a door sends a monitor: the greeting, the whole screen, changes, facts, a bell, the end;
    and a stream with a frame of a later version, and one cut short."""
    hello = frame(1, bytes([1, 80, 25]))
    changes = frame(3, bytes([78, 25]) + b"\xdb\x4f\xdc\x8e\xb3\x70") + frame(4, bytes([80, 25])) + frame(6)
    session = hello + monitor_facts() + monitor_screen(5, 7) + changes
    return {
        "attach": session,
        "chat-and-end": session + monitor_facts(flags=1) + frame(3, bytes([1, 24]) + b"h\x0ci\x0c") +
        frame(7, struct.pack("<h", 2)),
        "later-version": frame(1, bytes([2, 80, 25, 9])) + frame(0x7F, b"what is this") + monitor_facts(
            1, -3, 6, "J\u00f6rg \u00c4", "Z\u00fcrich"),
        "cut-short": session[: len(session) - 100],
        "bad-cells": hello + frame(3, bytes([80, 1]) + b"ab\x07\x07"),
    }


def monitor_door():
    """What a monitor sends a door: sysop keys (Alt-C, chat text, Enter, Esc, F9, F1, Up, Alt-H),
    keys in one frame and in many, and garbage: a screen the wrong way, a frame too long, odd keys."""
    def keys(*codes):
        return frame(16, struct.pack("<%dH" % len(codes), *codes))
    return {
        "chat": keys(0x2E00) + keys(*[0x2300 | ord(ch) for ch in "hello"]) + keys(0x1C0D, 0x011B),
        "help-and-time": keys(0x4300, 0x3B00, 0x4800, 0x5000, 0x2500),
        "many-frames": b"".join(keys(0x1E61) for _ in range(80)),
        "wrong-way": frame(2, bytes([1, 1])),
        "too-long": b"\x10\xff\xff" + b"\0" * 64,
        "odd-keys": frame(16, b"\x00\x2e\x00"),
        "unknown-then-keys": frame(0x40, b"future") + keys(0x2E00),
    }


def utf8_keys():
    """What a caller's UTF-8 terminal sends: menu keys, accents and block characters, characters CP437
    lacks, broken, overlong and surrogate sequences, and cursor position reports among arrow keys."""
    return {
        "menu": b"q\r1234Q",
        "accents-and-blocks": "été █─\r".encode("utf-8"),
        "no-glyph-and-broken": b"a\xe2\x82\xacb\xf0\x9f\x98\x80c\xc0\xb1\xed\xa0\x80\xc3",
        "answers-and-arrows": b"\x1b[3;7R2\x1b[3;8R\x1b[A\x1b",
    }


SBBS_USERS = [
    # alias, real name, misc, logons, posts, upload bytes, download bytes
    ("Sysop", "Dana Whitfield", 0x0, 4210, 3120, "48210000", "9120000"),
    ("Bobcat", "Bob Tanaka", 0x2, 812, 402, "1023", "2047"),
    ("Gone", "Carl Deleted", 0x1, 9999, 9999, "1073741824", "0"),
    ("Sleepy", "Ida Inactive", 0x40, 12, 0, "0", "0"),
]


def sbbs_tab_line(number, alias, name, misc, logons, posts, ulb, dlb):
    fields = [""] * 68
    fields[0:4] = [str(number), alias, name, alias[:8]]
    fields[16] = "%x" % misc
    fields[32], fields[37] = str(logons), str(posts)
    fields[42], fields[44] = ulb, dlb
    line = "".join(f + "\t" for f in fields).encode("cp437")
    return line.ljust(999, b"\t")[:999] + b"\n"


def user_tab():
    lines = [sbbs_tab_line(n + 1, *u) for n, u in enumerate(SBBS_USERS)]
    big = sbbs_tab_line(5, "Big", "Terry Byte", 0, 65123, 70000, "5000000000000", "18446744073709551615")
    return {
        "four-users": b"".join(lines),
        "u64-counts": big,
        "cut-last-line": b"".join(lines) + lines[0][:500],
        "no-tabs": b"x" * 999 + b"\n" + lines[1],
        "empty": b"",
    }


def sbbs_dat_record(alias, name, misc, logons, posts, ulb, dlb):
    r = bytearray(b"\x03" * 834)
    for offset, length, text in ((0, 25, alias), (25, 25, name), (388, 5, str(logons)), (418, 5, str(posts)),
                                 (445, 10, ulb), (460, 10, dlb), (538, 8, "%x" % misc)):
        put(r, offset, text.encode("cp437")[:length])
    for at in (58, 120, 182, 244, 316, 386, 443, 495, 533, 574, 650, 732, 828, 832):
        put(r, at, b"\r\n")
    return bytes(r)


def user_dat():
    records = [sbbs_dat_record(*u) for u in SBBS_USERS]
    return {
        "four-users": b"".join(records),
        "estimates": sbbs_dat_record("Hoarder", "Ann Estimate", 0, 3, 0, "12.0000G", "1.5000M"),
        "cut-last-record": b"".join(records) + records[0][:400],
        "no-etx": b"9" * 834,
        "empty": b"",
    }


def ra2_record(name, handle, calls, upk, downk, posts, attribute=0, attribute2=0):
    """One 1016-byte RA 2.50 / EleBBS USERS.BBS record."""
    r = bytearray(1016)
    put(r, 0, pstr(name, 35))
    put(r, 36, pstr("Springfield, IL", 25))
    put(r, 266, pstr(handle, 35))
    r[434], r[435] = attribute, attribute2
    put(r, 448, struct.pack("<HH", posts, 50))
    put(r, 456, struct.pack("<5I", calls, upk // 100, downk // 100, upk, downk))
    return bytes(r)


def ra2_users():
    """A flags byte (1: with CONFIG.RA, 2: lower-case names), then USERS.BBS."""
    users = (ra2_record("Martin Kowalski", "Sysop", 4210, 48210, 9120, 3120)
             + ra2_record("Bob Tanaka", "", 70000, 5000000, 20410, 402)
             + ra2_record("Carla Reyes", "Carla", 655, 12800, 15002, 951, attribute=1)
             + ra2_record("Ed Fischer", "Fish", 812, 2048, 60122, 220, attribute2=8))
    overrun = bytearray(ra2_record("Overrun", "Handle", 7, 0, 0, 0))
    overrun[0], overrun[266] = 255, 36
    return {
        "with-config": b"\x01" + users,
        "lower-case": b"\x03" + users,
        "users-only": b"\x00" + users,
        "overrun-and-partial": b"\x01" + users + bytes(overrun) + users[:500],
    }


def mystic_record(handle, real_name, calls, upk, downk, posts, flags=0):
    """One 1536-byte Mystic 1.10 users.dat record."""
    r = bytearray(1536)
    put(r, 4, struct.pack("<I", flags))
    put(r, 8, pstr(handle, 30))
    put(r, 39, pstr(real_name, 30))
    put(r, 1052, struct.pack("<IHHIIII", calls, downk // 100, 0, downk, upk // 100, upk, posts))
    return bytes(r)


def mystic_users():
    """A flags byte (1: MYSTIC.DAT in upper case, 2: 17 bytes of DataChanged follow), then users.dat."""
    users = (mystic_record("Sysop", "Martin Kowalski", 4210, 48210, 9120, 3120)
             + mystic_record("Bobcat", "Bob Tanaka", 70000, 5000000, 20410, 402, flags=0x02)
             + mystic_record("Carla", "Carla Reyes", 655, 12800, 15002, 951, flags=0x04)
             + mystic_record("fidonet", "QWK Hub", 9999, 1, 1, 99999, flags=0x100))
    overrun = bytearray(mystic_record("Overrun", "Real", 7, 0, 0, 0))
    overrun[8], overrun[39] = 255, 31
    return {
        "four-users": b"\x00" + users,
        "upper-case": b"\x01" + users,
        "version-110": b"\x02" + pstr("1.10 A11", 8) + users,
        "version-112": b"\x02" + pstr("1.12 A47", 8) + users,
        "overrun-and-partial": b"\x00" + users + bytes(overrun) + users[:700],
    }


def cstr(text, capacity):
    """A NUL-padded char[capacity] field."""
    data = text.encode("cp437")[:capacity - 1]
    return data + b"\0" * (capacity - len(data))


def wwiv_record(name, real_name, logons, upk, downk, posts, inact=0):
    """One 1024-byte WWIV 5.x user.lst record."""
    r = bytearray(1024)
    put(r, 0, cstr(name, 31))
    put(r, 31, cstr(real_name, 21))
    r[576], r[584] = inact, 30
    put(r, 694, struct.pack("<H", posts))
    put(r, 714, struct.pack("<HH", upk // 100 & 0xFFFF, downk // 100 & 0xFFFF))
    put(r, 720, struct.pack("<H", logons))
    put(r, 788, struct.pack("<II", upk, downk))
    return bytes(r)


def wwiv_users():
    """A flags byte (1: config.dat, 2: the config follows, its length first), then user.lst."""
    users = (wwiv_record("RECORD ZERO", "Not A User", 60000, 1, 1, 1)
             + wwiv_record("SYSOP", "Martin Kowalski", 4210, 48210, 9120, 3120)
             + wwiv_record("BOBCAT", "Bob Tanaka", 65535, 5000000, 20410, 402)
             + wwiv_record("CARLA", "Carla Reyes", 655, 12800, 15002, 951, inact=1)
             + wwiv_record("FISH", "Ed Fischer", 812, 2048, 60122, 220, inact=2))
    unterminated = bytearray(wwiv_record("X", "Y", 7, 0, 0, 0))
    unterminated[0:52] = b"N" * 52

    def own(config):
        return struct.pack("<H", len(config)) + config

    json_config = b'{"version": 1, "config": {"datadir": ".", "userreclen": 1024}}'
    dat_config = bytearray(5660)
    put(dat_config, 204, cstr(".", 81))
    return {
        "config-json": b"\x00" + users,
        "config-dat": b"\x01" + users,
        "own-json": b"\x02" + own(json_config) + users,
        "own-json-reclen": b"\x02" + own(json_config.replace(b"1024", b"1280")) + users,
        "own-json-broken": b"\x02" + own(json_config[:30]) + users,
        "own-dat": b"\x03" + own(bytes(dat_config)) + users,
        "unterminated-and-partial": b"\x00" + users + bytes(unterminated) + users[:600],
    }


def maximus_record(name, alias, times, upk, downk, posts, delflag=0, bits=0, struct_len=23):
    """One Maximus 3.0x USER.BBS record of struct_len * 20 bytes."""
    r = bytearray(max(struct_len * 20, 256))
    put(r, 0, cstr(name, 36))
    put(r, 72, cstr(alias, 21))
    put(r, 128, struct.pack("<H", times))
    r[135], r[161] = bits, struct_len
    put(r, 164, struct.pack("<HI", delflag, posts))
    put(r, 202, struct.pack("<II", upk, downk))
    return bytes(r)


def maximus_users():
    """A flags byte (1: the file spelled user.bbs), then USER.BBS."""
    users = (maximus_record("Martin Kowalski", "Sysop", 4210, 48210, 9120, 3120, delflag=2)
             + maximus_record("Bob Tanaka", "", 65535, 5000000, 20410, 70000)
             + maximus_record("Carla Reyes", "Carla", 655, 12800, 15002, 951, delflag=1)
             + maximus_record("Ed Fischer", "Fish", 812, 2048, 60122, 220, bits=0x10))
    longer = b"".join(maximus_record("User %d" % i, "", i, i, i, i, struct_len=25) for i in range(3))
    unterminated = bytearray(maximus_record("X", "Y", 7, 0, 0, 0))
    unterminated[0:93] = b"N" * 93
    return {
        "four-users": b"\x00" + users,
        "lower-case": b"\x01" + users,
        "longer-records": b"\x00" + longer,
        "old-180": b"\x00" + maximus_record("Old", "", 1, 1, 1, 1, struct_len=0)[:180] * 2,
        "unterminated-and-partial": b"\x00" + users + bytes(unterminated) + users[:300],
    }


def main():
    corpora = {
        "user_base": user_base(),
        "ra_users": user_base(),  # the same pair, read by the ranking against od_read_user
        "config": config_ra(),
        "dorinfo": dorinfo(),
        "chain_txt": chain_txt(),
        "sfdoors": sfdoors(),
        "door_sys": door_sys(),
        "callinfo": callinfo(),
        "exitinfo": exitinfo(),
        "door32": door32(),
        "caller_keys": caller_keys(),
        "telnet": telnet(),
        "terminal_keys": terminal_keys(),
        "monitor_client": monitor_client(),
        "monitor_door": monitor_door(),
        "utf8_keys": utf8_keys(),
        "user_tab": user_tab(),
        "user_dat": user_dat(),
        "ra2_users": ra2_users(),
        "mystic_users": mystic_users(),
        "wwiv_users": wwiv_users(),
        "maximus_users": maximus_users(),
    }
    only = set(sys.argv[1:])
    for target, seeds in corpora.items():
        if only and target not in only:
            continue
        directory = os.path.join(CORPUS, target)
        os.makedirs(directory, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(directory, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
