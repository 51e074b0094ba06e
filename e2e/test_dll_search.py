"""No DLL is loaded from the folder the self-extractor was started from.
A web page can leave a file named like a system DLL in a download folder;
Windows would look there first for every DLL that is not one of its known
DLLs. A planted DLL of each name below lies beside the self-extractor, with
a native-first override, through a whole run: the listing, a password
prompt, an overwrite prompt, the extraction, the command and the browser
step. None may be loaded into the stub.

Wine loads version, shlwapi and imm32 for its own user32 and shell32 before
the program's first instruction, so they cannot be shown here; on Windows
shlwapi and imm32 are known DLLs, and version is found the same way as
these."""
import os
import shutil

from sfxe2e import (FILEEXIST_CAPTION, ID_PASSWORD, ID_PASSWORD_OK, ID_START, ID_YES, PASSWD_CAPTION, SfxCase,
                    config_block, env_path, run_tool, unix_path)

PLANTED_NAMES = ["uxtheme", "dwmapi", "cryptbase", "profapi", "propsys", "userenv", "winmm", "mpr", "comctl32",
                 "msimg32", "sspicli", "dbghelp", "wtsapi32", "setupapi", "cabinet", "oleacc", "riched20",
                 "netapi32", "secur32", "wininet", "urlmon"]
PASSWORD = "k3y"
# The browser step's find: a folder of Program Files, where the stub looks.
BROWSER_FOLDER = "C:\\Program Files\\Net Browser"


class DllSearch(SfxCase):
    def plant(self, folder):
        """A planted DLL of every name in folder; the override that makes
        Wine try each before its own."""
        planted = os.path.join(env_path("SFX_E2E_BIN"), "planted.dll")
        for name in PLANTED_NAMES:
            shutil.copyfile(planted, os.path.join(folder, name + ".dll"))
        overrides = ";".join(f"{name}=n,b" for name in PLANTED_NAMES)
        present = os.environ.get("WINEDLLOVERRIDES")
        return f"{present};{overrides}" if present else overrides

    def loaded_into(self, folder, program):
        """The planted DLLs whose logs name program as the process."""
        found = []
        for entry in sorted(os.listdir(folder)):
            if entry.endswith(".loaded"):
                with open(os.path.join(folder, entry), encoding="utf-8") as f:
                    processes = [line.strip() for line in f if line.strip()]
                if any(p.lower().endswith("\\" + os.path.basename(program).lower()) for p in processes):
                    found.append(entry[:-len(".loaded")])
        return found

    def test_no_dll_comes_from_the_program_folder_through_a_whole_run(self):
        # The encrypted file asks for the password, the file already there for
        # the overwrite, the command and a page make the run go on to the end.
        recorder = open(os.path.join(env_path("SFX_E2E_BIN"), "recorder.exe"), "rb").read()
        files = {"secret.txt": b"secret", "index.html": b"<html></html>", "old.txt": b"new", "rec.exe": recorder}
        src = self.source(files)
        archive = os.path.join(self.work, "whole.zip")
        run_tool(["zip", "-q", "-X", "-P", PASSWORD, archive, "secret.txt"], cwd=src)
        run_tool(["zip", "-q", "-X", archive, "index.html", "old.txt", "rec.exe"], cwd=src)
        with open(os.path.join(self.out, "old.txt"), "wb") as f:
            f.write(b"old")
        folder = os.path.join(self.work, "Downloads")
        os.makedirs(folder)
        exe = os.path.join(folder, "setup.exe")
        shutil.move(self.sfx(archive, config_block(command="><rec.exe")), exe)
        self.use_env(WINEDLLOVERRIDES=self.plant(folder))
        browser = self.recorder_copy(unix_path(BROWSER_FOLDER), "netscape.exe")
        self.addCleanup(shutil.rmtree, os.path.dirname(browser), True)

        main = self.launch(exe)
        main.command(ID_START)
        prompt = self.wait(PASSWD_CAPTION)
        prompt.set_text(ID_PASSWORD, PASSWORD)
        prompt.command(ID_PASSWORD_OK)
        overwrite = self.wait(FILEEXIST_CAPTION)
        overwrite.command(ID_YES)
        self.assertEqual(self.answer("Success"), "All files have been extracted.")
        self.assertEqual(self.exit_code(), 0)
        self.assertEqual(len(self.read_recorder_log(os.path.join(self.out, "rec.exe"))), 1, "the command ran")
        self.assertEqual(len(self.read_recorder_log(browser)), 1, "the browser step ran")
        self.assertEqual(open(os.path.join(self.out, "old.txt"), "rb").read(), b"new")
        self.assertEqual(self.loaded_into(folder, exe), [])
