// Windows paths of the stand-in layer's processes, and the UTF-8 form in
// which paths and arguments reach Linux.
//
// The system directory is "C:\\Windows\\system32". Drive C: is a folder of
// this system, "/" unless SetDriveRoot names another one; other drives do
// not exist. A path is resolved one component at a time without regard to
// case (Windows file names are case-blind), and "\\" and "/" both separate
// components; a relative path starts from the current directory.
#pragma once

#include <string>

namespace linux_layer {

// The folder that drive C: stands for ("/" at start).
void SetDriveRoot(const std::string& folder);
std::string DriveRoot();

// `text` in UTF-8, through the layer's own code-page conversion (values
// that are not Unicode scalars become U+FFFD).
std::string Utf8(const std::wstring& text);

// The Linux path of a Windows path, or "" when it names nothing.
std::string LinuxPath(const std::wstring& windowsPath);

}  // namespace linux_layer
