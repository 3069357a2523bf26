// One end of an anonymous pipe behind a layer handle: a Linux pipe
// descriptor (close-on-exec; a child gets it only through the process
// layer's file actions), closed with the handle.
#pragma once

#include <unistd.h>

#include "win_handle.h"

namespace linux_layer {

class PipeEnd : public HandleObject {
 public:
  static constexpr HandleKind kKind = HandleKind::PipeEnd;
  PipeEnd(int fd, bool reads) : HandleObject(kKind), fd(fd), reads(reads) {}
  ~PipeEnd() override { close(fd); }
  const int fd;
  const bool reads;
};

}  // namespace linux_layer
