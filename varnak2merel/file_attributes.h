#pragma once
// What a file that replaces an existing one must have for nobody to tell them apart but by its
// content: owner, group, mode, extended attributes and inode flags. Read from the old file, given
// to the new one, and compared after.

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct ExtendedAttribute {
  std::string name;
  std::string value;
  bool operator==(const ExtendedAttribute&) const = default;
};

struct FileAttributes {
  uid_t owner;
  gid_t group;
  mode_t mode;  // permission bits, set-user-ID and set-group-ID and sticky included
  std::vector<ExtendedAttribute> extended;  // ACLs among them, in the order of their names
  std::optional<int> flags;                 // the inode flags a user sets with chattr, when the file system has them
  bool operator==(const FileAttributes&) const = default;
};

// Reads what a file must keep when it is replaced: 0, or the error that kept it from being read.
// Only a file system without extended attributes or inode flags counts as having none.
int read_attributes(int fd, FileAttributes& attributes);

// Gives the file open as `fd` exactly `wanted`: 0, or the error that stopped it, with EPERM when
// the file system did not keep what it was given and EOPNOTSUPP when it lacks an inode flag.
int give_attributes(int fd, const FileAttributes& wanted);

// Whether an error of making or dressing a new file is the directory's or the file system's
// refusal, for lack of a right or a feature; any other error is a failure of the run.
bool is_refusal(int error);

// Whether an error means that the file system or the kernel does not have the feature asked for.
bool is_unsupported(int error);
