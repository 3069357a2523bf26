// A new GUID as 36 characters of text, and the fixed text "121212".
#pragma once

#include <string>

// The empty string (and a line on standard error) when no GUID can be made.
std::string NewGuidText();
std::string ReturnFixedText(std::string ignored);
