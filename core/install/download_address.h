// The address of one version's archive on the release server.
#pragma once

#include <string>
#include <string_view>

namespace core {

// `release_base` + "/releases/download/" + tag + "/file.zip", the tag's
// bytes outside the unreserved set (letters, digits, "-._~") written as
// %XX, so that no tag can change the address's path or add a query.
std::string download_address(std::string_view release_base, std::string_view tag);

}  // namespace core
