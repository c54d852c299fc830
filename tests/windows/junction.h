// A junction made by a test, under Wine as a Unix symbolic link.
#pragma once

#include <filesystem>

// Makes `junction` a junction to the folder `target`. Wine 8 cannot make
// reparse points, but shows a Unix symbolic link as one (a folder with the
// reparse point attribute, which MinGW's std::filesystem follows as it
// follows a junction): there the link is made by the system's ln. False
// where neither can be made.
bool make_junction(const std::filesystem::path& junction, const std::filesystem::path& target);

// Removes the junction `junction` itself, never what it leads to; MinGW's
// remove_all follows one, and under Wine never gets past it.
void remove_junction(const std::filesystem::path& junction);
