#!/usr/bin/env python3
"""Runs the end-to-end scenarios (every e2e/test_*.py) one after the other
and ends with the line "N passed, N failed".

usage: run.py [-k SUBSTRING ...] [--list]

Needs the environment that scripts/e2e.sh sets up (Wine prefix, display,
paths of the stub and of the Windows-side test programs). Each test is
bounded: after SFX_E2E_TEST_TIMEOUT seconds (default 120, or the test
class's time_limit when larger) its driver is
killed, which ends the stub with it, and the test fails. After every test
the runner looks for processes still running from the test's folder; any
found are killed by pid and the test counts as failed.
"""
import argparse
import os
import signal
import sys
import threading
import time
import traceback
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import sfxe2e  # noqa: E402


def flatten(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from flatten(item)
        else:
            yield item


def stray_processes(folder):
    """Pids of processes whose command line names something in folder,
    in its Unix or its Windows form."""
    needles = [folder.encode(), sfxe2e.win_path(folder).encode().lower()]
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            cmdline = open(f"/proc/{entry}/cmdline", "rb").read()
        except OSError:
            continue
        if any(n in cmdline or n in cmdline.lower() for n in needles):
            found.append(int(entry))
    return found


class Result(unittest.TestResult):
    def __init__(self):
        super().__init__()
        self.outcome = None
        self.detail = ""

    def addSuccess(self, test):
        super().addSuccess(test)
        self.outcome = self.outcome or "pass"

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self.outcome = "fail"
        self.detail = self._exc_info_to_string(err, test)

    def addError(self, test, err):
        super().addError(test, err)
        self.outcome = "fail"
        self.detail = self._exc_info_to_string(err, test)

    def addSkip(self, test, reason):
        super().addSkip(test, reason)
        self.outcome = "skip"
        self.detail = reason

    def addExpectedFailure(self, test, err):
        super().addExpectedFailure(test, err)
        self.outcome = "xfail"

    def addUnexpectedSuccess(self, test):
        super().addUnexpectedSuccess(test)
        self.outcome = "fail"
        self.detail = "passed although marked as expected to fail: remove the mark"

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        if err is not None:
            self.outcome = "fail"
            self.detail += f"[{subtest._subDescription()}] " + \
                self._exc_info_to_string(err, test)


def run_one(test, limit):
    result = Result()
    timed_out = threading.Event()

    def watchdog():
        timed_out.set()
        driver = getattr(test, "driver", None)
        if driver is not None and driver.proc.poll() is None:
            try:
                os.killpg(driver.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    timer = threading.Timer(limit, watchdog)
    timer.start()
    begin = time.monotonic()
    try:
        test.run(result)
    finally:
        timer.cancel()
    seconds = time.monotonic() - begin
    if timed_out.is_set():
        result.outcome = "fail"
        result.detail = f"timed out after {limit} s\n" + result.detail
    work = getattr(test, "work", None)
    if work:
        strays = stray_processes(work)
        for pid in strays:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if strays:
            result.outcome = "fail"
            result.detail += f"\nprocesses left running (killed): {strays}"
    return result, seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("-k", action="append", default=[], help="run only tests whose id contains this")
    parser.add_argument("--list", action="store_true", help="list the tests and stop")
    args = parser.parse_args()

    suite = unittest.defaultTestLoader.discover(HERE, pattern="test_*.py", top_level_dir=HERE)
    tests = [t for t in flatten(suite) if not args.k or any(k in t.id() for k in args.k)]
    if args.list:
        for t in tests:
            print(t.id())
        return 0

    limit = float(os.environ.get("SFX_E2E_TEST_TIMEOUT", "120"))
    passed = failed = 0
    pending = skipped = 0
    begin = time.monotonic()
    for test in tests:
        # A scenario class may ask for more time with a time_limit attribute.
        result, seconds = run_one(test, max(limit, float(getattr(test, "time_limit", 0))))
        outcome = result.outcome or "fail"
        print(f"{outcome.upper():5} {test.id()} ({seconds:.1f} s)", flush=True)
        if outcome == "pass":
            passed += 1
        elif outcome == "xfail":
            pending += 1
        elif outcome == "skip":
            skipped += 1
            print(f"      skipped: {result.detail}")
        else:
            failed += 1
            print("      " + result.detail.rstrip().replace("\n", "\n      "))
            driver = getattr(test, "driver", None)
            if driver is not None and driver.log:
                print("      last driver exchanges:")
                for line, reply in driver.log[-10:]:
                    print(f"        > {line!r}\n        < {reply!r}")
        sys.stdout.flush()
    print(f"e2e: {time.monotonic() - begin:.0f} s; {pending} expected failures (feature pending), {skipped} skipped")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or (skipped and not passed) else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception:  # the closing line is promised even when the runner breaks
        traceback.print_exc()
        print("0 passed, 1 failed")
        sys.exit(1)
