/* The kinds of call to lxfilo's four entries, as the scripted fake records
   them and as our lxfilo's trace writes them. Plain C, for the C tests. */
#ifndef ZIZIRE_TESTS_SUPPORT_LXFILO_CALL_KIND_H
#define ZIZIRE_TESTS_SUPPORT_LXFILO_CALL_KIND_H

enum FakeLxfiloCallKind { FAKE_OPEN = 1, FAKE_WRITE = 2, FAKE_READ = 3, FAKE_PURGE = 4 };

#endif
