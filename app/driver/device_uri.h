// The printers' device URIs: the scheme zizire, whose host part says what
// the rest names, each mapped onto the printer name that the library opens.
//
//   zizire://usb/MODEL          the USB printer of that model  -> MODEL
//   zizire://dev/dev/usb/lp0    a printer's device node        -> /dev/usb/lp0
//   zizire://tcp/HOST:PORT      a raw network port             -> tcp:HOST:PORT
//   zizire://unix/PATH          a printer server's unix socket -> unix:/PATH
//   zizire://sim/OPTIONS        the simulated printer          -> sim:OPTIONS
//
// (OPTIONS as in a sim: name, key=value,key=value.) Percent escapes are
// decoded. The simulated printer's files (out= and state=) stay inside the
// folder given to SetSimulatorFolder: a relative path is taken from there,
// and a path that leads out of it is refused, so that no client names a
// file of the server's elsewhere; the real path counts, so that a link
// inside the folder leads nowhere else. zizire://dev/ takes a USB printer's
// character node, or one that AllowDeviceNodes named: never a disk, a file
// or another device that a client could make the server read.
#ifndef ZIZIRE_APP_DRIVER_DEVICE_URI_H
#define ZIZIRE_APP_DRIVER_DEVICE_URI_H

#include <sys/types.h>

#include <string>

namespace app {

constexpr const char* kScheme = "zizire";

// False with a message when the URI is not one of ours.
bool LibraryNameForUri(const std::string& uri, std::string& name, std::string& error);

// The folder that the simulated printer's files must be in (the server's
// state folder); until it is set, a sim: URI may name no file.
void SetSimulatorFolder(const std::string& folder);

// A node of the kernel's USB printer class driver: under sysfs ("/sys"),
// dev/char/MAJOR:MINOR is an lpN of usbmisc on an interface of class 07.
bool IsUsbPrinterNode(dev_t device, const std::string& sysfs);

// The character device nodes, separated by commas, that zizire://dev/ takes
// besides the USB printers' (the server's -o device-nodes).
void AllowDeviceNodes(const std::string& paths);

// Registers the scheme with PAPPL: its list of devices and its open.
void RegisterDeviceScheme();

}  // namespace app

#endif
