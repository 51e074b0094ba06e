"""Helpers for the end-to-end scenarios: build a self-extractor from the real
stub, run it under Wine through e2edriver.exe, and compare what it extracts
with what Info-ZIP's unzip extracts from the same archive.

Use from a scenario file e2e/test_<topic>.py (the runner, e2e/run.py, loads
every such file; run it through scripts/e2e.sh, which sets up Wine):

    from sfxe2e import ID_START, SfxCase, config_block

    class Example(SfxCase):
        def test_all_files(self):
            z = self.zip_info({"a.txt": b"hello", "d/b.txt": b"x"})
            main = self.launch(self.sfx(z, config_block(caption="Hi")), caption="Hi")
            main.command(ID_START)                      # posted, so it never blocks
            self.assertEqual(self.answer("Success"), "All files have been extracted.")
            self.assertEqual(self.exit_code(), 0)
            self.assert_same_tree(self.out, self.unzip(z))

SfxCase gives each test a fresh folder self.work with an empty self.out
(the stub's current directory, so also its default extraction directory),
and a driver (self.driver) that is stopped, with the stub, after the test;
fresh_out() gives more empty folders for table rows. Window objects read
and work controls by id (text, set_text, check, set_check, wait_check,
visible, items, select, click, command, key, close_box; rect and redraw
for pictures). answer(caption) presses OK
on a message box and returns its text (failing fast on any other new box);
assert_quiet() checks that nothing else shows up; next_box() answers a box
of unknown caption, other_windows() all boxes until a quiet spell. recorder_copy() places the recorder program under
any name; read_recorder_log() parses what it wrote (the recorder runs in the
driver's job: read its log before the test ends). Paths: win_path() for
Unix to Windows, unix_path() back. Every wait is bounded.

The control ids (ID_START ...) are read from src/resource.h and the stub
size from src/state.h when this module loads, so the scenarios follow the
dialog templates and the stub's layout.

Environment (set by scripts/e2e.sh and scripts/screenshots.sh): SFX_STUB
the stub, SFX_E2E_BIN the folder of e2edriver.exe and recorder.exe,
SFX_E2E_WORK a scratch folder (a short path, /tmp/sfx-XXXXXX: the
scenarios' long names and deep trees must stay below MAX_PATH), WINEPREFIX
and DISPLAY for Wine.
"""
import os
import random
import re
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest
import urllib.parse
import warnings
import zipfile

SOURCE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "src")


def header_ids(path):
    """{name: value} of the "#define IDC_<name> <number>" lines of a header."""
    line = re.compile(r"\s*#\s*define\s+(IDC_\w+)\s+(0[xX][0-9A-Fa-f]+|[1-9][0-9]*|0)\b")
    with open(path, encoding="utf-8") as f:
        return {m.group(1): int(m.group(2), 0) for m in map(line.match, f) if m}


def source_constant(path, name):
    """The value of "constexpr <type> <name> = <number>;" in a source file."""
    with open(path, encoding="utf-8") as f:
        m = re.search(rf"\bconstexpr\s+\w+\s+{name}\s*=\s*([0-9]+)\s*;", f.read())
    if not m:
        raise ImportError(f"{path} defines no constexpr {name}")
    return int(m.group(1))


STUB_SIZE = source_constant(os.path.join(SOURCE, "state.h"), "StubSize")

# Control ids of the stub's dialogs, as src/resource.h names them.
_IDS = header_ids(os.path.join(SOURCE, "resource.h"))


def control_id(name):
    if name not in _IDS:
        raise ImportError(f"src/resource.h defines no {name}")
    return _IDS[name]


ID_START, ID_CLOSE = control_id("IDC_MAIN_START"), control_id("IDC_MAIN_CLOSE")
ID_DIR_EDIT, ID_BROWSE = control_id("IDC_MAIN_DIRECTORY"), control_id("IDC_MAIN_BROWSE")
ID_STATUS = control_id("IDC_MAIN_STATUS")
ID_WORK_LIST, ID_SHOW_LIST = control_id("IDC_MAIN_WORKLIST"), control_id("IDC_MAIN_SHOWLIST")
ID_OVERWRITE, ID_DONT_OVERWRITE = control_id("IDC_MAIN_OVERWRITE"), control_id("IDC_MAIN_KEEP")
ID_CONFIRM, ID_OVERWRITE_GROUP = control_id("IDC_MAIN_CONFIRM"), control_id("IDC_MAIN_EXISTINGGROUP")
ID_RUN = control_id("IDC_MAIN_RUNCOMMAND")
ID_YES, ID_NO = control_id("IDC_FILEEXIST_YES"), control_id("IDC_FILEEXIST_NO")
ID_PROMPT_TEXT, ID_DONT_ASK = control_id("IDC_FILEEXIST_QUESTION"), control_id("IDC_FILEEXIST_DONTASK")
ID_PASSWORD, ID_PASSWORD_OK = control_id("IDC_PASSWD_TEXT"), control_id("IDC_PASSWD_OK")
ID_SEL_PATH, ID_SEL_NETWORK = control_id("IDC_DLGSEL_PATH"), control_id("IDC_DLGSEL_NETWORK")
ID_SEL_LIST, ID_SEL_NEW = control_id("IDC_DLGSEL_LIST"), control_id("IDC_DLGSEL_NEW")
ID_NEW_CURRENT, ID_NEW_NAME = control_id("IDC_DLGNEW_PATH"), control_id("IDC_DLGNEW_NAME")
# Win32's own ids: IDOK and IDCANCEL (OK and Cancel of DLGSEL, DLGNEW and
# message boxes), and the static that holds a message box's text.
ID_OK, ID_CANCEL = 1, 2
ID_BOX_TEXT = 0xFFFF

MAIN_CAPTION = "Tarvex SFX32"
FILEEXIST_CAPTION = "Confirm overwrite of..."
PASSWD_CAPTION = "Enter password..."
DLGSEL_CAPTION = "Select extract directory"
DLGNEW_CAPTION = "Create subdirectory"

# Configuration block flags.
RUN_CHOICE, FILE_CHOICE, HIDE_OVERWRITE = 0x01, 0x02, 0x04
DEFAULT_OVERWRITE, DEFAULT_DONT_OVERWRITE = 0x08, 0x10
DEFAULT_FLAGS = RUN_CHOICE | FILE_CHOICE   # what a stub without a block assumes

# Info-ZIP unzip's exit status for a damaged entry (a bad CRC, say); it
# still writes out what it could decode.
UNZIP_DAMAGED = 2

BST_CHECKED = 1
LBN_DBLCLK = 2
VK_RETURN, VK_ESCAPE = 0x0D, 0x1B

# Bounds for every wait, in seconds.
WINDOW_TIMEOUT = 20
EXIT_TIMEOUT = 20
REPLY_SLACK = 15
# Screen pictures: equal pictures in a row before the screen counts as painted.
SAME_FRAMES = 3
FRAME_TRIES = 100
FRAME_PAUSE = 0.05  # seconds between two pictures


def settled_picture(window):
    """The screen under the window's rectangle (PPM bytes) once it stays the
    same over a few pictures: the X server shows what Wine painted a little
    later."""
    left, top, right, bottom = window.rect()
    crop = f"{right - left}x{bottom - top}+{left}+{top}"
    pictures = []
    for _ in range(FRAME_TRIES):
        picture = subprocess.run(["import", "-display", os.environ["DISPLAY"], "-window", "root", "-crop", crop,
                                  "+repage", "ppm:-"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 timeout=30, check=True).stdout
        pictures = (pictures + [picture])[-SAME_FRAMES:]
        if len(pictures) == SAME_FRAMES and len(set(pictures)) == 1:
            return picture
        time.sleep(FRAME_PAUSE)
    raise AssertionError("the screen kept changing")


class DriverError(AssertionError):
    """The driver answered "err ..." or stopped answering."""


def env_path(name):
    value = os.environ.get(name)
    if not value:
        raise unittest.SkipTest(f"{name} is not set; run through scripts/e2e.sh")
    return value


def win_path(path):
    """The Windows form of a Unix path, through Wine's Z: drive."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def unix_path(path):
    """The Unix form of a Windows path inside Wine (Z: or the prefix's C:)."""
    drive, rest = path[:2].upper(), path[2:].replace("\\", "/").strip("/")
    if drive == "Z:":
        return "/" + rest
    if drive != "C:":
        raise ValueError(f"no Unix form for {path}")
    current = os.path.join(env_path("WINEPREFIX"), "drive_c")
    for part in [p for p in rest.split("/") if p]:
        match = [n for n in os.listdir(current) if n.lower() == part.lower()] if os.path.isdir(current) else []
        current = os.path.join(current, match[0] if match else part)
    return current


def config_block(flags=DEFAULT_FLAGS, caption=b"", directory=b"", command=b""):
    """The 256-byte block: "QJX", flags, three lengths, the texts, zero fill."""
    texts = [t.encode("cp1252") if isinstance(t, str) else t for t in (caption, directory, command)]
    body = b"QJX" + bytes([flags]) + bytes(len(t) for t in texts) + b"".join(texts)
    assert len(body) <= 256, "texts too long for the block"
    return body + bytes(256 - len(body))


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def stub_bytes():
    data = read_bytes(env_path("SFX_STUB"))
    assert len(data) == STUB_SIZE, f"stub is {len(data)} bytes, expected {STUB_SIZE}"
    return data


def write_tree(root, files):
    """Creates files from {relative path: bytes}; a path ending in "/" is a
    directory."""
    for name, data in files.items():
        path = os.path.join(root, name)
        if name.endswith("/"):
            os.makedirs(path, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(path) or root, exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def tree_of(root):
    """{relative path: bytes or None for a directory} below root."""
    out = {}
    for base, dirs, files in os.walk(root):
        rel = os.path.relpath(base, root)
        for d in dirs:
            out[os.path.normpath(os.path.join(rel, d))] = None
        for f in files:
            with open(os.path.join(base, f), "rb") as fh:
                out[os.path.normpath(os.path.join(rel, f))] = fh.read()
    return out


def run_tool(args, cwd=None):
    result = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    if result.returncode != 0:
        raise AssertionError(f"{args[0]} failed ({result.returncode}): {result.stdout.decode(errors='replace')}")
    return result.stdout


def blob(seed, size, text=False):
    """Reproducible test data: random bytes, or text that compresses well."""
    rng = random.Random(seed)
    if not text:
        return rng.randbytes(size)
    words = [b"alpha", b"beta", b"gamma", b"delta", b"\r\n", b"  ", b"0123456789"]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words)
    return bytes(out[:size])


def patch_local_crc(zip_path, name):
    """Flips the stored CRC-32 of the named entry's local header (offset 14),
    leaving its data intact: the entry then fails its CRC check."""
    data = bytearray(read_bytes(zip_path))
    with zipfile.ZipFile(zip_path) as z:
        offset = z.getinfo(name).header_offset
    (crc,) = struct.unpack_from("<I", data, offset + 14)
    struct.pack_into("<I", data, offset + 14, crc ^ 0xA5A5A5A5)
    with open(zip_path, "wb") as f:
        f.write(bytes(data))


def box_text(window):
    """The text of a message box (its static 0xFFFF), None for another window."""
    try:
        return window.text(ID_BOX_TEXT)
    except DriverError:
        return None


def press_ok(box):
    """Presses OK (command 1) and waits until the box has gone."""
    box.command(ID_OK)
    box.wait_gone()


class Window:
    """A top-level window of the stub, as the driver names it."""

    def __init__(self, driver, handle, caption):
        self.driver, self.handle, self.caption = driver, handle, caption

    def _cmd(self, name, *args):
        return self.driver.cmd(name, self.handle, *args)

    def text(self, control):
        return self._cmd("text", control)

    def set_text(self, control, text):
        self._cmd("settext", control, text)

    def check(self, control):
        return int(self._cmd("check", control))

    def wait_check(self, control, state, timeout=WINDOW_TIMEOUT):
        """Waits (bounded) until control has this check state, as after a
        posted click; the final state."""
        end = time.monotonic() + timeout
        while self.check(control) != state and time.monotonic() < end:
            time.sleep(0.05)
        return self.check(control)

    def set_check(self, control, state):
        self._cmd("setcheck", control, state)

    def first_line(self, control):
        """The first visible line of an edit control (0: shown from the top)."""
        return int(self._cmd("firstline", control))

    def visible(self, control):
        """True, False, or None when the control does not exist."""
        state = self._cmd("visible", control)
        return None if state == "absent" else state == "1"

    def progress(self, list_control, status_control):
        """(selected items of the list, the status text), read in this order."""
        selected, text = self.driver.cmd_fields("progress", self.handle, list_control, status_control)
        return int(selected), text

    def items(self, control):
        """[(text, selected)] of a list box, in list order."""
        fields = self.driver.cmd_fields("list", self.handle, control)
        return [(f[2:], f[0] == "1") for f in fields[1:]]

    def select(self, control, index, on=True):
        self._cmd("setsel", control, index, 1 if on else 0)

    def set_cursel(self, control, index):
        self._cmd("setcursel", control, index)

    def click(self, control):
        """Posts BM_CLICK, so a click that opens a modal loop does not block."""
        self._cmd("click", control)

    def command(self, control, code=0):
        """Posts WM_COMMAND (control, code) to this window."""
        self._cmd("command", control, code)

    def key(self, vk):
        self._cmd("key", vk)

    def close_box(self):
        """What a click on the caption's close box sends."""
        self._cmd("closebox")

    def title(self):
        return self._cmd("caption")

    def rect(self):
        """(left, top, right, bottom) on the screen."""
        return tuple(int(v) for v in self.driver.cmd_fields("rect", self.handle))

    def move_clear_of(self, other):
        """Moves this window next to other (below, above or beside it), so
        that the screen shows all of other."""
        left, top, right, bottom = self.rect()
        width, height = right - left, bottom - top
        o_left, o_top, o_right, o_bottom = other.rect()
        screen_width, screen_height = (int(v) for v in self.driver.cmd_fields("screen"))
        if o_bottom + height <= screen_height:
            x, y = o_left, o_bottom
        elif o_top >= height:
            x, y = o_left, o_top - height
        else:
            x, y = (o_right, o_top) if o_right + width <= screen_width else (o_left - width, o_top)
        self.driver.cmd("move", self.handle, x, y)

    def redraw(self):
        """Has the window and its controls paint themselves now."""
        self._cmd("redraw")

    def shows_status(self, status):
        """Whether the screen shows this status text: the picture of the
        dialog as it stands, against one painted anew once the status line
        has been given the text (from outside, as WM_SETTEXT)."""
        shown = settled_picture(self)
        self.set_text(ID_STATUS, status)
        self.redraw()
        # The pictures run to megabytes: the verdict alone.
        return settled_picture(self) == shown

    def wait_gone(self, timeout=WINDOW_TIMEOUT):
        self._cmd("gone", int(timeout * 1000))


class Driver:
    """e2edriver.exe under Wine, one command per call."""

    def __init__(self, locale=None, env=None):
        """locale (e.g. "ja_JP.UTF-8"): the Unix locale of the driver and so
        of the stubs it starts, from which Wine takes their ANSI code page.
        env: more environment variables for both."""
        exe = os.path.join(env_path("SFX_E2E_BIN"), "e2edriver.exe")
        env = dict(os.environ, **(env or {}), **({"LANG": locale, "LC_ALL": locale} if locale else {}))
        self.proc = subprocess.Popen(["wine", exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, start_new_session=True, env=env)
        self.log = []

    def cmd_fields(self, name, *args, timeout=REPLY_SLACK):
        line = "\t".join([name] + [str(a) for a in args])
        self.proc.stdin.write(line.encode("utf-8") + b"\n")
        self.proc.stdin.flush()
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        reply = self.proc.stdout.readline().decode("utf-8").rstrip("\r\n") if ready else None
        self.log.append((line, reply))
        if reply is None or reply == "":
            raise DriverError(f"no reply to {line!r}")
        status = "ok" if reply.startswith("ok") else "err"
        rest = reply[len(status):]
        rest = rest[1:] if rest.startswith(" ") else rest
        fields = [urllib.parse.unquote(f) for f in rest.split("\t")]
        if status != "ok":
            raise DriverError(f"{line!r}: {' | '.join(fields)}")
        return fields

    def cmd(self, name, *args, timeout=REPLY_SLACK):
        return self.cmd_fields(name, *args, timeout=timeout)[0]

    def start(self, exe, cwd, suspended=False):
        args = [win_path(exe), win_path(cwd)] + (["suspended"] if suspended else [])
        return int(self.cmd("start", *args))

    def wait(self, caption, timeout=WINDOW_TIMEOUT):
        handle = self.cmd("wait", caption, int(timeout * 1000), timeout=timeout + REPLY_SLACK)
        return Window(self, handle, caption)

    def probe(self, window, period_ms, timeout_ms):
        """Starts sending WM_NULL to the window every period_ms from a
        thread of the driver's, each send bounded by timeout_ms."""
        self.cmd("probe", window.handle, period_ms, timeout_ms)

    def probed(self):
        """Stops the probe: (sent, answered, slowest answer in ms)."""
        return tuple(int(v) for v in self.cmd_fields("probed"))

    def windows(self):
        """Captions of the stub's visible top-level windows."""
        fields = self.cmd_fields("windows")
        return [f.rsplit(" [", 1)[0] for f in fields[1:]]

    def exit_code(self, timeout=EXIT_TIMEOUT):
        return int(self.cmd("exit", int(timeout * 1000), timeout=timeout + REPLY_SLACK))

    def stop(self):
        """Ends the driver and, with it, the stub and anything it started."""
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write(b"quit\n")
                self.proc.stdin.flush()
                self.proc.wait(timeout=10)
            except (OSError, subprocess.TimeoutExpired):
                pass
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait(timeout=10)
        for stream in (self.proc.stdin, self.proc.stdout):
            try:
                stream.close()
            except OSError:
                pass


class SfxCase(unittest.TestCase):
    """Base of every scenario: a scratch folder and a driver per test."""

    def setUp(self):
        root = os.environ.get("SFX_E2E_WORK") or tempfile.gettempdir()
        os.makedirs(root, exist_ok=True)
        self.work = tempfile.mkdtemp(prefix=self.id().rsplit(".", 1)[-1][:40] + "-", dir=root)
        self.out = os.path.join(self.work, "out")
        os.makedirs(self.out)
        self.driver = Driver()
        self.addCleanup(self._finish)

    def _finish(self):
        self.driver.stop()
        if not os.environ.get("SFX_E2E_KEEP"):
            shutil.rmtree(self.work, ignore_errors=True)

    # ---- archives -------------------------------------------------------

    def _unique(self, name, default):
        self._count = getattr(self, "_count", 0) + 1
        return name or default.format(self._count)

    def use_locale(self, locale):
        """Runs what follows under another Unix locale (another ANSI code
        page for the stub): a driver of its own replaces the test's."""
        self.driver.stop()
        self.driver = Driver(locale)

    def use_env(self, **variables):
        """Runs what follows with more environment variables for the stub
        (and the driver): a driver of its own replaces the test's."""
        self.driver.stop()
        self.driver = Driver(env=variables)

    def fresh_out(self):
        """Another empty folder to extract into, for tables of runs."""
        return tempfile.mkdtemp(prefix="out-", dir=self.work)

    def _zip_path(self, name):
        path = os.path.join(self.work, self._unique(name, "a{}.zip"))
        if os.path.exists(path):
            raise AssertionError(f"{path} exists already")
        return path

    def _staged(self, files, name):
        """A fresh archive path and a folder holding files beside it."""
        out = self._zip_path(name)
        return out, self.source(files, os.path.basename(out) + ".src")

    def source(self, files, name="src"):
        """Writes files into a fresh folder of the scratch area; its path."""
        root = os.path.join(self.work, name)
        os.makedirs(root)
        write_tree(root, files)
        return root

    def zip_info(self, files, name=None, options=(), recursive=False):
        """An archive made by Info-ZIP zip from files ({path: bytes}; a path
        ending in "/" is a directory). recursive=True zips the folder with -r,
        which also stores directory entries."""
        out, src = self._staged(files, name)
        names = sorted(files) if not recursive else sorted({f.split("/")[0] for f in files})
        run_tool(["zip", "-q", "-X"] + (["-r"] if recursive else []) + list(options) + [out] + names, cwd=src)
        return out

    def zip_streamed(self, files, name=None, options=()):
        """Info-ZIP zip writing to a pipe: it cannot seek back, so every entry
        is followed by a signed data descriptor (flag bit 3)."""
        out, src = self._staged(files, name)
        zipper = subprocess.run(["zip", "-q", "-X"] + list(options) + ["-"] + sorted(files), cwd=src,
                                stdout=subprocess.PIPE, timeout=60, check=True)
        with open(out, "wb") as f:
            f.write(zipper.stdout)
        return out

    def zip_bsdtar(self, files, name=None):
        """libarchive's zip writer: data descriptors, extra fields and
        directory entries."""
        out, src = self._staged(files, name)
        run_tool(["bsdtar", "-a", "-cf", out] + sorted({f.split("/")[0] for f in files}), cwd=src)
        return out

    def zip_7z(self, files, name=None, options=()):
        out, src = self._staged(files, name)
        run_tool(["7z", "a", "-tzip", "-bd", "-y"] + list(options) + [out] + sorted(files), cwd=src)
        return out

    def zip_python(self, entries, name=None, method=zipfile.ZIP_DEFLATED):
        """An archive made by Python's zipfile: entries is [(name, bytes)] in
        archive order; names are stored exactly as given."""
        out = self._zip_path(name)
        with zipfile.ZipFile(out, "w", method) as z, warnings.catch_warnings():
            warnings.simplefilter("ignore")  # repeated names are wanted here
            for entry_name, data in entries:
                z.writestr(zipfile.ZipInfo(entry_name, (2020, 1, 2, 3, 4, 6)), data, compress_type=method)
        return out

    def sfx(self, zip_path=None, config=None, name=None):
        """The stub, then the optional configuration block, then the archive."""
        path = os.path.join(self.work, self._unique(name, "setup{}.exe"))
        with open(path, "wb") as f:
            f.write(stub_bytes())
            if config is not None:
                f.write(config)
            if zip_path:
                f.write(read_bytes(zip_path))
        return path

    def unzip(self, zip_path, password=None, status=0):
        """What Info-ZIP unzip extracts from the archive; its folder. An exit
        status other than the one expected fails the test, a warning's too: a
        reference that unzip only half made proves nothing. An archive damaged
        on purpose expects UNZIP_DAMAGED."""
        dest = tempfile.mkdtemp(prefix="unzip-", dir=self.work)
        args = ["unzip", "-q", "-o"] + (["-P", password] if password else []) + [zip_path, "-d", dest]
        result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        if result.returncode != status:
            raise AssertionError(f"unzip exited with {result.returncode}, not {status}: "
                                 + result.stdout.decode(errors="replace"))
        return dest

    # ---- running the stub -----------------------------------------------

    def launch(self, exe, caption=MAIN_CAPTION, cwd=None):
        """Starts the stub (ending one that a failed table row left running)
        and waits for its main dialog."""
        self.driver.cmd("kill")
        self.driver.start(exe, cwd or self.out)
        return self.driver.wait(caption)

    def wait(self, caption, timeout=WINDOW_TIMEOUT):
        return self.driver.wait(caption, timeout)

    def answer(self, caption, timeout=WINDOW_TIMEOUT):
        """Waits for the message box with this caption, presses OK, and
        returns its text. A different new window that stays up for a second
        instead fails at once, naming what it says."""
        before = self.driver.windows()
        end, stranger = time.monotonic() + timeout, None
        while True:
            now = self.driver.windows()
            if caption in now:
                break
            new = [c for c in now if c not in before]
            if not new:
                stranger = None
            elif stranger is None:
                stranger = (new[0], time.monotonic())
            elif time.monotonic() - stranger[1] > 1:
                text = box_text(self.driver.wait(stranger[0], 1))
                raise AssertionError(f"expected {caption!r}, got {stranger[0]!r}: {text!r}")
            if time.monotonic() > end:
                raise AssertionError(f"no window {caption!r} within {timeout} s; open: {now}")
            time.sleep(0.05)
        box = self.driver.wait(caption, timeout)
        text = box.text(ID_BOX_TEXT)
        press_ok(box)
        return text

    def exit_code(self, timeout=EXIT_TIMEOUT):
        return self.driver.exit_code(timeout)

    def assert_quiet(self, expected, seconds=1.5):
        """Checks that for a while no window besides the expected captions
        shows up (a silent outcome)."""
        end = time.monotonic() + seconds
        while True:
            extra = [c for c in self.driver.windows() if c not in expected]
            self.assertEqual(extra, [], "unexpected window")
            if time.monotonic() > end:
                return
            time.sleep(0.1)

    def next_box(self, keep, timeout=WINDOW_TIMEOUT):
        """Waits for a window whose caption is not in keep, reads its text
        (message boxes: the static 0xFFFF), presses OK; (caption, text)."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            others = [c for c in self.driver.windows() if c not in keep]
            if others:
                box = self.driver.wait(others[0])
                text = box_text(box)
                press_ok(box)
                return others[0], text
            time.sleep(0.05)
        raise AssertionError(f"no new window within {timeout} s")

    def other_windows(self, keep, quiet=1.5, timeout=60):
        """Answers every window whose caption is not in keep, as next_box
        does, until none has come for `quiet` seconds; [(caption, text)] in
        order. For outcomes whose boxes are not known in advance."""
        seen, last, end = [], time.monotonic(), time.monotonic() + timeout
        while time.monotonic() < end:
            if not [c for c in self.driver.windows() if c not in keep]:
                if time.monotonic() - last > quiet:
                    return seen
                time.sleep(0.1)
                continue
            seen.append(self.next_box(keep))
            last = time.monotonic()
        raise AssertionError(f"windows kept coming: {seen}")

    def names(self, window, control=ID_WORK_LIST):
        return [t for t, _ in window.items(control)]

    def selected(self, window, control=ID_WORK_LIST):
        return [t for t, s in window.items(control) if s]

    def assert_same_tree(self, actual, expected):
        a, e = tree_of(actual), tree_of(expected)
        self.assertEqual(sorted(a), sorted(e), "different files and directories")
        for path, data in e.items():
            self.assertEqual(a[path], data, f"content of {path}")

    # ---- programs the stub starts ---------------------------------------

    def recorder_copy(self, folder, name):
        """Copies recorder.exe to folder/name; the path of the copy. Started,
        it appends its command line and current directory to <copy>.log."""
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        shutil.copyfile(os.path.join(env_path("SFX_E2E_BIN"), "recorder.exe"), path)
        return path

    @staticmethod
    def read_recorder_log(program, timeout=WINDOW_TIMEOUT):
        """The blocks the recorder wrote as [{key: value}], waiting (bounded)
        until at least one complete block is there; [] if none came."""
        log = program + ".log"
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if os.path.exists(log):
                with open(log, encoding="utf-8") as f:
                    text = f.read()
                if text.endswith("end\n"):
                    blocks, block = [], {}
                    for line in text.splitlines():
                        if line == "end":
                            blocks.append(block)
                            block = {}
                        else:
                            key, _, value = line.partition("=")
                            block[key] = value
                    return blocks
            time.sleep(0.1)
        return []
