// Where an install downloads from and whom it trusts.
#pragma once

#include <string>

#include "core/archive_entry_path.h"

namespace core {

struct InstallSettings {
    // HTTPS address of the repository whose releases carry one "file.zip"
    // per tag, without a trailing "/".
    std::string release_base;
    // PEM certificates the server's chain must lead to; nothing else is
    // trusted. Not used on Windows, where the system's trust store decides.
    std::string trusted_roots_pem;
    // Whether archive entry names get the Windows rules (archive_entry_path).
    bool windows_entry_rules = windows_entry_rules_by_default();
};

}  // namespace core
