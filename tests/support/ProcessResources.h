#pragma once
// Counts of what this test process holds, for tests that check nothing is left behind.

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace lumo::test {

// Entries of a /proc folder such as /proc/self/task or /proc/self/fd.
inline int CountEntries(const char *folder) {
  DIR *dir = opendir(folder);
  if (dir == nullptr) return -1;
  int n = 0;
  while (dirent *entry = readdir(dir)) n += entry->d_name[0] != '.' ? 1 : 0;
  closedir(dir);
  return n;
}

// Shared-memory segments this process created that still exist; other processes' segments
// (tests running beside this one) do not count.
inline int OwnShmSegments() {
  std::ifstream in("/proc/sysvipc/shm");
  std::string line;
  std::getline(in, line);
  int n = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    long key, id, perms, size, cpid, lpid, nattch;
    if (fields >> key >> id >> perms >> size >> cpid >> lpid >> nattch && cpid == getpid()) ++n;
  }
  return n;
}

}  // namespace lumo::test
