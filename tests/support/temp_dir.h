// A folder of its own under the system's temporary folder, removed with its
// content when the object goes.
#ifndef ZIZIRE_TESTS_SUPPORT_TEMP_DIR_H
#define ZIZIRE_TESTS_SUPPORT_TEMP_DIR_H

#include <filesystem>
#include <string>

namespace test_support {

class TempDir {
public:
    // prefix begins the folder's name, such as "zizire-e2e-". Throws
    // std::runtime_error when no folder can be made.
    explicit TempDir(const std::string& prefix = "zizire-test-");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // The path of name inside the folder.
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

}  // namespace test_support

#endif
