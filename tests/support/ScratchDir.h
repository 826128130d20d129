// Scratch folders for tests: a fresh folder made under a parent, and one made
// the working directory for a test's lifetime, so that frame files never land
// in the source tree.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// Makes a new folder "<parent>/<name>-XXXXXX" (the Xs made unique) and returns
// its path; a test that cannot have one cannot go on, so a failure aborts.
inline std::filesystem::path MakeScratchFolder(const std::string& name = "vidprobe-test",
                                               const std::filesystem::path& parent = "/tmp")
{
  std::string templ = (parent / (name + "-XXXXXX")).string();
  if (mkdtemp(templ.data()) == nullptr) std::abort();
  return templ;
}

// Makes a fresh scratch folder the working directory for the lifetime of the
// object, and removes it with everything in it at the end.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name = "vidprobe-test")
  {
    path_ = MakeScratchFolder(name);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~ScratchDir()
  {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // The names of the files in the folder, sorted.
  std::vector<std::string> files() const
  {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

}  // namespace testsupport
