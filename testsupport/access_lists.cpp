#include "testsupport/access_lists.h"

#include <acl/libacl.h>

bool SetList(const std::string& path, acl_type_t type, const char* text) {
  acl_t list = ::acl_from_text(text);
  const bool set = list != nullptr && ::acl_set_file(path.c_str(), type, list) == 0;
  ::acl_free(list);
  return set;
}

std::string ListText(const std::string& path) {
  if (::acl_extended_file(path.c_str()) != 1) {
    return "";
  }
  acl_t list = ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
  char* text = ::acl_to_any_text(list, nullptr, ',', TEXT_ABBREVIATE | TEXT_NUMERIC_IDS);
  std::string result = text != nullptr ? text : "unreadable list";
  ::acl_free(text);
  ::acl_free(list);
  return result;
}
