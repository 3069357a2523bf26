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

#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string>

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

  std::streamsize xsputn(const wchar_t* text, std::streamsize count) override {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(count));
    for (std::streamsize i = 0; i < count; ++i) {
      AppendUtf8(bytes, static_cast<unsigned long>(text[i]));
    }
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
      return 0;
    }
    return count;
  }

  int sync() override { return std::fflush(stdout) == 0 ? 0 : -1; }

 private:
  // Code points that are not Unicode scalar values become U+FFFD.
  static void AppendUtf8(std::string& out, unsigned long c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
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
