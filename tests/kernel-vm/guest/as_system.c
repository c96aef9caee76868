// as-system PROGRAM [ARGS...]: runs PROGRAM as an Android service that
// init starts with "user system", "group system" and "capabilities
// SYS_RESOURCE": uid and gid 1000, no other group, CAP_SYS_RESOURCE alone
// (kept through the exec as an ambient capability).
#define _GNU_SOURCE
#include <grp.h>
#include <linux/capability.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

static int set_caps(unsigned long long caps) {
  struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  struct __user_cap_data_struct data[2];
  memset(data, 0, sizeof(data));
  for (int i = 0; i < 2; ++i) {
    data[i].effective = data[i].permitted = data[i].inheritable = (unsigned)(caps >> (32 * i));
  }
  return (int)syscall(SYS_capset, &header, data);
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: as-system PROGRAM [ARGS...]\n");
    return 2;
  }
  const gid_t system = 1000;
  if (prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0 || setgroups(1, &system) != 0 || setresgid(system, system, system) != 0 ||
      setresuid(system, system, system) != 0) {
    perror("as-system: becoming system");
    return 1;
  }
  if (set_caps(1ULL << CAP_SYS_RESOURCE) != 0 ||
      prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_SYS_RESOURCE, 0, 0) != 0) {
    perror("as-system: keeping SYS_RESOURCE");
    return 1;
  }
  execvp(argv[1], argv + 1);
  perror("as-system: exec");
  return 127;
}
