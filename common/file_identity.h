#pragma once
// Which file a path or a descriptor stands for: two names, links or openings reach the same file
// exactly when they agree on the device and the inode.

#include <sys/stat.h>
#include <sys/types.h>

struct FileIdentity {
  dev_t device;
  ino_t inode;

  static FileIdentity of(const struct stat& status) { return FileIdentity{status.st_dev, status.st_ino}; }
  bool operator==(const FileIdentity&) const = default;
};

inline bool same_file(const struct stat& a, const struct stat& b) { return FileIdentity::of(a) == FileIdentity::of(b); }
