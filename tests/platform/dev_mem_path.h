/*
 * Whether a path names a memory device that maps physical addresses or the
 * GPIO registers: "/dev/mem" (character device 1:1) or the Raspberry Pi's
 * "/dev/gpiomem" and "/dev/gpiomem0", "/dev/gpiomem1", ... Used by the test
 * programs and the preload shim that must never let a real one be opened:
 * besides the literal names it recognises any other name of such a device
 * that is there (a link to it, "/dev//mem", a name relative to a directory
 * descriptor). It only looks names up (stat); it never opens anything.
 */
#ifndef DEV_MEM_PATH_H
#define DEV_MEM_PATH_H

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

static inline int is_gpiomem_name(const char *path) {
  return strncmp(path, "/dev/gpiomem", 12) == 0;
}

static inline int names_memory_device(int dirfd, const char *path) {
  struct stat st;
  struct stat device;
  char name[32];
  int index;
  if (path == NULL) {
    return 0;
  }
  if (strcmp(path, "/dev/mem") == 0 || is_gpiomem_name(path)) {
    return 1;
  }
  if (fstatat(dirfd, path, &st, 0) != 0 || !S_ISCHR(st.st_mode)) {
    return 0;
  }
  if (st.st_rdev == makedev(1, 1)) {
    return 1;
  }
  /* The gpiomem devices get their numbers when their driver loads. */
  for (index = -1; index < 8; ++index) {
    if (index < 0) {
      snprintf(name, sizeof name, "/dev/gpiomem");
    } else {
      snprintf(name, sizeof name, "/dev/gpiomem%d", index);
    }
    if (stat(name, &device) == 0 && S_ISCHR(device.st_mode) && device.st_rdev == st.st_rdev) {
      return 1;
    }
  }
  return 0;
}

#endif /* DEV_MEM_PATH_H */
