// A scratch directory per test, removed afterwards.
#ifndef ZORVEL_TESTS_MEDIA_TEMP_DIR_H
#define ZORVEL_TESTS_MEDIA_TEMP_DIR_H

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

class temp_dir {
public:
    temp_dir()
    {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("zorvel-media-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~temp_dir() { std::filesystem::remove_all(path_); }
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::string &name) const { return path_ / name; }

    void write(const std::string &name, const std::vector<uint8_t> &bytes) const
    {
        std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    void write_text(const std::string &name, const std::string &text) const
    {
        write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    std::vector<uint8_t> read(const std::string &name) const { return read_path(path_ / name); }
    static std::vector<uint8_t> read_path(const std::filesystem::path &p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path path_;
};

#endif
