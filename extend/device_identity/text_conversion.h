// Conversions between byte strings in a Windows code page and wide strings,
// through the platform's code-page functions. None of them fails: text the
// target cannot represent is substituted by the platform's defaults.
#pragma once

#include <string>

std::wstring AnsiToWide(const std::string& text);   // ANSI code page -> wide
std::string WideToAnsi(const std::wstring& text);   // wide -> ANSI code page
std::string WideToUtf8(const std::wstring& text);   // wide -> UTF-8
std::wstring Utf8ToWide(const std::string& text);   // UTF-8 -> wide
