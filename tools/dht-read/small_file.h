// Reading a small file of settings that someone else may have written (the
// configuration, the credentials): only a regular file, opened without
// blocking (a FIFO or a device given in its place never holds the run up),
// never more than a limit, and lines checked for what no setting holds.
#ifndef DHT_READ_SMALL_FILE_H
#define DHT_READ_SMALL_FILE_H

#include <cstddef>
#include <string>

namespace dhtread {

// Opens `path` for reading if it is a regular file (after links); its
// descriptor, or -1 with the reason in `error` ("it is not a regular file",
// or the system's error).
int open_regular_file(const std::string &path, std::string *error);

// The whole of the open file `fd` in `text`, if it holds at most `limit`
// bytes; else false with the reason in `error` (its size, the system's error).
bool read_at_most(int fd, size_t limit, std::string *text, std::string *error);

// What in `line` no setting may hold: "" if nothing, else "a NUL byte" or
// "a control character (0xNN)", the first of them. A tab is one too.
std::string control_character_in(const std::string &line);

// "64 KiB", "4096 bytes": a limit as the messages give it.
std::string size_text(size_t bytes);

}  // namespace dhtread

#endif
