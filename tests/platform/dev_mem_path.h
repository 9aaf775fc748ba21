/*
 * Whether a path names the memory device. Used by the test programs and the
 * preload shim that must never let the real device be opened: besides the
 * literal "/dev/mem" it recognises any other name of the character device
 * 1:1 (a link to it, "/dev//mem", a name relative to a directory descriptor).
 * It only looks the name up (stat); it never opens anything.
 */
#ifndef DEV_MEM_PATH_H
#define DEV_MEM_PATH_H

#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

static inline int names_dev_mem(int dirfd, const char *path) {
  struct stat st;
  if (path == NULL) {
    return 0;
  }
  if (strcmp(path, "/dev/mem") == 0) {
    return 1;
  }
  if (fstatat(dirfd, path, &st, 0) != 0) {
    return 0;
  }
  return S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 1);
}

#endif /* DEV_MEM_PATH_H */
