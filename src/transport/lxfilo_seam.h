// The one way to put another lxfilo under the transport, for the tests and
// fuzzers that link the library's internal targets (zizire_facade, which
// holds the whole library, and zizire_transport for this header) instead of
// libzizire, never both: each copy of the library has its own seam. Nothing
// of it is exported and no user can reach it: a program that loads libzizire
// always gets the lxfilo the platform loads. With entries installed, lxfilo
// is not loaded at all, so nothing depends on which libraries the program
// links or in what order.
//
// A test installs the four entries of its scripted stand-in before it opens
// a device and takes them away when it is done:
//
//     static const platform::LxfiloEntries kFake{FakeOpen, FakeWrite, FakeRead, FakePurge};
//     transport::InstallLxfilo(&kFake);
//     CZiZireDevice* device = CZiZireDevice::Open(L"fake", nullptr, CZiZireDevice::ModePrinter);
//     ...
//     transport::InstallLxfilo(nullptr);
//
// The entries keep the calling convention of the platform's table (plain C++
// function pointers) and the meaning of lxfilo's ordinals 3 to 6.
#ifndef ZIZIRE_LXFILO_SEAM_H
#define ZIZIRE_LXFILO_SEAM_H

#include "platform/platform.h"

namespace transport {

// Every later call of the channel goes to entries (kept by address, so they
// must outlive their use, and all four are set); null gives the channel back
// the lxfilo that the platform loads.
void InstallLxfilo(const platform::LxfiloEntries* entries);

}  // namespace transport

#endif
