#pragma once

#include <dlfcn.h>

// The definition of `function` that this library hides. It is looked up at the first call, because
// other libraries call some of these functions before this one's constructors have run.
#define NEXT(function)                                                                                       \
    ({                                                                                                       \
        static __typeof__(function)* cached;                                                                 \
        __typeof__(function)* next = __atomic_load_n(&cached, __ATOMIC_RELAXED);                             \
        if (!next) {                                                                                         \
            next = dlsym(RTLD_NEXT, #function);                                                              \
            __atomic_store_n(&cached, next, __ATOMIC_RELAXED);                                               \
        }                                                                                                    \
        next;                                                                                                \
    })
