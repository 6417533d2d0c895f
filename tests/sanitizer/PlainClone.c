/* Preloaded into every process of scripts/sanitize.sh tsan, which builds it, without the sanitizer.
 *
 * QProcess starts a child with glibc's clone(CLONE_VM | CLONE_VFORK). ThreadSanitizer's clone
 * interceptor runs its fork handling in that child, which shares the parent's memory: the parent's
 * sanitizer state is reset under it, so that data handed over under a mutex before the start is
 * reported as a race afterwards, and the next new thread ends the process ("starting new threads
 * after multi-threaded fork"). This clone goes straight to glibc's; the child only execs. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sched.h>
#include <stdarg.h>
#include <stddef.h>
#include <sys/types.h>

typedef int (*clone_function)(int (*)(void *), void *, int, void *, ...);

int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...)
{
    static clone_function glibc;
    if (!glibc) {
        void *libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
        glibc = libc ? (clone_function)dlsym(libc, "clone") : NULL;
    }
    va_list rest;
    va_start(rest, arg);
    pid_t *parentTid = va_arg(rest, pid_t *);
    void *tls = va_arg(rest, void *);
    pid_t *childTid = va_arg(rest, pid_t *);
    va_end(rest);
    if (!glibc)
        return -1;
    return glibc(fn, stack, flags, arg, parentTid, tls, childTid);
}
