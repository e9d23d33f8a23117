// What the end-to-end tests share: a simulated printer reached in process or
// through the simulator server, devices opened on it, temporary folders, the
// 1-bit BMP that a print job takes and what the simulator leaves on disk.
#ifndef ZIZIRE_E2E_SUPPORT_H
#define ZIZIRE_E2E_SUPPORT_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bmp_builder.h"
#include "temp_dir.h"
#include "test_cases.h"
#include "zizire.h"
#ifndef _WIN32
#include "sim_server.h"
#endif

namespace e2e {

// How the library reaches the simulated printer.
enum class Transport {
    InProcess,   // sim:OPTIONS, inside our lxfilo
    UnixSocket,  // unix:PATH, zizire-printer-sim in a child process (Linux)
};

std::string TransportName(const ::testing::TestParamInfo<Transport>& info);
// The transports this build can run: both on Linux, in process on Windows.
std::vector<Transport> Transports();

// A folder under the system's temporary folder, removed with its content.
class TempDir : public test_support::TempDir {
public:
    TempDir() : test_support::TempDir("zizire-e2e-"), m_text(path().string()) {}
    const std::string& Path() const { return m_text; }

private:
    std::string m_text;
};

// One simulated printer with its options ("key=value,..."). Labels go to
// outDir when one is given; otherwise no files are written. In process each
// printer gets a name of its own, so that no test meets another's tags; the
// server is stopped with SIGTERM when the printer is destroyed.
class SimPrinter {
public:
    SimPrinter(Transport transport, const std::string& options, const std::string& outDir = "");
    ~SimPrinter();
    SimPrinter(const SimPrinter&) = delete;
    SimPrinter& operator=(const SimPrinter&) = delete;

    // False when the server did not come up (the reason is in Log()).
    bool Ready() const { return m_ready; }
    const std::wstring& Name() const { return m_name; }
    Transport transport() const { return m_transport; }
    // What the server logged (every command it received, decoded).
    std::string Log() const;

private:
    Transport m_transport;
    std::wstring m_name;
    bool m_ready = false;
#ifndef _WIN32
    std::unique_ptr<test_support::SimServer> m_server;
#endif
};

struct DeviceRelease {
    void operator()(CZiZireDevice* device) const {
        if (device != nullptr) device->Release();
    }
};
using Device = std::unique_ptr<CZiZireDevice, DeviceRelease>;

Device Open(const SimPrinter& printer, CZiZireDevice::DeviceMode mode);

// A returned text as a string (wide texts here are ASCII), "(null)" for null.
std::string Narrow(const wchar_t* text);
std::wstring Widen(const std::string& text);

// The last error of a device, for failure messages.
std::string LastError(CZiZireDevice& device);

// Milliseconds since construction.
class Stopwatch : public test_support::Stopwatch {
public:
    long long Ms() const { return ElapsedMs(); }
};

// A monochrome picture, rows from the top; true = a printed dot.
struct MonoImage {
    int width = 0;
    int height = 0;
    std::vector<bool> dots;

    MonoImage(int w, int h) : width(w), height(h), dots(static_cast<size_t>(w) * h, false) {}
    bool At(int x, int y) const { return dots[static_cast<size_t>(y) * width + x]; }
    void Set(int x, int y, bool printed) { dots[static_cast<size_t>(y) * width + x] = printed; }
};

// The picture as a 1-bit BMP file: bottom-up rows, palette entry 0 black and
// entry 1 white, so that a printed dot is a 0 bit.
std::vector<unsigned char> ToBmp(const MonoImage& image);

// A label picture the simulator wrote; width 0 when it cannot be read.
// true = a dark pixel.
MonoImage LoadPng(const std::string& path);

// The simulator's manifest.json in outDir; null when there is none.
nlohmann::json LoadManifest(const std::string& outDir);

// Tag memory as the manifest writes it: 224 hexadecimal digits.
std::string HexOf(const std::vector<std::uint8_t>& bytes);

}  // namespace e2e

#endif
