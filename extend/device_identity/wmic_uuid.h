// The system UUID read from the output of "wmic csproduct get UUID", run as
// a child process.
#pragma once

constexpr unsigned kWmicOutputBytes = 9997;  // the least room `out` must have

// True: `out` holds the text after the first "UUID" of the child's output,
// without line feeds, carriage returns and spaces. False: `out` untouched.
bool ReadUuidFromWmic(char* out);
