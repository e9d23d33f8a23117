/* A stand-in for lxfilo whose four entries call functions that the program
   installs: the fuzzers and benchmarks decide in their own code what every
   read returns and how every write ends. Built as a shared library with the
   real one's name (liblxfilo.so) and linked into the program, so that
   libzizire's dlopen finds it already loaded. Without hooks every call fails. */
#ifndef ZIZIRE_HOOK_LXFILO_H
#define ZIZIRE_HOOK_LXFILO_H

#define HOOK_LXFILO_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

struct HookLxfilo {
    int (*open)(void* context, const char* printerName);
    int (*write)(void* context, const void* data, unsigned size, unsigned* written, unsigned timeoutMs);
    int (*read)(void* context, void* buffer, unsigned size, unsigned* received, unsigned timeoutMs);
    int (*purge)(void* context);
    void* context;
};

/* Installs a copy of hooks; null removes them. */
HOOK_LXFILO_API void hook_lxfilo_install(const struct HookLxfilo* hooks);

HOOK_LXFILO_API int lxfilo_ordinal_3(const char* printerName, void* block);
HOOK_LXFILO_API int lxfilo_ordinal_4(const void* data, unsigned size, unsigned* written, unsigned timeoutMs);
HOOK_LXFILO_API int lxfilo_ordinal_5(void* buffer, unsigned size, unsigned* received, unsigned timeoutMs);
HOOK_LXFILO_API int lxfilo_ordinal_6(void);

#ifdef __cplusplus
}
#endif

#endif
