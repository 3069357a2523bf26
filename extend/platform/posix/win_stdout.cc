// The wide standard output stream on this system.
//
// On Windows, std::wcout, std::cout and printf all end up on the process's
// one standard output in the order written. With glibc they do not: a FILE
// has one orientation, so once narrow output (cout, printf) has touched
// stdout, the wide writes std::wcout makes through it fail and nothing is
// written. At load, std::wcout is given a stream buffer of its own that
// encodes wide text as UTF-8 and writes it as bytes to the same C stdout
// FILE that std::cout (synchronised with stdio) and printf use, so the three
// keep their order, whether stdout is a terminal, a pipe or a file.

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string>

#include "win_codepage.h"

namespace {

class Utf8StdoutBuffer : public std::wstreambuf {
 protected:
  // No put area: every write goes straight to the FILE, so nothing waits in
  // this buffer while the narrow streams write.
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) {
      return traits_type::not_eof(ch);
    }
    const wchar_t c = traits_type::to_char_type(ch);
    return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
  }

  // Encoded with the layer's own UTF-8 conversion, so the stream and the
  // code-page functions agree on every character (non-scalar values become
  // U+FFFD).
  std::streamsize xsputn(const wchar_t* text, std::streamsize count) override {
    constexpr std::streamsize kChunk = 1 << 16;
    std::string bytes;
    for (std::streamsize done = 0; done < count;) {
      const int length = static_cast<int>(std::min(kChunk, count - done));
      const int needed = WideCharToMultiByte(CP_UTF8, 0, text + done, length, nullptr, 0, nullptr, nullptr);
      if (needed <= 0) return done;
      bytes.assign(static_cast<size_t>(needed), '\0');
      WideCharToMultiByte(CP_UTF8, 0, text + done, length, &bytes[0], needed, nullptr, nullptr);
      if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) return done;
      done += length;
    }
    return count;
  }

  int sync() override { return std::fflush(stdout) == 0 ? 0 : -1; }
};

// The standard streams exist before the buffer is installed.
std::ios_base::Init streamsReady;

// Installs the buffer while this library is loaded. std::wcout belongs to
// the C++ runtime and outlives the library (a module library is unloaded
// with its last user, for instance a worker thread, and may be loaded again
// later), so the earlier buffer is put back when this library's static
// objects are destroyed, before the buffer itself goes.
class WideStdoutInstall {
 public:
  WideStdoutInstall() {
    std::wcout.flush();
    previous_ = std::wcout.rdbuf(&buffer_);
    std::wcout.clear();
  }
  ~WideStdoutInstall() {
    if (std::wcout.rdbuf() == &buffer_) {
      std::wcout.flush();
      std::wcout.rdbuf(previous_);
    }
  }

 private:
  Utf8StdoutBuffer buffer_;
  std::wstreambuf* previous_ = nullptr;
};

WideStdoutInstall install;

}  // namespace

// Referenced by the link of every program that uses this library (see
// CMakeLists.txt), so the installing object is never left out of a static
// link.
extern "C" const void* const kde_utf8_wide_stdout = &install;
