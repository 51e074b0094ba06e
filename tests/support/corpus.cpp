// Seeded corpus generators (see corpus.h).
#include "corpus.h"

#include <zlib.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace Corpus {
namespace {

// SplitMix64: small, fast and the same sequence everywhere, unlike the
// distributions of <random>, whose output differs between libraries.
class Rng {
 public:
  // Any seed will do, zero included, because Next adds its constant to the state before mixing.
  explicit Rng(uint64_t seed) : state_(seed) {}
  // Steps the state by an odd constant, with wrapping 64-bit arithmetic, then mixes a copy of it
  // and returns the upper 32 bits. The state itself stays an unmixed counter.
  uint32_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return uint32_t((z ^ (z >> 31)) >> 32);
  }
  // By modulo: the slight bias does not matter, the fixed output does.
  uint32_t Below(uint32_t n) { return Next() % n; }
  // Both ends are included: Range(2, 7) adds Below(6), which is 0..5, to 2. hi must not be less
  // than lo, and the span must not cover all 2^32 values, since the divisor would then wrap to
  // zero.
  uint32_t Range(uint32_t lo, uint32_t hi) { return lo + Below(hi - lo + 1); }
  // Uses one draw whatever p is, so changing a percentage does not by itself shift the draws that
  // follow.
  bool Percent(uint32_t p) { return Below(100) < p; }
  // Sizes spread over magnitudes: 2^k and up to as much again, k in lo..hi.
  uint32_t Magnitude(unsigned lo, unsigned hi) {
    // Magnitude(10, 14) gives 1024 to 32767: k = 12, for example, gives 4096..8191. Each k is
    // equally likely, so small sizes are as common as large ones. hi must stay below 32 for the
    // shifts.
    unsigned k = Range(lo, hi);
    return (1u << k) + Below(1u << k);
  }

 private:
  uint64_t state_;
};

// The seed of part index (a member, a program) of an output made from seed.
uint64_t PartSeed(uint32_t seed, uint32_t kind, uint32_t index) {
  // Seed and index fill separate halves of the word, and the later steps can be undone, so two
  // different pairs of one kind cannot get the same result. Callers give each purpose its own
  // kind, which keeps, say, the sizes and the contents of programs on separate sequences.
  uint64_t z = (uint64_t(seed) << 32 | index) ^ (uint64_t(kind) * 0xD1B54A32D192ED03ull);
  z = (z ^ (z >> 33)) * 0xFF51AFD7ED558CCDull;
  return z ^ (z >> 29);
}

// Ranks 0..n-1 with weight 1/(rank + offset): the Zipf-like skew of word
// frequencies, which also serves for opcodes, hosts and messages.
class Skewed {
 public:
  // Offset must be at least 1, because rank 0 divides by it, and n at least 1, because Pick reads
  // the last total. A larger offset flattens the top of the distribution.
  Skewed(size_t n, uint32_t offset) {
    uint32_t total = 0;
    // Integer weights scaled by 2^22 keep the totals free of floating-point rounding. With n = 3
    // and offset 1 the totals are 4194304, 6291456 and 7689557. For the 4000 words of the
    // vocabulary the sum still fits 32 bits.
    for (size_t r = 0; r < n; ++r) cumulative_.push_back(total += (1u << 22) / uint32_t(r + offset));
  }
  // Draws a point below the total weight and finds the first running total above it. With totals
  // 4194304 and 6291456, a draw of 4194303 gives rank 0 and 4194304 gives rank 1. The draw is
  // below the last total, so the result is a valid rank.
  size_t Pick(Rng& rng) const {
    uint32_t x = rng.Below(cumulative_.back());
    return size_t(std::upper_bound(cumulative_.begin(), cumulative_.end(), x) - cumulative_.begin());
  }

 private:
  // Strictly increasing running totals, one per rank; the binary search in Pick depends on that
  // order.
  std::vector<uint32_t> cumulative_;
};

// Each position is equally likely, so a value listed twice comes up twice as often; Cond in
// ProgramMaker relies on this.
template <typename T, size_t N>
const T& PickFrom(Rng& rng, const T (&list)[N]) {
  return list[rng.Below(N)];
}

// Writes the low bytes first whatever the host's byte order, and drops the bits above the given
// width: 0x1234 in two bytes becomes 34 12. At most 8 bytes, or the shift would exceed the value.
void PutLe(Bytes& out, uint64_t value, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xFF);
}

// The digits come out lowest first and are then copied in reverse. The do loop runs once even for
// zero, which gives "0"; the largest 64-bit value has 20 digits and fits the buffer.
std::string Number(uint64_t n) {
  char digits[24];
  int i = 0;
  do digits[i++] = char('0' + n % 10);
  while (n /= 10);
  std::string s;
  while (i) s += digits[--i];
  return s;
}

// Width is a minimum: 7 at width 2 gives "07", while 123 at width 2 stays "123".
std::string Padded(uint64_t n, size_t width) {
  std::string s = Number(n);
  return std::string(s.size() < width ? width - s.size() : 0, '0') + s;
}

// Like Padded but in base 16, with lower-case digits: Hex(26, 4) gives "001a".
std::string Hex(uint64_t n, size_t width) {
  std::string s;
  do s.insert(s.begin(), "0123456789abcdef"[n & 15]);
  while (n >>= 4);
  return std::string(s.size() < width ? width - s.size() : 0, '0') + s;
}

// Changes ASCII letters only and ignores the locale, so the bytes do not depend on the host's
// settings.
std::string Lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

std::string Upper(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// --- Vocabulary ----------------------------------------------------------

const char* const CommonWords[] = {
    "the", "of", "and", "to", "a", "in", "is", "that", "for", "it", "as", "be", "with", "by", "on", "not", "this",
    "are", "or", "from", "at", "which", "an", "all", "any", "can", "if", "you", "will", "other", "may", "such", "its",
    "use", "has", "have", "one", "under", "file", "data", "program", "each", "more", "when", "value", "work", "must",
    "license", "software", "code", "source", "no", "used", "only", "these", "but", "than", "terms", "also", "into",
    "there", "then", "so", "we", "their", "been", "would", "should", "first", "new", "some", "number", "set", "time",
    "they", "does", "what", "two", "given", "using", "without", "same", "was", "were", "about", "between", "after",
    "where", "through", "version", "system", "function", "user", "case", "part", "return", "copy", "make", "each",
    "list", "name", "type", "call", "line", "section", "following", "provided", "distribute", "modify", "public",
    "general", "free", "rights", "notice", "permission", "conditions", "including", "warranty", "written", "form",
    "object", "library", "interface", "memory", "buffer", "size", "length", "table", "entry", "error", "field",
    "pointer", "string", "structure", "block", "byte", "bits", "flag", "mode", "option", "default", "current",
    "specified", "defined", "called", "returns", "otherwise", "however", "because", "before", "while", "both", "either",
    "those", "here", "how", "most", "many", "much", "well", "very", "even", "through", "over", "being", "own", "still",
    "way", "three", "long", "back", "end", "point", "order", "state", "level", "start", "next", "last", "result",
    "change", "changes", "section", "applies", "apply", "means", "whether", "holder", "author", "contributor",
    "material", "copies", "original", "documentation", "purpose", "particular", "damages", "liability", "agreement",
    "received", "include", "necessary", "least", "reasonable", "control", "access", "network", "server", "client",
    "request", "response", "message", "header", "address", "host", "port", "process", "thread", "signal", "handle",
    "stream", "output", "input", "read", "write", "open", "close", "path", "directory", "device", "count", "index",
    "offset", "limit", "range", "format", "character", "option", "key",
};

const char* const Syllables[] = {
    "ba", "be", "ca", "con", "de", "di", "ex", "fa", "for", "ge", "gra", "in", "la", "le", "li", "lo", "ma", "men",
    "ment", "mi", "na", "ne", "ni", "no", "or", "pa", "per", "po", "pre", "pro", "ra", "re", "ri", "ro", "sa", "se",
    "si", "sion", "st", "ta", "te", "ter", "ti", "tion", "to", "tra", "tu", "un", "ver", "vi", "al", "an", "ar", "en",
    "er", "es", "ing", "ed", "ly", "ous", "ble", "ate", "ive", "ist", "ity", "ure", "com", "dis", "mis", "sub",
};

// The words, most frequent first: the common ones, then a long tail made
// from syllables by a fixed seed, so that every seed shares one vocabulary.
const std::vector<std::string>& Vocabulary() {
  // Built on the first call and constant from then on, so the references that Word hands out stay
  // valid for the rest of the run.
  static const std::vector<std::string> words = [] {
    std::vector<std::string> w(std::begin(CommonWords), std::end(CommonWords));
    Rng rng(0x766F6361);
    // The 4000 include the common words. Made words are not checked against earlier ones; a repeat
    // merely adds its weight to the same spelling.
    while (w.size() < 4000) {
      std::string s;
      unsigned n = 1 + rng.Below(3);
      n += rng.Below(2);  // 1 to 4 syllables, mostly 2 or 3
      while (n-- > 0) s += PickFrom(rng, Syllables);
      w.push_back(s);
    }
    return w;
  }();
  return words;
}

// Words with their skew, for every generator that needs names.
class Words {
 public:
  // Keeps a reference to the caller's generator, so that generator must outlive this object, and
  // word draws interleave with the caller's own. Offset 2 makes the first word 1.5 times as likely
  // as the second (1/2 against 1/3).
  explicit Words(Rng& rng) : rng_(rng), skew_(Vocabulary().size(), 2) {}
  const std::string& Word() { return Vocabulary()[skew_.Pick(rng_)]; }
  // A snake_case name of one to three words.
  std::string Ident() {
    std::string s = Word();
    for (unsigned n = rng_.Below(3); n > 0; --n) s += "_" + Word();
    return s;
  }

 private:
  Rng& rng_;
  Skewed skew_;
};

// --- Text ----------------------------------------------------------------

const char* const CTypes[] = {
    "int", "unsigned int", "const char *", "size_t", "void *", "uint32_t", "char *", "long", "unsigned long", "uint8_t",
    "int64_t", "double", "uint16_t", "unsigned char", "const void *", "ssize_t", "struct ",
};

// Builds fixed stocks of phrases and header comments once, then appends pieces that draw on them
// again and again. The repeats, near and far apart, are what a compressor finds in the result.
// Since words_ refers to rng_ of the same object, a copy would go on drawing from the source's
// generator.
class TextMaker {
 public:
  // rng_ is declared before words_ and must stay so, because members are initialized in
  // declaration order and words_ binds to it.
  explicit TextMaker(uint32_t seed)
      : rng_(PartSeed(seed, 1, 0)),
        words_(rng_),
        phraseSkew_(160, 1),
        boilerSkew_(6, 1),
        typeSkew_(std::size(CTypes), 2) {
    // The phrases must exist before the header comments are made: Sentence picks among 160 of
    // them, the size given to phraseSkew_.
    for (int i = 0; i < 160; ++i) {
      std::vector<std::string> p;
      for (unsigned n = rng_.Range(2, 7); n > 0; --n) p.push_back(words_.Word());
      phrases_.push_back(p);
    }
    // Six comment blocks, matching boilerSkew_, which later pieces copy byte for byte.
    for (int i = 0; i < 6; ++i) {
      std::string b = "/*\n";
      for (unsigned n = rng_.Range(2, 4); n > 0; --n) {
        Paragraph(b, " * ", rng_.Range(2, 4));
        b += " *\n";
      }
      boilers_.push_back(b + " */\n\n");
    }
  }

  // One file-like piece: prose with a licence-like header, or a C header.
  void Document(Bytes& out) {
    bool header = rng_.Percent(45);
    // A lower bound for where the piece ends, 1024 to 32767 bytes on. Sections are added whole
    // until it is passed, so the piece normally runs somewhat over.
    size_t end = out.size() + rng_.Magnitude(10, 14);
    // Files of one project come in runs and share their header.
    if (rng_.Percent(30)) boiler_ = boilerSkew_.Pick(rng_);
    // A piece without the header comment leaves boiler_ as it is, so the run can continue with the
    // next piece.
    if (rng_.Percent(65)) out += boilers_[boiler_];
    // Shared by the include guard, the constants and the function names of this piece: the word
    // "file" gives FILE_H, FILE_SIZE and file_open.
    std::string prefix = Upper(words_.Word()) + "_";
    if (header) {
      out += "#ifndef " + prefix + "H\n#define " + prefix + "H\n\n";
      for (unsigned n = rng_.Range(1, 5); n > 0; --n) out += "#include <" + words_.Word() + ".h>\n";
      out += "\n";
    }
    while (out.size() < end) {
      // Headers are mostly declarations with some comments; prose has C sections in about one
      // round of seven.
      if (rng_.Percent(header ? 20 : 85)) {
        if (header) out += "/*\n";
        Paragraph(out, header ? " * " : "", rng_.Range(1, 7));
        out += header ? " */\n" : "\n";
      } else {
        CSection(out, prefix);
      }
    }
    if (header) out += "#endif /* " + prefix + "H */\n";
    out += "\n";
  }

 private:
  // Appends the words of one sentence as separate tokens, with punctuation attached, so that
  // Paragraph can wrap between them. The target is 3 to 25 words, and a phrase may carry the
  // sentence past it.
  void Sentence(std::vector<std::string>& tokens) {
    size_t first = tokens.size();
    unsigned n = rng_.Range(3, 18);
    n += rng_.Below(8);
    for (unsigned i = 0; i < n; ++i) {
      if (rng_.Percent(20)) {
        const auto& p = phrases_[phraseSkew_.Pick(rng_)];
        tokens.insert(tokens.end(), p.begin(), p.end());
        // A phrase counts as all its words. With n = 5 and i = 3, a phrase of four moves i to 6
        // and the loop to 7, so the sentence ends with seven words.
        i += unsigned(p.size()) - 1;
      } else if (rng_.Percent(2)) {
        tokens.push_back(Number(rng_.Magnitude(0, 12)));
      } else if (rng_.Percent(2)) {
        tokens.push_back(words_.Ident() + "()");
      } else {
        tokens.push_back(words_.Word());
      }
      // No comma after the last word, since the closing mark is added to that same token.
      if (i + 1 < n && rng_.Percent(7)) tokens.back() += ",";
    }
    // The reference is taken only after the last token is added, because growing the vector could
    // move the strings. At least one token exists, as n is 3 or more. A sentence that opens with a
    // number is left as it is.
    char& c = tokens[first][0];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    unsigned end = rng_.Below(100);
    tokens.back() += end < 92 ? "." : end < 97 ? "?" : ":";
  }

  // Sentences wrapped at 72 columns, each line starting with prefix.
  void Paragraph(Bytes& out, const std::string& prefix, unsigned sentences) {
    // Column 0 means that no line has been started. The prefix counts towards the width, and the
    // paragraph ends with a line break.
    std::vector<std::string> tokens;
    while (sentences-- > 0) Sentence(tokens);
    size_t column = 0;
    for (const auto& t : tokens) {
      // The extra 1 is the space before the word: at column 66 a word of five letters just fits
      // and one of six wraps. A word too long for any line is still written, on a line of its own.
      if (column && column + 1 + t.size() > 72) {
        out += "\n";
        column = 0;
      }
      if (!column) {
        out += prefix;
        column = prefix.size();
      } else {
        out += " ";
        ++column;
      }
      out += t;
      column += t.size();
    }
    out += "\n";
  }

  // Only the bare "struct " entry is incomplete by itself; it gets a random tag and becomes a
  // pointer.
  std::string Type() {
    std::string t = CTypes[typeSkew_.Pick(rng_)];
    return t == "struct " ? t + words_.Word() + " *" : t;
  }

  // One roll selects the construct: 35% runs of constants, 25% prototypes, 20% structs, 10%
  // typedefs and 10% small inline functions. A blank line follows each.
  void CSection(Bytes& out, const std::string& prefix) {
    unsigned kind = rng_.Below(100);
    if (kind < 35) {
      uint32_t value = rng_.Percent(50) ? 0 : rng_.Magnitude(0, 12);
      // Bit flags are shown in hex without a further draw, since the second roll happens only when
      // bits is false.
      bool bits = rng_.Percent(30), hex = bits || rng_.Percent(30);
      for (unsigned n = rng_.Range(2, 12), i = 0; i < n; ++i) {
        std::string name = prefix + Upper(words_.Word());
        if (rng_.Percent(40)) name += "_" + Upper(words_.Word());
        // Flags run 1, 2, 4, 8 and plain constants count up from value, so neighbouring lines
        // differ in few characters.
        uint32_t v = bits ? 1u << (i % 32) : value + i;
        out += "#define " + name + std::string(name.size() < 24 ? 2 : 1, '\t') + (hex ? "0x" + Hex(v, 4) : Number(v));
        out += "\n";
      }
    } else if (kind < 60) {
      for (unsigned n = rng_.Range(1, 8); n > 0; --n) {
        // The type and the words after it are added by separate statements. Operands of + may be
        // evaluated in either order, and two draws within one expression could give different
        // output on different compilers. Keep this split wherever text is built from several
        // draws.
        out += "extern " + Type();
        out += rng_.Percent(60) ? " " + Lower(prefix) : " ";
        out += words_.Ident() + "(";
        unsigned params = rng_.Below(5);
        if (!params) out += "void";
        for (unsigned i = 0; i < params; ++i) {
          out += (i ? ", " : "") + Type();
          out += " " + words_.Word();
        }
        out += ");\n";
      }
    } else if (kind < 80) {
      out += "struct " + words_.Ident() + " {\n";
      for (unsigned n = rng_.Range(2, 10); n > 0; --n) {
        out += "\t" + Type();
        out += "\t" + words_.Word() + ";";
        if (rng_.Percent(40)) {
          out += "\t/*";
          for (unsigned w = rng_.Range(1, 6); w > 0; --w) out += " " + words_.Word();
          out += " */";
        }
        out += "\n";
      }
      out += "};\n";
    } else if (kind < 90) {
      out += "typedef " + Type();
      out += " " + words_.Ident() + "_t;\n";
    } else {
      out += "static inline int " + words_.Ident();
      out += "(const struct " + words_.Word() + " *p)\n{\n\treturn p->";
      out += words_.Word();
      out += rng_.Percent(50) ? " & " : " == ";
      out += prefix + Upper(words_.Word()) + ";\n}\n";
    }
    out += "\n";
  }

  Rng rng_;
  Words words_;
  Skewed phraseSkew_, boilerSkew_, typeSkew_;
  std::vector<std::vector<std::string>> phrases_;
  std::vector<std::string> boilers_;
  // Index into boilers_, kept between pieces so that consecutive ones share a header.
  size_t boiler_ = 0;
};

// --- Logs ----------------------------------------------------------------

// Messages by frequency, each of one service at one usual level.
struct LogMessage {
  // Index into LogServices, and level below into LogLevels; reordering either table changes what
  // the messages say.
  unsigned service;
  unsigned level;
  // A template in which LogMaker::Line replaces each % and the letter after it. The text must not
  // end in a single %, and %z must follow a %f, whose page it describes.
  const char* text;
};
const char* const LogServices[] = {
    "nginx", "sshd", "app", "worker", "postgres", "systemd", "CRON", "kernel", "dhclient", "backup",
};
const char* const LogLevels[] = {"INFO", "DEBUG", "NOTICE", "WARN", "ERROR"};
// The position is the rank: the first message is drawn twice as often as the second and three
// times as often as the third. Moving or adding an entry changes the logs of every seed.
const LogMessage LogMessages[] = {
    {0, 0, "%i - - \"GET /%f HTTP/1.1\" %z \"-\" \"Mozilla/5.0 (X11; Linux x86_64)\""},
    {3, 1, "job %h done in %m ms"},
    {2, 0, "health check ok (%m ms)"},
    {3, 1, "job %h queued (%d pending)"},
    {1, 0, "Accepted publickey for %u from %i port %p ssh2"},
    {1, 0, "pam_unix(sshd:auth): authentication success for user %u(uid=%d) by (uid=0)"},
    {1, 0, "Disconnected from user %u %i port %p"},
    {0, 0, "%i - - \"POST /api/v1/%w HTTP/1.1\" %s %d"},
    {2, 1, "cache: %n hits, %d misses, %d evictions"},
    {1, 0, "Connection closed by %i port %p [preauth]"},
    {5, 0, "Started job %n of user %u."},
    {0, 3, "request %h: upstream timed out after %m ms"},
    {4, 0, "checkpoint complete: wrote %d buffers (%d.%d%%); %d WAL file(s) added, %d removed"},
    {2, 1, "GC pause %m ms, heap %d MB -> %d MB"},
    {6, 0, "(root) CMD (run-parts --report cron.hourly)"},
    {8, 0, "DHCPREQUEST for %i on eth0 to %i port 67"},
    {8, 0, "DHCPACK of %i from %i"},
    {3, 3, "retrying %w (attempt %d of 5)"},
    {4, 0, "automatic vacuum of table \"%w.public.%w\": index scans: %d"},
    {2, 4, "failed to connect to %i:%p: Connection refused"},
    {9, 2, "disk usage of volume %w at %d%%"},
    {3, 0, "queue %w: %n messages, %d consumers"},
    {9, 0, "backup: %n bytes in %d files, %m ms"},
    {5, 0, "Reloading configuration from %w/%w.conf"},
    {2, 2, "user %u logged in from %i"},
    {7, 0, "eth0: link up, 1000 Mbps, full duplex"},
};
const char* const LogHosts[] = {"web", "db", "cache", "app", "edge", "batch"};
// February has 28 days here; Timestamp adds the leap day.
const unsigned MonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Sets up a small cast of hosts, addresses, users, process ids and pages, then writes lines that
// draw on it while a clock moves forward. The recurring names and slowly changing numbers give the
// lines their redundancy.
class LogMaker {
 public:
  // The clock starts at midnight on one of the first 365 days. The day is widened to 64 bits
  // before it is multiplied, because a year of milliseconds exceeds 32 bits.
  explicit LogMaker(uint32_t seed)
      : rng_(PartSeed(seed, 2, 0)),
        words_(rng_),
        messageSkew_(std::size(LogMessages), 1),
        ms_(uint64_t(rng_.Below(365)) * 86400000) {
    for (unsigned n = rng_.Range(4, 12); n > 0; --n) {
      std::string host = std::string(PickFrom(rng_, LogHosts)) + "-";
      hosts_.push_back(host + Padded(rng_.Range(1, 40), 2));
    }
    for (int i = 0; i < 40; ++i) addresses_.push_back(Address());
    for (int i = 0; i < 24; ++i) users_.push_back(words_.Word());
    // One id for each pair of host and service, host by host, so a service keeps its id from line
    // to line.
    for (size_t i = 0; i < hosts_.size() * std::size(LogServices); ++i) pids_.push_back(rng_.Range(300, 40000));
    nextJob_ = rng_.Next();
    // Fills the slots with increasing ids; each assignment also moves nextJob_ on.
    for (auto& id : jobs_) id = nextJob_ += rng_.Range(1, 4);
    for (int i = 0; i < 80; ++i) {
      std::string page = words_.Word() + "/";
      page += words_.Word();
      pages_.push_back(page + (rng_.Percent(50) ? ".html" : ".png"));
      // Parallel to pages_, so every successful request for a page reports the same size.
      sizes_.push_back(rng_.Magnitude(8, 16));
    }
    // These four replace the placeholders given at the declarations, as the list sizes are known
    // only now. Each must match its list, or Pick could return an index past the end or miss
    // entries.
    pageSkew_ = Skewed(pages_.size(), 1);
    hostSkew_ = Skewed(hosts_.size(), 2);
    addressSkew_ = Skewed(addresses_.size(), 1);
    userSkew_ = Skewed(users_.size(), 1);
  }

  void Line(Bytes& out) {
    unsigned gap = rng_.Below(100);  // bursts of lines, then quiet
    // Half the gaps are 0 to 2 ms, 40% are below a second and 10% go up to 30 seconds. A gap is
    // not negative, so the times do not run backwards.
    ms_ += gap < 50 ? rng_.Below(3) : gap < 90 ? rng_.Below(1000) : rng_.Below(30000);
    Timestamp(out);
    const LogMessage& m = LogMessages[messageSkew_.Pick(rng_)];
    size_t host = hostSkew_.Pick(rng_);
    // A reference, so that the new id drawn on a restart stays in force for later lines.
    uint32_t& pid = pids_[host * std::size(LogServices) + m.service];
    if (rng_.Percent(1)) pid = rng_.Range(300, 40000);  // a restart
    // One line in twenty gets a level drawn from all five, which may still be the usual one.
    unsigned level = rng_.Percent(95) ? m.level : rng_.Below(5);
    out += " " + hosts_[host] + " " + LogServices[m.service] + "[" + Number(pid) + "]: " + LogLevels[level] + " ";
    // Carries the page chosen by %f to the %z later in the same message.
    size_t page = 0;
    for (const char* c = m.text; *c; ++c) {
      if (*c != '%') {
        out += *c;
        continue;
      }
      // Steps onto the letter here; the loop's own increment then steps past it.
      switch (*++c) {
        case '%':
          out += '%';
          break;
        case 'd':
          // The inner roll comes first: 70% of the numbers have one digit, the others are below
          // 100.
          out += Number(rng_.Below(rng_.Percent(70) ? 10 : 100));
          break;
        case 'n':
          out += Number(rng_.Magnitude(4, 14));
          break;
        case 'm':
          out += Number(rng_.Magnitude(0, 9));
          break;
        case 'p':
          out += Number(rng_.Range(32768, 60999));
          break;
        case 'h': {  // ids are handed out in order and come back: queued, then done
          uint32_t& id = jobs_[rng_.Below(8)];
          // Half the time the slot gets a fresh id, otherwise its current one appears again, so an
          // id recurs within a short stretch of lines and then disappears.
          if (rng_.Percent(50)) id = nextJob_ += rng_.Range(1, 4);
          out += Hex(id, 8);
          break;
        }
        case 's':
          // The second roll is made only after the first fails, so 304 and 404 share the remaining
          // 15% equally.
          out += rng_.Percent(85) ? "200" : rng_.Percent(50) ? "304" : "404";
          break;
        case 'u':
          out += users_[userSkew_.Pick(rng_)];
          break;
        case 'w':
          out += words_.Word();
          break;
        case 'f':
          page = pageSkew_.Pick(rng_);
          out += pages_[page];
          break;
        case 'z': {  // status and size of the page
          unsigned status = rng_.Below(100);
          out += status < 85 ? "200 " + Number(sizes_[page]) : status < 95 ? "304 0" : "404 153";
          break;
        }
        case 'i':
          // One address in ten is new and is not kept, which leaves some that hardly repeat.
          out += rng_.Percent(90) ? addresses_[addressSkew_.Pick(rng_)] : Address();
          break;
      }
    }
    out += "\n";
  }

 private:
  // Half of the addresses begin with 10. The last number avoids 0 and 255.
  std::string Address() {
    std::string a = rng_.Percent(50) ? "10" : Number(rng_.Range(11, 223));
    a += "." + Number(rng_.Below(256));
    a += "." + Number(rng_.Below(256));
    return a + "." + Number(rng_.Range(1, 254));
  }

  // ISO 8601 in UTC, counted from 2024-01-01.
  void Timestamp(Bytes& out) {
    uint64_t days = ms_ / 86400000;
    unsigned year = 2024;
    auto leap = [](unsigned y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); };
    // Removes whole years while enough days remain. From day 366 it subtracts the 366 days of 2024
    // and stops at 2025 with 0 days, which is 1 January.
    for (; days >= (leap(year) ? 366u : 365u); ++year) days -= leap(year) ? 366 : 365;
    unsigned month = 0;
    // Month 1 is February. Day 59 of 2024 leaves 28 after January; that is less than the 29 days
    // of a leap February, so the date is 29 February.
    for (; days >= MonthDays[month] + (month == 1 && leap(year)); ++month)
      days -= MonthDays[month] + (month == 1 && leap(year));
    uint64_t ms = ms_ % 86400000;
    out += Number(year) + "-" + Padded(month + 1, 2) + "-" + Padded(days + 1, 2) + "T" + Padded(ms / 3600000, 2) + ":" +
           Padded(ms / 60000 % 60, 2) + ":" + Padded(ms / 1000 % 60, 2) + "." + Padded(ms % 1000, 3) + "Z";
  }

  Rng rng_;
  Words words_;
  // The {1, 1} values only make the objects constructible until the constructor has filled the
  // lists.
  Skewed messageSkew_, hostSkew_{1, 1}, addressSkew_{1, 1}, userSkew_{1, 1}, pageSkew_{1, 1};
  // Milliseconds since the start of 2024 in UTC.
  uint64_t ms_;
  std::vector<std::string> hosts_, addresses_, users_, pages_;
  std::vector<uint32_t> pids_, sizes_;
  // Eight job ids in circulation, and the highest id handed out so far.
  uint32_t jobs_[8], nextJob_;
};

// --- Programs ------------------------------------------------------------

const char* const Imports[] = {
    "memcpy", "strlen", "malloc", "free", "printf", "fprintf", "strcmp", "memset", "calloc", "realloc", "open", "close",
    "read", "write", "strchr", "strncmp", "snprintf", "fopen", "fclose", "fwrite", "fread", "exit", "abort", "getenv",
    "strdup", "memmove", "qsort", "strtol", "errno", "pthread_mutex_lock", "pthread_mutex_unlock", "__stack_chk_fail",
    "__cxa_finalize", "__libc_start_main", "dlopen", "dlsym", "mmap", "munmap", "stat", "fstat",
};

// Code, tables and strings of x86-64 shared objects, in the proportions
// and with the regularities that make them compress as they do.
class ProgramMaker {
 public:
  // The layout subtracts unsigned sizes, so size must leave room for headers, tables and code;
  // Binary passes at least 32768. The counts 12 and 20 match the register list in Reg and the
  // cases of Instruction.
  ProgramMaker(uint64_t seed, size_t size) : rng_(seed), words_(rng_), size_(size), regSkew_(12, 2), opSkew_(20, 3) {}

  // Works in two phases. All section offsets are computed first, because code and tables refer to
  // places that are written later. The sections then follow in file order, and the length of out_
  // serves as the current address, which is why the program grows in a buffer of its own and is
  // appended to out at the end.
  void Make(Bytes& out) {
    out_.clear();
    // The tables grow with the program: 65536 bytes give 59 symbols, 29 of them imports, and 222
    // relocations.
    size_t symbols = 16 + size_ / 1500, relocs = symbols + size_ / 400, imports = symbols / 2;
    // The symbol table follows the 64-byte header and nine program headers of 56 bytes, so it
    // begins at 568.
    size_t dynsym = 64 + 9 * 56, dynstrSize = 0;
    std::vector<std::string> names;
    for (size_t i = 0; i < symbols; ++i) {
      names.push_back(i < imports ? std::string(PickFrom(rng_, Imports)) : words_.Ident());
      dynstrSize += names.back().size() + 1;
    }
    size_t dynstr = dynsym + 24 * (symbols + 1);
    // One byte more for the zero that opens the string table, then up to a multiple of 8: 1501
    // becomes 1504.
    size_t rela = (dynstr + dynstrSize + 1 + 7) & ~size_t(7);
    // Code, read-only data and data each begin a page, as their segments
    // do; the file has zeros in between.
    auto page = [](size_t at) { return (at + 0xFFF) & ~size_t(0xFFF); };
    plt_ = page(rela + 24 * relocs);
    plts_ = imports;
    // The jump table has one leading entry and one per import, 16 bytes each. Rounding up puts the
    // first function on a 16-byte boundary.
    text_ = (plt_ + 16 * (plts_ + 1) + 15) & ~size_t(15);
    // The 24 section headers of 64 bytes take the last 1536 bytes. Room is what lies between the
    // start of the code and them.
    size_t shdrs = size_ - 64 * 24, room = shdrs - text_;
    textEnd_ = text_ + room * 55 / 100;
    rodata_ = page(textEnd_);
    // The limits keep sections from passing the section headers when page rounding uses up a small
    // program. The data section gets whatever remains, which may be nothing.
    rodataEnd_ = std::min(rodata_ + room * 15 / 100, shdrs);
    size_t ehframeEnd = std::min(rodataEnd_ + room * 8 / 100, shdrs);
    data_ = std::min(page(ehframeEnd), shdrs);

    ElfHeader(shdrs);
    ProgramHeaders();
    out_.append(24, '\0');  // symbol 0
    // name is the offset of the symbol's string, starting at 1 after the leading zero byte. It
    // must advance before i does, since it adds the length of the current name.
    for (size_t i = 0, name = 1; i < symbols; name += names[i].size() + 1, ++i) {
      bool imported = i < imports;
      U32(uint32_t(name));
      out_ += char(imported ? 0x12 : rng_.Percent(80) ? 0x12 : 0x11);
      out_ += '\0';
      U16(imported ? 0 : rng_.Percent(80) ? 14 : 25);
      // Rounded down to a multiple of 16 from the start of the code, the spacing at which
      // functions begin. Imports have no address or size of their own.
      U64(imported ? 0 : text_ + rng_.Below(uint32_t(textEnd_ - text_)) / 16 * 16);
      U64(imported ? 0 : rng_.Magnitude(3, 9));
    }
    out_ += '\0';
    for (const auto& n : names) out_ += n + '\0';
    PadTo(rela, 0);
    // Slots climb in steps of 8 from the start of the data, so successive 24-byte records differ
    // in few bytes.
    for (size_t i = 0, slot = data_; i < relocs; ++i, slot += 8) {
      U64(slot);
      bool relative = rng_.Percent(60);
      uint64_t info = 8;
      if (!relative) {
        // ELF keeps the symbol index in the upper half of this field and the relocation type in
        // the lower. The relative kind needs no symbol and carries an address as its addend
        // instead.
        info = uint64_t(rng_.Range(1, uint32_t(symbols))) << 32;
        info |= rng_.Percent(50) ? 6 : 7;
      }
      U64(info);
      U64(relative ? text_ + rng_.Below(uint32_t(rodataEnd_ - text_)) : 0);
    }
    Plt();
    PadTo(text_, 0);
    // Short sequences that the compiler emits again and again.
    size_t at = out_.size();
    // Each sequence is written at the end of the buffer, copied and removed again. Instructions
    // that refer to an address are left out, because their displacement would be wrong at any
    // other position. The 48 matches idiomSkew_.
    for (int i = 0; i < 48; ++i) {
      for (unsigned n = rng_.Range(2, 5); n > 0; --n) Instruction(false);
      idioms_.push_back(out_.substr(at));
      out_.resize(at);
    }
    bool int3Padding = rng_.Percent(30);
    while (out_.size() < textEnd_) Function(int3Padding);
    // The last function may run past the planned end. Cutting it there keeps every later section
    // at the offset already encoded in the code; the read-only data and data are cut for the same
    // reason.
    out_.resize(textEnd_);
    PadTo(rodata_, 0);
    while (out_.size() < rodataEnd_) Rodata();
    out_.resize(rodataEnd_);
    // Needs functions_ complete, as each record describes one function.
    EhFrame(ehframeEnd);
    PadTo(data_, 0);
    while (out_.size() < shdrs) Data();
    out_.resize(shdrs);
    SectionHeaders();
    out += out_;
  }

 private:
  void U16(uint64_t v) { PutLe(out_, v, 2); }
  void U32(uint64_t v) { PutLe(out_, v, 4); }
  void U64(uint64_t v) { PutLe(out_, v, 8); }
  void Put(std::initializer_list<int> bytes) {
    for (int b : bytes) out_ += char(b);
  }
  // Does nothing when the buffer has already reached the offset; it does not shorten.
  void PadTo(size_t at, char fill) {
    if (out_.size() < at) out_.append(at - out_.size(), fill);
  }
  // The distance from the end of the field or instruction to the target, as the low 32 bits of a
  // wrapping difference: from 0x1005 back to 0x1000 gives 0xFFFFFFFB, which is -5.
  void Rel32(size_t target, size_t next) { U32(uint32_t(uint64_t(target) - uint64_t(next))); }

  // Must write exactly 64 bytes, since Make places everything after it by that size.
  void ElfHeader(size_t shdrs) {
    Put({0x7F, 'E', 'L', 'F', 2, 1, 1, 0});
    U64(0);
    U16(3);
    U16(0x3E);
    U32(1);
    U64(text_ + 16 * rng_.Below(16));
    U64(64);
    U64(shdrs);
    U32(0);
    U16(64);
    U16(56);
    // The counts of program headers here and of section headers below must agree with the tables
    // written and with the sizes used in Make.
    U16(9);
    U16(64);
    U16(24);
    U16(23);
  }

  // Offsets and lengths are drawn at random rather than taken from the layout: the entries look
  // like real ones but do not describe this file. The number of types fixes the table's size,
  // which Make counts on.
  void ProgramHeaders() {
    const uint32_t types[] = {6, 3, 1, 1, 1, 2, 4, 0x6474E550, 0x6474E551};
    for (uint32_t type : types) {
      U32(type);
      U32(type == 1 ? rng_.Range(4, 6) : 4);
      uint64_t offset = type == 1 ? rng_.Below(uint32_t(size_)) & ~uint64_t(0xFFF) : 64 + 8 * rng_.Below(64);
      U64(offset);
      U64(offset);
      U64(offset);
      uint64_t length = type == 6 ? 9 * 56 : rng_.Magnitude(4, 14);
      U64(length);
      U64(length);
      U64(type == 1 ? 0x1000 : 8);
    }
  }

  // Every entry takes 16 bytes, so a call can find import i at plt_ + 16 * (i + 1). An entry jumps
  // through its own slot in the data, then has its index and a jump back to the first entry.
  void Plt() {
    PadTo(plt_, 0);
    Put({0xFF, 0x35});
    // The 4 accounts for the displacement's own bytes: the distance counts from the end of the
    // instruction.
    Rel32(data_ + 8, out_.size() + 4);
    Put({0xFF, 0x25});
    Rel32(data_ + 16, out_.size() + 4);
    Put({0x0F, 0x1F, 0x40, 0x00});
    for (size_t i = 0; i < plts_; ++i) {
      Put({0xFF, 0x25});
      Rel32(data_ + 24 + 8 * i, out_.size() + 4);
      out_ += char(0x68);
      U32(i);
      out_ += char(0xE9);
      Rel32(plt_, out_.size() + 4);
    }
  }

  // REX prefix for a 64-bit operation (w) or extended registers.
  void Rex(bool w, unsigned reg, unsigned rm) {
    // Register numbers above 7 put their fourth bit here: a 64-bit operation with reg 9 and rm 2
    // gives 0x4C. A plain 0x40 would add nothing and is left out, so the length of many
    // instructions varies by one byte.
    unsigned rex = 0x40 | (w ? 8 : 0) | (reg >> 3) << 2 | (rm >> 3);
    if (rex != 0x40) out_ += char(rex);
  }
  // Holds the low three bits of each register only, so Rex must have been given the same numbers.
  // Mod 3, reg 0 and rm 7 give 0xC7.
  void ModRm(unsigned mod, unsigned reg, unsigned rm) { out_ += char(mod << 6 | (reg & 7) << 3 | (rm & 7)); }
  // Numbers in order of preference, the earliest most likely. The stack and frame pointers, 4 and
  // 5, are absent, so they appear only where a case asks for them.
  unsigned Reg() {
    static const unsigned regs[] = {0, 7, 6, 3, 2, 1, 12, 13, 14, 15, 8, 9};
    return regs[regSkew_.Pick(rng_)];
  }
  // A base register other than rsp/rbp/r12/r13, which need other encodings.
  unsigned Base() {
    static const unsigned bases[] = {7, 3, 0, 6, 2, 14, 15};
    return PickFrom(rng_, bases);
  }
  unsigned Cond() {
    static const unsigned conds[] = {4, 5, 4, 5, 14, 15, 2, 3, 8, 12, 13, 6, 7};
    return PickFrom(rng_, conds);
  }
  // A local's offset below rbp.
  char Local() { return char(0x100 - 8 * rng_.Range(1, 12)); }

  // One instruction; with relative false none that refers to an address.
  void Instruction(bool relative = true) {
    size_t pc = out_.size();
    unsigned r = Reg();
    // The case numbers are ranks: loads and moves come first and are the most common, while the
    // last rank falls to the default.
    size_t op = opSkew_.Pick(rng_);
    while (!relative && (op == 3 || op == 4 || op == 16)) op = opSkew_.Pick(rng_);
    switch (op) {
      case 0: {  // mov reg, [base + disp8] / [rbp - local]
        bool local = rng_.Percent(45);
        unsigned b = local ? 5 : Base();
        Rex(rng_.Percent(75), r, b);
        out_ += char(0x8B);
        ModRm(1, r, b);
        out_ += local ? Local() : char(8 * rng_.Below(8));
        break;
      }
      case 1: {  // mov reg, reg
        unsigned from = Reg();
        Rex(rng_.Percent(75), from, r);
        out_ += char(0x89);
        ModRm(3, from, r);
        break;
      }
      case 2: {  // mov [base + disp8], reg
        bool local = rng_.Percent(55);
        unsigned b = local ? 5 : Base();
        Rex(rng_.Percent(70), r, b);
        out_ += char(0x89);
        ModRm(1, r, b);
        out_ += local ? Local() : char(8 * rng_.Below(8));
        break;
      }
      case 3: {  // call rel32: the PLT or a function
        out_ += char(0xE8);
        // Targets are 45% imports, then mostly one of the last 64 functions, otherwise any aligned
        // place in the code. The current function is already in the list, so it may call itself.
        // Nearby and repeated targets are common, as in real code.
        size_t target =
            rng_.Percent(45) || functions_.empty() ? plt_ + 16 * rng_.Range(1, uint32_t(plts_))
            : rng_.Percent(70)
                ? functions_[functions_.size() - 1 - rng_.Below(uint32_t(std::min<size_t>(functions_.size(), 64)))]
                : text_ + rng_.Below(uint32_t(textEnd_ - text_)) / 16 * 16;
        Rel32(target, pc + 5);
        break;
      }
      case 4:  // lea reg, [rip + rel32] into the strings
        Rex(true, r, 0);
        out_ += char(0x8D);
        ModRm(0, r, 5);
        // This form has a prefix every time and so is 7 bytes long; the displacement counts from
        // its end.
        Rel32(rodata_ + rng_.Below(uint32_t(rodataEnd_ - rodata_)), pc + 7);
        break;
      case 5:  // test reg, reg
        Rex(rng_.Percent(50), r, r);
        out_ += char(0x85);
        ModRm(3, r, r);
        break;
      case 6:  // jcc rel8
        out_ += char(0x70 | Cond());
        // A backward jump is stored in two's complement: 0x100 - 0x10 is 0xF0, which is -16.
        out_ += char(rng_.Percent(80) ? rng_.Range(2, 0x50) : 0x100 - rng_.Range(2, 0x50));
        break;
      case 7: {  // mov reg32, imm32
        Rex(false, 0, r);
        out_ += char(0xB8 + (r & 7));
        U32(rng_.Percent(70) ? rng_.Below(64) : rng_.Percent(60) ? rng_.Below(65536) : 0xFFFFFFFFu);
        break;
      }
      case 8:  // cmp reg, imm8
        Rex(rng_.Percent(50), 0, r);
        out_ += char(0x83);
        ModRm(3, 7, r);
        out_ += char(rng_.Percent(85) ? rng_.Below(32) : 0xFF);
        break;
      case 9:  // add/sub reg, imm8
        Rex(true, 0, r);
        out_ += char(0x83);
        // With this opcode the register field selects the operation: 0 adds, 5 subtracts, and the
        // 7 in the case above compares.
        ModRm(3, rng_.Percent(50) ? 0 : 5, r);
        out_ += char(rng_.Percent(60) ? 8 * rng_.Range(1, 8) : rng_.Range(1, 0x7F));
        break;
      case 10:  // xor reg32, reg32
        Rex(false, r, r);
        out_ += char(0x31);
        ModRm(3, r, r);
        break;
      case 11:  // jmp rel8
        out_ += char(0xEB);
        out_ += char(rng_.Percent(60) ? rng_.Range(2, 0x70) : 0x100 - rng_.Range(2, 0x70));
        break;
      case 12:  // lea reg, [rsp + disp8]
        Rex(true, r, 0);
        out_ += char(0x8D);
        ModRm(1, r, 4);
        // A base of rsp cannot be expressed in the ModRm byte alone; rm 4 announces this extra
        // byte, which names rsp with no index.
        out_ += char(0x24);
        out_ += char(8 * rng_.Below(16));
        break;
      case 13:  // mov reg, [rsp + disp8]
        Rex(true, r, 0);
        out_ += char(0x8B);
        ModRm(1, r, 4);
        out_ += char(0x24);
        out_ += char(8 * rng_.Below(16));
        break;
      case 14:  // jcc rel32
        Put({0x0F, int(0x80 | Cond())});
        U32(rng_.Percent(75) ? rng_.Range(0x80, 0x1000) : uint32_t(-int32_t(rng_.Range(0x80, 0x1000))));
        break;
      case 15: {  // movzx reg32, byte [base]
        unsigned b = Base();
        Rex(false, r, b);
        Put({0x0F, 0xB6});
        ModRm(0, r, b);
        break;
      }
      case 16:  // mov reg32, [rip + rel32] of a global
        Rex(false, r, 0);
        out_ += char(0x8B);
        ModRm(0, r, 5);
        // The prefix is optional here, so the end is taken from the current size rather than from
        // pc. The range cannot be empty, because data_ lies at or before the section headers.
        Rel32(data_ + rng_.Below(uint32_t(size_ - data_)), out_.size() + 4);
        break;
      case 17:  // shl reg, imm8
        Rex(true, 0, r);
        out_ += char(0xC1);
        ModRm(3, 4, r);
        out_ += char(rng_.Range(1, 6));
        break;
      case 18:  // movsd xmm, [rbp - local]
        Put({0xF2, 0x0F, rng_.Percent(50) ? 0x10 : 0x11});
        ModRm(1, rng_.Below(4), 5);
        out_ += Local();
        break;
      default:
        out_ += char(0x90);
        break;
    }
  }

  // Writes entry code, a body, the matching exit and padding. Its start is recorded first, for
  // calls and for EhFrame. Frame 0 sets up a frame pointer, 1 saves registers and 2 does neither.
  void Function(bool int3Padding) {
    functions_.push_back(out_.size());
    if (rng_.Percent(80)) Put({0xF3, 0x0F, 0x1E, 0xFA});  // endbr64
    unsigned frame = rng_.Below(3), saved = rng_.Range(1, 6);
    // Each row is one push: a prefix and an opcode, or an opcode alone when the second number is
    // 0.
    static const int pushes[][2] = {{0x41, 0x57}, {0x41, 0x56}, {0x41, 0x55}, {0x41, 0x54}, {0x55, 0}, {0x53, 0}};
    char stack = char(8 * rng_.Range(1, 15));
    if (frame == 0) {
      Put({0x55, 0x48, 0x89, 0xE5});
      if (rng_.Percent(70)) Put({0x48, 0x83, 0xEC, stack});
    } else if (frame == 1) {
      // Takes the last rows of the table: with saved = 2 only the two single-byte pushes.
      for (unsigned i = 6 - saved; i < 6; ++i) pushes[i][1] ? Put({pushes[i][0], pushes[i][1]}) : Put({pushes[i][0]});
      Put({0x48, 0x83, 0xEC, stack});
    }
    bool guard = frame != 2 && rng_.Percent(30);
    if (guard) Put({0x64, 0x48, 0x8B, 0x04, 0x25, 0x28, 0, 0, 0, 0x48, 0x89, 0x45, 0xF8, 0x31, 0xC0});
    // Between 4 and 127 rounds, fewer when the code section is full. A stock sequence counts as
    // one round although it holds several instructions.
    for (unsigned n = rng_.Magnitude(2, 6); n > 0 && out_.size() < textEnd_; --n) {
      if (rng_.Percent(25))
        out_ += idioms_[idiomSkew_.Pick(rng_)];
      else
        Instruction();
    }
    if (guard) Put({0x48, 0x8B, 0x55, 0xF8, 0x64, 0x48, 0x2B, 0x14, 0x25, 0x28, 0, 0, 0, 0x75, 0x05});
    if (frame == 0) {
      rng_.Percent(50) ? Put({0xC9}) : Put({0x5D});
    } else if (frame == 1) {
      Put({0x48, 0x83, 0xC4, stack});
      // Undoes the pushes in reverse: with saved = 2, i is 5 and then 4. Adding 8 to a push opcode
      // gives the pop of the same register.
      for (unsigned i = 6; i-- > 6 - saved;)
        pushes[i][1] ? Put({pushes[i][0], pushes[i][1] + 8}) : Put({pushes[i][0] + 8});
    }
    out_ += char(0xC3);
    // Fills up to the next multiple of 16 with the longest filler that fits: a gap of 15 takes 10
    // bytes, then 4, then 1.
    while (out_.size() % 16) {
      size_t gap = 16 - out_.size() % 16;
      if (int3Padding)
        out_ += char(0xCC);
      else if (gap >= 10)
        Put({0x66, 0x2E, 0x0F, 0x1F, 0x84, 0, 0, 0, 0, 0});
      else if (gap >= 4)
        Put({0x0F, 0x1F, 0x40, 0x00});
      else
        out_ += char(0x90);
    }
  }

  // Appends one item: a message in 60% of cases, otherwise a table of offsets or some constants.
  // The tables and constants are first aligned to their element size.
  void Rodata() {
    unsigned kind = rng_.Below(100);
    if (kind < 60) {  // format strings and messages
      static const char* const inserts[] = {"%s", "%d", "%lu", "'%s'", "%s: ", "%zu", "0x%08x", "(%d)"};
      std::string s = words_.Word();
      for (unsigned n = rng_.Range(1, 8); n > 0; --n)
        s += " " + (rng_.Percent(20) ? PickFrom(rng_, inserts) : words_.Word());
      if (rng_.Percent(40)) s += "\n";
      out_ += s + '\0';
    } else if (kind < 85) {  // a jump table of offsets back into the code
      while (out_.size() % 4) out_ += '\0';
      // All offsets of one table lie within 1008 bytes of each other and are negative, so their
      // upper bytes mostly agree: base 0x200 with a step of 16 gives 0xFFFFFDF0.
      uint32_t base = rng_.Range(0x100, 0x8000);
      for (unsigned n = rng_.Range(4, 32); n > 0; --n) U32(uint32_t(-int32_t(base + 16 * rng_.Below(64))));
    } else {  // double constants of small integers
      while (out_.size() % 8) out_ += '\0';
      for (unsigned n = rng_.Range(1, 8); n > 0; --n) {
        uint64_t k = rng_.Range(1, 1000);
        unsigned e = 0;
        while (k >> (e + 1)) ++e;
        // Builds the IEEE 754 bits directly: e is the position of the highest set bit, which the
        // mask removes because the format implies it. For k = 5, e is 2, the exponent field 1025
        // and the result 0x4014000000000000.
        U64(uint64_t(1023 + e) << 52 | ((k << (52 - e)) & ((uint64_t(1) << 52) - 1)));
      }
    }
  }

  // One common record, then one record per function, starting over from the first function if
  // space is left. Stops when 64 bytes or fewer remain, enough for the largest record of 44 bytes,
  // and fills the rest with zeros.
  void EhFrame(size_t end) {
    size_t cie = out_.size();
    Put({0x14, 0, 0, 0, 0, 0, 0, 0, 1, 'z', 'R', 0, 1, 0x78, 0x10, 1, 0x1B, 0x0C, 0x07, 0x08, 0x90, 0x01, 0, 0});
    static const int steps[][3] = {{0x41, 0x0E, 0x10}, {0x86, 0x02, 0},    {0x43, 0x0D, 0x06}, {0x42, 0x0E, 0x18},
                                   {0x8F, 0x03, 0},    {0x45, 0x0E, 0x20}, {0x0C, 0x07, 0x08}, {0x44, 0x0E, 0x30}};
    for (size_t f = 0; out_.size() + 64 < end && !functions_.empty(); ++f) {
      size_t start = out_.size();
      std::string program;
      for (unsigned n = rng_.Range(0, 8); n > 0; --n)
        for (int b : PickFrom(rng_, steps)) program += b ? char(b) : '\0';
      // Twelve bytes of fixed fields, one zero byte and the program, rounded up to 4: a program of
      // 6 bytes gives 20. The length field does not count itself.
      size_t length = (12 + program.size() + 1 + 3) & ~size_t(3);
      U32(length);
      U32(start + 4 - cie);
      size_t fn = functions_[f % functions_.size()];
      Rel32(fn, out_.size());
      // The size reaches to the next function and so includes the padding; the last function, and
      // any record after the first pass, gets 16.
      U32(f + 1 < functions_.size() ? functions_[f + 1] - fn : 16);
      out_ += '\0';
      out_ += program;
      PadTo(start + 4 + length, 0);
    }
    PadTo(end, 0);
  }

  void Data() {
    unsigned kind = rng_.Below(100);
    while (out_.size() % 8) out_ += '\0';
    if (kind < 45) {  // pointers into code and strings, mostly in order
      // One start for the whole run, after which each pointer lies 8 to 200 bytes past the one
      // before, so the upper bytes repeat.
      uint64_t p = rng_.Percent(50) ? text_ + rng_.Below(uint32_t(textEnd_ - text_)) : rodata_;
      for (unsigned n = rng_.Range(2, 40); n > 0; --n) U64(p += rng_.Range(8, 200));
    } else if (kind < 75) {  // small integers
      for (unsigned n = rng_.Range(2, 40); n > 0; --n) U32(rng_.Percent(60) ? rng_.Below(16) : rng_.Below(5000));
    } else {
      out_.append(rng_.Magnitude(3, 8), '\0');
    }
  }

  // Like the program headers, these have plausible values that are not taken from the layout. The
  // table needs exactly 24 entries, and the first, of type 0, is all zeros.
  void SectionHeaders() {
    static const uint32_t types[] = {0, 11, 3, 4, 1, 1, 1, 1, 1, 14, 15, 6, 1, 1, 8, 1, 2, 3, 3, 1, 1, 1, 1, 1};
    uint64_t offset = 64 + 9 * 56;
    for (size_t i = 0; i < std::size(types); ++i) {
      U32(i ? 1 + 8 * i + rng_.Below(8) : 0);
      U32(types[i]);
      U64(types[i] == 1 ? (rng_.Percent(50) ? 6 : 2) : types[i] ? 3 : 0);
      offset += types[i] ? rng_.Magnitude(6, 12) : 0;
      U64(types[i] == 2 || types[i] == 3 || !types[i] ? 0 : offset);
      U64(types[i] ? offset : 0);
      U64(types[i] ? rng_.Magnitude(3, 12) : 0);
      U32(types[i] == 11 || types[i] == 4 ? 2 : 0);
      U32(types[i] == 4 ? 13 : 0);
      U64(types[i] ? uint64_t(1) << rng_.Below(5) : 0);
      U64(types[i] == 11 || types[i] == 4 || types[i] == 2 ? 24 : 0);
    }
  }

  Rng rng_;
  Words words_;
  size_t size_;
  Skewed regSkew_, opSkew_, idiomSkew_{48, 1};
  std::vector<std::string> idioms_;
  Bytes out_;
  // Offsets from the start of the file, also used as addresses; plts_ is the exception and counts
  // the imports.
  size_t plt_ = 0, plts_ = 0, text_ = 0, textEnd_ = 0, rodata_ = 0, rodataEnd_ = 0, data_ = 0;
  std::vector<size_t> functions_;
};

// --- Archives ------------------------------------------------------------

// A plain Deflate encoder: greedy matches from hash chains, a dynamic
// Huffman block per 16384 symbols. zlib's encoder is not used because its
// output differs between zlib versions and forks, and these bytes must not.
class Encoder {
 public:
  // One object encodes one input, since output and bit buffer carry over. Symbols collect in
  // symbols_ and Block turns them into bits. Empty input still yields one final block.
  Bytes Encode(const Bytes& data) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(data.data());
    size_t n = data.size();
    // head holds the latest position for each hash and prev links it to older ones, with -1 as the
    // end. Positions are 32-bit, which bounds the input at 2 GiB.
    std::vector<int32_t> head(1 << 15, -1), prev(n, -1);
    // Reads three bytes, so it may be called only where i + 3 <= n. Collisions do no harm, as the
    // bytes themselves are compared.
    auto hash = [&](size_t i) { return (uint32_t(p[i]) << 10 ^ uint32_t(p[i + 1]) << 5 ^ p[i + 2]) & 0x7FFF; };
    for (size_t i = 0; i < n;) {
      unsigned bestLength = 0, bestDistance = 0;
      if (i + 3 <= n) {
        uint32_t h = hash(i);
        int32_t candidate = head[h];
        // Goes from the newest position to older ones, so the first that is too far back ends the
        // search. The cap of 16 bounds the time spent on repetitive input.
        for (int chain = 0; candidate >= 0 && chain < 16 && i - size_t(candidate) <= 32768; ++chain) {
          // 258 is Deflate's longest match. The source may overlap the current position: a run of
          // zeros is matched at distance 1.
          size_t limit = std::min<size_t>(258, n - i), length = 0;
          while (length < limit && p[size_t(candidate) + length] == p[i + length]) ++length;
          // Strictly greater, so among equal lengths the nearest wins, and a short distance needs
          // fewer extra bits.
          if (length > bestLength) {
            bestLength = unsigned(length);
            bestDistance = unsigned(i - size_t(candidate));
            if (length == limit) break;
          }
          candidate = prev[size_t(candidate)];
        }
      }
      size_t step = bestLength >= 3 ? bestLength : 1;
      if (step > 1)
        symbols_.push_back({bestLength, bestDistance});
      else
        symbols_.push_back({p[i], 0});
      // Every position the match covers is entered, so later matches can begin inside it. This
      // follows the search, or a position would find itself.
      for (size_t j = i; j < i + step && j + 3 <= n; ++j) {
        uint32_t h = hash(j);
        prev[j] = head[h];
        head[h] = int32_t(j);
      }
      i += step;
      if (symbols_.size() == 16384) Block(false);
    }
    // Written even when no symbols are pending, because the stream must end with a block marked as
    // last.
    Block(true);
    if (count_) out_ += char(bits_);
    return out_;
  }

 private:
  struct Symbol {
    unsigned value;  // a literal, or a length when distance is set
    unsigned distance;
  };

  // Adds bits from the lowest up and writes out full bytes, leaving fewer than 8 pending. value
  // must have no bits above count, or they would spoil what follows. Put(1, 1) and then Put(2, 2)
  // leave the bits 101.
  void Put(uint32_t value, unsigned count) {
    bits_ |= uint64_t(value) << count_;
    for (count_ += count; count_ >= 8; count_ -= 8, bits_ >>= 8) out_ += char(bits_ & 0xFF);
  }

  // Length must be 3 to 258. For 20, c stops at 12 (base 19), giving code 269 with 2 extra bits
  // holding 1. The length 258 has a code of its own without extra bits.
  static unsigned LengthCode(unsigned length, unsigned& extra, unsigned& extraBits) {
    static const unsigned base[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    unsigned c = 28;
    while (base[c] > length) --c;
    extraBits = c < 8 || c == 28 ? 0 : (c - 4) / 4;
    extra = length - base[c];
    return 257 + c;
  }

  // Distance must be 1 to 32768. For 100, c is 13 (base 97), with 5 extra bits holding 3.
  static unsigned DistanceCode(unsigned distance, unsigned& extra, unsigned& extraBits) {
    static const unsigned base[] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    unsigned c = 29;
    while (base[c] > distance) --c;
    extraBits = c < 4 ? 0 : c / 2 - 1;
    extra = distance - base[c];
    return c;
  }

  // Code lengths of at most limit bits for the frequencies. Ties are
  // broken by node number, so the result is the same everywhere.
  static std::vector<uint8_t> Lengths(std::vector<uint32_t> freq, unsigned limit) {
    size_t used = 0;
    for (auto f : freq) used += f != 0;
    // A tree with one leaf would give it a code of zero bits, so unused symbols are added until
    // there are two. A block without matches thus still gets two distance codes of one bit.
    for (size_t s = 0; used < 2; ++s)
      if (!freq[s]) freq[s] = 1, ++used;
    for (;;) {
      std::vector<uint64_t> weight;
      std::vector<int32_t> parent;
      std::vector<std::pair<uint64_t, size_t>> queue;  // a min-heap by (weight, node)
      for (size_t s = 0; s < freq.size(); ++s) {
        weight.push_back(freq[s]);
        parent.push_back(-1);
        if (freq[s]) queue.push_back({freq[s], s});
      }
      auto later = [](const std::pair<uint64_t, size_t>& a, const std::pair<uint64_t, size_t>& b) { return a > b; };
      std::make_heap(queue.begin(), queue.end(), later);
      while (queue.size() > 1) {
        std::pop_heap(queue.begin(), queue.end(), later);
        auto a = queue.back();
        queue.pop_back();
        std::pop_heap(queue.begin(), queue.end(), later);
        auto b = queue.back();
        queue.pop_back();
        // Inner nodes are numbered after the symbols; the new node's number is the current length
        // of weight, so this must come before the push.
        parent[a.second] = parent[b.second] = int32_t(weight.size());
        weight.push_back(a.first + b.first);
        parent.push_back(-1);
        queue.push_back({a.first + b.first, weight.size() - 1});
        std::push_heap(queue.begin(), queue.end(), later);
      }
      std::vector<uint8_t> lengths(freq.size(), 0);
      bool fits = true;
      for (size_t s = 0; s < freq.size(); ++s) {
        if (!freq[s]) continue;
        unsigned depth = 0;
        // The depth is the number of steps up to the root, whose parent is -1.
        for (int32_t at = parent[s]; at >= 0; at = parent[size_t(at)]) ++depth;
        lengths[s] = uint8_t(depth);
        fits &= depth <= limit;
      }
      if (fits) return lengths;
      // A tree that is too deep is rebuilt from halved frequencies: 1000 becomes 501 and 1 stays
      // 1, so no used symbol is lost. In the end all are equal and the tree is balanced, at most 9
      // deep for 286 symbols, so the loop ends.
      for (auto& f : freq)
        if (f) f = (f >> 1) | 1;  // flatter, hence shallower
    }
  }

  // Canonical codes, bit-reversed for the least-significant-first writer.
  static std::vector<uint32_t> Codes(const std::vector<uint8_t>& lengths) {
    unsigned count[16] = {}, next[16] = {};
    for (auto l : lengths) ++count[l];
    // Unused symbols have length 0 and must not shift the first codes.
    count[0] = 0;
    // The first code of each length follows from the shorter ones. Lengths 2, 1, 3, 3 give first
    // codes 0, 10 and 110, so the symbols get 10, 0, 110 and 111.
    for (unsigned bits = 1, code = 0; bits < 16; ++bits) next[bits] = code = (code + count[bits - 1]) << 1;
    std::vector<uint32_t> codes(lengths.size(), 0);
    for (size_t s = 0; s < lengths.size(); ++s) {
      if (!lengths[s]) continue;
      uint32_t c = next[lengths[s]]++, r = 0;
      for (unsigned b = 0; b < lengths[s]; ++b) r |= ((c >> b) & 1) << (lengths[s] - 1 - b);
      codes[s] = r;
    }
    return codes;
  }

  // Goes over the symbols twice, once to count and once to write, since the code lengths must be
  // known and sent before the first symbol.
  void Block(bool last) {
    std::vector<uint32_t> litFreq(286, 0), distFreq(30, 0);
    unsigned extra, extraBits;
    for (const auto& s : symbols_) {
      if (!s.distance) {
        ++litFreq[s.value];
        continue;
      }
      ++litFreq[LengthCode(s.value, extra, extraBits)];
      ++distFreq[DistanceCode(s.distance, extra, extraBits)];
    }
    // The end mark is written once per block and needs a code like the others.
    ++litFreq[256];
    std::vector<uint8_t> litLengths = Lengths(litFreq, 15), distLengths = Lengths(distFreq, 15);
    // Trailing unused codes are not sent, but the format requires at least 257 literal codes and
    // one distance code.
    size_t nl = 286, nd = 30;
    while (nl > 257 && !litLengths[nl - 1]) --nl;
    while (nd > 1 && !distLengths[nd - 1]) --nd;

    // The lengths of both codes in one run-length coded sequence.
    std::vector<uint8_t> all(litLengths.begin(), litLengths.begin() + long(nl));
    all.insert(all.end(), distLengths.begin(), distLengths.begin() + long(nd));
    std::vector<std::pair<unsigned, unsigned>> runs;  // symbol 0..18, extra value
    // Runs may cross from the first code's lengths into the second's. Of 150 zeros, 138 go out as
    // 18 with extra 127 and the other 12 as 18 with extra 1. Eight equal nonzero lengths become
    // the value, a repeat of six and the value again.
    for (size_t i = 0; i < all.size();) {
      size_t j = i;
      while (j < all.size() && all[j] == all[i]) ++j;
      size_t run = j - i;
      if (all[i] == 0 && run >= 3) {
        size_t take = std::min<size_t>(run, 138);
        runs.push_back(take >= 11 ? std::make_pair(18u, unsigned(take - 11)) : std::make_pair(17u, unsigned(take - 3)));
        i += take;
      } else if (all[i] != 0 && run >= 4) {
        runs.push_back({all[i], 0});
        size_t take = std::min<size_t>(run - 1, 6);
        runs.push_back({16, unsigned(take - 3)});
        i += 1 + take;
      } else {
        runs.push_back({all[i], 0});
        ++i;
      }
    }
    std::vector<uint32_t> clFreq(19, 0);
    for (const auto& r : runs) ++clFreq[r.first];
    // These lengths are sent in 3 bits each, hence the limit of 7.
    std::vector<uint8_t> clLengths = Lengths(clFreq, 7);
    static const unsigned order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    unsigned nc = 19;
    while (nc > 4 && !clLengths[order[nc - 1]]) --nc;

    Put(last, 1);
    Put(2, 2);
    Put(unsigned(nl - 257), 5);
    Put(unsigned(nd - 1), 5);
    Put(nc - 4, 4);
    for (unsigned i = 0; i < nc; ++i) Put(clLengths[order[i]], 3);
    std::vector<uint32_t> clCodes = Codes(clLengths), litCodes = Codes(litLengths), distCodes = Codes(distLengths);
    for (const auto& r : runs) {
      Put(clCodes[r.first], clLengths[r.first]);
      // Extra bits go out as plain numbers, low bit first; only the Huffman codes themselves are
      // reversed.
      if (r.first >= 16) Put(r.second, r.first == 16 ? 2 : r.first == 17 ? 3 : 7);
    }
    for (const auto& s : symbols_) {
      if (!s.distance) {
        Put(litCodes[s.value], litLengths[s.value]);
        continue;
      }
      unsigned code = LengthCode(s.value, extra, extraBits);
      Put(litCodes[code], litLengths[code]);
      Put(extra, extraBits);
      code = DistanceCode(s.distance, extra, extraBits);
      Put(distCodes[code], distLengths[code]);
      Put(extra, extraBits);
    }
    Put(litCodes[256], litLengths[256]);
    // Only the symbols are dropped. Pending bits stay, because the next block starts right after
    // them, not at a byte boundary.
    symbols_.clear();
  }

  std::vector<Symbol> symbols_;
  Bytes out_;
  uint64_t bits_ = 0;
  unsigned count_ = 0;
};

// Appends one 512-byte header. Name is cut at 99 bytes, which leaves a zero after it; the caller
// adds the data and its padding.
void TarHeader(Bytes& out, const std::string& name, size_t size, uint64_t mtime, char type) {
  Bytes h(512, '\0');
  // Replaces as many bytes as it inserts, so the header keeps its length and unused bytes stay
  // zero.
  auto field = [&](size_t at, size_t width, const std::string& value) {
    h.replace(at, std::min(value.size(), width), value, 0, width);
  };
  // Fixed number of digits with leading zeros; higher digits are dropped. 420 in 11 digits is
  // 00000000644.
  auto octal = [](uint64_t v, size_t digits) {
    std::string s;
    for (size_t i = 0; i < digits; ++i, v >>= 3) s.insert(s.begin(), char('0' + (v & 7)));
    return s;
  };
  field(0, 99, name);
  field(100, 7, type == '5' ? "0000755" : "0000644");
  field(108, 7, "0001750");
  field(116, 7, "0001750");
  field(124, 11, octal(size, 11));
  field(136, 11, octal(mtime, 11));
  // The checksum is taken with its own field full of spaces, then written over them as six digits
  // and a zero, so this must precede the sum and everything else must be in place by then.
  field(148, 8, "        ");
  h[156] = type;
  field(257, 6, "ustar");
  field(263, 2, "00");
  field(265, 31, "builder");
  field(297, 31, "builder");
  unsigned sum = 0;
  for (char c : h) sum += uint8_t(c);
  field(148, 6, octal(sum, 6));
  h[154] = '\0';
  out += h;
}

}  // namespace

// Pieces are generated whole and cut at the end. They do not depend on size, so a shorter text is
// a prefix of a longer one from the same seed.
Bytes Text(size_t size, uint32_t seed) {
  TextMaker maker(seed);
  Bytes out;
  while (out.size() < size) maker.Document(out);
  out.resize(size);
  return out;
}

Bytes Binary(size_t size, uint32_t seed) {
  Bytes out;
  for (uint32_t i = 0; out.size() < size; ++i) {
    // Size and content of each program come from separate seeds, and each program has its own, so
    // one does not depend on the draws made for those before it.
    Rng rng(PartSeed(seed, 3, i));
    ProgramMaker(PartSeed(seed, 4, i), rng.Magnitude(15, 18)).Make(out);
  }
  out.resize(size);
  return out;
}

Bytes Logs(size_t size, uint32_t seed) {
  LogMaker maker(seed);
  Bytes out;
  while (out.size() < size) maker.Line(out);
  out.resize(size);
  return out;
}

// Mostly runs of 256 to 65535 zeros, broken by runs of one other byte and by short stretches of
// mixed, mainly small values.
Bytes Zeros(size_t size, uint32_t seed) {
  Rng rng(PartSeed(seed, 5, 0));
  Bytes out;
  while (out.size() < size) {
    unsigned kind = rng.Below(100);
    if (kind < 70) {
      out.append(rng.Magnitude(8, 15), '\0');
    } else if (kind < 85) {
      size_t length = rng.Range(1, 600);
      out.append(length, char(rng.Range(1, 255)));
    } else {
      for (unsigned n = rng.Range(8, 64); n > 0; --n) out += char(rng.Percent(80) ? rng.Below(16) : rng.Below(256));
    }
  }
  out.resize(size);
  return out;
}

// Complete gzip members one after another, each holding generated text, programs or logs under a
// matching name. Only the final cut can leave one incomplete.
Bytes Compressed(size_t size, uint32_t seed) {
  Rng rng(PartSeed(seed, 6, 0));
  Bytes out;
  for (uint32_t i = 0; out.size() < size; ++i) {
    unsigned kind = rng.Below(100);
    size_t length = rng.Magnitude(12, 17);
    uint32_t part = uint32_t(PartSeed(seed, 7, i));
    Bytes data = kind < 55 ? Text(length, part) : kind < 80 ? Binary(length, part) : Logs(length, part);
    Bytes name = Vocabulary()[rng.Below(uint32_t(Vocabulary().size()))] + (kind < 55   ? ".txt"
                                                                           : kind < 80 ? ""
                                                                                       : ".log");
    out += "\x1F\x8B\x08\x08";
    // The time comes from the seed, not the clock, so that the bytes can be reproduced.
    PutLe(out, 1600000000 + rng.Below(100000000), 4);
    // Zero bytes are appended as characters, because a string literal would end at them.
    out += '\0';
    out += '\x03';  // no extra flags; Unix
    out += name + '\0';
    out += Encoder().Encode(data);
    // Checksum and length are those of the uncompressed data. CRC-32 has one defined result, so
    // using zlib here does not make the output vary.
    PutLe(out, crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())), 4);
    PutLe(out, data.size(), 4);
  }
  out.resize(size);
  return out;
}

// A tar stream whose members come from the other generators, in shares of 30% text, 20% programs,
// 15% logs, 15% gzip and 12% mostly zeros; the other 8% are directories. Members go into the
// latest directory until a new one is drawn.
Bytes Mixed(size_t size, uint32_t seed) {
  Rng rng(PartSeed(seed, 8, 0));
  Words words(rng);
  Bytes out;
  std::string dir = words.Word() + "/";
  for (uint32_t i = 0; out.size() < size; ++i) {
    unsigned kind = rng.Below(100);
    uint64_t mtime = 1600000000 + rng.Below(100000000);
    if (kind < 8) {
      dir = words.Word() + "/";
      if (rng.Percent(50)) dir += words.Word() + "/";
      TarHeader(out, dir, 0, mtime, '5');
      // A directory has no data to follow. Its index is still used up, so the next member gets a
      // different seed.
      continue;
    }
    size_t length = rng.Magnitude(8, 17);
    uint32_t part = uint32_t(PartSeed(seed, 9, i));
    std::string name = dir + words.Ident();
    Bytes data;
    if (kind < 38) {
      data = Text(length, part);
      name += rng.Percent(50) ? ".h" : ".txt";
    } else if (kind < 58) {
      data = Binary(length, part);
      name += ".so";
    } else if (kind < 73) {
      data = Logs(length, part);
      name += ".log";
    } else if (kind < 88) {
      data = Compressed(length, part);
      name += ".gz";
    } else {
      data = Zeros(length, part);
      name += ".img";
    }
    // The header states the length, so the data has to be made first.
    TarHeader(out, name, data.size(), mtime, '0');
    out += data;
    // The outer remainder gives no padding when the data already fills its last block: 1000 bytes
    // get 24 more, 512 get none.
    out.append((512 - data.size() % 512) % 512, '\0');
  }
  out.resize(size);
  return out;
}

}  // namespace Corpus
