/*
 * Fills one unsigned int from getrandom, retrying interrupted calls; the caller's value is written
 * only on success.
 */
#include "platform/RandS.h"

#include <sys/random.h>

#include <cerrno>

int rand_s(unsigned int* value) {
    if (!value) return EINVAL;
    unsigned int v = 0;
    for (;;) {
        const ssize_t n = getrandom(&v, sizeof(v), 0);
        if (n == static_cast<ssize_t>(sizeof(v))) break;
        if (n < 0 && errno != EINTR) return errno;
    }
    *value = v;
    return 0;
}
