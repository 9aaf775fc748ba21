/*
 * Reads a text recording of sensor line levels and turns a chosen transmission into a simulated
 * sensor that answers with it. Loading opens the path and passes the stream to a parser, which
 * builds one result line by line: the sensor header sets the type, each transmission line appends
 * an entry, and the H and L lines after it extend that entry's waveform until "end". The header
 * must come before the first transmission, because replay pairs the file's single type with each
 * waveform. Malformed input throws a runtime_error with name and line number, so callers never get
 * a partial result.
 */
#include "capture_file.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace simboard {

namespace {

class Parser {
 public:
  Parser(std::istream &in, const std::string &name) : in_(in) { file_.name = name; }

  CaptureFile parse() {
    file_.type = 0;
    file_.sampleRateHz = 0;
    std::string text;
    bool inTransmission = false;
    while (std::getline(in_, text)) {
      ++line_;
      std::istringstream words(text);
      std::string first;
      // A blank line is skipped but still counted, so line numbers in errors match the file.
      if (!(words >> first)) {
        continue;
      }
      // The mark must stand alone as a word: "# note" is a comment, while "#note" falls through to
      // the unknown-line error.
      if (first == "#") {
        parse_comment(words);
      } else if (first == "transmission") {
        if (inTransmission) {
          fail("transmission without end");
        }
        if (file_.type == 0) {
          fail("transmission before the '# sensor' line");
        }
        parse_transmission(words);
        inTransmission = true;
      } else if (first == "H" || first == "L") {
        if (!inTransmission) {
          fail("level run outside a transmission");
        }
        std::string duration;
        if (!(words >> duration) || !at_end(words)) {
          fail("expected '" + first + " <microseconds>'");
        }
        // Runs go to the entry pushed last, which is why one must be open. "H 26.5" adds a high
        // run of 26500 ns.
        if (!file_.transmissions.back().waveform.add(first == "H", parse_microseconds(duration))) {
          fail("too many runs in one transmission");
        }
      } else if (first == "end") {
        if (!inTransmission) {
          fail("end outside a transmission");
        }
        inTransmission = false;
      } else {
        fail("unknown line '" + text + "'");
      }
    }
    if (inTransmission) {
      fail("transmission without end");
    }
    if (file_.type == 0) {
      fail("no '# sensor' line");
    }
    return file_;
  }

 private:
  [[noreturn]] void fail(const std::string &what) const {
    throw std::runtime_error(file_.name + ":" + std::to_string(line_) + ": " + what);
  }

  // Consumes a word when one is left, so it belongs after the last expected field.
  static bool at_end(std::istringstream &words) {
    std::string rest;
    return !(words >> rest);
  }

  // "# sensor dht22 (am2302), sampled at 1000000 Hz"; other comments are free text.
  void parse_comment(std::istringstream &words) {
    std::string keyword;
    if (!(words >> keyword) || keyword != "sensor") {
      return;
    }
    std::string type;
    std::string model;
    std::string sampled;
    std::string at;
    uint64_t rate = 0;
    std::string hz;
    // The size test comes first because substr would throw on a model shorter than two characters.
    // Four is the shortest form with a name in it, "(x),".
    if (!(words >> type >> model >> sampled >> at >> rate >> hz) || sampled != "sampled" ||
        at != "at" || hz != "Hz" || model.size() < 4 || model.front() != '(' ||
        model.substr(model.size() - 2) != "),") {
      fail("expected '# sensor <dht11|dht22> (<model>), sampled at <rate> Hz'");
    }
    if (type == "dht11") {
      file_.type = DHT11;
    } else if (type == "dht22") {
      file_.type = DHT22;
    } else {
      fail("unknown sensor type '" + type + "'");
    }
    // Drops the leading bracket and the trailing "),": "(am2302)," has 9 characters, and the 6
    // from index 1 give "am2302".
    file_.model = model.substr(1, model.size() - 3);
    file_.sampleRateHz = rate;
  }

  // "bytes 0x02 0xd1 0x00 0xee 0xc1 checksum ok humidity 72.1 temperature 23.8"
  void parse_transmission(std::istringstream &words) {
    CaptureTransmission transmission = {};
    transmission.line = line_;
    std::string keyword;
    if (!(words >> keyword) || keyword != "bytes") {
      fail("expected 'transmission bytes ...'");
    }
    for (uint8_t &byte : transmission.bytes) {
      std::string hex;
      // With exactly two hex digits assured here, stoul cannot throw and the value fits a byte:
      // "0xd1" gives 209.
      if (!(words >> hex) || hex.size() != 4 || hex.compare(0, 2, "0x") != 0 ||
          hex.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos) {
        fail("expected five bytes written 0xNN");
      }
      byte = static_cast<uint8_t>(std::stoul(hex.substr(2), nullptr, 16));
    }
    std::string checksum;
    std::string verdict;
    std::string humidity;
    std::string humidityValue;
    std::string temperature;
    std::string temperatureValue;
    if (!(words >> checksum >> verdict >> humidity >> humidityValue >> temperature >>
          temperatureValue) ||
        checksum != "checksum" || (verdict != "ok" && verdict != "bad") || humidity != "humidity" ||
        temperature != "temperature" || !at_end(words)) {
      fail("expected 'checksum ok|bad humidity <value> temperature <value>' after the bytes");
    }
    // The verdict is taken as written, not worked out from the five bytes, so a recording of a bad
    // transmission loads normally.
    transmission.checksumOk = verdict == "ok";
    transmission.humidity = parse_float(humidityValue);
    transmission.temperature = parse_float(temperatureValue);
    file_.transmissions.push_back(transmission);
  }

  float parse_float(const std::string &text) const {
    size_t used = 0;
    float value = 0.0f;
    try {
      value = std::stof(text, &used);
    } catch (const std::exception &) {
      used = 0;
    }
    // stof stops at the first character it cannot use; comparing lengths rejects "72.1x", where it
    // used 4 of 5.
    if (used == 0 || used != text.size()) {
      fail("bad number '" + text + "'");
    }
    return value;
  }

  // Microseconds with up to three decimals, converted exactly to nanoseconds.
  uint64_t parse_microseconds(const std::string &text) const {
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    // Twelve whole digits at most keep the result under 10^15 ns, well within 64 bits.
    if (whole.empty() || whole.find_first_not_of("0123456789") != std::string::npos ||
        fraction.size() > 3 || fraction.find_first_not_of("0123456789") != std::string::npos ||
        whole.size() > 12) {
      fail("bad duration '" + text + "' (microseconds, at most three decimals)");
    }
    // Padding on the right makes the fraction whole nanoseconds: "26.5" becomes 26 and "500",
    // hence 26500. Without a fraction it becomes "000".
    fraction.resize(3, '0');
    return std::stoull(whole) * 1000 + std::stoull(fraction);
  }

  std::istream &in_;
  CaptureFile file_;
  int line_ = 0;
};

}  // namespace

CaptureFile parse_capture(std::istream &in, const std::string &name) {
  return Parser(in, name).parse();
}

CaptureFile load_capture(const std::string &path) {
  std::ifstream in(path);
  if (!in) {
    throw std::runtime_error(path + ": cannot open");
  }
  // Parse errors show only the part after the last slash, whereas the open failure above shows the
  // full path.
  const size_t slash = path.find_last_of('/');
  return parse_capture(in, slash == std::string::npos ? path : path.substr(slash + 1));
}

// The index counts from 0; at() throws out_of_range for one past the end.
Sensor replay_sensor(const CaptureFile &file, size_t transmission) {
  return sensor_answering(file.type, file.transmissions.at(transmission).waveform);
}

}  // namespace simboard
