#!/usr/bin/env python3
"""The system on a real kernel's memory hotplug.

Each case boots one QEMU guest (run-guest.sh), runs a session of pasrctl
commands there (session.sh) and checks the transcript: the answers, the
library's log lines and the kernel's own block files read between the
requests. sim_agreement also replays its session on the simulated device
laid out like the guest (sim/devices/guest.json) and compares the two.

    vm_test.py CASE --pasrctl FILE --helpers DIR [--kernel-line LINE]
               [--client FILE] [--simfs FILE] [--keep DIR]

The guest boots the Debian kernel of LINE (5.10, 6.1 or 6.12; default 6.1).
With --client, the guest also runs pasr-client's check of the kernel's
prerequisites where a case says what it must find. SIGINT, SIGTERM and
SIGHUP end the guest and remove what the run made before it exits.

Exit status 0 passed, 1 failed, 77 skipped (no guest can run here, and
PASR_REQUIRE_VM is not 1).
"""

import argparse
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
SKIP = 77

# The guest's layout (run-guest.sh): Movable blocks 40..55, four segments
# of four 128 MiB blocks; the kernel keeps its memory map in block 55.
MOVABLE = range(40, 56)
PER_SEGMENT = 4
UNMOVABLE_BLOCK = 55


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# ---------------------------------------------------------------- transcript

class Request:
    def __init__(self, command):
        self.command = command
        self.log = []
        self.answer = None

    def lines(self, prefix):
        """Log lines (without "X pasr-manager: ") that start with prefix."""
        return [text for text in self.messages() if text.startswith(prefix)]

    def messages(self):
        return [line.split(': ', 1)[1] if ': ' in line else line for line in self.log]

    def json(self):
        return json.loads(self.answer)


class Transcript:
    """The items of a session's transcript, in order: ("request", Request),
    ("blocks", {index: (state, zones)}), ("sh", [lines]), ("start", None),
    ("exit", status)."""

    def __init__(self, text):
        self.text = text
        self.items = []
        for line in text.splitlines():
            tag, rest = line[:2], line[2:]
            last = self.items[-1] if self.items else (None, None)
            if tag == '> ':
                self.items.append(('request', Request(rest)))
            elif tag == 'L ' and last[0] == 'request':
                last[1].log.append(rest)
            elif tag == 'L ':  # lines after the last answer, printed at exit
                self.items.append(('log', rest))
            elif tag == '< ' and last[0] == 'request':
                last[1].answer = rest
            elif tag == '@ ':
                words = rest.split()
                if last[0] != 'blocks':
                    self.items.append(('blocks', {}))
                self.items[-1][1][int(words[0][len('memory'):])] = (words[1], ' '.join(words[2:]))
            elif tag == '$ ':
                self.items.append(('sh', []))
            elif tag == '! ' and last[0] == 'sh':
                last[1].append(rest)
            elif line == '= start':
                self.items.append(('start', None))
            elif line.startswith('= exit '):
                self.items.append(('exit', int(line[len('= exit '):])))

    def requests(self, command=None):
        return [item for kind, item in self.items
                if kind == 'request' and (command is None or item.command == command)]

    def snapshots(self):
        return [item for kind, item in self.items if kind == 'blocks']

    def outputs(self):
        """The output lines of each shell command that printed any."""
        return [item for kind, item in self.items if kind == 'sh' and item]

    def exits(self):
        return [item for kind, item in self.items if kind == 'exit']

    def after(self, request, kind):
        """The first item of a kind after the given request."""
        seen = False
        for k, item in self.items:
            if item is request:
                seen = True
            elif seen and k == kind:
                return item
        raise Failure('nothing of kind %s after %s' % (kind, request.command))


# ------------------------------------------------------------------- helpers

def segment_of(block):
    return (block - MOVABLE.start) // PER_SEGMENT


def segment_blocks(segment):
    first = MOVABLE.start + segment * PER_SEGMENT
    return range(first, first + PER_SEGMENT)


def figures(request):
    match = re.fullmatch(r'getSegmentAllocatedMemAll = count (\d+) figures ([-\d,]*)', request.answer or '')
    check(match, 'getSegmentAllocatedMemAll answered %r' % request.answer)
    values = [int(v) for v in match.group(2).split(',')] if match.group(2) else []
    check(len(values) == int(match.group(1)), 'count and figures differ: %r' % request.answer)
    return values


def chosen_segment(request):
    lines = request.lines('Segment ')
    picked = [re.fullmatch(r'Segment (\d+) memblock start idx (\d+)', line) for line in lines]
    picked = [m for m in picked if m]
    check(len(picked) == 1, '%s chose no single segment: %s' % (request.command, lines))
    return int(picked[0].group(1))


def table_matches_kernel(status, blocks, what):
    """Every block of the system's table is in the state the kernel's file says."""
    for segment in status['segments']:
        for offset, state in enumerate(segment['block_states']):
            index = segment['first_block'] + offset
            check(index in blocks, '%s: memory%d missing from the kernel snapshot' % (what, index))
            check(state == blocks[index][0],
                  '%s: the table has memory%d %s, the kernel %s' % (what, index, state, blocks[index][0]))
        states = {blocks[segment['first_block'] + k][0] for k in range(segment['blocks'])}
        want = 'offline' if states == {'offline'} else 'online'
        check(segment['state'] == want, '%s: segment %d is %s with blocks %s'
              % (what, segment['segment'], segment['state'], sorted(states)))


def expect_exits(transcript, count):
    exits = transcript.exits()
    check(exits == [0] * count, 'pasrctl exit statuses %s, wanted %d zeros' % (exits, count))


def offline_blocks(blocks):
    return sorted(i for i in MOVABLE if blocks[i][0] == 'offline')


# ------------------------------------------------------------------ sessions

# Where a case runs pasr-client's check (only when it is given).
CLIENT_CHECK = 'sh pasr-client --sysroot /sysroot check; echo "check status $?"\n'

STARTUP_AND_SINGLE = """
@client
sh grep MemTotal /proc/meminfo; cat /sys/devices/system/memory/block_size_bytes
blocks 0 63
start
getPasrInfo
status
getSegmentAllocatedMemAll
attemptOffline 0 2
blocks 40 55
status
getSegmentAllocatedMemAll
getSegmentAllocatedMemAll
attemptOffline 0 2
blocks 40 55
getSegmentAllocatedMemAll
attemptOffline 0 2
blocks 40 55
status
attemptOnline 0 2
blocks 40 55
attemptOnlineAll 0 2
blocks 40 55
status
stop
start
getPasrInfo
status
stop
"""


def client_check(t):
    """pasr-client check's lines and exit status, when the session ran it."""
    for lines in t.outputs():
        if lines and lines[-1].startswith('check status '):
            return lines[:-1], int(lines[-1].split()[-1])
    return None, None


def has_online_policy(line):
    """The memory_hotplug parameters came with 5.15."""
    return tuple(int(n) for n in line.split('.')) >= (5, 15)


# pasr-client check on a kernel without memory_hotplug parameters (5.10).
NO_POLICY_NOTE = ('note   online policy: this kernel has no memory-hotplug online policy (no '
                  '/sys/module/memory_hotplug/parameters/online_policy); the service writes online_movable for a '
                  'block whose valid_zones lists Movable but not first')


def check_startup_and_single(t, line):
    expect_exits(t, 2)
    found, status = client_check(t)
    if found is not None:
        check(status == 0 and re.fullmatch(r'check = (\d+) of \1 prerequisites met', found[-1]),
              'pasr-client check on the guest: %s (status %s)' % (found, status))
        if has_online_policy(line):
            check(any(entry.startswith('met    online policy: /sys/module/memory_hotplug/parameters/online_policy '
                                       'reads "auto-movable": ') for entry in found), 'online policy not met: %s' % found)
        else:
            check(NO_POLICY_NOTE in found, 'no note of the missing online policy: %s' % found)
    output = [o for o in t.outputs() if o[0].startswith('MemTotal')]
    check(output, 'no MemTotal line')
    mem_total_kb = int(output[0][0].split()[1])
    block_bytes = int(output[0][1], 16)
    kernel = t.snapshots()[0]
    movable = [i for i, (_, zones) in kernel.items() if 'Movable' in zones]
    info = t.requests('getPasrInfo')[0]
    check(info.json() == {'ramSize': mem_total_kb >> 10, 'segmentSize': 512, 'minFree': 200,
                          'numSegments': (max(movable) - min(movable) + 1) // PER_SEGMENT},
          'getPasrInfo %s on MemTotal %d kB and Movable blocks %s' % (info.answer, mem_total_kb, movable))
    for line in ('Memblock size: %d MB' % (block_bytes >> 20),
                 'Memblock start idx: %d' % min(movable), 'Memblock end idx: %d' % max(movable),
                 'DDR Ram size: %d MB' % (mem_total_kb >> 10), 'Num DDR Segments: 4',
                 'memblock states: 1111'):
        check(line in info.messages(), 'start-up did not log %r: %s' % (line, info.messages()))
    first_status = t.requests('status')[0].json()
    table_matches_kernel(first_status, kernel, 'start-up')
    check([s['first_block'] for s in first_status['segments']] == [40, 44, 48, 52], 'segment starts')

    # Three single offlines, each taking the least-allocated online segment.
    offlines = t.requests('attemptOffline 0 2')
    alls = t.requests('getSegmentAllocatedMemAll')
    before = [alls[0], alls[2], alls[3]]
    taken = []
    for n, request in enumerate(offlines):
        check(request.answer == 'attemptOffline = 1 PASR_OFFLINED', 'offline %d: %s' % (n, request.answer))
        segment = chosen_segment(request)
        online = [s for s in range(4) if s not in taken]
        shown = figures(before[n])
        check(shown[segment] == min(shown[s] for s in online),
              'offline %d took segment %d, figures %s, online %s' % (n, segment, shown, online))
        taken.append(segment)
        blocks = t.after(request, 'blocks')
        want = sorted(b for s in taken for b in segment_blocks(s))
        check(offline_blocks(blocks) == want, 'offline %d: the kernel has %s offline, wanted %s'
              % (n, offline_blocks(blocks), want))
        check(all(blocks[b][1] == 'Movable' for b in MOVABLE if blocks[b][0] == 'online'), 'zones')
    check(UNMOVABLE_BLOCK not in [b for s in taken for b in segment_blocks(s)],
          'the segment with the memory map was taken: %s' % taken)
    table_matches_kernel(t.requests('status')[1].json(), t.snapshots()[1], 'after one offline')
    check(figures(alls[1])[taken[0]] == 0, 'the offline segment is not empty: %s' % alls[1].answer)
    table_matches_kernel(t.requests('status')[2].json(), t.snapshots()[3], 'after three offlines')

    online = t.requests('attemptOnline 0 2')[0]
    check(online.answer == 'attemptOnline = 2 PASR_ONLINED', online.answer)
    first_offline = min(taken)
    check(offline_blocks(t.after(online, 'blocks')) ==
          sorted(b for s in taken if s != first_offline for b in segment_blocks(s)),
          'attemptOnline did not bring back segment %d' % first_offline)
    online_all = t.requests('attemptOnlineAll 0 2')[0]
    check(online_all.answer == 'attemptOnlineAll = 2 PASR_ONLINED', online_all.answer)
    back = t.after(online_all, 'blocks')
    check(all(back[b] == ('online', 'Movable') for b in MOVABLE),
          'not every block back online in Movable: %s' % back)
    table_matches_kernel(t.requests('status')[3].json(), back, 'after attemptOnlineAll')

    # The second start-up sees the table of the first.
    second = t.requests('status')[4].json()

    def shape(status):
        return [(s['first_block'], s['blocks'], s['state'], s['block_states']) for s in status['segments']]
    check(shape(second) == shape(first_status), 'second start-up: %s, first %s' % (shape(second), shape(first_status)))
    check(t.requests('getPasrInfo')[1].json()['numSegments'] == 4, 'second start-up segment count')


# Every segment offline at once (the top one stops part-way: the kernel's
# memory map holds its last block), then back one segment at a time from the
# Movable zone's lower edge up through the middle to the top, then two more
# offline-all/online-all cycles and a second start-up. On a kernel whose
# plain "online" gives Normal outside the zone's span (contig-zones, and
# 5.10 always) every block below 55 lies outside it once all are offline.
OFFLINE_ALL = """
start
status
attemptOfflineAll_1_1 0 2
blocks 40 55
status
attemptOnline 0 2
blocks 40 55
attemptOnline 0 2
blocks 40 55
attemptOnline 0 2
blocks 40 55
attemptOnline 0 2
blocks 40 55
status
attemptOfflineAll 0 2
attemptOnlineAll 0 2
attemptOfflineAll 0 2
attemptOnlineAll 0 2
blocks 40 55
stop
start
getPasrInfo
status
stop
"""


def check_offline_all(t, line):
    expect_exits(t, 2)
    first_status = t.requests('status')[0].json()
    request = t.requests('attemptOfflineAll_1_1 0 2')[0]
    check(request.answer == 'attemptOfflineAll_1_1 = -10 PASR_ERROR', request.answer)
    check('Failed to offlined some or all segments' in request.messages(), 'no failure line')
    snapshots = t.snapshots()
    blocks = snapshots[0]
    check(offline_blocks(blocks) == [b for b in MOVABLE if b != UNMOVABLE_BLOCK],
          'the kernel has %s offline' % offline_blocks(blocks))
    offlined = [int(n.split()[-1]) for n in request.lines('Offlined memblock: ')]
    check(offlined == [b for b in MOVABLE if b != UNMOVABLE_BLOCK], 'offlined lines %s' % offlined)
    check(request.lines('Memblock %d allocated bytes: ' % UNMOVABLE_BLOCK), 'block 55 was not attempted')
    status = t.requests('status')[1].json()
    table_matches_kernel(status, blocks, 'after attemptOfflineAll')
    check([s['state'] for s in status['segments']] == ['offline', 'offline', 'offline', 'online'],
          'segment states %s' % [s['state'] for s in status['segments']])
    if not has_online_policy(line):
        # The lower edge is outside the Movable zone's span now: a plain
        # "online" would put it in Normal, as valid_zones says first.
        check(blocks[40][1] == 'Normal Movable', 'memory40 offline lists %r' % blocks[40][1])

    # Lower edge, middle, middle, top (the part-way segment's three blocks).
    onlines = t.requests('attemptOnline 0 2')
    for n, online in enumerate(onlines):
        check(online.answer == 'attemptOnline = 2 PASR_ONLINED', 'online %d: %s' % (n, online.answer))
        back = snapshots[1 + n]
        brought = [b for b in segment_blocks(n) if b != UNMOVABLE_BLOCK]
        check(all(back[b] == ('online', 'Movable') for b in brought),
              'segment %d came back as %s' % (n, [back[b] for b in brought]))
        check(offline_blocks(back) == [b for b in MOVABLE if b != UNMOVABLE_BLOCK and segment_of(b) > n],
              'after online %d the kernel has %s offline' % (n, offline_blocks(back)))
        check(not [m for m in online.messages() if 'outside Movable' in m], 'online %d: %s' % (n, online.messages()))
    check('Memblock %d is already in Online state' % UNMOVABLE_BLOCK in onlines[3].messages(),
          'the online block of the part-offline segment: %s' % onlines[3].messages())
    table_matches_kernel(t.requests('status')[2].json(), snapshots[4], 'after the onlines')

    for n, request in enumerate(t.requests('attemptOfflineAll 0 2')):
        check(request.answer == 'attemptOfflineAll = -10 PASR_ERROR', 'cycle %d: %s' % (n + 2, request.answer))
        check(len(request.lines('Offlined memblock: ')) == 15, 'cycle %d offlined %s' % (n + 2, request.lines('Offlined')))
    for n, request in enumerate(t.requests('attemptOnlineAll 0 2')):
        check(request.answer == 'attemptOnlineAll = 2 PASR_ONLINED', 'cycle %d: %s' % (n + 2, request.answer))
    last = snapshots[5]
    check(all(last[b] == ('online', 'Movable') for b in MOVABLE), 'after three cycles: %s' % last)
    check(not [l for l in t.text.splitlines() if 'outside Movable' in l], 'a block came back outside Movable')

    def shape(status):
        return [(s['first_block'], s['blocks'], s['state'], s['block_states']) for s in status['segments']]
    again = t.requests('status')[3].json()
    check(shape(again) == shape(first_status), 'the next start-up: %s, the first %s' % (shape(again), shape(first_status)))
    check(t.requests('getPasrInfo')[0].json()['numSegments'] == 4, 'the next start-up\'s segment count')


MIGRATION = """
sh touch-anon 384 /tmp/touch.report > /dev/null 2>&1 & echo $! > /tmp/touch.pid
sh await /tmp/touch.report && cat /tmp/touch.report
start
attemptOfflineAll 0 2
blocks 40 55
stop
sh rm /tmp/touch.report; kill -USR1 $(cat /tmp/touch.pid); await /tmp/touch.report && cat /tmp/touch.report
"""


def pages_by_block(report):
    match = re.fullmatch(r'(verified |corrupt \d+ )?pages (\d+) blocks((?: -?\d+:\d+)*)', report)
    check(match, 'touch-anon reported %r' % report)
    counts = {int(b): int(c) for b, c in (pair.split(':') for pair in match.group(3).split())}
    check(sum(counts.values()) == int(match.group(2)), 'page counts do not add up: %r' % report)
    return match.group(1), counts


def check_migration(t, line):
    expect_exits(t, 1)
    _, before = pages_by_block(t.outputs()[0][0])
    moved = sorted(b for b in before if b in MOVABLE and b != UNMOVABLE_BLOCK)
    check(sum(before.get(b, 0) for b in moved) > 0, 'no touched page in a block that can go offline: %s' % before)
    request = t.requests('attemptOfflineAll 0 2')[0]
    check(request.answer == 'attemptOfflineAll = -10 PASR_ERROR', request.answer)
    blocks = t.snapshots()[0]
    check(offline_blocks(blocks) == [b for b in MOVABLE if b != UNMOVABLE_BLOCK],
          'the kernel has %s offline' % offline_blocks(blocks))
    for block in moved:
        shown = request.lines('Memblock %d allocated bytes: ' % block)
        check(shown and int(shown[0].split()[-2]) >= before[block] * 4,
              'memory%d held %d touched pages, the log says %s' % (block, before[block], shown))
    verdict, after = pages_by_block(t.outputs()[-1][-1])
    check(verdict == 'verified ', 'the touched memory changed: %r' % t.outputs()[-1][-1])
    stranded = {b: c for b, c in after.items() if b in offline_blocks(blocks)}
    check(not stranded, 'touched pages left in offline blocks: %s' % stranded)


PINNED_PAGES = """
sh pin-pages 64 40 51 /tmp/pin.report > /dev/null 2>&1 &
sh await /tmp/pin.report && cat /tmp/pin.report
start
attemptOfflineAll 0 2
blocks 40 55
status
attemptOnlineAll 0 2
blocks 40 55
stop
"""


def check_pinned_pages(t, line):
    expect_exits(t, 1)
    match = re.fullmatch(r'pinned (\d+) pages in memory(\d+)', t.outputs()[0][0])
    check(match and int(match.group(1)) > 0, 'pin-pages reported %s' % t.outputs()[0])
    pinned = int(match.group(2))
    request = t.requests('attemptOfflineAll 0 2')[0]
    check(request.answer == 'attemptOfflineAll = -10 PASR_ERROR', request.answer)
    every_handler_line = [line for line in t.text.splitlines() if 'Signal_Handler' in line]
    check(every_handler_line == ['L D pasr-manager: Signal_Handler: 14'],
          'alarm lines: %s' % every_handler_line)
    messages = request.messages()
    at = messages.index('Signal_Handler: 14')
    previous = [m for m in messages[:at] if m.startswith('Memblock ') and 'allocated bytes' in m]
    check(previous and previous[-1].startswith('Memblock %d allocated bytes: ' % pinned),
          'the alarm ended the write of %s, not memory%d' % (previous[-1:], pinned))
    check('Offlined memblock: %d' % pinned not in messages, 'the pinned block went offline')
    blocks = t.snapshots()[0]
    check(offline_blocks(blocks) == [b for b in MOVABLE if b not in (pinned, UNMOVABLE_BLOCK)],
          'the kernel has %s offline, pinned memory%d' % (offline_blocks(blocks), pinned))
    status = t.requests('status')[0].json()
    table_matches_kernel(status, blocks, 'after the alarm')
    check(status['segments'][segment_of(pinned)]['state'] == 'online', 'the pinned segment is not online')
    online_all = t.requests('attemptOnlineAll 0 2')[0]
    check(online_all.answer == 'attemptOnlineAll = 2 PASR_ONLINED', online_all.answer)
    check(offline_blocks(t.snapshots()[1]) == [], 'blocks left offline')


DEFAULT_POLICY = """
@client
start
attemptOffline 0 2
attemptOffline 0 2
attemptOffline 0 2
attemptOnlineAll 0 2
blocks 32 55
stop
start
getPasrInfo
status
stop
"""


def check_default_policy(t, line):
    expect_exits(t, 2)
    found, status = client_check(t)
    if found is not None:
        policy = [entry for entry in found if 'online policy' in entry]
        check(status == 0 and policy == [
            'note   online policy: /sys/module/memory_hotplug/parameters/online_policy reads "contig-zones"; the '
            'service writes online_movable for a block whose valid_zones lists Movable but not first'
            if has_online_policy(line) else NO_POLICY_NOTE],
            'pasr-client check under the default policy: %s (status %s)' % (found, status))
    offlines = t.requests('attemptOffline 0 2')
    check([r.answer for r in offlines] == ['attemptOffline = 1 PASR_OFFLINED'] * 3,
          'offlines: %s' % [r.answer for r in offlines])
    taken = sorted(chosen_segment(r) for r in offlines)
    check(taken == [0, 1, 2], 'segments taken: %s' % taken)
    online_all = t.requests('attemptOnlineAll 0 2')[0]
    check(online_all.answer == 'attemptOnlineAll = 2 PASR_ONLINED', online_all.answer)
    # A plain "online" would put the edge block, no longer spanned by the
    # Movable zone, in Normal, and each one after it: they are asked into
    # Movable instead.
    blocks = t.snapshots()[0]
    check(all(blocks[b] == ('online', 'Movable') for b in MOVABLE),
          'not every block back in Movable: %s' % {b: blocks[b] for b in MOVABLE})
    check(not [l for l in t.text.splitlines() if 'outside Movable' in l], 'a block came back outside Movable')
    second = t.requests('getPasrInfo')[0]
    check('Memblock start idx: 40' in second.messages(), 'second start-up: %s' % second.messages())
    check(second.json()['numSegments'] == 4, second.answer)
    check([s['first_block'] for s in t.requests('status')[0].json()['segments']] == [40, 44, 48, 52],
          'second table')


# pasr-governor on the guest, idle and then squeezed. The first touch-anon
# holds memory whose pattern must survive an offline and an online; the
# second runs in a memory cgroup whose memory.high it exceeds: with no swap
# the kernel throttles it, and the time it spends throttled is a memory
# stall that PSI counts, so the governor's trigger fires. The governor's log
# is appended to, so that the session can mark in it where the squeeze
# starts. Only the trigger
# can make pressure here: the online floor is 0 and the avg10 line 100 %.
# It runs as its .rc starts it on a device (user and group system,
# SYS_RESOURCE), on the files the guest's init gives to system.
GOVERNOR_AS = 'as-system pasr-governor'
GOVERNOR = """
sh cat /proc/pressure/memory
sh touch-anon 256 /tmp/touch.report > /dev/null 2>&1 & echo $! > /tmp/touch.pid
sh await /tmp/touch.report && cat /tmp/touch.report
sh (while :; do fill-mem-offline --refresh /sysroot/sys/kernel/mem-offline; sleep 1; done) > /dev/null 2>&1 &
sh avail=$(awk '/^MemAvailable/ {print int($2 / 1024)}' /proc/meminfo); @governor --sysroot /sysroot --prop ro.vendor.pasr.governor.hold_ms=3000 --prop ro.vendor.pasr.governor.check_interval_ms=500 --prop ro.vendor.pasr.governor.offline_floor_mb=$((avail - 256)) --prop ro.vendor.pasr.governor.online_floor_mb=0 --prop ro.vendor.pasr.governor.pressure_avg10=100 --prop ro.vendor.pasr.governor.calm_avg10=20 > /dev/null 2>> /tmp/governor.log & echo $! > /tmp/governor.pid
sh await_line 'attemptOffline = ' /tmp/governor.log
blocks 40 55
sh mount -t cgroup2 none /sys/fs/cgroup && echo +memory > /sys/fs/cgroup/cgroup.subtree_control && mkdir /sys/fs/cgroup/squeeze && echo 32M > /sys/fs/cgroup/squeeze/memory.high && echo ok
sh echo 'squeeze starts' >> /tmp/governor.log; sh -c 'echo $$ > /sys/fs/cgroup/squeeze/cgroup.procs; exec touch-anon 256 /tmp/squeeze.report' > /dev/null 2>&1 & echo $! > /tmp/squeeze.pid
sh await_line 'attemptOnline = ' /tmp/governor.log
blocks 40 55
sh kill -9 $(cat /tmp/squeeze.pid); await_line 'release = ' /tmp/governor.log
sh rm /tmp/touch.report; kill -USR1 $(cat /tmp/touch.pid); await /tmp/touch.report && cat /tmp/touch.report
sh kill -TERM $(cat /tmp/governor.pid); while kill -0 $(cat /tmp/governor.pid) 2> /dev/null; do sleep 0.1; done; cat /tmp/governor.log
"""


def check_governor(t, line):
    outputs = t.outputs()
    check(outputs[0][0].startswith('some avg10='), 'no PSI in the guest: %s' % outputs[0])
    _, before = pages_by_block(outputs[1][0])
    log = outputs[-1]
    governor = [line.split(': ', 1)[1] if ' pasr-governor: ' in line else line
                for line in log if ' pasr-governor: ' in line or line == 'squeeze starts']
    check('PSI trigger "some 50000 1000000" registered on /proc/pressure/memory: waiting for it with poll()'
          in governor, 'no trigger registered: %s' % governor)
    check('Speaking stable AIDL: vendor.xol.memory.pasrmanager.IPasrManager/default is declared' in governor,
          'not over AIDL: %s' % governor[:3])

    offlines = [n for n, line in enumerate(governor) if line == 'attemptOffline = PASR_OFFLINED']
    check(offlines, 'the idle guest had no segment taken offline: %s' % governor)
    check(re.fullmatch(r'Calm for \d+(\.\d)? s \(no trigger, .*\): taking one segment offline', governor[offlines[0] - 1]),
          'the offline came from %r' % governor[offlines[0] - 1])
    first, second = t.snapshots()[0], t.snapshots()[1]
    taken = offline_blocks(first)
    check(len(taken) == PER_SEGMENT and taken[0] % PER_SEGMENT == 0,
          'the kernel has %s offline after the idle offline' % taken)

    squeeze = [n for n, line in enumerate(governor) if line == 'squeeze starts']
    check(squeeze, 'no mark of the squeeze in the log')
    pressure = [n for n, line in enumerate(governor) if line.startswith('Pressure (')]
    check(pressure and pressure[0] > squeeze[0] and governor[pressure[0]].startswith('Pressure (trigger fired, ') and governor[pressure[0]].endswith('): entering the critical online state'),
          'the trigger did not make pressure: %s' % governor)
    check(governor[pressure[0] + 1] == 'stateEnterLease = a lease', governor[pressure[0] + 1:pressure[0] + 2])
    check('attemptOnline = PASR_ONLINED' in governor[pressure[0]:], 'no segment back: %s' % governor)
    check(offline_blocks(second) == [], 'the kernel still has %s offline' % offline_blocks(second))
    check(all(second[b] == ('online', 'Movable') for b in MOVABLE), 'zones after online: %s' % second)
    check('release = released' in governor, 'the critical state was not left: %s' % governor)
    check(governor[-1] == 'Stopped', 'the governor ended with %r' % governor[-1:])

    verdict, after = pages_by_block(outputs[-2][-1])
    check(verdict == 'verified ', 'the touched memory changed: %r' % outputs[-2][-1])
    check(sum(after.values()) == sum(before.values()), 'touched pages lost: %s, then %s' % (before, after))

    # One request at a time: between the governor's decision and its answer
    # the service receives exactly one request, and none outside them.
    open_request, received = None, 0
    for line in log:
        message = line.split(': ', 1)[1] if ': ' in line else line
        if ' pasr-governor: ' in line and message.endswith(('taking one segment offline',
                                                            'bringing one segment online')):
            check(open_request is None, '%r began while %r ran' % (message, open_request))
            open_request, received = message, 0
        elif message.startswith('Received attempt'):
            received += 1
            check(open_request is not None and received == 1, 'a request outside a decision: %r' % message)
        elif ' pasr-governor: ' in line and message.startswith(('attemptOffline = ', 'attemptOnline = ')):
            check(open_request is not None and received == 1, 'an answer without its request: %r' % message)
            open_request = None
    check(open_request is None, 'a request never ended: %r' % open_request)


SIM_AGREEMENT = """
start
getPasrInfo
status
getOnlineCount
attemptOfflineAll 0 2
blocks 32 55
status
getOfflineCount
attemptOnline 0 2
blocks 40 55
attemptOffline 0 2
blocks 40 55
attemptOffline 0 1
attemptOffline 0 2
blocks 40 55
getSegmentAllocatedMem 0
attemptOnlineAll 0 2
blocks 32 55
status
getOnlineCount
stop
"""

# Figures that depend on how much memory is in use (or on the clock): masked
# in both transcripts before they are compared.
MEMORY_FIGURES = [
    (r'^(L . pasr-manager: DDR Ram size: )\d+', r'\1#'),
    (r'^(L . pasr-manager: Memblock \d+ allocated bytes: )\d+', r'\1#'),
    (r'^(L . pasr-manager: MemFree Total: )\d+ KB \(Normal: \d+ KB, Movable: \d+',
     r'\1# KB (Normal: # KB, Movable: #'),
    (r'^(L . pasr-manager: Normal free: ).*', r'\1#'),
    (r'^(L . pasr-manager: Reserved region: ).*', r'\1#'),
    (r'^(L . pasr-manager: Segment allocd memory: )\d+ KB Available free: \d+ KB projected_free: -?\d+',
     r'\1# KB Available free: # KB projected_free: #'),
    (r'^(L . pasr-manager: Time taken to select segment for \w+: )\d+', r'\1#'),
    (r'^(< getSegmentAllocatedMemAll = count \d+ figures ).*', r'\1#'),
    (r'^(< getSegmentAllocatedMem = )\d+', r'\1#'),
    (r'("ramSize":)\d+', r'\1#'),
    (r'("ram_size_mb":)\d+', r'\1#'),
    (r'("allocated_mb":)\d+', r'\1#'),
]


def masked(text):
    lines = []
    for line in text.splitlines():
        for pattern, replacement in MEMORY_FIGURES:
            line = re.sub(pattern, replacement, line)
        lines.append(line)
    return lines


def run_on_sim(simfs, session_text, pasrctl, keep, line):
    if not simfs:
        raise Failure('sim_agreement needs --simfs')
    work = tempfile.mkdtemp(prefix='pasr-vm-sim.')
    mount = os.path.join(work, 'mnt')
    os.mkdir(mount)
    session = os.path.join(work, 'session')
    with open(session, 'w') as f:
        f.write(session_text)
    # The guest's memory on the guest's kernel line.
    with open(os.path.join(SOURCE, 'sim/devices/guest.json')) as f:
        description = json.load(f)
    description['kernel'] = line
    device_file = os.path.join(work, 'guest.json')
    with open(device_file, 'w') as f:
        json.dump(description, f)
    device = subprocess.Popen([simfs, device_file, mount],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        for _ in range(100):
            if os.path.exists(os.path.join(mount, 'sim-control')) or device.poll() is not None:
                break
            time.sleep(0.05)
        if device.poll() is not None:
            message = device.stderr.read()
            if device.returncode == 3 and os.environ.get('PASR_REQUIRE_FUSE') != '1':
                print('skipped: no FUSE for the simulated device: %s' % message.strip())
                sys.exit(SKIP)
            raise Failure('pasr-simfs ended (%d): %s' % (device.returncode, message))
        result = subprocess.run(['sh', os.path.join(HERE, 'session.sh'), pasrctl, mount, session],
                                capture_output=True, text=True, timeout=120)
        if keep:
            with open(os.path.join(keep, 'sim.transcript'), 'w') as f:
                f.write(result.stdout)
        return result.stdout
    finally:
        subprocess.run(['fusermount3', '-u', mount], stderr=subprocess.DEVNULL)
        device.terminate()
        device.wait(timeout=10)
        subprocess.run(['rm', '-rf', work])


def check_sim_agreement(t, line, args):
    expect_exits(t, 1)
    # The kernel's own answers that the model must give too.
    again = t.requests('attemptOffline 0 2')[-1]
    check(again.answer == 'attemptOffline = -10 PASR_ERROR', again.answer)
    check(again.lines('Memblock 52 is already in Offline state'), 'no EINVAL answer: %s' % again.messages())
    low = t.requests('attemptOffline 0 1')[0]
    check(low.lines('Segment 3 not suitable for Offline with priority Low'), low.messages())

    sim = run_on_sim(args.simfs, SIM_AGREEMENT, args.pasrctl, args.keep, line)
    kernel_lines, sim_lines = masked(t.text), masked(sim)
    for n, (k, s) in enumerate(zip(kernel_lines, sim_lines)):
        check(k == s, 'line %d differs:\n  kernel: %s\n  sim:    %s' % (n + 1, k, s))
    check(len(kernel_lines) == len(sim_lines),
          'the kernel gave %d lines, the sim %d' % (len(kernel_lines), len(sim_lines)))


CASES = {
    'startup_and_single': (STARTUP_AND_SINGLE, 'auto-movable', check_startup_and_single),
    'offline_all': (OFFLINE_ALL, 'auto-movable', check_offline_all),
    'migration': (MIGRATION, 'auto-movable', check_migration),
    'pinned_pages': (PINNED_PAGES, 'auto-movable', check_pinned_pages),
    'default_policy': (DEFAULT_POLICY, 'default', check_default_policy),
    'sim_agreement': (SIM_AGREEMENT, 'auto-movable', check_sim_agreement),
    'governor': (GOVERNOR, 'auto-movable', check_governor),
}


class Interrupted(Exception):
    def __init__(self, signum):
        super().__init__('signal %d' % signum)
        self.signum = signum


def on_signal(signum, frame):
    raise Interrupted(signum)


def run_guest(args, session_text, policy):
    session_text = session_text.replace('@client\n', CLIENT_CHECK if args.client else '')
    session_text = session_text.replace('@governor', GOVERNOR_AS)
    work = tempfile.mkdtemp(prefix='pasr-vm-test.')
    session = os.path.join(work, 'session')
    with open(session, 'w') as f:
        f.write(session_text)
    console = os.path.join(args.keep or work, 'console.log')
    runner = None
    try:
        runner = subprocess.Popen(
            [os.path.join(HERE, 'run-guest.sh'), '--pasrctl', args.pasrctl, '--helpers', args.helpers,
             '--kernel-line', args.kernel_line, '--policy', policy, '--console', console] +
            (['--client', args.client] if args.client else []) +
            (['--extra', args.governor] if args.governor else []) + [session],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        stdout, stderr = runner.communicate(timeout=900)
        result = subprocess.CompletedProcess(runner.args, runner.returncode, stdout, stderr)
        console_text = ''
        if os.path.exists(console):
            with open(console, errors='replace') as f:
                console_text = f.read()
    except (Interrupted, subprocess.TimeoutExpired):
        # The runner ends its guest and removes its folder on SIGTERM; a
        # terminal's Ctrl-C reached it already.
        if runner is not None and runner.poll() is None:
            runner.terminate()
            try:
                runner.wait(timeout=30)
            except subprocess.TimeoutExpired:
                runner.kill()
                runner.wait()
        raise
    finally:
        subprocess.run(['rm', '-rf', work])
    return result, console_text


def skip_reason(stderr):
    """run-guest.sh's own reason line: what went before it (an install's or a
    download's messages) is not the reason."""
    lines = [line.strip() for line in stderr.splitlines() if line.strip()]
    reasons = [line for line in lines if 'cannot run a guest here: ' in line]
    return (reasons or lines or ['run-guest.sh gave no reason'])[-1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('case', choices=sorted(CASES))
    parser.add_argument('--pasrctl', required=True)
    parser.add_argument('--helpers', required=True)
    parser.add_argument('--client')
    parser.add_argument('--simfs')
    parser.add_argument('--governor')
    parser.add_argument('--keep', help='directory to keep the transcripts and the console in')
    parser.add_argument('--kernel-line', default='6.1', choices=['5.10', '6.1', '6.12'])
    args = parser.parse_args()
    session, policy, check_case = CASES[args.case]

    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, on_signal)
    try:
        return run_case(args, session, policy, check_case)
    except Interrupted as interrupted:
        print('interrupted by signal %d: the guest was ended' % interrupted.signum)
        return 128 + interrupted.signum


def run_case(args, session, policy, check_case):
    result, console = run_guest(args, session, policy)
    if result.returncode == 125:
        reason = skip_reason(result.stderr)
        if os.environ.get('PASR_REQUIRE_VM') == '1':
            print('FAILED: no guest could be run, and PASR_REQUIRE_VM=1: %s' % reason)
            if result.stderr.strip() != reason:
                print(result.stderr, end='')
            return 1
        print('skipped: %s' % reason)
        return SKIP
    if args.keep:
        with open(os.path.join(args.keep, 'guest.transcript'), 'w') as f:
            f.write(result.stdout)
    try:
        check(result.returncode == 0, 'the guest run failed (%d): %s' % (result.returncode, result.stderr))
        transcript = Transcript(result.stdout)
        if check_case is check_sim_agreement:
            check_case(transcript, args.kernel_line, args)
        else:
            check_case(transcript, args.kernel_line)
    except (Failure, LookupError, ValueError) as failure:
        print('FAILED %s: %s: %s' % (args.case, type(failure).__name__, failure))
        print('---- transcript')
        print(result.stdout)
        print('---- end of the guest console')
        print('\n'.join(console.splitlines()[-20:]))
        return 1
    print('passed %s' % args.case)
    return 0


if __name__ == '__main__':
    sys.exit(main())
