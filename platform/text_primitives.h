// What each system gives the system-independent text code of the platform
// layer (ntfs_order.cpp). Inside the platform layer only.
#pragma once

namespace platform::native {

// The upper case of one code point by the system's simple case mapping.
char32_t upper_case(char32_t c);

// Whether the system's directory listing already comes in the order NTFS
// keeps names in (Windows), so that it is left as it came.
bool listing_in_ntfs_order();

}  // namespace platform::native
