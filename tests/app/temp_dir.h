// A temporary folder of a test, removed with everything in it at its end.
#ifndef ZIZIRE_TESTS_APP_TEMP_DIR_H
#define ZIZIRE_TESTS_APP_TEMP_DIR_H

#include <stdlib.h>

#include <filesystem>
#include <string>

class TempDir {
public:
    TempDir() {
        char name[] = "/tmp/zizire-app-unit-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string path;
};

#endif
