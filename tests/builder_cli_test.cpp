// tarvex-build as its users meet it, one row per behaviour: a shell line run
// in a fresh directory that holds the seeded tree src/ (MakeTree) and a
// stand-in stub named by $TARVEX_STUB, the exit status it must end with, the
// fragments its standard output and standard error must (and must not)
// hold, and a shell check of what it left behind. "$TB" is the tool, "$SRC"
// the source tree, "$BUILD" the host build directory.
#include <gtest/gtest.h>

#include "buildfile.h"
#include "builder_support.h"
#include "configblock.h"
#include "state.h"

namespace {

using namespace BuilderTest;

// The groups below fill this by position, in the order label, setup, command, status, out, err,
// absent, check. A row may stop after any field: the strings and vectors it leaves out are empty,
// and an empty one asks for nothing. A field inserted in the middle would shift the values of the
// rows after that point, and since three neighbours share the type vector of strings, a shift
// there could still compile.
struct CliCase {
  // Becomes the last part of the test's name through the lambda that ends each group, so it may
  // hold only letters, digits and underscores and must be unique within its group. Two groups may
  // share one, as Plans and Utf8Names do with in_help_man_page_and_completion, because the group's
  // name is part of the full name.
  const char* label;
  // Hands its results on as files in the directory: setup, command and check go to Shell one by
  // one, so a variable set here is gone when command runs.
  std::string setup;    // shell, must succeed; empty for none
  // The status checked is the one the whole line ends with. Behind a pipe that is the last
  // program's, so a row that cares about a failing tool saves it first with s=$? and exits with it
  // at the end.
  std::string command;  // shell, its status and output are checked
  // Compared for equality, so a row tells a usage error (2) from refused input (1) and not just
  // failure from success.
  int status;
  // Looked for as plain substrings, each by itself: neither their order nor their number is
  // checked. To pin down that two lines follow each other, a row puts both into one fragment with
  // the line break between them.
  std::vector<std::string> out, err;  // fragments of stdout and stderr
  // Searched in both streams joined, so a row need not know where the unwanted text would appear.
  // It also catches longer words: "entr" rules out both "entry" and "entries".
  std::vector<std::string> absent;    // in neither
  // Runs in the same directory after command, and only its status counts. Negative claims are
  // written with ! or test ! -e, so that a wrongly present file or line makes it fail.
  std::string check;                  // shell, must succeed afterwards
  // GoogleTest finds this by argument lookup when it prints a parameter. Without it a failure or a
  // test listing would show the struct as raw bytes in place of the label.
  friend void PrintTo(const CliCase& c, std::ostream* os) { *os << c.label; }
};

// Keeps no state, because the test body makes its own directory for each row. Rows therefore do
// not depend on one another or on their order, and a new behaviour normally needs only a new row
// in one of the groups below.
class Cli : public testing::TestWithParam<CliCase> {};

// Runs one row as setup, command, check, with the same environment in front of each. Only a failed
// setup ends the test at once; the later expectations do not stop it, so one run reports a wrong
// status, each missing fragment and a failed check together.
TEST_P(Cli, ExitStatusAndMessages) {
  const CliCase& c = GetParam();
  TempDir dir;
  // Has to be there before the first Shell call: TARVEX_STUB names this file, and some rows use it
  // directly, such as Appended, which puts a ZIP behind it, and version, which hashes it.
  FakeStub(dir);
  // Many rows count on this tree's exact content. Its 7 entries are the folders data/,
  // data/deeper/ and nothing-here/ and the files data/empty.txt, data/noise.bin,
  // data/deeper/Index.HTML and readme.txt. Another file here would change the "7 entries"
  // fragments, the plans and the count of encrypted entries.
  MakeTree(dir / "src");
  // Ends in && so that the row's text can be appended to it, and a failed cd keeps the text's
  // first command from running elsewhere. The paths go through Quote because the shell reads them.
  // SOURCE_DATE_EPOCH fixes the time for reproducible output: 1700000000 is 2023-11-14 22:13:20
  // UTC, the moment that the list rows expect. A row may override a variable for one command, as
  // usage_bad_source_date_epoch does, or unset it, as installed_layout does.
  const std::string env = "cd " + Quote(dir.Path()) + " && export TARVEX_STUB=" + Quote(dir / "fake-stub.exe") +
                          " TB=" + Quote(Tool()) + " SRC=" + Quote(SFX_SOURCE_DIR) + " BUILD=" + Quote(SFX_BINARY_DIR) +
                          " SOURCE_DATE_EPOCH=1700000000 && ";
  // An empty setup must be skipped, not run: env ends in &&, and with nothing behind it the shell
  // would report a syntax error.
  if (!c.setup.empty()) {
    RunResult setup = Shell(env + c.setup);
    // Fatal, since a command run on a half-made setup would give a status that says nothing about
    // the tool.
    ASSERT_EQ(setup.status, 0) << "setup: " << setup.out << setup.err;
  }
  // The only run whose status and output the row describes; what setup and check print is shown on
  // failure and not compared.
  RunResult r = Shell(env + c.command);
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  // The message adds stderr as well, where a tool that stopped early has usually said why.
  for (const std::string& f : c.out) EXPECT_NE(r.out.find(f), std::string::npos) << "stdout lacks: " << f << "\n" << r.out << r.err;
  for (const std::string& f : c.err) EXPECT_NE(r.err.find(f), std::string::npos) << "stderr lacks: " << f << "\n" << r.err;
  // Also used with single raw bytes, such as the escape character, to show that they reach neither
  // stream.
  for (const std::string& f : c.absent)
    EXPECT_EQ((r.out + r.err).find(f), std::string::npos) << "unexpected: " << f << "\n" << r.out << r.err;
  // Skipped when empty for the same reason as setup. It still runs after a failed expectation
  // above, so the state of the files is reported too.
  if (!c.check.empty()) {
    RunResult check = Shell(env + c.check);
    EXPECT_EQ(check.status, 0) << "check failed: " << c.check << "\n" << check.out << check.err;
  }
}

// The stub and its block, the part that a build file must reproduce.
const std::string HeadBytes = std::to_string(size_t(StubSize) + ConfigBlockSize);
// A setup that builds a.exe from the whole tree. It ends within the make command, so a row can add
// options (Made + " --caption J") and then chain further commands with &&.
const std::string Made = "\"$TB\" make src -o a.exe -q";

// A ZIP of the tree appended to the stub as it is, as cat.exe.
const std::string Appended = "(cd src && zip -qr ../plain.zip .) && cat fake-stub.exe plain.zip > cat.exe";

// Python over a JSON document on stdin. A failing run's document is checked
// from a file, then the run's status given: "|| exit 9; exit $s" (a failed
// check exits 9, which no run does).
std::string Json(const std::string& asserts) { return " | python3 -c 'import json, sys; d = json.load(sys.stdin); " + asserts + "'"; }

// Covers the note that tells which page will open. What counts is the folder of the last entry:
// w/docs/z.txt comes last in the first row, and docs holds Index.html, so that page is named
// although it is not itself last. The tree src does hold a page, data/deeper/Index.HTML, yet gets
// no note. In the third row the 3 entries are docs/, docs/index.html and zimg/, and zimg holds no
// page. With -q both the note and the summary are gone.
INSTANTIATE_TEST_SUITE_P(
    FirstSteps, Cli,
    testing::ValuesIn(std::vector<CliCase>{
        {"names_the_page_the_browser_opens", "mkdir -p w/docs && echo '<p>' > w/docs/Index.html && echo x > w/docs/z.txt && echo y > w/a.txt",
         "\"$TB\" make w -o w.exe", 0, {"note: when everything is extracted, the program opens docs\\Index.html in a browser"}},
        {"no_page_no_note", "", "\"$TB\" make src -o a.exe", 0, {"7 entries"}, {}, {"browser"}},
        // The stub looks for the page in the folder a folder entry made when
        // that entry comes last (zimg/, after docs/index.html).
        {"no_note_when_a_folder_entry_comes_last", "mkdir -p w/docs w/zimg && echo '<p>' > w/docs/index.html",
         "\"$TB\" make w -o w.exe", 0, {"3 entries"}, {}, {"browser"}},
        {"quiet_has_no_note", "mkdir w && echo '<p>' > w/start.html", "\"$TB\" make w -o w.exe -q", 0, {}, {}, {"note", "entr"}},
    }),
    [](const testing::TestParamInfo<CliCase>& info) { return std::string(info.param.label); });

// Option parsing shared by the subcommands. Each help text must show its own options and lack one
// that belongs to another. A value that starts with a dash is taken only when attached:
// --password=-pw- works, while --password -o is refused, so a forgotten value cannot swallow the
// next option. -ql0 reads as -q and -l 0, and its check fails if any entry is deflated. The
// password from standard input is "from stdin" with its space, so "from" alone must not open the
// file. For list, -q drops the totals but keeps the entries.
INSTANTIATE_TEST_SUITE_P(
    Conventions, Cli,
    testing::ValuesIn(std::vector<CliCase>{
        {"make_help", "", "\"$TB\" make --help", 0, {"--exclude PATTERN", "--follow-links", "Exit status"}, {}, {"list: the entry names"}},
        {"list_help", "", "\"$TB\" list -h", 0, {"--config-out", "--json"}, {}, {"--default-dir"}},
        {"verify_help", "", "\"$TB\" verify --help", 0, {"--password-file FILE", "standard input"}, {}, {"--caption"}},
        {"double_dash_ends_options", "mkdir -- -dash && echo x > -dash/a.txt", "\"$TB\" make -o d.exe -q -- -dash", 0, {}, {}, {},
         "\"$TB\" list d.exe | grep -qx a.txt"},
        {"bundled_short_options", "", "\"$TB\" make -ql0 src -o b.exe", 0, {}, {}, {"entries"},
         "\"$TB\" list -l b.exe | grep -q 'deflated' && exit 1; \"$TB\" list -l b.exe | grep -q stored"},
        {"equals_and_space", "", "\"$TB\" make src --output=e.exe --caption=Hi --level 3 -q", 0, {}, {}, {},
         "\"$TB\" list -v e.exe | grep -q 'caption: Hi'"},
        {"stdout_refused", "", "\"$TB\" make src -o -", 2, {}, {"-o -: a self-extractor is not written to standard output"}, {},
         "test ! -e ./-"},
        {"output_directory", "mkdir outdir", "\"$TB\" make src -o outdir", 0, {"outdir/src.exe: 7 entries"}, {}, {},
         "\"$TB\" verify -q outdir/src.exe"},
        {"value_not_swallowed", "", "\"$TB\" make src --password -o x.exe", 2,
         {}, {"--password needs a value, but the next argument is the option -o"}, {}, "test ! -e x.exe"},
        {"value_with_dash_attached", "", "\"$TB\" make src -o p.exe -q --password=-pw-", 0, {}, {}, {},
         "\"$TB\" verify -q --password=-pw- p.exe && ! \"$TB\" verify -q --password=other p.exe"},
        {"password_from_stdin", "", "printf 'from stdin\\n' | \"$TB\" make src -o p.exe -q --password-file -", 0, {}, {}, {},
         "printf 'from stdin\\n' | \"$TB\" verify -q --password-file - p.exe && ! \"$TB\" verify -q --password from p.exe"},
        {"quiet_verify", Made, "\"$TB\" verify -q a.exe", 0, {}, {}, {"OK"}},
        {"quiet_list_long", Made, "\"$TB\" list -lq a.exe", 0, {"readme.txt"}, {}, {"7 entries"}},
        {"unknown_option", "", "\"$TB\" list --frobnicate a.exe", 2, {}, {"unknown option --frobnicate for list"}},
    }),
    [](const testing::TestParamInfo<CliCase>& info) { return std::string(info.param.label); });

// One rule for the exit status, as --help states it: 2 for a usage error
// (an option, operand or value that no input could make right, an option's
// file that cannot be read), 1 for inputs refused or a build that fails, 0
// otherwise. A row per kind of case.
const std::string Tb = "\"$TB\" make src -o a.exe ";
// For rows whose output is a.exe: neither that file nor one whose name begins with .a.exe may
// remain, so a half-written file beside the output is noticed too. ls needs -A because it hides
// names with a leading dot otherwise. Rows that write to another name need their own test.
const std::string NothingLeft = "test ! -e a.exe && ! ls -A | grep -q '^\\.a\\.exe'";

// The border between 1 and 2 is what to watch when adding a row. An icon, password file or build
// file that cannot be read is 2, but an icon that is read and found bad is 1, and so are a missing
// stub and a missing source. --open readme.txt is 2, because no tree could make that name a page;
// --open nope.html is 1, because another tree might hold it. A dry run must refuse what a real run
// refuses, without printing a plan. The 256 letters k make a command that is too long.
INSTANTIATE_TEST_SUITE_P(
    ExitStatus, Cli,
    testing::ValuesIn(std::vector<CliCase>{
        {"success", "", Tb + "-q", 0, {}, {}, {}, "\"$TB\" verify -q a.exe"},
        {"dry_run_finds_nothing_to_refuse", "", Tb + "--dry-run", 0, {"plan for a.exe"}, {}, {"refused"}, NothingLeft},
        {"usage_unknown_option", "", Tb + "--frobnicate", 2, {}, {"unknown option --frobnicate for make"}, {}, NothingLeft},
        {"usage_missing_source", "", "\"$TB\" make -o a.exe", 2, {}, {"make needs a SOURCE"}},
        {"usage_extra_operand", Made, "\"$TB\" list a.exe a.exe", 2, {}, {"more than one ARCHIVE"}},
        {"usage_number_out_of_range", "", Tb + "--threads 0", 2, {}, {"--threads must be a number from 1 to 1024"}},
        {"usage_word_not_taken", "", Tb + "--overwrite sometimes", 2, {}, {"--overwrite takes always, never or ask"}},
        {"usage_version_key_unknown", "", Tb + "--version-info Colour=red", 2, {}, {"unknown version information key"}},
        {"usage_text_too_long", "", Tb + "--command " + std::string(256, 'k'), 2, {}, {"the command is 256 bytes"}, {}, NothingLeft},
        {"usage_text_outside_the_code_page", "", Tb + "--caption \xE2\x98\x83", 2, {}, {"the caption cannot be stored"}},
        {"usage_open_takes_a_page", "", Tb + "--open readme.txt", 2, {}, {"--open takes a page whose name ends in .html"}},
        {"usage_open_and_no_page", "", Tb + "--open a.html --no-page", 2, {}, {"--open and --no-page both choose the page"}},
        {"usage_option_not_for_the_source", "(cd src && zip -qr ../z.zip .)", "\"$TB\" make z.zip -o a.exe --exclude '*.txt'", 2, {},
         {"a ZIP SOURCE is copied whole"}, {}, NothingLeft},
        {"usage_build_file_not_toml", "echo 'caption = ' > b.toml", Tb + "--config b.toml", 2, {}, {"b.toml: not a valid TOML file"}},
        {"usage_build_file_unreadable", "", Tb + "--config missing.toml", 2, {}, {"missing.toml: No such file or directory"}},
        {"usage_icon_unreadable", "", Tb + "--icon missing.ico", 2, {}, {"cannot read the icon missing.ico: No such file or directory"}},
        {"usage_password_file_unreadable", "", Tb + "--password-file missing.txt", 2, {},
         {"cannot read the password file missing.txt: No such file or directory"}},
        {"usage_bad_source_date_epoch", "", "SOURCE_DATE_EPOCH=yesterday " + Tb, 2, {}, {"SOURCE_DATE_EPOCH is not a number"}},
        {"refused_source_missing", "", "\"$TB\" make nowhere -o a.exe", 1, {}, {"nowhere: No such file or directory"}, {}, NothingLeft},
        {"refused_name", "echo x > 'src/a:b.txt'", Tb, 1, {}, {"a:b.txt: the name contains a drive or a colon", "nothing written"}, {},
         NothingLeft},
        {"refused_stub_unreadable", "", Tb + "--stub missing.exe", 1, {}, {"cannot read the stub missing.exe"}},
        {"refused_icon_contents", "echo 'no icon' > bad.ico", Tb + "--icon bad.ico", 1, {}, {"refused: the icon bad.ico:"}, {}, NothingLeft},
        {"refused_output_is_an_input", "", "\"$TB\" make src -o fake-stub.exe", 1, {}, {"the same file as the input"}},
        {"refused_open_no_such_page", "", Tb + "--open nope.html", 1, {},
         {"refused: --open nope.html: no such file among the entries (the pages are data/deeper/Index.HTML)"}, {}, NothingLeft},
        {"refused_no_page_impossible", "mkdir w && echo '<p>' > w/a.html", "\"$TB\" make w -o a.exe --no-page", 1, {},
         {"refused: --no-page: every entry lies in a folder that holds a page (a.html)"}, {}, NothingLeft},
        {"refused_the_same_in_a_dry_run", "", Tb + "--open nope.html --dry-run", 1, {}, {"refused: --open nope.html"}, {"plan for"}},
        {"failed_write", "", "\"$TB\" make src -o missing/a.exe", 1, {}, {"missing/a.exe: cannot create a file beside it"}},
        {"failed_list", "", "\"$TB\" list missing.exe", 1, {}, {"missing.exe: No such file or directory"}},
        {"failed_verify", "echo x > n.exe", "\"$TB\" verify n.exe", 1, {}, {"n.exe: neither a ZIP nor a self-extractor"}},
    }),
    [](const testing::TestParamInfo<CliCase>& info) { return std::string(info.param.label); });

// Which files become entries, and under what names. A single folder's content is stored at the top
// (readme.txt), but with several sources each keeps its own name in front (src/data/noise.bin),
// hence the check that a bare readme.txt is missing. --exclude matches a name at any depth and
// takes folders too. --include '*.txt' keeps data/, which leads to a match, and drops
// data/deeper/, which holds none. The link src/data/up points to src, which contains it, so
// following it would not end. grep -x compares whole lines, so src/ is not satisfied by src/data/.
INSTANTIATE_TEST_SUITE_P(
    Selection, Cli,
    testing::ValuesIn(std::vector<CliCase>{
        {"several_sources", "echo x > extra.txt", "\"$TB\" make src extra.txt -o m.exe -q", 0, {}, {}, {},
         "\"$TB\" list m.exe > l && grep -qx src/ l && grep -qx src/data/noise.bin l && grep -qx extra.txt l && ! grep -qx readme.txt l"},
        {"one_file", "echo hello > note.txt", "\"$TB\" make note.txt -o n.exe", 0, {"n.exe: 1 entry,"}, {}, {},
         "test \"$(\"$TB\" list n.exe)\" = note.txt"},
        {"exclude", "", "\"$TB\" make src -o x.exe -q --exclude '*.bin' --exclude nothing-here", 0, {}, {}, {},
         "\"$TB\" list x.exe > l && grep -qx readme.txt l && ! grep -q noise.bin l && ! grep -q nothing-here l"},
        {"exclude_takes_what_it_refuses_along", "mkfifo src/pipe", "\"$TB\" make src -o x.exe -q --exclude pipe", 0},
        {"include", "", "\"$TB\" make src -o i.exe -q --include '*.txt'", 0, {}, {}, {},
         "\"$TB\" list i.exe > l && grep -qx data/empty.txt l && grep -qx data/ l && ! grep -q deeper l && ! grep -q noise l"},
        {"links_refused_by_default", "ln -s data src/alias", "\"$TB\" make src -o l.exe", 1, {},
         {"alias: a symbolic link to a directory", "--follow-links stores what it points to"}},
        {"follow_links", "ln -s data src/alias", "\"$TB\" make src -o l.exe -q --follow-links", 0, {}, {}, {},
         "\"$TB\" list l.exe | grep -qx alias/noise.bin"},
        {"follow_links_loop", "ln -s .. src/data/up", "\"$TB\" make src -o l.exe --follow-links", 1, {},
         {"data/up: a symbolic link to a directory it is inside of"}},
        {"skip_links", "ln -s data src/alias && ln -s missing src/dangling", "\"$TB\" make src -o s.exe --skip-links", 0,
         {"note: --skip-links left out 2 symbolic links: alias, dangling"}},
    }),
    [](const testing::TestParamInfo<CliCase>& info) { return std::string(info.param.label); });

// A tree whose default order opens no page: its last entry is an empty
// folder's (the stub remembers that folder, which holds none).
const std::string PageTree =
    "mkdir -p w/docs w/other w/zz && echo '<p>' > w/docs/index.html && echo x > w/docs/notes.txt && echo '<p>' > w/other/a.html && "
    "echo y > w/readme.txt";
// The name of the last entry, in archive order.
std::string LastEntryIs(const std::string& file, const std::string& name) {
  // Asks unzip for the order, so the tool's own listing is not its own witness. unzip -Z1 prints
  // one name per line in the order of the central directory, and tail keeps the last. The name
  // stands in single quotes for the shell and so must not contain one; file is not quoted and must
  // be a plain word.
  return "test \"$(unzip -Z1 " + file + " | tail -n 1)\" = '" + name + "'";
}

// Plans, entry order and the page that opens. PageTree has 7 entries, with zz/ last by default.
// --open moves the chosen page to the end and finds it in any case and with either slash.
// --no-page needs a last entry in a folder without a page: once zz/z.html exists, docs, other and
// zz all hold one, so readme.txt at the top is moved. The sizes follow from echo: y and a line
// break are 2 bytes, <p> and a line break 4. The command line may replace the file's page choice,
// but both keys in one file are an error.
INSTANTIATE_TEST_SUITE_P(
    Plans, Cli,
    testing::ValuesIn(std::vector<CliCase>{
        {"verbose_lists_each_entry_as_stored", "", "\"$TB\" make src -o a.exe -v", 0,
         {"           -  data/\n           -  data/deeper/\n", "           0  data/empty.txt\n", "        5000  data/noise.bin\n",
          "a.exe: 7 entries"}},
        {"verbose_from_a_build_file", "printf 'verbose = true\\nquiet = true\\n' > b.toml", "\"$TB\" make --config b.toml src -o a.exe", 0,
         {"           -  nothing-here/\n"}, {}, {"7 entries"}},
        {"dry_run_prints_the_plan", "", "\"$TB\" make src -o a.exe --dry-run --caption Hi --default-dir Programs", 0,
         {"plan for a.exe (--dry-run: nothing written)\n", "stub: ", "fake-stub.exe, as it is\n", "elevation: invoker (asInvoker)\n",
          "configuration block: caption \"Hi\", default directory \"Programs\"\n", "entries, in archive order (size, name as stored):\n",
          "           -  nothing-here/\n", "7 entries, ", "page: none opens\n"},
         {"warning: the default directory \"Programs\" is relative"}, {}, NothingLeft},
        {"dry_run_after_exclude_and_include", "", "\"$TB\" make src -o a.exe --dry-run --exclude deeper --include '*.txt'", 0,
         {"  data/empty.txt\n", "  readme.txt\n", "3 entries"}, {}, {"noise.bin", "deeper", "nothing-here"}, NothingLeft},
        {"dry_run_names_the_page", PageTree, "\"$TB\" make w -o a.exe --dry-run --open docs/index.html", 0,
         {"           2  readme.txt\n           -  zz/\n           4  docs/index.html\n",
          "page: docs\\index.html opens in a browser when everything is extracted (docs/index.html is stored last for it)\n"},
         {}, {}, NothingLeft},
        {"default_order_opens_none", PageTree, "\"$TB\" make w -o a.exe", 0, {"a.exe: 7 entries"}, {}, {"browser"}, LastEntryIs("a.exe", "zz/")},
        {"open_stores_the_page_last", PageTree, "\"$TB\" make w -o a.exe --open 'DOCS\\index.html'", 0,
         {"note: when everything is extracted, the program opens docs\\index.html in a browser (--open stores it last)"}, {}, {},
         LastEntryIs("a.exe", "docs/index.html")},
        {"no_page_stores_a_folder_without_one_last", PageTree + " && echo '<p>' > w/zz/z.html", "\"$TB\" make w -o a.exe --no-page", 0,
         {"note: no page opens after extraction: --no-page stores readme.txt last"}, {}, {"program opens"},
         LastEntryIs("a.exe", "readme.txt") + " && \"$TB\" list a.exe | grep -qx zz/z.html"},
        {"page_keys_of_a_build_file", PageTree + " && printf 'open = \"other/a.html\"\\n' > b.toml",
         "\"$TB\" make --config b.toml w -o a.exe", 0, {"opens other\\a.html"}, {}, {}, LastEntryIs("a.exe", "other/a.html")},
        {"command_line_page_replaces_the_files", PageTree + " && printf 'no-page = true\\n' > b.toml",
         "\"$TB\" make --config b.toml w -o a.exe --open other/a.html", 0, {"opens other\\a.html"}},
        {"build_file_open_and_no_page", "printf 'open = \"a.html\"\\nno-page = true\\n' > b.toml", "\"$TB\" make --config b.toml src -o a.exe", 2,
         {}, {"b.toml:2: open and no-page both choose the page that opens"}},
        {"build_file_open_takes_a_page", "printf 'open = \"a.txt\"\\n' > b.toml", "\"$TB\" make --config b.toml src -o a.exe", 2, {},
         {"b.toml:1: open takes a page whose name ends in .html"}},
        {"page_from_a_zip", PageTree + " && (cd w && zip -qr ../p.zip docs other zz)", "\"$TB\" make p.zip -o a.exe --open docs/index.html", 0,
         {"opens docs\\index.html"}, {}, {}, LastEntryIs("a.exe", "docs/index.html")},
        {"in_help_man_page_and_completion", "",
         "\"$TB\" make --help | grep -q -- '--dry-run' && \"$TB\" make --help | grep -q -- '--open PAGE' && "
         "\"$TB\" make --help | grep -q -- '--no-page' && \"$TB\" make --help | grep -q -- '-v, --verbose' && "
         "grep -q 'dry\\\\-run' \"$SRC/tools/tarvex-build/tarvex-build.1\" && grep -q 'no\\\\-page' \"$SRC/tools/tarvex-build/tarvex-build.1\" && "
         "bash -c '. \"$SRC/tools/tarvex-build/tarvex-build.bash\"; for w in --dry --no-p --op --verb; do COMP_WORDS=(tarvex-build make $w); "
         "COMP_CWORD=2; _tarvex_build; echo \"${COMPREPLY[*]}\"; done'",
         0, {"--dry-run", "--no-page", "--open", "--verbose"}},
    }),
    [](const testing::TestParamInfo<CliCase>& info) { return std::string(info.param.label); });

// Complete in itself: source and output are in the file, so make needs only --config. printf
// '%s\n' writes each argument as one line and leaves backslashes in the arguments alone. The
// exclude pattern gives the check something to see beyond the caption.
const std::string BuildFile =
    "printf '%s\\n' 'source = \"src\"' 'output = \"c.exe\"' 'caption = \"From the file\"' 'exclude = [\"*.bin\"]' "
    "'quiet = true' > build.toml";

// Build files at and past their bounds, written by Python: b.toml holding
// expression (over n, the bound in question).
std::string TomlOf(const std::string& expression, size_t n) {
  // The expression passes through three readers: C++, the shell, which holds it in single quotes,
  // and Python. It must therefore contain no single quote, and a quote meant for the TOML text is
  // escaped once more for Python. With n = 3, "x" + ".x" * (n - 1) + " = 1\n" writes the line
  // x.x.x = 1.
  return "python3 -c 'n = " + std::to_string(n) + "; open(\"b.toml\", \"w\").write(" + expression + ")'";
}
// A build file that makes c.exe, padded by a comment to size bytes.
std::string BuildFileOf(size_t size) {
  // The size must come out exact, as the rows lie on the bound and one byte past it. The three
  // lines are 15 + 17 + 13 = 45 bytes. For a size of 100, 100 - 45 - 1 = 54 number signs and a
  // line break follow, 100 bytes in all. Python opens the file to append, so the size it asks for
  // is that of the finished lines. Sizes below 46 cannot be reached.
  return "printf 'source = \"src\"\\noutput = \"c.exe\"\\nquiet = true\\n' > b.toml && python3 -c 'import os; "
         "open(\"b.toml\", \"a\").write(\"#\" * (" + std::to_string(size) + " - os.path.getsize(\"b.toml\") - 1) + \"\\n\")'";
}
// The unit in which the messages, the help and the man page state the bound. The division drops a
// remainder, so a bound that is not a multiple of 1024 would appear here rounded down.
const std::string Kib = std::to_string(MaxBuildFileSize / 1024);
// Built from the constant, so the rows follow a changed bound. Rows that must get past this check
// list the word "nested" as absent.
const std::string Nested = "nested more than " + std::to_string(MaxBuildFileNesting) + " levels deep";
// Brackets and braces, more than the nesting bound, where they do not nest:
// in strings of every form and in comments.
const std::string BracketsInStrings = R"(cat > b.toml <<'EOF'
source = "src"   # [[[[[[[[[[ {{{{{{{{{{
output = 'c.exe'
caption = "\"[[[[[[[[[[ {{{{{{{{{{\\"
default-dir = 'C:\[[[[[[[[[['
password = """
x = [[[[[[[[[[ "" {{{{{{{{{{"""""
exclude = ['''[[[[[[[[[[''', "{{{{{{{{{{",
  # ]]]]]]]]]] [[[[[[[[[[
  '[[[[[[[[[[']
EOF
)";

// Rows named _is_parsed still end with 2, but for the unknown key "x": that message shows the text
// got through the nesting check to the parser. Each bracket, brace or dot of a key adds a level to
// the first one. Were the bound 3, {a = {a = 1}} as the value of x, x.x.x = 1, [x.x] and [[x]]
// would just pass, which is why the counts differ by form. In
// nested_after_quotes_that_end_a_string the fourth quote belongs to the string; a scan that took
// it as opening a new one would miss the brackets after it.
INSTANTIATE_TEST_SUITE_P(
    BuildFileBounds, Cli,
    testing::ValuesIn(std::vector<CliCase>{
        {"size_at_the_bound", BuildFileOf(MaxBuildFileSize), "\"$TB\" make --config b.toml", 0, {}, {}, {}, "test -e c.exe"},
        {"size_one_over", BuildFileOf(MaxBuildFileSize + 1), "\"$TB\" make --config b.toml", 2, {},
         {"b.toml: " + std::to_string(MaxBuildFileSize + 1) + " bytes, more than the " + Kib + " KiB a build file may hold"}, {},
         "test ! -e c.exe"},
        // Quadratic in the parser: 8 s for these 189 KB.
        {"array_of_20000_strings", TomlOf("\"x = [\" + \",\".join(\"\\\"s%05d\\\"\" % i for i in range(n)) + \"]\\n\"", 20000),
         "\"$TB\" make --config b.toml", 2, {}, {"bytes, more than the " + Kib + " KiB"}},
        // Deep enough to overflow the parser's stack.
        {"arrays_10000_deep", TomlOf("\"x = \" + \"[\" * n + \"]\" * n + \"\\n\"", 10000), "\"$TB\" make --config b.toml", 2, {},
         {"b.toml:1: " + Nested}},
        {"inline_tables_at_the_bound_are_parsed", TomlOf("\"x = \" + \"{a = \" * (n - 1) + \"1\" + \"}\" * (n - 1) + \"\\n\"", MaxBuildFileNesting),
         "\"$TB\" make --config b.toml", 2, {}, {"b.toml:1: unknown key \"x\""}, {"nested"}},
        {"inline_tables_one_over", TomlOf("\"x = \" + \"{a = \" * n + \"1\" + \"}\" * n + \"\\n\"", MaxBuildFileNesting),
         "\"$TB\" make --config b.toml", 2, {}, {"b.toml:1: " + Nested}},
        {"dotted_key_at_the_bound_is_parsed", TomlOf("\"x\" + \".x\" * (n - 1) + \" = 1\\n\"", MaxBuildFileNesting),
         "\"$TB\" make --config b.toml", 2, {}, {"b.toml:1: unknown key \"x\""}, {"nested"}},
        {"dotted_key_one_over", TomlOf("\"x\" + \".x\" * n + \" = 1\\n\"", MaxBuildFileNesting), "\"$TB\" make --config b.toml", 2, {},
         {"b.toml:1: " + Nested}},
        {"table_header_at_the_bound_is_parsed", TomlOf("\"[\" + \".\".join([\"x\"] * (n - 1)) + \"]\\n\"", MaxBuildFileNesting),
         "\"$TB\" make --config b.toml", 2, {}, {"b.toml:1: unknown key \"x\""}, {"nested"}},
        {"table_header_one_over", TomlOf("\"caption = \\\"c\\\"\\n[\" + \".\".join([\"x\"] * n) + \"]\\n\"", MaxBuildFileNesting),
         "\"$TB\" make --config b.toml", 2, {}, {"b.toml:2: " + Nested}},
        {"array_of_tables_at_the_bound_is_parsed", TomlOf("\"[[\" + \".\".join([\"x\"] * (n - 2)) + \"]]\\n\"", MaxBuildFileNesting),
         "\"$TB\" make --config b.toml", 2, {}, {"b.toml:1: unknown key \"x\""}, {"nested"}},
        {"array_of_tables_one_over", TomlOf("\"[[\" + \".\".join([\"x\"] * (n - 1)) + \"]]\\n\"", MaxBuildFileNesting),
         "\"$TB\" make --config b.toml", 2, {}, {"b.toml:1: " + Nested}},
        // A multi-line string may end in four or five quotes: what follows still counts.
        {"nested_after_quotes_that_end_a_string",
         TomlOf("\"exclude = [\\\"\\\"\\\"a\\\"\\\"\\\"\\\", \" + \"[\" * n + \"]\" * (n + 1) + \"\\n\"", MaxBuildFileNesting),
         "\"$TB\" make --config b.toml", 2, {}, {"b.toml:1: " + Nested}},
        {"brackets_in_strings_and_comments", BracketsInStrings, "\"$TB\" make --config b.toml", 0, {}, {}, {},
         "\"$TB\" list -v c.exe | grep -qF 'caption: \"[[[[[[[[[[ {{{{{{{{{{\\' && "
         "\"$TB\" verify -q --password 'x = [[[[[[[[[[ \"\" {{{{{{{{{{\"\"' c.exe"},
        {"bounds_in_help_and_man_page", "", "\"$TB\" make --help && grep -c 'more than " + Kib + " KiB' \"$SRC/tools/tarvex-build/tarvex-build.1\"", 0,
         {"holds more than " + Kib + " KiB or nests more\nthan " + std::to_string(MaxBuildFileNesting) + " levels deep"}},
    }),
    [](const testing::TestParamInfo<CliCase>& info) { return std::string(info.param.label); });

// Errors in a build file carry its line. Backslashes fail in two ways: "C:\Docs" is invalid TOML,
// as \D is no escape, while "C:\temp" parses but yields a tab, which only a check of the value can
// notice. The advice is a literal string, except where the text holds a single quote, which such a
// string cannot contain; there the backslash is to be doubled. The last row takes a.exe's settings
// out as TOML and builds b.exe from them: the stub and block, HeadBytes long, must match byte for
// byte, with quotes and backslashes among the texts.
INSTANTIATE_TEST_SUITE_P(
    BuildFiles, Cli,
    testing::ValuesIn(std::vector<CliCase>{
        {"config", BuildFile, "\"$TB\" make --config build.toml", 0, {}, {}, {},
         "\"$TB\" list -v c.exe > l && grep -q 'caption: From the file' l && ! grep -q noise.bin l"},
        {"command_line_wins", BuildFile, "\"$TB\" make --config build.toml --caption Override", 0, {}, {}, {},
         "\"$TB\" list -v c.exe | grep -q 'caption: Override'"},
        {"unknown_key_with_line", "printf 'caption = \"x\"\\ncaptoin = \"y\"\\n' > b.toml", "\"$TB\" make --config b.toml src -o c.exe", 2,
         {}, {"b.toml:2: unknown key \"captoin\""}, {}, "test ! -e c.exe"},
        {"wrong_type_with_line", "printf 'level = \"nine\"\\n' > b.toml", "\"$TB\" make --config b.toml src -o c.exe", 2, {},
         {"b.toml:1: level must be a number"}},
        {"elevation_word_with_line", "printf 'caption = \"x\"\\nelevation = \"root\"\\n' > b.toml",
         "\"$TB\" make --config b.toml src -o c.exe", 2, {}, {"b.toml:2: elevation takes invoker, highest or admin"}, {},
         "test ! -e c.exe"},
        {"elevation_type_with_line", "printf 'elevation = true\\n' > b.toml", "\"$TB\" make --config b.toml src -o c.exe", 2, {},
         {"b.toml:1: elevation must be a string"}},
        {"backslash_in_a_basic_string", "printf '%s\\n' 'default-dir = \"C:\\Docs\"' > b.toml", "\"$TB\" make --config b.toml src -o c.exe", 2,
         {}, {"b.toml: not a valid TOML file", "hint: a backslash in a basic string (\"...\") starts an escape",
              "a literal string ('...') keeps it: default-dir = 'C:\\Docs'"}, {}, "test ! -e c.exe"},
        {"escape_giving_a_control_character", "printf '%s\\n' 'caption = \"x\"' 'default-dir = \"C:\\temp\"' > b.toml",
         "\"$TB\" make --config b.toml src -o c.exe", 2, {},
         {"b.toml:2: default-dir holds a control character that an escape gave", "default-dir = 'C:\\temp'"}},
        {"backslashes_doubled_where_a_quote_is", "printf '%s\\n' 'caption = \"it'\\''s C:\\x\"' > b.toml",
         "\"$TB\" make --config b.toml src -o c.exe", 2, {}, {"write it twice: caption = \"it's C:\\\\x\""}},
        {"literal_string_taken_as_written", "printf '%s\\n' \"default-dir = 'C:\\temp'\" > b.toml",
         "\"$TB\" make --config b.toml src -o c.exe -q", 0, {}, {}, {"hint"}, "\"$TB\" list -v c.exe | grep -qF 'default directory: C:\\temp'"},
        {"unreadable_build_file_says_why", "", "\"$TB\" make --config missing.toml src -o c.exe", 2, {},
         {"cannot read the build file missing.toml: No such file or directory"}},
        {"build_file_that_is_a_folder", "", "\"$TB\" make --config src src -o c.exe", 2, {},
         {"cannot read the build file src: not a regular file (a directory)"}},
        {"config_out_repeats_the_block",
         Made + " --caption 'Round trip' --default-dir 'C:\\R \"q\"' --command 'notepad.exe|><readme.txt' --hide-file-list --overwrite never",
         "\"$TB\" list --config-out a.exe > r.toml && \"$TB\" make --config r.toml src -o b.exe -q", 0, {}, {}, {},
         "head -c " + HeadBytes + " a.exe > ha && head -c " + HeadBytes + " b.exe > hb && cmp ha hb && grep -q 'hide-file-list = true' r.toml"},
    }),
    [](const testing::TestParamInfo<CliCase>& info) { return std::string(info.param.label); });

// Texts for the block are either refused with 2, leaving no output, or accepted with a warning;
// the warnings appear on stderr even with -q. The position of a control character counts from 0,
// so the tab in a, tab, b is at byte 1. The shell's printf makes these characters: \t gives \x09,
// \n gives \x0A and \033 gives \x1B. The line break must stand inside the text, since $(...)
// strips trailing ones. A directory that starts with a variable gets the warning about expansion
// and not the one about relative paths as well.
INSTANTIATE_TEST_SUITE_P(
    Texts, Cli,
    testing::ValuesIn(std::vector<CliCase>{
        {"control_in_caption", "", "\"$TB\" make src -o x.exe --caption \"$(printf 'a\\tb')\"", 2, {},
         {"the caption contains the control character \\x09 at byte 1"}, {}, "test ! -e x.exe"},
        {"control_in_directory", "", "\"$TB\" make src -o x.exe --default-dir \"$(printf 'C:\\\\a\\nb')\"", 2, {},
         {"the default directory contains the control character \\x0A"}},
        {"control_in_command", "", "\"$TB\" make src -o x.exe --command \"$(printf 'a.exe|\\033')\"", 2, {},
         {"the command contains the control character \\x1B"}},
        {"relative_directory", "", "\"$TB\" make src -o x.exe -q --default-dir Programs", 0, {},
         {"warning: the default directory \"Programs\" is relative"}},
        {"unix_directory", "", "\"$TB\" make src -o x.exe -q --default-dir /opt/app", 0, {},
         {"warning: the default directory \"/opt/app\" looks like a Unix path"}},
        {"variable_in_directory", "", "\"$TB\" make src -o x.exe -q --default-dir '%ProgramFiles%\\App'", 0, {},
         {"the stub shows it literally and does not expand it"}, {"is relative"}},
        {"windows_directory_is_quiet", "", "\"$TB\" make src -o x.exe -q --default-dir 'C:\\App'", 0, {}, {}, {"warning"}},
        {"program_files_directory_needs_rights", "", "\"$TB\" make src -o x.exe -q --default-dir 'C:\\Program Files\\App'", 0, {},
         {"warning: the default directory \"C:\\Program Files\\App\" lies in C:\\Program Files, where only administrators may write",
          "would get \"Error in directory ..\" or \"Can't open the file ..\" for every file",
          "give --elevation admin, or a folder that users may write, such as C:\\App or --temp-dir"}},
        {"temp_and_default_directory", "", "\"$TB\" make src -o x.exe --temp-dir --default-dir 'C:\\App'", 2, {},
         {"--temp-dir and --default-dir both choose the starting directory"}},
        {"utf8_code_page", "", "\"$TB\" make src -o x.exe --codepage 65001", 2, {},
         {"65001 (UTF-8) cannot be used: the stub reads its names and texts as 8-bit ANSI text"}},
        {"dos_code_page", "", "\"$TB\" make src -o x.exe --codepage 437", 2, {}, {"code page 437 is not known as a Windows ANSI code page"}},
        {"east_asian_code_page", "", "\"$TB\" make src -o x.exe -q --codepage 932", 0},
    }),
    [](const testing::TestParamInfo<CliCase>& info) { return std::string(info.param.label); });

// Names and texts outside ASCII. "\xE6\x97\xA5\xE6\x9C\xAC" is two kanji whose
// code page 932 bytes hold no 0x5C; the kanji "\xE8\xA1\xA8" has the trail byte
// 0x5C there.
const std::string Kanji = "\xE6\x97\xA5\xE6\x9C\xAC";
// One name outside ASCII and one inside it, so a row can tell what happens to each. The assertions
// pick the kanji entry as the one that is not plain.txt. Code page 1252 has no kanji, so rows that
// must store the name in a code page pass --codepage 932.
const std::string KanjiTree = "mkdir w && echo x > w/" + Kanji + ".txt && echo y > w/plain.txt";
// Python over the output's entries: z is the ZipFile, i its infolist.
std::string Zip(const std::string& file, const std::string& asserts) {
  // A failed assert makes Python exit with 1, which fails the check, and a value behind the assert
  // is printed with it. zipfile looks for the directory from the end of the file, so it opens a
  // self-extractor as well as a ZIP. The assertions stand inside single quotes of the shell and
  // must not contain one.
  return "python3 -c 'import zipfile; z = zipfile.ZipFile(\"" + file + "\"); i = z.infolist(); " + asserts + "'";
}

// 1249 and 1259 lie right beside the accepted 1250 to 1258 and test the edges. The ZIP comment
// ends in a mark such as tarvex-sfx32 codepage=932, which list and verify read back; --codepage
// overrides it. Making d.exe from c.exe must turn 1250 into 1251 and keep the line "theirs" before
// it, not add a second mark. A recorded page that is not accepted only warns, since it came with
// the archive, while the same number as an option is a usage error. The loops test each status by
// hand, because a loop returns only its last one.
INSTANTIATE_TEST_SUITE_P(
    CodePages, Cli,
    testing::ValuesIn(std::vector<CliCase>{
        {"windows_code_pages_accepted", "",
         "for n in 874 932 936 949 950 1250 1251 1252 1253 1254 1255 1256 1257 1258; do "
         "\"$TB\" make src -o x$n.exe -q --codepage $n || exit 1; \"$TB\" list -q --codepage $n x$n.exe > /dev/null || exit 1; done",
         0},
        {"other_code_pages_refused", "",
         "for n in 0 437 850 1249 1259 20932 65001; do \"$TB\" make src -o x.exe --codepage $n 2> e; test $? = 2 || exit 1; "
         "grep -q 'Windows ANSI code page' e || exit 1; done; test ! -e x.exe",
         0},
        {"list_code_page_checked", Made, "\"$TB\" list --codepage 1259 a.exe", 2, {}, {"code page 1259 is not known as a Windows ANSI code page"}},
        {"verify_code_page_checked", Made, "\"$TB\" verify --codepage 65001 a.exe", 2, {}, {"65001 (UTF-8) cannot be used"}},
        {"build_file_code_page_checked", "printf 'codepage = 437\\n' > b.toml", "\"$TB\" make --config b.toml src -o x.exe", 2, {},
         {"b.toml:1: codepage: code page 437 is not known as a Windows ANSI code page"}},
        // The code page travels in the ZIP comment: list and verify need no --codepage.
        {"code_page_in_the_comment", KanjiTree, "\"$TB\" make w -o j.exe -q --codepage 932", 0, {}, {}, {},
         Zip("j.exe", "assert z.comment == b\"tarvex-sfx32 codepage=932\", z.comment")},
        {"list_reads_the_recorded_code_page", KanjiTree + " && \"$TB\" make w -o j.exe -q --codepage 932 --caption " + Kanji +
             " --command " + Kanji + ".exe",
         "\"$TB\" list -v j.exe && \"$TB\" verify -v j.exe && \"$TB\" list --json j.exe > j.json && \"$TB\" list --config-out j.exe", 0,
         {"code page: 932", "caption: " + Kanji, "command: " + Kanji + ".exe", "\n" + Kanji + ".txt\n", "OK " + Kanji + ".txt",
          "codepage = 932", "caption = \"" + Kanji + "\""},
         {}, {},
         "python3 -c 'import json; d = json.load(open(\"j.json\")); assert d[\"codepage\"] == 932; "
         "assert d[\"configuration\"][\"caption\"] == \"\\u65e5\\u672c\"; assert \"\\u65e5\\u672c.txt\" in [e[\"name\"] for e in d[\"entries\"]]'"},
        {"explicit_code_page_wins", KanjiTree + " && \"$TB\" make w -o j.exe -q --codepage 932 --caption " + Kanji,
         "\"$TB\" list -v --codepage 1252 j.exe", 0, {"code page: 1252", "caption: "}, {}, {Kanji}},
        {"zip_comment_kept_mark_replaced",
         "python3 -c 'import zipfile; z = zipfile.ZipFile(\"c.zip\", \"w\"); z.writestr(\"a.txt\", \"x\"); z.comment = b\"theirs\\n\"; z.close()' && "
         "\"$TB\" make c.zip -o c.exe -q --codepage 1250",
         "\"$TB\" make c.exe -o d.exe -q --codepage 1251", 0, {}, {}, {},
         Zip("c.exe", "assert z.comment == b\"theirs\\ntarvex-sfx32 codepage=1250\", z.comment") + " && " +
             Zip("d.exe", "assert z.comment == b\"theirs\\ntarvex-sfx32 codepage=1251\", z.comment")},
        {"recorded_code_page_checked",
         "python3 -c 'import zipfile; z = zipfile.ZipFile(\"c.zip\", \"w\"); z.writestr(\"a.txt\", \"x\"); "
         "z.comment = b\"tarvex-sfx32 codepage=65001\"; z.close()'",
         "\"$TB\" list c.zip", 0, {"a.txt"}, {"warning: the archive's comment names code page 65001, which is no Windows ANSI code page"}},
    }),
    [](const testing::TestParamInfo<CliCase>& info) { return std::string(info.param.label); });

// Flag 0x800 marks a ZIP name as UTF-8. With --utf8-names each entry has it and no extra field,
// and the code page bytes appear nowhere in the file. Without it the name is stored in code page
// 932 and a Unicode path field follows: 2 bytes of id ("up"), 2 of size, 1 of version and 4 of CRC
// make 9, so the UTF-8 name starts at extra[9:]. The row relies on zipfile reading an unflagged
// name as cp437, so that encoding it back gives the stored bytes. Names that differ only in case,
// é and É included, still collide.
INSTANTIATE_TEST_SUITE_P(
    Utf8Names, Cli,
    testing::ValuesIn(std::vector<CliCase>{
        {"flag_and_bytes", KanjiTree, "\"$TB\" make w -o u.exe -q --utf8-names --codepage 932", 0, {}, {}, {},
         Zip("u.exe", "assert all(x.flag_bits & 0x800 for x in i); assert all(x.extra == b\"\" for x in i); "
                      "d = open(\"u.exe\", \"rb\").read(); assert \"\\u65e5\\u672c.txt\".encode() in d; "
                      "assert \"\\u65e5\\u672c.txt\".encode(\"cp932\") not in d") +
             " && \"$TB\" list u.exe | grep -qx " + Kanji + ".txt"},
        {"from_the_build_file", KanjiTree + " && printf 'source = \"w\"\\noutput = \"u.exe\"\\nutf8-names = true\\n' > b.toml",
         "\"$TB\" make --config b.toml -q", 0, {}, {}, {}, Zip("u.exe", "assert all(x.flag_bits & 0x800 for x in i)")},
        {"code_page_names_keep_their_field", KanjiTree, "\"$TB\" make w -o c.exe -q --codepage 932", 0, {}, {}, {},
         Zip("c.exe", "n = [x for x in i if x.filename != \"plain.txt\"][0]; assert not n.flag_bits & 0x800; "
                      "assert n.filename.encode(\"cp437\") == \"\\u65e5\\u672c.txt\".encode(\"cp932\"); "
                      "assert n.extra[:2] == b\"up\" and n.extra[9:].decode() == \"\\u65e5\\u672c.txt\"")},
        // Under 932 the trail byte 0x5C is part of the character for the stub; elsewhere the stub gets UTF-8 bytes.
        {"trail_byte_backslash_passes", "mkdir w && echo x > w/\xE8\xA1\xA8.txt", "\"$TB\" make w -o t.exe -q --utf8-names --codepage 932", 0,
         {}, {}, {}, "\"$TB\" list t.exe | grep -qx \xE8\xA1\xA8.txt"},
        {"unsafe_utf8_name_refused", "mkdir w && echo x > 'w/\xC3\xA9?.txt'", "\"$TB\" make w -o x.exe --utf8-names", 1, {},
         {"the name contains \"?\", which Windows does not allow"}},
        {"case_folds_in_the_code_page", "mkdir w && echo x > w/Caf\xC3\xA9.txt && echo y > w/CAF\xC3\x89.txt",
         "\"$TB\" make w -o x.exe --utf8-names", 1, {}, {"on Windows, where case does not count"}},
        {"outside_the_code_page_warned", KanjiTree, "\"$TB\" make w -o x.exe -q --utf8-names", 0, {},
         {"warning: code page 1252 lacks characters of \"" + Kanji + ".txt\": a stub on a Windows system with that code page extracts "
          "them under their UTF-8 bytes"},
         {"names outside ASCII"}},
        {"in_help_man_page_and_completion", "",
         "\"$TB\" make --help | grep -q -- '--utf8-names' && grep -q 'utf8\\\\-names' \"$SRC/tools/tarvex-build/tarvex-build.1\" && "
         "bash -c '. \"$SRC/tools/tarvex-build/tarvex-build.bash\"; COMP_WORDS=(tarvex-build make --utf); COMP_CWORD=2; _tarvex_build; "
         "echo \"${COMPREPLY[*]}\"'",
         0, {"--utf8-names"}},
    }),
    [](const testing::TestParamInfo<CliCase>& info) { return std::string(info.param.label); });

// One warning covers all the block texts concerned, here the caption and the command, and another
// covers names. --utf8-names removes the one about names but not the one about texts, which stay
// in the code page. "lacks" must be absent in that row because 932 does have the kanji; the row in
// Utf8Names that expects it uses 1252. Choosing a code page alone gives no warning as long as
// everything is ASCII.
INSTANTIATE_TEST_SUITE_P(
    CodePageWarnings, Cli,
    testing::ValuesIn(std::vector<CliCase>{
        {"texts", "", "\"$TB\" make src -o x.exe -q --caption Caf\xC3\xA9 --command 'caf\xC3\xA9.exe'", 0, {},
         {"warning: the caption and the command hold characters outside ASCII, which will only read correctly on Windows systems "
          "whose ANSI code page is 1252"}},
        {"names", KanjiTree, "\"$TB\" make w -o x.exe -q --codepage 932", 0, {},
         {"warning: names outside ASCII (\"" + Kanji + ".txt\") are stored in code page 932 and will only read correctly on Windows "
          "systems whose ANSI code page is 932"}},
        {"utf8_names_warn_of_texts_only", KanjiTree, "\"$TB\" make w -o x.exe -q --codepage 932 --utf8-names --default-dir 'C:\\" + Kanji + "'",
         0, {}, {"the default directory holds characters outside ASCII, which will only read correctly on Windows systems whose ANSI code page is 932"},
         {"names outside ASCII", "lacks"}},
        {"ascii_is_quiet", "", "\"$TB\" make src -o x.exe -q --caption Plain --codepage 932", 0, {}, {}, {"warning"}},
    }),
    [](const testing::TestParamInfo<CliCase>& info) { return std::string(info.param.label); });

// verify_json_verdicts builds with -l0 so that readme.txt lies uncompressed in the file, then
// changes "line" to "LINE": the length stays, so the offsets hold and only the CRC-32 is wrong. An
// appended ZIP counts its offsets from its own start, StubSize bytes into cat.exe, which is a
// warning, or a problem with --strict. Of the 7 entries the 4 files are encrypted and the 3
// folders are not. A path of 203 characters, a backslash and a name of 64 make 268, past 259. \x27
// stands for an apostrophe, which would end the shell's quoting.
INSTANTIATE_TEST_SUITE_P(
    Reports, Cli,
    testing::ValuesIn(std::vector<CliCase>{
        {"list_long", Made, "\"$TB\" list -l a.exe", 0,
         {"Size Compressed  Method    CRC-32    Enc  Modified", "deflated", "2023-11-14 22:13:20  readme.txt",
          "stored    00000000  -    2023-11-14 22:13:20  data/empty.txt", "7 entries, "}},
        {"run_checkbox_needs_a_command", Made + " --caption C", "\"$TB\" list -v a.exe", 0, {"run checkbox: none (no command)"}, {},
         {"run checkbox: shown"}},
        {"list_json", Made + " --caption J", "\"$TB\" list --json a.exe" +
             Json("assert d[\"configuration\"][\"caption\"] == \"J\"; assert len(d[\"entries\"]) == 7; "
                  "e = [x for x in d[\"entries\"] if x[\"name\"] == \"readme.txt\"][0]; "
                  "assert e[\"method\"] == \"deflated\" and e[\"modified\"] == \"2023-11-14T22:13:20\" and not e[\"encrypted\"]; "
                  "assert d[\"problems\"] == []"),
         0},
        {"verify_json_verdicts",
         Made + " -l0 && python3 -c \"import sys; p = 'a.exe'; d = open(p, 'rb').read(); open(p, 'wb').write(d.replace(b'line 7 of', b'LINE 7 of'))\"",
         "\"$TB\" verify --json a.exe > v.json; s=$?; python3 -c 'import json; d = json.load(open(\"v.json\")); "
         "v = {e[\"name\"]: e[\"verdict\"] for e in d[\"entries\"]}; assert not d[\"ok\"]; assert \"CRC-32\" in v[\"readme.txt\"]; "
         "assert v[\"data/noise.bin\"] == \"ok\"; assert d[\"problems\"][0][\"entry\"] == \"readme.txt\"' || exit 9; exit $s",
         1, {}, {}, {"FAILED"}},
        {"human_sizes", "", "\"$TB\" make src -o a.exe", 0, {" KiB in, ", " KiB out)"}},
        {"one_entry", "echo x > one.txt && \"$TB\" make one.txt -o o.exe -q", "\"$TB\" verify o.exe", 0, {"o.exe: 1 entry OK"}},
        // The stub reads an appended ZIP whole; only other tools mind its offsets.
        {"appended_zip_warned", Appended, "\"$TB\" verify cat.exe", 0, {"cat.exe: 7 entries OK (1 warning)"},
         {"tarvex-build: warning: cat.exe: the central directory's offsets count from byte " + std::to_string(StubSize) +
              ", not from the start of the file",
          "\"tarvex-build make cat.exe -o NEW.exe\" writes it with the offsets right"},
         {"FAILED"}},
        {"appended_zip_strict", Appended, "\"$TB\" verify --strict cat.exe", 1, {},
         {"tarvex-build: FAILED cat.exe: the central directory's offsets count from byte", "1 problem(s) in cat.exe"}, {"warning"}},
        {"verify_json_warnings", Appended,
         "\"$TB\" verify --json cat.exe" +
             Json("assert d[\"ok\"] and d[\"problems\"] == []; w = d[\"warnings\"]; assert len(w) == 1, w; "
                  "assert w[0] == {\"entry\": None, \"problem\": w[0][\"problem\"]} and \"count from byte\" in w[0][\"problem\"]; "
                  "assert all(e[\"verdict\"] == \"ok\" for e in d[\"entries\"])"),
         0},
        {"verify_json_strict", Appended,
         "\"$TB\" verify --json --strict cat.exe > v.json; s=$?; python3 -c 'import json; d = json.load(open(\"v.json\")); "
         "assert not d[\"ok\"] and d[\"warnings\"] == [] and len(d[\"problems\"]) == 1, d' || exit 9; exit $s",
         1},
        // list and verify give their problems in one shape: the entry (null
        // for the file as a whole) and the text.
        {"problems_of_one_shape", "python3 -c 'import zipfile; zipfile.ZipFile(\"empty.zip\", \"w\").close()'",
         "\"$TB\" list --json empty.zip > l.json; \"$TB\" verify --json empty.zip > v.json; python3 -c 'import json\n"
         "l, v = (json.load(open(f))[\"problems\"] for f in (\"l.json\", \"v.json\"))\n"
         "assert [p[\"entry\"] for p in l + v] == [None] * len(l + v) and l and v, (l, v)\n"
         "assert {k for p in l + v for k in p} == {\"entry\", \"problem\"}\n"
         "assert \"Can\\x27t read archive-header\" in l[0][\"problem\"] and \"no entries\" in v[-1][\"problem\"]'",
         0},
        {"verify_json_password_missing", Made + " --password pw",
         "\"$TB\" verify --json a.exe > v.json; s=$?; python3 -c 'import json; d = json.load(open(\"v.json\")); "
         "assert d[\"problems\"] == [{\"entry\": None, \"problem\": \"4 encrypted entries: give the password with --password\"}], d; "
         "assert sorted(e[\"verdict\"] for e in d[\"entries\"] if e[\"encrypted\"]) == [\"encrypted; give the password with --password\"] * 4' "
         "|| exit 9; exit $s",
         1},
        // Names are judged behind the default directory where the block fixes one.
        {"path_past_max_path_behind_the_default_directory",
         "mkdir w && echo x > w/" + std::string(60, 'n') + ".txt && \"$TB\" make w -o d.exe -q --default-dir 'C:\\" +
             std::string(200, 'd') + "'",
         "\"$TB\" verify d.exe", 0, {"d.exe: 1 entry OK (1 warning)"},
         {"the name is 64 bytes: behind the default directory of 203 characters its path passes the 259 characters"}},
        {"make_fixes_appended_zip", Appended,
         "\"$TB\" make cat.exe -o fixed.exe -q && \"$TB\" verify fixed.exe", 0, {"fixed.exe: 7 entries OK"}},
    }),
    [](const testing::TestParamInfo<CliCase>& info) { return std::string(info.param.label); });

// Names and block texts that an archive brings along, with terminal escapes
// in them: each place that prints one shows them as \xNN. n.zip holds a name
// that would clear and recolour the screen, and a\x80b.txt, which code page
// 950 reads as U+0080, a C1 control in UTF-8.
const std::string Escaping = "a\\x01\\x1B[2J\\x1B[31mred.txt";
// The byte 0x80 is put in afterwards because zipfile would store such a character as UTF-8 and set
// the flag. The replacement has the same length, so the sizes and offsets still hold, and it
// changes the name in the local header and in the central directory alike.
const std::string EscapingZip =
    "python3 -c 'import zipfile; z = zipfile.ZipFile(\"n.zip\", \"w\"); z.writestr(\"a\\x01\\x1b[2J\\x1b[31mred.txt\", \"x\"); "
    "z.writestr(\"a#b.txt\", \"y\"); z.close(); d = open(\"n.zip\", \"rb\").read().replace(b\"a#b\", b\"a\\x80b\"); "
    "open(\"n.zip\", \"wb\").write(d)'";
// Texts the builder refuses to write, put into the block afterwards.
const std::string EscapingBlock =
    Made + " --codepage 950 --caption Cap_ --default-dir 'C:\\Dir_' --command 'run_.exe' && python3 -c 'd = open(\"a.exe\", \"rb\").read(); "
    "d = d.replace(b\"Cap_\", b\"Cap\\x80\").replace(b\"Dir_\", b\"Dir\\x1b\").replace(b\"run_\", b\"run\\x1b\"); open(\"a.exe\", \"wb\").write(d)'";

INSTANTIATE_TEST_SUITE_P(
    ArchiveTexts, Cli,
    testing::ValuesIn(std::vector<CliCase>{
        {"list", EscapingZip, "\"$TB\" list n.zip", 0, {Escaping + "\n"}, {}, {"\x1b", "\x01"}},
        {"list_long", EscapingZip, "\"$TB\" list -l n.zip", 0, {"  " + Escaping + "\n"}, {}, {"\x1b", "\x01"}},
        {"verify", EscapingZip, "\"$TB\" verify -v --codepage 950 n.zip", 1,
         {"OK a\\xC2\\x80b.txt\n"}, {"FAILED " + Escaping + ": the name contains a control character"}, {"\x1b", "\x01", "\xC2\x80"}},
        // The reason quotes the component in its stored bytes, here CSI in
        // UTF-8 (the name shows them as code page 1252 characters).
        {"verify_reason",
         "python3 -c 'import zipfile; z = zipfile.ZipFile(\"d.zip\", \"w\"); z.writestr(\"aux.##\", \"x\"); z.close(); "
         "d = open(\"d.zip\", \"rb\").read().replace(b\"aux.##\", b\"aux.\\xc2\\x9b\"); open(\"d.zip\", \"wb\").write(d)'",
         "\"$TB\" verify d.zip", 1, {}, {"the component \"aux.\\xC2\\x9B\" is a DOS device name"}, {"\xC2\x9B"}},
        {"block", EscapingBlock, "\"$TB\" list -v a.exe && \"$TB\" list --config-out a.exe", 0,
         {"caption: Cap\\xC2\\x80\n", "default directory: C:\\Dir\\x1B\n", "command: run\\x1B.exe\n", "caption = \"Cap\\u0080\"\n",
          "command = \"run\\u001B.exe\"\n"},
         {}, {"\x1b", "\xC2\x80"}},
    }),
    [](const testing::TestParamInfo<CliCase>& info) { return std::string(info.param.label); });

INSTANTIATE_TEST_SUITE_P(
    Package, Cli,
    testing::ValuesIn(std::vector<CliCase>{
        {"version", "", "\"$TB\" --version", 0, {"tarvex-build 1.", "commit: ", "fake-stub.exe, " + std::to_string(StubSize) + " bytes, SHA-256 "},
         {}, {}, "\"$TB\" --version | grep -q \"SHA-256 $(sha256sum fake-stub.exe | cut -c1-64)\""},
        // The installed tool finds the installed stub, with nothing to point it there.
        {"installed_layout", "cmake --install \"$BUILD\" --prefix inst > /dev/null",
         "unset TARVEX_STUB; inst/bin/tarvex-build make src -o i.exe && inst/bin/tarvex-build verify i.exe && inst/bin/tarvex-build --version",
         0, {"i.exe: 7 entries OK", "share/tarvex-sfx32/sfx32.exe, " + std::to_string(StubSize) + " bytes"}, {}, {},
         "test -f inst/share/man/man1/tarvex-build.1.gz && test -f inst/share/bash-completion/completions/tarvex-build && "
         "grep -qx 'License: Expat' inst/share/doc/tarvex-sfx32/copyright && "
         "grep -q 'Permission is hereby granted' inst/share/doc/tarvex-sfx32/copyright && "
         "test -f inst/share/doc/tarvex-sfx32/changelog.gz"},
        // Installed as written, compressed without a name or time stamp.
        {"man_page", "", "zcat \"$BUILD/tools/tarvex-build.1.gz\" | cmp - \"$SRC/tools/tarvex-build/tarvex-build.1\" && "
         "gzip -9nc \"$SRC/tools/tarvex-build/tarvex-build.1\" | cmp - \"$BUILD/tools/tarvex-build.1.gz\"", 0, {}, {}, {}},
        {"bash_completion", "",
         "bash -c '. \"$SRC/tools/tarvex-build/tarvex-build.bash\"; COMP_WORDS=(tarvex-build make --fol); COMP_CWORD=2; _tarvex_build; "
         "echo \"${COMPREPLY[*]}\"'",
         0, {"--follow-links"}},
        {"tool_and_stub_only_without_tests", "",
         "cmake -S \"$SRC\" -B notests -G Ninja -DBUILD_TESTING=OFF > /dev/null && grep -q 'build tools/tarvex-build/tarvex-build:' "
         "notests/build.ninja && ! grep -q _test notests/build.ninja && ! grep -q GTest_DIR notests/CMakeCache.txt",
         0},
        {"license", "", "head -n 3 \"$SRC/LICENSE\"; grep -q MIT \"$SRC/README.md\"", 0, {"MIT License", "The Tarvex SFX32 developers"}},
    }),
    [](const testing::TestParamInfo<CliCase>& info) { return std::string(info.param.label); });

}  // namespace
