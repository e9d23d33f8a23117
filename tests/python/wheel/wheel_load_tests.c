/* Loads the Windows wheel's lxfilo.dll and zizire.dll by their paths, as the
   Python module does, and drives the simulated printer through them. The
   module loads lxfilo.dll first: the library asks for lxfilo.dll by name,
   which the system looks for beside the program and in its own folders,
   never beside zizire.dll, and a module of that name that is loaded already
   is the one it gets. This program runs from a folder that holds neither
   DLL, so only the paths can find them.

   wheel_load_test FOLDER   (the wheel's zizire\bin, a Windows path) */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef void* (*OpenUtf8)(const char*, int32_t);
typedef const char* (*ReadUidListUtf8)(void*);
typedef void (*Release)(void*);

static HMODULE load(const char* folder, const char* name) {
    char path[MAX_PATH];
    if (snprintf(path, sizeof path, "%s\\%s", folder, name) >= (int)sizeof path) return NULL;
    HMODULE module = LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == NULL) fprintf(stderr, "cannot load %s: error %lu\n", path, (unsigned long)GetLastError());
    return module;
}

static FARPROC entry(HMODULE module, const char* name) {
    FARPROC found = GetProcAddress(module, name);
    if (found == NULL) fprintf(stderr, "zizire.dll lacks %s\n", name);
    return found;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: wheel_load_test FOLDER\n");
        return 2;
    }
    HMODULE lxfilo = load(argv[1], "lxfilo.dll");
    HMODULE zizire = load(argv[1], "zizire.dll");
    if (lxfilo == NULL || zizire == NULL) return 1;
    OpenUtf8 open = (OpenUtf8)(void (*)(void))entry(zizire, "zizire_open_utf8");
    ReadUidListUtf8 read_uid_list =
        (ReadUidListUtf8)(void (*)(void))entry(zizire, "zizire_read_uid_list_utf8");
    Release release = (Release)(void (*)(void))entry(zizire, "zizire_release");
    if (open == NULL || read_uid_list == NULL || release == NULL) return 1;

    void* device = open("sim:tags=2,out=none", 1);
    if (device == NULL) {
        fprintf(stderr, "cannot open the simulated printer through the wheel's DLLs\n");
        return 1;
    }
    const char* uids = read_uid_list(device);
    const int ok = uids != NULL && strlen(uids) == 33;  // two UIDs of 16 digits and a comma
    printf("the wheel's DLLs: %s\n", ok ? uids : "unexpected answers");
    release(device);
    FreeLibrary(zizire);
    FreeLibrary(lxfilo);
    return ok ? 0 : 1;
}
