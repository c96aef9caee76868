#!/usr/bin/env python3
"""A guest test interrupted while its guest boots leaves nothing behind.

Runs vm_test.py under a CTest of its own, as scripts/test.sh does, in a
session of its own with a private TMPDIR, waits until its QEMU runs, then
interrupts it as a terminal's Ctrl-C does (SIGINT to the whole process
group) and as a timeout does (SIGTERM to the test alone). Within 15 s of the signal no process of the
run, no QEMU of it, no mount and no folder in its TMPDIR may be left.

    interrupt_test.py --pasrctl FILE --helpers DIR

Exit status 0 passed, 1 failed, 77 skipped (no guest can run here).
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SKIP = 77


def processes_with(text):
    """Pids whose command line names text."""
    found = []
    for pid in os.listdir('/proc'):
        if not pid.isdigit():
            continue
        try:
            with open('/proc/%s/cmdline' % pid, 'rb') as f:
                if text.encode() in f.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found


def is_qemu(pid):
    try:
        with open('/proc/%d/comm' % pid) as f:
            return f.read().startswith('qemu')
    except OSError:
        return False


def processes_in_session(sid):
    found = []
    for pid in os.listdir('/proc'):
        if not pid.isdigit():
            continue
        try:
            with open('/proc/%s/stat' % pid) as f:
                fields = f.read().rsplit(')', 1)[1].split()
        except OSError:
            continue
        if int(fields[3]) == sid and fields[0] != 'Z':  # fields[3] is the session
            found.append(int(pid))
    return found


def ctest_project(directory, command):
    """A CTest project of one test, the command."""
    with open(os.path.join(directory, 'CTestTestfile.cmake'), 'w') as f:
        f.write('add_test(guest %s)\n' % ' '.join('[==[%s]==]' % word for word in command))
        f.write('set_tests_properties(guest PROPERTIES SKIP_RETURN_CODE 77)\n')


def child_of(pid, name):
    for child in os.listdir('/proc'):
        try:
            with open('/proc/%s/stat' % child) as f:
                fields = f.read().rsplit(')', 1)[1].split()
            with open('/proc/%s/cmdline' % child, 'rb') as f:
                cmdline = f.read()
        except OSError:
            continue
        if int(fields[1]) == pid and name.encode() in cmdline:
            return int(child)
    return None


def interrupt_once(args, how):
    tmp = tempfile.mkdtemp(prefix='pasr-vm-interrupt.')
    project = tempfile.mkdtemp(prefix='pasr-vm-interrupt-ctest.')
    env = dict(os.environ, TMPDIR=tmp)
    ctest_project(project, [sys.executable, os.path.join(HERE, 'vm_test.py'), 'offline_all',
                            '--kernel-line', args.kernel_line, '--pasrctl', args.pasrctl, '--helpers', args.helpers])
    test = subprocess.Popen(['ctest', '--test-dir', project, '--output-on-failure'],
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            start_new_session=True)
    try:
        deadline = time.monotonic() + 120
        while not [p for p in processes_with(tmp) if is_qemu(p)]:
            if test.poll() is not None or time.monotonic() > deadline:
                output = test.stdout.read()
                if 'Skipped' in output or '***Not Run' in output:
                    return 'skip', output
                return 'no QEMU of the run was seen (test status %s): %s' % (test.returncode, output), None
            time.sleep(0.1)
        time.sleep(1)  # the guest boots
        if how == 'SIGINT to the group':
            os.killpg(test.pid, signal.SIGINT)
        else:
            os.kill(child_of(test.pid, 'vm_test.py'), signal.SIGTERM)
        try:
            output, _ = test.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            return '%s: the test did not end within 60 s' % how, None
        # CTest exits at the signal without waiting for its test, which
        # ends its guest and cleans up just after.
        settle = time.monotonic() + 15
        while processes_in_session(test.pid) and time.monotonic() < settle:
            time.sleep(0.1)
        left = {
            'processes of the run': processes_in_session(test.pid),
            'processes naming its TMPDIR': processes_with(tmp),
            'mounts in its TMPDIR': [line for line in open('/proc/self/mounts') if tmp in line],
            'folders in its TMPDIR': sorted(os.listdir(tmp)),
        }
        left = {what: found for what, found in left.items() if found}
        if left:
            return '%s left %s' % (how, left), None
        if how.startswith('SIGTERM') and 'interrupted by signal 15: the guest was ended' not in output:
            return '%s: the test said %s' % (how, output), None
        return None, None
    finally:
        if test.poll() is None:
            os.killpg(test.pid, signal.SIGKILL)
            test.wait()
        for pid in processes_with(tmp):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        shutil.rmtree(tmp, ignore_errors=True)
        shutil.rmtree(project, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--pasrctl', required=True)
    parser.add_argument('--helpers', required=True)
    parser.add_argument('--kernel-line', default='6.1')
    args = parser.parse_args()
    failures = []
    for how in ('SIGINT to the group', 'SIGTERM to the test'):
        failure, skipped = interrupt_once(args, how)
        if failure == 'skip':
            print(skipped.strip().splitlines()[-1] if skipped.strip() else 'skipped')
            return SKIP
        if failure:
            failures.append(failure)
    for failure in failures:
        print('FAILED: %s' % failure)
    if not failures:
        print('passed: nothing of an interrupted guest test is left')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
