"""Self-extractors made by tarvex-build, run through the real stub: a signed
one (Authenticode, throw-away certificate) and one of the machine's own
files, several thousand entries and some large, each extracted to exactly
what unzip extracts from the same file."""
import os
import shutil
import subprocess

from sfxe2e import ID_START, SfxCase

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILDER = os.environ.get("SFX_BUILDER", os.path.join(ROOT, "build", "host", "tools", "tarvex-build", "tarvex-build"))


def machine_files(dest, count=3000, large=2):
    """Copies the first regular files of /usr/share/doc (in path order, one
    of any names that differ only in case) and a few large libraries into
    dest; returns the number of files."""
    copied, taken = 0, set()
    for top, dirs, files in os.walk("/usr/share/doc"):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(top, name)
            if copied >= count or os.path.islink(path) or not os.path.isfile(path):
                continue
            target = os.path.join(dest, "doc", os.path.relpath(path, "/usr/share/doc"))
            if target.lower() in taken:  # Windows would see one name twice
                continue
            taken.add(target.lower())
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copyfile(path, target)
            copied += 1
    libs = "/usr/lib/x86_64-linux-gnu"
    big = sorted(n for n in os.listdir(libs)
                 if os.path.isfile(os.path.join(libs, n)) and not os.path.islink(os.path.join(libs, n))
                 and 10_000_000 < os.path.getsize(os.path.join(libs, n)) < 40_000_000)
    os.makedirs(os.path.join(dest, "lib"))
    for name in big[:large]:
        shutil.copyfile(os.path.join(libs, name), os.path.join(dest, "lib", name))
        copied += 1
    return copied


class BuilderOutput(SfxCase):
    time_limit = 600  # thousands of files and large ones, also on small machines

    def build(self, source, *options):
        out = os.path.join(self.work, "made.exe")
        subprocess.run([BUILDER, "make", "--stub", os.environ["SFX_STUB"], *options, source, "-o", out],
                       check=True, timeout=600, stdout=subprocess.DEVNULL)
        return out

    def extract_all(self, exe, timeout=20):
        main = self.launch(exe)
        main.click(ID_START)
        self.assertEqual(self.answer("Success", timeout), "All files have been extracted.")
        self.assertEqual(self.exit_code(), 0)

    def test_signed_self_extractor_extracts(self):
        source = self.source({"readme.txt": b"signed\r\n", "bin/tool.dat": bytes(range(256)) * 300, "empty/": b""})
        made = self.build(source)
        signed = os.path.join(self.work, "signed.exe")
        subprocess.run([os.path.join(ROOT, "tools", "tarvex-build", "sign-throwaway.sh"), made, signed, BUILDER],
                       check=True, timeout=120, stdout=subprocess.DEVNULL)
        self.assertGreater(os.path.getsize(signed), os.path.getsize(made))
        self.extract_all(signed)
        self.assert_same_tree(self.out, self.unzip(signed))

    def test_machine_files_round_trip(self):
        source = os.path.join(self.work, "machine")
        os.makedirs(source)
        self.assertGreater(machine_files(source), 2000)
        made = self.build(source)
        subprocess.run([BUILDER, "verify", made], check=True, timeout=300, stdout=subprocess.DEVNULL)
        self.extract_all(made, timeout=600)
        self.assert_same_tree(self.out, self.unzip(made))
