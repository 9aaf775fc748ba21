// What dht-read prints on standard output, and whether it really went out.
#ifndef DHT_READ_OUTPUT_CHECK_H
#define DHT_READ_OUTPUT_CHECK_H

#include <string>

namespace dhtread {

// Prints `text` on standard output; the other with a newline after `line`.
// Everything dht-read prints there goes through these.
void print_output(const std::string &text);
void print_output_line(const std::string &line);

// Flushes standard output; false if anything written to it so far was lost.
// The first failure's reason is kept for finish_output.
bool flush_output();

// Flushes and closes standard output. If that or any earlier write failed,
// says so on standard error and returns EXIT_OUTPUT_LOST; otherwise returns
// `status`. Lost output outweighs any other outcome: a caller that reads
// the output must not take its absence for a result. A run that had nothing
// to print there keeps its status, whatever standard output is (closed).
int finish_output(int status);

}  // namespace dhtread

#endif
