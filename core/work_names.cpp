#include "core/work_names.h"

namespace core {

bool is_work_name(std::string_view name) {
    // Wider than the names made today on purpose: a name of this shape is
    // never a name the player gave, and a later staging name is covered
    // from the start.
    return name.starts_with('.') && name.find(".fennowick-") != std::string_view::npos;
}

}  // namespace core
