#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus: one valid packet of every opcode, and a
few sequences (merging sources, an upload, a download) in the input format
described at the top of rx_fuzz.cpp."""
import os
import struct
import sys

ID = b"Art-Net\x00"
NODE, SERVER = 1, 0
PEER, LOCAL3, SELF = 0, 1, 2


def header(op, version=True):
    return ID + struct.pack("<H", op) + (b"\x00\x0e" if version else b"")


def record(payload, source=PEER, step=0, socket=False, download=False):
    h = source | (step << 2) | (0x40 if socket else 0) | (0x80 if download else 0)
    return bytes([h]) + struct.pack("<H", len(payload)) + payload


def poll(ttm=0x02):
    return header(0x2000) + bytes([ttm, 0])


def poll_reply(ip=(10, 99, 0, 2), sw_out=(0, 1, 2, 3)):
    d = bytearray(239)
    d[0:10] = ID + struct.pack("<H", 0x2100)
    d[10:14] = bytes(ip)
    d[14:16] = struct.pack("<H", 6454)
    d[26:26 + 4] = b"peer"
    d[44:44 + 9] = b"peer node"
    d[173] = 4
    d[174:178] = b"\x80\x80\x80\x80"
    d[190:194] = bytes(sw_out)
    return bytes(d)


def dmx(universe, values, length=None):
    n = len(values) if length is None else length
    return header(0x5000) + bytes([0, 0]) + struct.pack("<H", universe) + struct.pack(">H", n) + bytes(values)


def address(short=b"short", long_=b"long name", sw_in=(0x7F,) * 4, sw_out=(0x7F, 0x85, 0x7F, 0x7F), sub=0x83,
            command=0x11, net=0x00):
    return (header(0x6000) + bytes([net, 0]) + short.ljust(18, b"\x00") + long_.ljust(64, b"\x00") + bytes(sw_in) +
            bytes(sw_out) + bytes([sub, 0, command]))


def art_input(ports=2, settings=(1, 0, 0, 0)):
    return header(0x7000) + b"\x00\x00" + struct.pack(">H", ports) + bytes(settings)


def tod_request(addresses=(0, 1, 2, 3), command=0):
    a = bytes(addresses)[:32]
    return header(0x8000) + bytes(10) + bytes([command, len(addresses)]) + a.ljust(32, b"\x00")


def tod_data():
    return header(0x8100) + bytes([0, 1]) + bytes(8) + bytes([0, 1, 0, 1, 0, 1]) + b"\x7f\xf0\x00\x00\x00\x01"


def tod_control(addr=1, command=1):
    return header(0x8200) + bytes(10) + bytes([command, addr])


def rdm(addr=1):
    return header(0x8300) + bytes(10) + bytes([0, addr]) + bytes(range(256)) * 2


def firmware(kind, block, words, data):
    return header(0xF200) + bytes([0, 0, kind, block]) + struct.pack(">I", words) + bytes(20) + \
        bytes(data).ljust(1024, b"\x00")


def firmware_reply(kind):
    return header(0xF300) + bytes([0, 0, kind]) + bytes(21)


def seed(config, *records):
    return bytes([config]) + b"".join(records)


def main(out):
    os.makedirs(out, exist_ok=True)
    image = bytes((i * 7) & 0xFF for i in range(3000))
    seeds = {
        "poll": seed(SERVER, record(poll(0x03))),
        "poll_socket": seed(SERVER, record(poll(), socket=True)),
        "poll_reply": seed(SERVER, record(poll_reply())),
        "dmx": seed(SERVER, record(dmx(1, range(64)))),
        "address": seed(NODE, record(address())),
        "address_net_then_dmx": seed(NODE, record(address(net=0x81)), record(dmx(0x0101, range(16))),
                                     record(dmx(0x8101, range(16)))),
        "input": seed(NODE, record(art_input())),
        "tod_request": seed(NODE, record(tod_request())),
        "tod_data": seed(SERVER, record(tod_data())),
        "tod_control": seed(SERVER, record(tod_control())),
        "rdm": seed(SERVER, record(rdm())),
        "firmware_master": seed(SERVER, record(firmware(0, 0, 50, image[:100]))),
        "firmware_reply": seed(SERVER, record(firmware_reply(0))),
        "ip_prog": seed(SERVER, record(header(0xF800) + bytes(20))),
        "ip_prog_reply": seed(SERVER, record(header(0xF900) + bytes(20))),
        "unknown_opcode": seed(SERVER, record(header(0x1234) + bytes(4))),
        "merge_three_sources": seed(SERVER,
                                    record(dmx(0, [10] * 512), PEER),
                                    record(dmx(0, [20] * 256), LOCAL3, step=1),
                                    record(dmx(0, [30] * 512), SELF, step=6),
                                    record(dmx(0, [40] * 600, length=600), PEER, step=6),
                                    record(dmx(0, [50] * 8), SELF, step=1)),
        "upload_1500_words": seed(SERVER,
                                  record(firmware(0, 0, 1500, image[0:1024])),
                                  record(firmware(1, 1, 1500, image[1024:2048]), step=2),
                                  record(firmware(2, 2, 1500, image[2048:3000]), step=2)),
        "upload_1024_words": seed(SERVER,
                                  record(firmware(3, 0, 1024, image[0:1024])),
                                  record(firmware(4, 1, 1024, image[1024:2048])),
                                  record(firmware(5, 2, 1024, b""))),
        "upload_timeout": seed(SERVER,
                               record(firmware(0, 0, 1500, image[0:1024])),
                               record(firmware(1, 1, 1500, image[1024:2048]), step=7),
                               record(firmware(2, 2, 1500, image[2048:3000]))),
        "download": seed(SERVER,
                         record(poll_reply(), LOCAL3, download=True),
                         record(firmware_reply(0), LOCAL3),
                         record(firmware_reply(0), LOCAL3),
                         record(firmware_reply(0), LOCAL3),
                         record(firmware_reply(1), LOCAL3)),
    }
    for op in (0x9000, 0x9200, 0x9300, 0xA010, 0xA020, 0xA040, 0xF000, 0xF100):
        seeds["opcode_%04x" % op] = seed(SERVER, record(header(op) + bytes(8)))
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus"))
