#pragma once

#include <dirent.h>

#include <memory>

// A directory's listing from opendir, closed with it; empty where it could
// not be opened.
struct ListingClose {
  void operator()(DIR* listing) const noexcept { ::closedir(listing); }
};
using DirectoryListing = std::unique_ptr<DIR, ListingClose>;
