#pragma once
// How the extractor writes its output. A finished output takes the output's name by a rename only
// where the caller can see nothing change but the content; everywhere else it is written as a
// plain write would write it.

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "file_helpers.h"

enum class OutputWay {
  // Opened by its path, created or truncated, as a plain write opens it: a path that leads to a
  // descriptor (/dev/stdout, /dev/fd/N, /proc/self/fd/N), a device, a pipe. Never renamed over,
  // never removed.
  direct,
  // Written as a temporary file beside the final name and renamed over it once complete: a new
  // file, or an existing one that the new file can stand for in every respect but the content.
  replace,
  // The existing file itself, emptied and written: it keeps its inode, links, owner and attributes.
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
  UniqueFd existing;   // replace and in place: the file that stands at the final name, open for writing
  std::optional<FileAttributes> copied;  // replace of an existing file: what the new file must be given
};

// Follows the links of `path` to the name of the file itself and decides how the output is written.
// Whether the directory allows the rename and the new file can be given all that the old one has
// is left to making the new file. Fails with "Cannot write to file <path>" when the path cannot be
// an output (an empty path, a missing directory, links that go round, an existing file that cannot
// be opened for writing).
OutputTarget resolve_output(const char* path);

// Reads what a file must keep when it is replaced: none when some of it cannot be read.
std::optional<FileAttributes> read_attributes(int fd);
