// The part of CZiZireDevice that the devices, below the facade, are built
// from: its constructor and destructor. The destructor is the class's first
// virtual member defined out of line, so its vtable and type information
// are emitted here too.
#include "zizire.h"

CZiZireDevice::CZiZireDevice() = default;

CZiZireDevice::~CZiZireDevice() = default;
