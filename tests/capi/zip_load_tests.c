/* Loads zizire.dll by its path from the working folder, which holds nothing
   but zizire.dll and lxfilo.dll (the Windows package's run-time files), and
   drives the simulated printer through it: the DLL needs no other file.
   This program lives in a folder of its own, so that neither DLL is found
   beside it. */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef void* (*OpenUtf8)(const char*, int32_t);
typedef const char* (*ReadUidListUtf8)(void*);
typedef int32_t (*GetBlockCount)(void*);
typedef void (*Release)(void*);

static FARPROC entry(HMODULE module, const char* name) {
    FARPROC found = GetProcAddress(module, name);
    if (found == NULL) fprintf(stderr, "zizire.dll lacks %s\n", name);
    return found;
}

int main(void) {
    HMODULE module = LoadLibraryA(".\\zizire.dll");
    if (module == NULL) {
        fprintf(stderr, "cannot load zizire.dll: error %lu\n", (unsigned long)GetLastError());
        return 1;
    }
    OpenUtf8 open = (OpenUtf8)(void (*)(void))entry(module, "zizire_open_utf8");
    ReadUidListUtf8 read_uid_list =
        (ReadUidListUtf8)(void (*)(void))entry(module, "zizire_read_uid_list_utf8");
    GetBlockCount block_count = (GetBlockCount)(void (*)(void))entry(module, "zizire_get_block_count");
    Release release = (Release)(void (*)(void))entry(module, "zizire_release");
    if (open == NULL || read_uid_list == NULL || block_count == NULL || release == NULL) return 1;

    void* device = open("sim:tags=1,out=none", 1);
    if (device == NULL) {
        fprintf(stderr, "cannot open the simulated printer (is lxfilo.dll beside zizire.dll?)\n");
        return 1;
    }
    const char* uids = read_uid_list(device);
    const int ok = uids != NULL && strlen(uids) == 16 && block_count(device) == 28;
    printf("zizire.dll alone: %s\n", ok ? uids : "unexpected answers");
    release(device);
    FreeLibrary(module);
    return ok ? 0 : 1;
}
