/*
 * Builds the simulated printers the end-to-end tests run against and reads back what they print. A
 * SimPrinter turns a transport and an option string into a printer name, which Open hands to the
 * library. Over the socket that name comes from a child server that lives as long as the
 * SimPrinter. Afterwards LoadPng and LoadManifest read the output folder, reporting failure as an
 * empty picture or a null value, so callers must check before using the result.
 */
#include "e2e_support.h"

#include <atomic>
#include <filesystem>
#include <fstream>

#include "stb_image.h"

namespace e2e {

namespace fs = std::filesystem;

std::string TransportName(const ::testing::TestParamInfo<Transport>& info) {
    return info.param == Transport::InProcess ? "InProcess" : "UnixSocket";
}

std::vector<Transport> Transports() {
#ifdef _WIN32
    return {Transport::InProcess};
#else
    return {Transport::InProcess, Transport::UnixSocket};
#endif
}

namespace {

std::string JoinOptions(const std::string& options, const std::string& outDir) {
    std::string all = options;
    if (!all.empty()) all += ",";
    // An empty folder becomes an explicit "none": options "delay=30" without a folder give
    // "delay=30,out=none".
    all += "out=" + (outDir.empty() ? std::string("none") : outDir);
    return all;
}

}  // namespace

SimPrinter::SimPrinter(Transport transport, const std::string& options, const std::string& outDir)
    : m_transport(transport) {
    if (transport == Transport::InProcess) {
        // Shared by all printers of the process and atomic, so no two get the same id; the first
        // is e2e-1.
        static std::atomic<int> serial{0};
        // Within one process the same sim: name reaches the same printer.
        m_name = Widen("sim:" + JoinOptions(options, outDir) + ",id=e2e-" + std::to_string(++serial));
        m_ready = true;
        return;
    }
#ifndef _WIN32
    m_server =
        std::make_unique<test_support::SimServer>(ZIZIRE_E2E_SERVER_PATH, JoinOptions(options, outDir));
    m_ready = m_server->Ready();
    m_name = m_server->WideName();
#endif
}

SimPrinter::~SimPrinter() {
#ifndef _WIN32
    // A server that never came up is not stopped, so its failure is reported once, through
    // Ready().
    if (m_server && m_server->Ready()) {
        EXPECT_TRUE(m_server->Stop()) << "the server did not stop cleanly on SIGTERM\n" << Log();
    }
#endif
}

std::string SimPrinter::Log() const {
#ifndef _WIN32
    if (m_server) return m_server->Log();
#endif
    return std::string();
}

Device Open(const SimPrinter& printer, CZiZireDevice::DeviceMode mode) {
    return Device(CZiZireDevice::Open(printer.Name().c_str(), nullptr, mode));
}

std::string Narrow(const wchar_t* text) {
    if (text == nullptr) return "(null)";
    std::string out;
    for (; *text != 0; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

std::wstring Widen(const std::string& text) {
    std::wstring out;
    // Going through unsigned char keeps a byte such as 0xE9 at 0x00E9; a signed char would be
    // sign-extended.
    for (char c : text) out += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return out;
}

std::string LastError(CZiZireDevice& device) {
    return "last error " + std::to_string(device.GetLastErrorCode()) + " \"" +
           Narrow(device.GetLastErrorMessage()) + "\"";
}

std::vector<unsigned char> ToBmp(const MonoImage& image) {
    TestBmp bmp(image.width, image.height);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.At(x, y)) bmp.SetDot(x, y);
    return bmp.bytes();
}

MonoImage LoadPng(const std::string& path) {
    int width = 0;
    int height = 0;
    int channels = 0;
    // The final 1 makes stb_image convert to one grey byte per pixel, whatever channel count the
    // file has.
    unsigned char* pixels = stbi_load(path.c_str(), &width, &height, &channels, 1);
    if (pixels == nullptr) return MonoImage(0, 0);
    MonoImage image(width, height);
    for (int y = 0; y < height; ++y) {
        // Grey 0 to 127 counts as a dot, 128 and above as blank.
        for (int x = 0; x < width; ++x) image.Set(x, y, pixels[static_cast<size_t>(y) * width + x] < 128);
    }
    stbi_image_free(pixels);
    return image;
}

nlohmann::json LoadManifest(const std::string& outDir) {
    std::ifstream in(fs::path(outDir) / "manifest.json", std::ios::binary);
    if (!in) return nullptr;
    // With exceptions off, malformed JSON yields a discarded value, turned into null below like a
    // missing file.
    nlohmann::json manifest = nlohmann::json::parse(in, nullptr, false);
    return manifest.is_discarded() ? nlohmann::json(nullptr) : manifest;
}

std::string HexOf(const std::vector<std::uint8_t>& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t b : bytes) {
        // High nibble first: 0x4F gives "4F", and 112 bytes give the 224 digits.
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

}  // namespace e2e
