"""Archives as streaming writers leave them, appended to the stub as they
are: flag bit 3, sizes and CRC in a data descriptor behind the data (signed
or not, 32- or 64-bit), or in a Zip64 field. Each must list every entry and
extract byte-identical to unzip, with the success summary."""
import os
import subprocess

from sfxe2e import ID_DIR_EDIT, ID_PASSWORD, ID_PASSWORD_OK, ID_START, ID_WORK_LIST, PASSWD_CAPTION, SfxCase, run_tool, win_path

FILES = {
    "readme.txt": b"streamed to a pipe, read from the front\n" * 40,
    "data/noise.bin": bytes((i * 7919 + 13) % 251 for i in range(6000)),
    "data/empty.txt": b"",
    "data/deeper/notes.txt": b"notes " * 500,
}
GO_WRITER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gozip", "main.go")


def piped(args, cwd, out):
    """Runs a writer whose standard output is a pipe, so it cannot seek."""
    result = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, timeout=120, check=True)
    with open(out, "wb") as f:
        f.write(result.stdout)


PYTHON_UNSEEKABLE = (
    "import os, sys, zipfile\n"
    "z = zipfile.ZipFile(sys.stdout.buffer, 'w', int(sys.argv[1]))\n"
    "for top, dirs, files in sorted(os.walk('.')):\n"
    "    for n in sorted(files):\n"
    "        p = os.path.join(top, n)[2:]\n"
    "        z.writestr(p, open(p, 'rb').read())\n"
    "z.close()\n")


class StreamedWriters(SfxCase):
    def writers(self):
        """(row, a function of (out, src) that writes out from the folder src)"""
        names = sorted({f.split("/")[0] for f in FILES})
        return [
            ("bsdtar", lambda out, src: run_tool(["bsdtar", "-cf", out, "--format", "zip"] + names, cwd=src)),
            # Every name below "./": "./", "./data/", "./readme.txt" ...
            ("bsdtar rooted at .", lambda out, src: run_tool(["bsdtar", "-cf", out, "--format", "zip", "."], cwd=src)),
            ("bsdtar stored", lambda out, src: run_tool(
                ["bsdtar", "-cf", out, "--format", "zip", "--options", "zip:compression=store"] + names, cwd=src)),
            ("zip to a pipe", lambda out, src: piped(["zip", "-q", "-X", "-r", "-"] + names, src, out)),
            ("zip -0 to a pipe", lambda out, src: piped(["zip", "-q", "-X", "-0", "-r", "-"] + names, src, out)),
            ("zip -fd", lambda out, src: run_tool(["zip", "-q", "-X", "-fd", "-r", out] + names, cwd=src)),
            ("python unseekable", lambda out, src: piped(["python3", "-c", PYTHON_UNSEEKABLE, "8"], src, out)),
            ("python unseekable stored", lambda out, src: piped(["python3", "-c", PYTHON_UNSEEKABLE, "0"], src, out)),
            ("go archive/zip", lambda out, src: piped(["go", "run", GO_WRITER, "."], src, out)),
            ("go archive/zip stored", lambda out, src: piped(["go", "run", GO_WRITER, "-store", "."], src, out)),
        ]

    def test_extract_like_unzip(self):
        os.environ.setdefault("GOCACHE", os.path.join(self.work, "gocache"))
        for row, write in self.writers():
            with self.subTest(row):
                archive = self._zip_path(None)
                src = self.source(FILES, os.path.basename(archive) + ".src")
                write(archive, src)
                # Into a folder that does not exist yet: the stub makes it.
                parent = self.fresh_out()
                out = os.path.join(parent, "new folder")
                main = self.launch(self.sfx(archive), cwd=parent)
                main.set_text(ID_DIR_EDIT, win_path(out))
                reference = self.unzip(archive)
                names = subprocess.run(["zipinfo", "-1", archive], stdout=subprocess.PIPE, check=True, timeout=60)
                self.assertEqual(sorted(text for text, _ in main.items(ID_WORK_LIST)),
                                 sorted(names.stdout.decode().splitlines()))
                main.command(ID_START)
                self.assertEqual(self.answer("Success"), "All files have been extracted.")
                main.wait_gone()
                self.assertEqual(self.exit_code(), 0)
                self.assert_same_tree(out, reference)

    def test_encrypted_to_a_pipe(self):
        archive = self._zip_path(None)
        src = self.source(FILES, os.path.basename(archive) + ".src")
        piped(["zip", "-q", "-X", "-P", "secret", "-"] + sorted(f for f in FILES), src, archive)
        out = self.fresh_out()
        main = self.launch(self.sfx(archive), cwd=out)
        main.command(ID_START)
        prompt = self.wait(PASSWD_CAPTION)
        prompt.set_text(ID_PASSWORD, "secret")
        prompt.command(ID_PASSWORD_OK)
        prompt.wait_gone()
        self.assertEqual(self.answer("Success"), "All files have been extracted.")
        main.wait_gone()
        self.assertEqual(self.exit_code(), 0)
        self.assert_same_tree(out, self.unzip(archive, password="secret"))
