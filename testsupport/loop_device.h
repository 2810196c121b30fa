#pragma once

#include <optional>
#include <string>

// A loop block device over a file, detached at the end, that takes one page
// a request: a write its file cannot store fails. Needs root and the loop
// driver.
class LoopDevice {
 public:
  // Binds a free loop device to the file, or returns nothing and sets whyNot.
  static std::optional<LoopDevice> Over(const std::string& file, std::string& whyNot);
  ~LoopDevice();
  LoopDevice(LoopDevice&& other) noexcept;
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  LoopDevice& operator=(LoopDevice&&) = delete;

  const std::string& Path() const { return path_; }

 private:
  LoopDevice(int descriptor, std::string path) : descriptor_(descriptor), path_(std::move(path)) {}
  int descriptor_;
  std::string path_;
};
