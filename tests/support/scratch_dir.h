// A temporary directory for one test, removed with everything in it when
// the test ends; files written into it by plain relative name.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

class scratch_dir {
public:
    scratch_dir() {
        char templ[] = "/tmp/rankscope-base-XXXXXX";
        if (::mkdtemp(templ) != nullptr) dir_ = templ;
    }
    ~scratch_dir() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    const std::string& path() const { return dir_; }
    std::string at(const std::string& name) const { return name.empty() ? dir_ : dir_ + "/" + name; }
    // Writes `bytes` to `name`, making the directories on the way.
    void write(const std::string& name, const std::string& bytes) const {
        std::filesystem::create_directories(std::filesystem::path(at(name)).parent_path());
        std::ofstream(at(name), std::ios::binary) << bytes;
    }

private:
    std::string dir_;
};
