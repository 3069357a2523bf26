// Small files of the running system (sysfs attributes, udev records) read
// without ever blocking: only regular files count, so a FIFO, a device or a
// socket put in place of an attribute is no value instead of a read that
// waits for ever or never ends.
#pragma once

#include <optional>
#include <string>

namespace linux_layer {

// The file's bytes (at most about 1 MiB: an attribute is never that large);
// nothing when it is missing, not a regular file, refused, or a read fails
// part-way.
std::optional<std::string> ReadSystemFile(const std::string& path);

// An attribute's text: the file's bytes without their trailing line ends and
// NUL padding.
std::optional<std::string> ReadAttributeText(const std::string& path);

}  // namespace linux_layer
