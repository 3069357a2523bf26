/*
 * One index walks the line once: the first block takes the program name, then each pass of the
 * loop skips blanks and collects one argument.
 */
#include "command_line.h"

namespace linux_layer {

std::vector<std::wstring> SplitCommandLine(const std::wstring& line) {
  std::vector<std::wstring> args;
  size_t i = 0;
  const size_t n = line.size();
  {
    std::wstring first;
    bool quoted = false;
    for (; i < n; ++i) {
      const wchar_t c = line[i];
      if (c == L'"') {
        quoted = !quoted;
      } else if (!quoted && (c == L' ' || c == L'\t')) {
        break;
      } else {
        first += c;
      }
    }
    args.push_back(first);
  }
  for (;;) {
    while (i < n && (line[i] == L' ' || line[i] == L'\t')) ++i;
    // Trailing blanks end here and add no empty argument, while a bare "" still adds one.
    if (i >= n) break;
    std::wstring arg;
    bool quoted = false;
    while (i < n) {
      const wchar_t c = line[i];
      if (c == L'\\') {
        size_t slashes = 0;
        while (i < n && line[i] == L'\\') {
          ++slashes;
          ++i;
        }
        if (i < n && line[i] == L'"') {
          // Five backslashes before a quote give two and a literal quote, consumed here; after
          // four the quote stays unread, so the next pass toggles quoting.
          arg.append(slashes / 2, L'\\');
          if (slashes % 2) {
            arg += L'"';
            ++i;
          }
        } else {
          arg.append(slashes, L'\\');
        }
        continue;
      }
      if (c == L'"') {
        // Quoting stays open after the pair: "a"" b" is one argument, a" b.
        if (quoted && i + 1 < n && line[i + 1] == L'"') {
          arg += L'"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      if (!quoted && (c == L' ' || c == L'\t')) break;
      arg += c;
      ++i;
    }
    args.push_back(arg);
  }
  return args;
}

}  // namespace linux_layer
