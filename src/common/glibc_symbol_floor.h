// Included ahead of every source file of a Linux build against glibc (see
// cmake/GlibcSymbolFloor.cmake), so the binary runs on glibc 2.28, the
// oldest that Node.js 20 supports, even when built against a newer one.
//
// glibc 2.34 moved the pthread functions from libpthread into libc and gave
// them a new default version there; a plain link binds to that version. The
// original versions stay exported for old binaries, so binding to them keeps
// the same functions and works on every glibc since. Only symbols of that
// move that the module or its libraries call need a line here: the symbol
// test (tests/js/package.test.js) names any other that creeps in.
#pragma once

#if defined(__x86_64__)
#define BCRYPT_NATIVE_GLIBC_BASE_VERSION "GLIBC_2.2.5"
#elif defined(__aarch64__)
#define BCRYPT_NATIVE_GLIBC_BASE_VERSION "GLIBC_2.17"
#endif

#if defined(BCRYPT_NATIVE_GLIBC_BASE_VERSION)
#define BCRYPT_NATIVE_BIND_TO_BASE_VERSION(name) \
  __asm__(".symver " #name "," #name "@" BCRYPT_NATIVE_GLIBC_BASE_VERSION)

BCRYPT_NATIVE_BIND_TO_BASE_VERSION(pthread_key_create);
BCRYPT_NATIVE_BIND_TO_BASE_VERSION(pthread_key_delete);
BCRYPT_NATIVE_BIND_TO_BASE_VERSION(pthread_getspecific);
BCRYPT_NATIVE_BIND_TO_BASE_VERSION(pthread_setspecific);
BCRYPT_NATIVE_BIND_TO_BASE_VERSION(pthread_once);
BCRYPT_NATIVE_BIND_TO_BASE_VERSION(pthread_rwlock_init);
BCRYPT_NATIVE_BIND_TO_BASE_VERSION(pthread_rwlock_destroy);
BCRYPT_NATIVE_BIND_TO_BASE_VERSION(pthread_rwlock_rdlock);
BCRYPT_NATIVE_BIND_TO_BASE_VERSION(pthread_rwlock_wrlock);
BCRYPT_NATIVE_BIND_TO_BASE_VERSION(pthread_rwlock_unlock);
BCRYPT_NATIVE_BIND_TO_BASE_VERSION(pthread_create);
BCRYPT_NATIVE_BIND_TO_BASE_VERSION(pthread_join);
BCRYPT_NATIVE_BIND_TO_BASE_VERSION(pthread_detach);

#undef BCRYPT_NATIVE_BIND_TO_BASE_VERSION
#endif
