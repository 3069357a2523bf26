// ReadUuidFromWmic against any bytes the child might write, through the
// scripted platform: the input is the child's output and the pieces in
// which it reaches the pipe. The reader must stay inside its read buffer
// and inside the caller's output buffer (a heap block of exactly the least
// size it asks for), find the marker and build the value exactly as a plain
// reference does, leave the output untouched when it reports false, and
// close every handle and free every block it took.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>
#include <fcntl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device_identity/wmic_uuid.h"
#include "doubles/scripted_platform.h"
#include "doubles/scripted_process.h"

namespace {

void Expect(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "wmic_reader_fuzz: %s\n", what);
    abort();
  }
}

// What the one read of at most 10,000 bytes sees: the first piece that holds
// anything. The text ends at its first zero byte; the value is what follows
// the first "UUID", without line feeds, carriage returns and spaces.
bool Reference(const std::vector<std::string>& pieces, std::string* value) {
  for (const std::string& piece : pieces) {
    if (piece.empty()) continue;
    std::string text = piece.substr(0, 10000);
    text = text.substr(0, text.find('\0'));
    const size_t marker = text.find("UUID");
    if (marker == std::string::npos) return false;
    value->clear();
    for (size_t i = marker + 4; i < text.size(); ++i) {
      if (text[i] != '\n' && text[i] != '\r' && text[i] != ' ') *value += text[i];
    }
    return true;
  }
  return false;  // nothing written: the read fails
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The reader's progress lines are of no interest here.
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, STDOUT_FILENO);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // Pieces: a count and lengths from the end of the input, the bytes from
  // the front. Lengths reach past the 10,000 bytes of the one read.
  const unsigned count = in.ConsumeIntegralInRange<unsigned>(1, 4);
  std::vector<size_t> lengths;
  for (unsigned i = 0; i < count; ++i) lengths.push_back(in.ConsumeIntegralInRange<size_t>(0, 12000));
  const bool repeat = in.ConsumeBool();  // stretch the bytes to the lengths asked for
  const std::string bytes = in.ConsumeRemainingBytesAsString();
  std::vector<std::string> pieces;
  size_t at = 0;
  for (size_t length : lengths) {
    std::string piece;
    if (repeat && !bytes.empty()) {
      while (piece.size() < length) piece += bytes;
      piece.resize(length);
    } else {
      piece = bytes.substr(std::min(at, bytes.size()), length);
      at += length;
    }
    pieces.push_back(piece);
  }

  scripted::ResetAll();
  scripted::SetChildOutput(pieces);
  std::unique_ptr<char[]> out(new char[kWmicOutputBytes]);
  std::memset(out.get(), 0x5A, kWmicOutputBytes);

  std::string expected;
  const bool expectedFound = Reference(pieces, &expected);
  const bool found = ReadUuidFromWmic(out.get());

  Expect(found == expectedFound, "result differs from the reference");
  if (found) {
    const size_t length = strnlen(out.get(), kWmicOutputBytes);
    Expect(length < kWmicOutputBytes, "output is not terminated");
    Expect(std::string(out.get(), length) == expected, "value differs from the reference");
  } else {
    for (size_t i = 0; i < kWmicOutputBytes; ++i) Expect(out[i] == 0x5A, "output written on false");
  }
  Expect(scripted::OpenHandles().empty(), "a handle is left open");
  Expect(scripted::LiveBlocks() == 0, "a heap block is left allocated");
  for (const std::string& entry : scripted::Log()) {
    Expect(entry.find("invalid") == std::string::npos, "a call on an invalid handle or block");
  }
  return 0;
}
