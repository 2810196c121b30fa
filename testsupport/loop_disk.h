#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/loop_device.h"
#include "testsupport/small_disk.h"
#include "testsupport/temp_dir.h"

// A real file system of a given type in a sparse image file of its own,
// made by the system's mkfs, mounted through a loop device on a fresh
// directory. At the end it is unmounted, the device detached and the image
// removed, however the test ends. Only root can mount one.
class LoopDisk {
 public:
  // Makes and mounts the disk: mkfs.TYPE with the options, then the image;
  // or returns nothing and sets whyNot.
  static std::optional<LoopDisk> Mount(const std::string& type, std::size_t bytes,
                                       const std::vector<std::string>& mkfsOptions,
                                       std::string& whyNot);
  // The same with the image in a fresh directory under imageParent: on a
  // small disk, an image larger than it is a disk whose writes fail once
  // the small disk is full.
  static std::optional<LoopDisk> MountIn(const std::string& imageParent, const std::string& type,
                                         std::size_t bytes,
                                         const std::vector<std::string>& mkfsOptions,
                                         std::string& whyNot);

  // The same mounted by a FUSE driver, the command given the loop device
  // and the mount point after its own words: {"mount.exfat-fuse"},
  // {"fusefat", "-o", "rw+"}, {"ntfs-3g"}; as a stick is where the kernel
  // has no driver of its own. Needs /dev/fuse and the driver.
  static std::optional<LoopDisk> MountThroughFuse(const std::string& type, std::size_t bytes,
                                                  const std::vector<std::string>& mkfsOptions,
                                                  const std::vector<std::string>& driver,
                                                  std::string& whyNot);

  const std::string& Path() const { return point_.Path(); }
  std::string operator/(const std::string& name) const { return Path() + "/" + name; }

  // The bytes in use on the disk, after its writes have reached it.
  std::uint64_t UsedBytes() const;

  // Stops the file system at once, as a power cut would: nothing more
  // reaches the disk, not even what its log holds in memory, and every
  // later call on it fails. False, with whyNot set, where the file system
  // cannot be stopped so.
  bool CutPower(std::string& whyNot) const;
  // Mounts the disk again after CutPower, as after a reboot: the file
  // system recovers from what reached the disk. Nothing may be open on it.
  bool Remount(std::string& whyNot);

 private:
  static std::optional<LoopDisk> Made(const std::string& imageParent, const std::string& type,
                                      std::size_t bytes,
                                      const std::vector<std::string>& mkfsOptions,
                                      const std::vector<std::string>& driver, std::string& whyNot);
  LoopDisk(std::string type, std::unique_ptr<TempDir> imageDir, LoopDevice device, MountPoint point)
      : type_(std::move(type)),
        imageDir_(std::move(imageDir)),
        device_(std::move(device)),
        point_(std::move(point)) {}
  std::string type_;
  // Destroyed from the last: unmounted, then detached, then the image removed.
  std::unique_ptr<TempDir> imageDir_;
  LoopDevice device_;
  MountPoint point_;
};

// Mounts a loop disk into `disk`, or skips the test saying why.
#define MOUNT_LOOP_DISK_OR_SKIP(disk, type, bytes, mkfsOptions)                    \
  std::string disk##WhyNot;                                                        \
  auto disk = LoopDisk::Mount((type), (bytes), (mkfsOptions), disk##WhyNot);       \
  if (!disk) {                                                                     \
    GTEST_SKIP() << "no " << (type) << " disk on a loop device: " << disk##WhyNot; \
  }
