#pragma once
// How the extractor writes its output. A finished output takes the output's name by a rename only
// where the caller can see nothing change but the content; everywhere else it is written as a
// plain write would write it.

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "file_helpers.h"
#include "input_guard.h"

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

struct ExtendedAttribute {
  std::string name;
  std::string value;
  bool operator==(const ExtendedAttribute&) const = default;
};

// What the file that replaces an existing one must have for nobody to tell them apart.
struct FileAttributes {
  uid_t owner;
  gid_t group;
  mode_t mode;  // permission bits, set-user-ID and set-group-ID and sticky included
  std::vector<ExtendedAttribute> extended;  // ACLs among them, in the order of their names
  std::optional<int> flags;                 // the inode flags (chattr) a user sees, when the file system has them
  bool operator==(const FileAttributes&) const = default;
};

struct OutputTarget {
  OutputWay way = OutputWay::direct;
  UniqueFd directory;  // replace and in place: the directory that holds the final name
  std::string name;    // replace and in place: the final name within it
  // The file that is written (direct, in place) or replaced (replace of an existing file), open
  // for writing; none for a new name that a rename will create.
  UniqueFd file;
  bool empty_first = false;              // direct: a regular file opened by its path, emptied before writing
  std::optional<FileAttributes> copied;  // replace of an existing file: what the new file must be given
};

// Follows the links of `path` to the file itself and decides how the output is written. Fails with
// "Cannot write to file <path>" when the path cannot be an output (an empty path, a missing
// directory, links that go round or that the system cannot follow in one lookup, a file that
// cannot be opened for writing as a plain write opens it, a descriptor that is not the caller's
// open for writing), and through `guard` when the file it reaches is one of the inputs. Nothing is
// emptied or replaced yet.
OutputTarget resolve_output(const char* path, const InputGuard& guard);

// Whether a failure to make or dress the new file of a replacement is the directory's or the file
// system's refusal, for lack of a right or a feature. Only such a refusal leaves writing the
// existing file in place as the way to go; any other failure fails the run.
bool is_refusal(int error);

// Reads what a file must keep when it is replaced: 0, or the error that kept it from being read.
int read_attributes(int fd, FileAttributes& attributes);
