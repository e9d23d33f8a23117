#include "temp_dir.h"

#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace test_support {

TempDir::TempDir(const std::string& prefix) {
    std::random_device random;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::ostringstream name;
        name << prefix << std::hex << random() << random();
        std::error_code error;
        // create_directory is false for a folder that exists already: each
        // object gets a folder that no other has.
        if (std::filesystem::create_directory(base / name.str(), error)) {
            m_path = base / name.str();
            return;
        }
    }
    throw std::runtime_error("cannot make a folder in " + base.string());
}

TempDir::~TempDir() {
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
}

}  // namespace test_support
