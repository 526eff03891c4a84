#pragma once
// The settings part of the configuration file's reader, shared by the full
// parse and the parallel loader's quick path.
#include "core/json_reader.hpp"
#include "core/preferences.hpp"

namespace velmora {

// Reads every setting the document holds into p (main_list included); the
// settings it lacks keep their values. Throws std::runtime_error on a defect.
void read_settings(const json_reader::Document& doc, Preferences& p);

}  // namespace velmora
