#!/usr/bin/env python3
"""Writes the seed corpora of fuzz_sysfs_numbers and fuzz_startup, whose
inputs are encoded (see fuzz_sysfs_numbers.cpp and startup_tree.h).
Run from anywhere: python3 tests/fuzz/make_seeds.py"""

import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))

# fuzz_sysfs_numbers: byte 0 chooses the reader, the rest is its file's text.
READERS = {
    0: ("block_size", [b"8000000\n", b"100000\n", b"80000\n", b"0x8000000\n", b"ffffffffffffffffff\n"]),
    1: ("granule", [b"536870912\n", b"1048575\n", b"0\n", b"-536870912\n"]),
    2: ("allocated", [b"4096\n", b"4294967295\n", b"2147483648\n"]),
    3: ("differing", [b"0\n", b"1\n", b"-1\n"]),
    4: ("num_segment", [b"2\n", b"0\n", b"4294967295\n"]),
    5: ("memblk_start", [b"0\n", b"2\n", b"2147483647\n"]),
    6: ("num_memblks", [b"2\n", b"0\n", b"65535\n"]),
    7: ("state", [b"online\n", b"offline\n", b"going-offline\n"]),
    8: ("valid_zones", [b"Movable Normal\n", b"Normal\n", b"Normal Movable\n"]),
    9: ("removable", [b"1\n", b"0\n"]),
}
# The parse helpers: text from the front, then max (8 bytes) and base from the end.
UINT32_MAX = b"\x00\x00\x00\x00\xff\xff\xff\xff"
PARSES = [
    ("parse_unsigned_dec", bytes([10]) + b"  42\n" + UINT32_MAX + b"\x00"),
    ("parse_unsigned_hex", bytes([10]) + b"0x1f\n" + b"\xff" * 8 + b"\x01"),
    ("parse_signed32_min", bytes([11]) + b"-2147483648\n"),
    ("parse_signed32_plus", bytes([11]) + b"+7\n"),
]


class StartupSeed:
    """Mirrors the decoding in startup_tree.h: choices go to the end of the
    input in reverse order, raw texts to the front."""

    def __init__(self):
        self.choices = []
        self.raws = []

    def pick(self, value):
        self.choices.append(value)
        return self

    def raw(self, text):
        self.raws.append(text.replace(b"\\", b"\\\\") + b"\\;")
        return self

    def encode(self):
        return b"".join(self.raws) + bytes(reversed(self.choices))


ZONE = {"Movable": 0, "Normal": 1, "Movable Normal": 2, "Normal Movable": 3}
STATE = {"online": 0, "offline": 1, "going-offline": 2}


def startup(layout=0, block_size=0, granule=0, blocks=(), first=0, flag=0, seg_info=None,
            num_segment=0, meminfo=0):
    """blocks: (zone, state) per block, no gaps; seg_info: (start byte, num_memblks choice) pairs."""
    seed = StartupSeed().pick(layout).pick(block_size).pick(granule)
    seed.pick(len(blocks)).pick(first)
    for zone, state in blocks:
        seed.pick(0).pick(ZONE[zone]).pick(STATE[state]).pick(0).pick(0)
    seed.pick(flag)
    segments = seg_info or []
    seed.pick(1 if seg_info is not None else 0).pick(len(segments)).pick(num_segment)
    for start, num_memblks in segments:
        seed.pick(start).pick(num_memblks)
    seed.pick(meminfo)
    return seed


def phone(states=("online",) * 12):
    return [("Normal", "online")] * 4 + [("Movable", s) for s in states]


def startup_seeds():
    huge_count = startup(blocks=phone(), flag=2, seg_info=[(4, 2)], num_segment=3)
    huge_count.raw(b"4294967295\n")  # num_segment's raw text: a table that cannot be had
    return {
        "phone": startup(blocks=phone()),
        "phone_last_segment_offline": startup(blocks=phone(("online",) * 8 + ("offline",) * 4)),
        "phone_going_offline": startup(
            blocks=phone(("online",) * 4 + ("going-offline",) * 4 + ("offline",) * 4)),
        "hotplug_layout_256mb_blocks": startup(layout=1, block_size=1, granule=1, blocks=phone()),
        "no_mem_offline_dir": startup(layout=4, blocks=phone()),
        "one_mb_blocks_65536_per_segment": startup(block_size=3, granule=5, blocks=phone()),
        "differing_three_segments": startup(blocks=phone(), flag=2,
                                            seg_info=[(4, 2), (8, 2), (12, 2)]),
        "differing_uneven_segments": startup(blocks=phone(), flag=2,
                                             seg_info=[(4, 0), (5, 4), (8, 2), (12, 2)]),
        "differing_huge_num_segment": huge_count,
        "normal_movable_zones": startup(blocks=[("Normal", "online")] * 2
                                        + [("Normal Movable", "offline")] * 2
                                        + [("Movable Normal", "online")] * 4),
    }


def rewrite(target, seeds):
    out = os.path.join(HERE, "corpus", target)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


def main():
    numbers = {}
    for selector, (name, texts) in READERS.items():
        for i, text in enumerate(texts):
            numbers[f"{name}_{i}"] = bytes([selector]) + text
    numbers.update(dict(PARSES))
    rewrite("fuzz_sysfs_numbers", numbers)
    rewrite("fuzz_startup", {name: seed.encode() for name, seed in startup_seeds().items()})


if __name__ == "__main__":
    main()
