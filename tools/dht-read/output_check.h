// Whether what dht-read printed on standard output really went out.
#ifndef DHT_READ_OUTPUT_CHECK_H
#define DHT_READ_OUTPUT_CHECK_H

namespace dhtread {

// Flushes standard output; false if anything written to it so far was lost.
// The first failure's reason is kept for finish_output.
bool flush_output();

// Flushes and closes standard output. If that or any earlier write failed,
// says so on standard error and returns EXIT_OUTPUT_LOST; otherwise returns
// `status`. Lost output outweighs any other outcome: a caller that reads
// the output must not take its absence for a result.
int finish_output(int status);

}  // namespace dhtread

#endif
