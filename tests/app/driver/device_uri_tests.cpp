// What a client's device URI may make the server open: the simulated
// printer's files by their real path inside the state folder, and only
// printers' device nodes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "driver/device_uri.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(DeviceUri, SimulatorFilesMustReallyBeInsideTheStateFolder) {
    TempDir state;
    TempDir elsewhere;
    fs::create_directory(state.path + "/labels");
    fs::create_directory_symlink(elsewhere.path, state.path + "/out-link");
    fs::create_directory_symlink(state.path + "/labels", state.path + "/in-link");
    fs::create_symlink(state.path + "/not-yet", state.path + "/dangling");
    fs::create_directory_symlink(elsewhere.path, state.path + "/labels/deeper");
    app::SetSimulatorFolder(state.path);
    const struct {
        std::string options;
        bool taken;
        std::string name;  // when taken
    } cases[] = {
        {"out=labels", true, "sim:out=" + state.path + "/labels"},
        {"out=in-link/x", true, "sim:out=" + state.path + "/labels/x"},  // resolved
        {"out=new/folder", true, "sim:out=" + state.path + "/new/folder"},
        {"out=out-link", false, ""},
        {"out=out-link/x", false, ""},
        {"state=labels/deeper/tags.json", false, ""},
        {"out=dangling", false, ""},  // what is made there lands where it points
        {"out=" + state.path + "/../x", false, ""},
        {"out=" + elsewhere.path, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        std::string name;
        std::string error;
        EXPECT_EQ(app::LibraryNameForUri("zizire://sim/" + c.options, name, error), c.taken) << error;
        if (c.taken) {
            EXPECT_EQ(name, c.name);
        } else {
            EXPECT_NE(error.find("is not inside the server's state folder"), std::string::npos) << error;
        }
    }
    app::SetSimulatorFolder("");
}

TEST(DeviceUri, DevTakesOnlyPrintersNodesOrThoseNamedByTheServer) {
    TempDir dir;
    const std::string file = dir.path + "/file";
    std::ofstream(file) << "x";
    std::string disk = dir.path + "/disk";
    if (::mknod(disk.c_str(), S_IFBLK | 0600, makedev(7, 0)) != 0) disk = "/dev/loop0";
    struct stat info {};
    const bool haveDisk = ::stat(disk.c_str(), &info) == 0 && S_ISBLK(info.st_mode);
    const struct {
        std::string path;
        std::string reason;  // empty: taken
    } cases[] = {
        {file, "is a regular file"},
        {dir.path, "is a folder"},
        {"/dev/null", "is a character device but no USB printer's"},
        {haveDisk ? disk : std::string(), "is a block device"},
        {dir.path + "/usb/lp9", ""},  // not there: checked again at each open
    };
    for (const auto& c : cases) {
        if (c.path.empty()) continue;  // no block device here
        SCOPED_TRACE(c.path);
        std::string name;
        std::string error;
        EXPECT_EQ(app::LibraryNameForUri("zizire://dev" + c.path, name, error), c.reason.empty());
        if (c.reason.empty()) {
            EXPECT_EQ(name, c.path);
        } else {
            EXPECT_NE(error.find(c.path + " " + c.reason), std::string::npos) << error;
        }
    }
    // The server's -o device-nodes names a node by its real path.
    const std::string link = dir.path + "/printer";
    fs::create_symlink("/dev/null", link);
    std::string name;
    std::string error;
    EXPECT_FALSE(app::LibraryNameForUri("zizire://dev" + link, name, error));
    EXPECT_NE(error.find(link + " (/dev/null) is a character device"), std::string::npos) << error;
    app::AllowDeviceNodes(link + "," + (haveDisk ? disk : std::string()));
    EXPECT_TRUE(app::LibraryNameForUri("zizire://dev/dev/null", name, error)) << error;
    EXPECT_EQ(name, "/dev/null");
    EXPECT_TRUE(app::LibraryNameForUri("zizire://dev" + link, name, error)) << error;
    EXPECT_EQ(name, "/dev/null");
    // Naming it does not make a disk a printer.
    if (haveDisk) {
        EXPECT_FALSE(app::LibraryNameForUri("zizire://dev" + disk, name, error));
    }
}

// A fake sysfs: the nodes of 180:0 and 180:1 are usbmisc's lp0 and lp1 on
// interfaces of class 07 and 03, 4:1 is a terminal.
TEST(DeviceUri, AUsbPrinterNodeIsAnLpOfUsbmiscOnAPrinterClassInterface) {
    TempDir sys;
    const struct {
        const char* node;
        const char* device;  // under devices/
        const char* interfaceClass;
        bool printer;
    } cases[] = {
        {"180:0", "usb1/1-1/1-1:1.0/usbmisc/lp0", "07", true},
        {"180:1", "usb1/1-2/1-2:1.0/usbmisc/lp1", "03", false},
        {"4:1", "virtual/tty/tty1", "07", false},
    };
    fs::create_directories(sys.path + "/dev/char");
    for (const auto& c : cases) {
        const fs::path device = fs::path(sys.path) / "devices" / c.device;
        fs::create_directories(device);
        std::ofstream(device.parent_path().parent_path() / "bInterfaceClass") << c.interfaceClass << "\n";
        fs::create_directory_symlink(device, sys.path + "/dev/char/" + c.node);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        unsigned major = 0;
        unsigned minor = 0;
        ASSERT_EQ(std::sscanf(c.node, "%u:%u", &major, &minor), 2);
        EXPECT_EQ(app::IsUsbPrinterNode(makedev(major, minor), sys.path), c.printer);
    }
    EXPECT_FALSE(app::IsUsbPrinterNode(makedev(180, 7), sys.path));  // no such node
}

}  // namespace
