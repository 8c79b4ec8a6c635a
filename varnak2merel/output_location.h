#pragma once
// Where the output path leads. The kernel's own lookup of the whole path decides which file the
// path reaches and whether this user may reach it (its limit on links, fs.protected_symlinks,
// search rights), as it decides for a plain write; the steps here only find the directory and the
// name that hold that file, so that it can be replaced by a rename, and they never end anywhere
// else than where that lookup ended.

#include <optional>
#include <string>
#include <sys/stat.h>

#include "file_helpers.h"

struct OutputLocation {
  enum class Kind {
    missing,  // nothing stands at `name` in `directory`: the output is a new file
    entry,    // `name` in `directory` is the file the lookup reached, `entry` its status
    procfs,   // `name` in a directory of /proc: a descriptor or a file of the kernel, never renamed over
    no_name,  // a path that ends in '/', which names no file to write
  };
  Kind kind = Kind::no_name;
  UniqueFd directory;
  std::string name;
  struct stat entry = {};
};

// What the kernel's lookup of the whole path reaches, following every link as a plain write would:
// none when no file is there. Fails with "Cannot write to file <path>" on any other failure of the
// lookup (EACCES, ELOOP, ENOTDIR, ENAMETOOLONG, ...).
std::optional<struct stat> look_up_output(const char* path);

// Where the file that the lookup `reached` lives. Fails with "Cannot write to file <path>" when a
// link on the way is one the kernel would not follow, or when the name found does not hold that
// file (or, where the lookup found nothing, holds one).
OutputLocation locate_output(const char* path, const std::optional<struct stat>& reached);
