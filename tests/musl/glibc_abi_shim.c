// The few glibc-only symbols that Debian's libstdc++.so.6 and libgcc_s.so.1
// ask for, built for musl, so that a musl program linked against libstdc++
// (the musl build of Bun) runs on Debian, which has musl but no libstdc++
// built for it. Named ld-linux-x86-64.so.2, it also stands in for the glibc
// loader that those two libraries name in NEEDED; musl's loader takes every
// other glibc library name (libc.so.6, libm.so.6, ...) as itself.
//
// Test support only (checks/musl-runtime.sh): nothing here is shipped,
// and the add-on under test needs none of it.
#define _GNU_SOURCE
#include <link.h>
#include <locale.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/auxv.h>
#include <sys/random.h>
#include <time.h>

// Read by libstdc++ to skip atomic reference counts; 0 always takes the safe path.
char __libc_single_threaded = 0;

uint32_t arc4random(void) {
  uint32_t value = 0;
  while (getrandom(&value, sizeof value, 0) != (ssize_t)sizeof value) {
  }
  return value;
}

size_t __strftime_l(char *out, size_t size, const char *format, const struct tm *time,
                    locale_t locale) {
  return strftime_l(out, size, format, time, locale);
}

// glibc's internal name, which arm64 libstdc++ calls to read hardware caps.
unsigned long __getauxval(unsigned long type) { return getauxval(type); }

// libgcc's CPU model for function multi-versioning: zero reads as "no known
// CPU features", which picks the generic code.
struct cpu_model {
  unsigned int vendor, type, subtype, features[1];
} __cpu_model;

int __cpu_indicator_init(void) { return 0; }

// Destructors of thread_local objects: run by a pthread key's destructor at
// thread exit, newest first, as glibc does.
struct thread_exit_entry {
  void (*destructor)(void *);
  void *object;
  struct thread_exit_entry *next;
};
static pthread_key_t thread_exit_key;
static pthread_once_t thread_exit_once = PTHREAD_ONCE_INIT;

static void run_thread_exit_entries(void *head) {
  for (struct thread_exit_entry *entry = head; entry != NULL;) {
    struct thread_exit_entry *next = entry->next;
    entry->destructor(entry->object);
    free(entry);
    entry = next;
  }
}

static void make_thread_exit_key(void) {
  pthread_key_create(&thread_exit_key, run_thread_exit_entries);
}

int __cxa_thread_atexit_impl(void (*destructor)(void *), void *object, void *dso) {
  (void)dso;
  pthread_once(&thread_exit_once, make_thread_exit_key);
  struct thread_exit_entry *entry = malloc(sizeof *entry);
  if (entry == NULL) return -1;
  entry->destructor = destructor;
  entry->object = object;
  entry->next = pthread_getspecific(thread_exit_key);
  return pthread_setspecific(thread_exit_key, entry);
}

// glibc 2.35's lookup of the loaded object that holds an address, which
// libgcc_s's unwinder uses to find a frame's unwind tables.
struct dl_find_object {
  unsigned long long flags;
  void *map_start;
  void *map_end;
  void *link_map;
  void *eh_frame;
  unsigned long long reserved[7];
};

struct find_request {
  uintptr_t address;
  struct dl_find_object *result;
};

static int find_in_object(struct dl_phdr_info *info, size_t size, void *data) {
  (void)size;
  struct find_request *request = data;
  uintptr_t start = UINTPTR_MAX, end = 0;
  void *eh_frame = NULL;
  int holds = 0;
  for (int index = 0; index < info->dlpi_phnum; index += 1) {
    const ElfW(Phdr) *header = &info->dlpi_phdr[index];
    uintptr_t from = info->dlpi_addr + header->p_vaddr;
    if (header->p_type == PT_GNU_EH_FRAME) eh_frame = (void *)from;
    if (header->p_type != PT_LOAD) continue;
    if (from < start) start = from;
    if (from + header->p_memsz > end) end = from + header->p_memsz;
    if (request->address >= from && request->address < from + header->p_memsz) holds = 1;
  }
  if (!holds) return 0;
  request->result->flags = 0;
  request->result->map_start = (void *)start;
  request->result->map_end = (void *)end;
  request->result->link_map = NULL;
  request->result->eh_frame = eh_frame;
  return 1;
}

int _dl_find_object(void *address, struct dl_find_object *result) {
  struct find_request request = {(uintptr_t)address, result};
  return dl_iterate_phdr(find_in_object, &request) ? 0 : -1;
}
