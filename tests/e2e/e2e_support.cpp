#include "e2e_support.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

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

TempDir::TempDir() {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
        std::ostringstream name;
        name << "zizire-e2e-" << std::hex << random() << random();
        const fs::path path = fs::temp_directory_path() / name.str();
        std::error_code error;
        if (fs::create_directory(path, error)) m_path = path.string();
    }
}

TempDir::~TempDir() {
    std::error_code error;
    if (!m_path.empty()) fs::remove_all(m_path, error);
}

std::string TempDir::File(const std::string& name) const { return (fs::path(m_path) / name).string(); }

namespace {

std::string JoinOptions(const std::string& options, const std::string& outDir) {
    std::string all = options;
    if (!all.empty()) all += ",";
    all += "out=" + (outDir.empty() ? std::string("none") : outDir);
    return all;
}

#ifndef _WIN32
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
#endif

}  // namespace

SimPrinter::SimPrinter(Transport transport, const std::string& options, const std::string& outDir)
    : m_transport(transport) {
    if (transport == Transport::InProcess) {
        static std::atomic<int> serial{0};
        // Within one process the same sim: name reaches the same printer.
        m_name = Widen("sim:" + JoinOptions(options, outDir) + ",id=e2e-" + std::to_string(++serial));
        m_ready = true;
        return;
    }
#ifndef _WIN32
    m_dir = std::make_unique<TempDir>();
    const std::string socket = m_dir->File("printer.sock");
    const std::string log = m_dir->File("server.log");
    std::vector<std::string> args = {ZIZIRE_E2E_SERVER_PATH, "--unix", socket, "--sim", JoinOptions(options, outDir)};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return;
    m_pid = pid;
    // The server says when its socket listens.
    for (int i = 0; i < 500 && !m_ready; ++i) {
        if (ReadFile(log).find("listening on unix:") != std::string::npos) m_ready = true;
        else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_name = Widen("unix:" + socket);
#endif
}

SimPrinter::~SimPrinter() {
#ifndef _WIN32
    if (m_pid <= 0) return;
    const pid_t pid = static_cast<pid_t>(m_pid);
    kill(pid, SIGTERM);
    int status = -1;
    bool exited = false;
    for (int i = 0; i < 500 && !exited; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) exited = true;
        else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(exited && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the server did not stop cleanly on SIGTERM\n" << Log();
#endif
}

std::string SimPrinter::Log() const {
#ifndef _WIN32
    if (m_dir) return ReadFile(m_dir->File("server.log"));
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
    for (char c : text) out += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return out;
}

std::string LastError(CZiZireDevice& device) {
    return "last error " + std::to_string(device.GetLastErrorCode()) + " \"" +
           Narrow(device.GetLastErrorMessage()) + "\"";
}

namespace {

void Put16(std::vector<unsigned char>& out, size_t at, unsigned value) {
    out[at] = static_cast<unsigned char>(value);
    out[at + 1] = static_cast<unsigned char>(value >> 8);
}

void Put32(std::vector<unsigned char>& out, size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

std::vector<unsigned char> ToBmp(const MonoImage& image) {
    const size_t stride = (static_cast<size_t>(image.width) + 31) / 32 * 4;
    const size_t pixels = 14 + 40 + 8;
    std::vector<unsigned char> bmp(pixels + stride * image.height, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    Put32(bmp, 2, static_cast<std::uint32_t>(bmp.size()));
    Put32(bmp, 10, static_cast<std::uint32_t>(pixels));
    Put32(bmp, 14, 40);
    Put32(bmp, 18, static_cast<std::uint32_t>(image.width));
    Put32(bmp, 22, static_cast<std::uint32_t>(image.height));
    Put16(bmp, 26, 1);  // planes
    Put16(bmp, 28, 1);  // bits per pixel
    Put32(bmp, 30, 0);  // no compression
    Put32(bmp, 34, static_cast<std::uint32_t>(stride * image.height));
    Put32(bmp, 38, 2835);
    Put32(bmp, 42, 2835);
    Put32(bmp, 46, 2);
    Put32(bmp, 50, 2);
    Put32(bmp, 54, 0x00000000);  // palette entry 0: black
    Put32(bmp, 58, 0x00FFFFFF);  // palette entry 1: white
    for (int y = 0; y < image.height; ++y) {
        // Bottom-up: the top row is stored last.
        unsigned char* row = &bmp[pixels + stride * static_cast<size_t>(image.height - 1 - y)];
        for (int x = 0; x < image.width; ++x) {
            if (!image.At(x, y)) row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        }
    }
    return bmp;
}

MonoImage LoadPng(const std::string& path) {
    int width = 0;
    int height = 0;
    int channels = 0;
    unsigned char* pixels = stbi_load(path.c_str(), &width, &height, &channels, 1);
    if (pixels == nullptr) return MonoImage(0, 0);
    MonoImage image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) image.Set(x, y, pixels[static_cast<size_t>(y) * width + x] < 128);
    }
    stbi_image_free(pixels);
    return image;
}

nlohmann::json LoadManifest(const std::string& outDir) {
    std::ifstream in(fs::path(outDir) / "manifest.json", std::ios::binary);
    if (!in) return nullptr;
    nlohmann::json manifest = nlohmann::json::parse(in, nullptr, false);
    return manifest.is_discarded() ? nlohmann::json(nullptr) : manifest;
}

std::string HexOf(const std::vector<std::uint8_t>& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

}  // namespace e2e
