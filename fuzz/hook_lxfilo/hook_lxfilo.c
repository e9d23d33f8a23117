#include "hook_lxfilo.h"

#include <stddef.h>

static struct HookLxfilo g_hooks;
static int g_installed;

void hook_lxfilo_install(const struct HookLxfilo* hooks) {
    g_installed = hooks != NULL;
    if (hooks != NULL) g_hooks = *hooks;
}

int lxfilo_ordinal_3(const char* printerName, void* block) {
    (void)block;
    return g_installed && g_hooks.open != NULL ? g_hooks.open(g_hooks.context, printerName) : 0;
}

int lxfilo_ordinal_4(const void* data, unsigned size, unsigned* written, unsigned timeoutMs) {
    if (!g_installed || g_hooks.write == NULL) {
        if (written != NULL) *written = 0;
        return 0;
    }
    return g_hooks.write(g_hooks.context, data, size, written, timeoutMs);
}

int lxfilo_ordinal_5(void* buffer, unsigned size, unsigned* received, unsigned timeoutMs) {
    if (!g_installed || g_hooks.read == NULL) {
        if (received != NULL) *received = 0;
        return 0;
    }
    return g_hooks.read(g_hooks.context, buffer, size, received, timeoutMs);
}

int lxfilo_ordinal_6(void) {
    return g_installed && g_hooks.purge != NULL ? g_hooks.purge(g_hooks.context) : 1;
}
