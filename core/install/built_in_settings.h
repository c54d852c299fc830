// The settings the shipped program uses: the release address and the root
// certificates chosen when it was built (FENNOWICK_RELEASE_BASE,
// FENNOWICK_CA_BUNDLE). Nothing is read at run time. A Windows build
// carries no roots: the system's trust store is used there.
#pragma once

#include "core/install/install_settings.h"

namespace core {

InstallSettings built_in_install_settings();

}  // namespace core
