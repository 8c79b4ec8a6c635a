#pragma once
// How the extractor writes its output. A finished output takes the output's name by a rename only
// where the caller can see nothing change but the content; everywhere else it is written as a
// plain write would write it.

#include <string>

#include "file_helpers.h"
#include "input_guard.h"
#include "temporary_file.h"

enum class OutputWay {
  // Written as a plain write would write it, never renamed over, never removed: a path that leads to
  // one of the caller's descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is written through
  // that descriptor, at its offset and with its flags; anything else that is not a regular file
  // (a device, a pipe, another process's descriptor) is opened by its path and, when that reaches
  // a regular file, emptied.
  direct,
  // Written as a temporary file beside the final name and renamed over it once complete: a new
  // file, or an existing one that the new file can stand for in every respect but the content.
  replace,
  // The existing file itself, emptied and written: it keeps its inode, links, owner and attributes.
  // Also a new file in a directory that allows no rename, created at its name.
  in_place,
};

struct OutputTarget {
  OutputWay way = OutputWay::direct;
  UniqueFd directory;  // replace and in place: the directory that holds the final name
  std::string name;    // replace and in place: the final name within it
  // The file the copy is written to, open for writing: the caller's descriptor or the file opened
  // by its path (direct), the new file (replace), the file at the final name (in place).
  UniqueFd file;
  // In place: a second descriptor of the file, through which it is emptied should its close fail.
  UniqueFd spare;
  TemporaryFile temporary;         // replace: the new file, removed unless renamed into place
  bool replaces_existing = false;  // replace: an existing file stands at the final name
  bool empty_first = false;        // direct: a regular file opened by its path, emptied before writing
};

// Decides how the output at `path` is written, and readies all that way needs: every descriptor,
// and for a replacement the new file, given all that the existing one has. Fails with "Cannot
// write to file <path>" when the path cannot be an output (an empty path, a lookup that the kernel
// refuses or that finds no directory, a file that cannot be opened for writing as a plain write
// opens it, a descriptor that is not the caller's open for writing, a new file that cannot be
// made other than by the directory's or the file system's refusal), and through `guard` when the
// file it reaches is one of the inputs. Nothing is emptied or replaced yet.
OutputTarget resolve_output(const char* path, const InputGuard& guard);
