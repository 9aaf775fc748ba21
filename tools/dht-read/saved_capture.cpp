/*
 * Writes a capture as lines of words, reads such text back, and stores it as a file.
 * format_saved_capture and Parser share the word tables and phase_lines, so a change to the format
 * must be made on both sides. In the edges array, the first two entries are the clock at the start
 * and end of the wait, and phase i ends at entry i + 2. save_capture_file formats the capture and
 * writes it under a name that saved_capture_name can supply.
 */
#include "saved_capture.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "dht_counts.h"
#include "pi_mmio_codes.h"

namespace dhtread {
namespace {

// Pairs a constant of the capture with its word in the file; the tables are searched in both
// directions.
struct Word {
  int value;
  const char *word;
};

const Word ENDINGS[] = {{DHT_CAPTURE_NOT_MADE, "not_made"},
                        {DHT_CAPTURE_IDLED, "idled"},
                        {DHT_CAPTURE_FULL, "full"},
                        {DHT_CAPTURE_AT_LIMIT, "at_limit"}};
const Word CLOCKS[] = {{DHT_CAPTURE_CLOCK_NONE, "none"},
                       {DHT_CAPTURE_CLOCK_MONOTONIC, "monotonic"},
                       {DHT_CAPTURE_CLOCK_COUNTER, "counter"},
                       {DHT_CAPTURE_CLOCK_CALLER, "caller"}};
const Word BLOCKS[] = {
    {PI_MMIO_BLOCK_NONE, "none"}, {PI_MMIO_BLOCK_BCM, "bcm"}, {PI_MMIO_BLOCK_RP1, "rp1"}};

// A value outside the table is written as "unknown", which value_of does not find, so the parser
// refuses that line.
template <size_t N>
const char *word_of(const Word (&words)[N], int value) {
  for (const Word &w : words) {
    if (w.value == value) {
      return w.word;
    }
  }
  return "unknown";
}

// Leaves the target untouched when the word is not in the table.
template <size_t N>
bool value_of(const Word (&words)[N], const std::string &word, int *value) {
  for (const Word &w : words) {
    if (word == w.word) {
      *value = w.value;
      return true;
    }
  }
  return false;
}

// The phase lines of a capture: those that ended with an edge, and a low
// that lasted the poll limit.
int phase_lines(const pi_dht_capture &c) {
  // A wait below the limit shows that it was not the wait that ran out, so the low after it did.
  // That low is not counted in c.phases: with 4 phases ended at the limit after a short wait, 5
  // lines are due; after a wait that reached the limit, 4.
  const bool lowAtLimit = c.ended == DHT_CAPTURE_AT_LIMIT && c.wait_polls < DHT_COUNT_LIMIT;
  return c.phases + (lowAtLimit && c.phases < DHT_CAPTURE_MAX_PHASES ? 1 : 0);
}

// Meant for one parse: line_ is not reset, and the stream, result and error text belong to the
// caller and must outlive the object.
class Parser {
 public:
  Parser(std::istream &in, SavedCapture *saved, std::string *error)
      : in_(in), saved_(saved), error_(error) {}

  // Takes the input line by line, choosing by the first word. Apart from notes and blank lines,
  // nothing may come before the capture line, and only blank lines may follow 'end'. On failure
  // the result may be partly filled, so the caller must not use it.
  bool parse() {
    *saved_ = SavedCapture();
    pi_dht_capture &c = saved_->capture;
    std::string text;
    bool header = false;
    bool ended = false;
    int phase = 0;
    bool expect = false;
    while (std::getline(in_, text)) {
      ++line_;
      std::istringstream words(text);
      std::string first;
      if (!(words >> first)) {
        continue;
      }
      if (ended) {
        return fail("text after 'end'");
      }
      if (first == "#") {
        std::string rest;
        // Skipping the white space first drops the blank after the sign. The fixed first line of
        // format_saved_capture comes back as a note too.
        std::getline(words >> std::ws, rest);
        saved_->notes.push_back(rest);
        continue;
      }
      if (first == "capture") {
        std::string type;
        std::string pinWord;
        std::string statusWord;
        std::string endedWord;
        std::string ending;
        std::string phasesWord;
        // The numbers go straight into the capture; the fixed words, the end of the line and the
        // ending's word are checked afterwards, and one mismatch refuses the line.
        if (!(words >> type >> pinWord >> c.pin >> statusWord >> c.status >> endedWord >> ending >>
              phasesWord >> c.phases) ||
            pinWord != "pin" || statusWord != "status" || endedWord != "ended" ||
            phasesWord != "phases" || !at_end(words) || !value_of(ENDINGS, ending, &c.ended)) {
          return fail("expected 'capture <dht11|dht22> pin <N> status <S> ended <how> phases <N>'");
        }
        if (type != "dht11" && type != "dht22") {
          return fail("unknown sensor type '" + type + "'");
        }
        c.type = type == "dht11" ? DHT_TYPE_DHT11 : DHT_TYPE_DHT22;
        // Checked here because phase_lines and format_saved_capture rely on this range when they
        // work out array places.
        if (c.phases < 0 || c.phases > DHT_CAPTURE_MAX_PHASES) {
          return fail("phases must be 0 to " + std::to_string(DHT_CAPTURE_MAX_PHASES));
        }
        header = true;
        // Without an expect line, the expected status is the recorded one. The flag keeps a
        // repeated capture line from undoing an expect line.
        if (!expect) {
          saved_->expectedStatus = c.status;
        }
      } else if (!header) {
        return fail("'" + first + "' before the 'capture' line");
      } else if (first == "expect") {
        std::string ok;
        std::string h;
        std::string t;
        if (!(words >> ok >> h >> saved_->expectedHumidity >> t >> saved_->expectedTemperature) ||
            ok != "ok" || h != "humidity" || t != "temperature" || !at_end(words)) {
          return fail("expected 'expect ok humidity <value> temperature <value>'");
        }
        // Success is expected even where the capture line records a failure. format_saved_capture
        // writes no expect line.
        saved_->expectedStatus = DHT_READ_OK;
        expect = true;
      } else if (first == "board") {
        // The rest of the line, since a board's name may hold blanks.
        std::getline(words >> std::ws, saved_->board);
      } else if (first == "block") {
        std::string block;
        std::string own;
        if (!(words >> block >> own) || !at_end(words) || !value_of(BLOCKS, block, &c.block) ||
            (own != "own" && own != "callers")) {
          return fail("expected 'block <bcm|rp1> <own|callers>'");
        }
        c.own_block = own == "own" ? 1 : 0;
      } else if (first == "clock") {
        std::string clock;
        std::string hz;
        // A rate of zero is refused whichever clock is named.
        if (!(words >> clock >> c.clock_hz >> hz) || hz != "Hz" || !at_end(words) ||
            !value_of(CLOCKS, clock, &c.clock) || c.clock_hz == 0) {
          return fail("expected 'clock <monotonic|counter> <ticks a second> Hz'");
        }
      } else if (first == "poll") {
        std::string ns;
        if (!(words >> saved_->pollNs >> ns) || ns != "ns" || !at_end(words)) {
          return fail("expected 'poll <nanoseconds> ns'");
        }
      } else if (first == "wait") {
        if (!(words >> c.wait_polls >> c.edges[0] >> c.edges[1]) || !at_end(words)) {
          return fail("expected 'wait <polls> <clock at its start> <clock at its end>'");
        }
      } else if (first == "L" || first == "H") {
        // Checked before the arrays are written, so a file with too many lines cannot run past
        // them.
        if (phase >= DHT_CAPTURE_MAX_PHASES) {
          return fail("more than " + std::to_string(DHT_CAPTURE_MAX_PHASES) + " phases");
        }
        // Phases alternate from a low: 0, 2, 4 are L and 1, 3, 5 are H. An H as the first phase
        // line is refused.
        if ((first == "L") != (phase % 2 == 0)) {
          return fail("phase " + std::to_string(phase) + " must be " +
                      (phase % 2 == 0 ? "a low (L)" : "a high (H)"));
        }
        // Read into locals first, so that a malformed line leaves no half-filled phase.
        uint32_t polls = 0;
        uint32_t edge = 0;
        if (!(words >> polls >> edge) || !at_end(words)) {
          return fail("expected '" + first + " <polls> <clock at its end>'");
        }
        c.counts[phase] = polls;
        c.edges[phase + 2] = edge;
        ++phase;
      } else if (first == "idle") {
        uint32_t edge = 0;
        // The idle's end takes the place that the next phase's end would have, so one must be
        // free, and the phases must already have been read for the index to be right.
        if (!(words >> c.idle_polls >> edge) || !at_end(words) || phase >= DHT_CAPTURE_MAX_PHASES) {
          return fail("expected 'idle <polls> <clock at its end>' after the phases");
        }
        c.edges[phase + 2] = edge;
      } else if (first == "end") {
        // Marks the text as complete: a file cut short is refused for lack of this line.
        ended = true;
      } else {
        return fail("unknown line '" + text + "'");
      }
    }
    if (!header) {
      return fail("no 'capture' line");
    }
    if (!ended) {
      return fail("no 'end' line");
    }
    // Compared only now, because the expected number also depends on the wait line, which may
    // stand anywhere after the capture line.
    if (phase != phase_lines(c)) {
      return fail(std::to_string(phase) + " phase lines where the capture line says " +
                  std::to_string(phase_lines(c)));
    }
    return true;
  }

 private:
  // Uses up a word if there is one, so it is called only after the line's last expected word.
  static bool at_end(std::istringstream &words) {
    std::string rest;
    return !(words >> rest);
  }

  // Puts the line number before the message, as in "3: unknown line 'x'", and returns false so
  // that parse can return it directly. For a missing line, the number is that of the last line
  // read.
  bool fail(const std::string &what) {
    *error_ = std::to_string(line_) + ": " + what;
    return false;
  }

  std::istream &in_;
  SavedCapture *saved_;
  std::string *error_;
  int line_ = 0;
};

}  // namespace

// The capture line comes first because the parser needs it before the others, and the phases come
// before the idle line.
std::string format_saved_capture(const SavedCapture &saved) {
  const pi_dht_capture &c = saved.capture;
  std::ostringstream out;
  out << "# pi_dht capture, saved by dht-read --save-captures (format: "
         "tests/data/field_captures/README.md)\n";
  for (const std::string &note : saved.notes) {
    out << "# " << note << "\n";
  }
  out << "capture " << (c.type == DHT_TYPE_DHT11 ? "dht11" : "dht22") << " pin " << c.pin
      << " status " << c.status << " ended " << word_of(ENDINGS, c.ended) << " phases " << c.phases
      << "\n";
  if (!saved.board.empty()) {
    out << "board " << saved.board << "\n";
  }
  out << "block " << word_of(BLOCKS, c.block) << " " << (c.own_block != 0 ? "own" : "callers")
      << "\n";
  out << "clock " << word_of(CLOCKS, c.clock) << " " << c.clock_hz << " Hz\n";
  char poll[32];
  std::snprintf(poll, sizeof poll, "%.3f", saved.pollNs);
  out << "poll " << poll << " ns\n";
  out << "wait " << c.wait_polls << " " << c.edges[0] << " " << c.edges[1] << "\n";
  const int lines = phase_lines(c);
  for (int i = 0; i < lines; ++i) {
    out << (i % 2 == 0 ? "L " : "H ") << c.counts[i] << " " << c.edges[i + 2] << "\n";
  }
  // With 4 phases, their ends are in edges[2] to edges[5] and the idle's in edges[6]. With all
  // phases used there is no place for it, and the line is left out.
  if (c.idle_polls != 0 && c.phases < DHT_CAPTURE_MAX_PHASES) {
    out << "idle " << c.idle_polls << " " << c.edges[c.phases + 2] << "\n";
  }
  out << "end\n";
  return out.str();
}

bool parse_saved_capture(std::istream &in, SavedCapture *saved, std::string *error) {
  return Parser(in, saved, error).parse();
}

// A DHT22 on pin 4 gives "dht22-gpio4-20261222-170501-attempt3.txt". The stamp is local time to
// the second, so the attempt number tells apart captures made within one second.
std::string saved_capture_name(const pi_dht_capture &capture, std::time_t when, int attempt) {
  struct tm local = {};
  char stamp[32] = "unknown-time";
  if (localtime_r(&when, &local) != nullptr) {
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  }
  return std::string(capture.type == DHT_TYPE_DHT11 ? "dht11" : "dht22") + "-gpio" +
         std::to_string(capture.pin) + "-" + stamp + "-attempt" + std::to_string(attempt) + ".txt";
}

bool save_capture_file(const std::string &directory, const std::string &name,
                       const SavedCapture &saved, std::string *error) {
  // Creates only the last directory of the path; its parent must exist. One that is already there
  // is fine, and if the name belongs to a plain file, the fopen below fails instead.
  if (mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) {
    *error = directory + ": " + std::strerror(errno);
    return false;
  }
  const std::string path = directory + "/" + name;
  // Replaces a file of the same name.
  std::FILE *file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  const std::string text = format_saved_capture(saved);
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Kept now, because fclose may change errno before the message is made.
  const int writeErrno = errno;
  // Buffered text may reach the disk only here, so a full disk can show up first in fclose. It is
  // called after a short write too, to release the stream.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    *error = path + ": " + std::strerror(written ? errno : writeErrno);
    return false;
  }
  return true;
}

}  // namespace dhtread
