/*
 * Maps a FileKind to a fixed phrase; FileKind::other and a value outside the enumeration both end
 * at the last return, so the result is never null.
 */
#include "core/file_system.hpp"

namespace velmora {

const char* kind_words(FileKind kind) {
  switch (kind) {
    case FileKind::missing: return "missing";
    case FileKind::regular: return "a regular file";
    case FileKind::folder: return "a folder";
    case FileKind::fifo: return "a FIFO";
    case FileKind::device: return "a device";
    case FileKind::socket: return "a socket";
    case FileKind::other: break;
  }
  return "not a regular file";
}

}  // namespace velmora
