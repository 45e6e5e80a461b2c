// A folder under the system temp folder for one test's files, removed with
// everything in it when its owner goes. Shared by the test executables.
#pragma once

#include <boost/filesystem.hpp>

#include <string>

namespace corvane_test {

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix) {
        path_ = boost::filesystem::temp_directory_path() /
                boost::filesystem::unique_path(prefix + "-%%%%-%%%%-%%%%");
        boost::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        boost::system::error_code ec;
        boost::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const boost::filesystem::path& folder() const { return path_; }

private:
    boost::filesystem::path path_;
};

} // namespace corvane_test
