// The fixture loader: a JSON description of a simulated device (its identity, capability
// switches, storages with their Objects or a mirrored local folder, and scripted faults),
// turned into a SimPort. The format is documented in sim/README.md.
#pragma once

#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "porvale/engine/clock.hpp"
#include "porvale/engine/error.hpp"
#include "porvale/sim/sim_port.hpp"

namespace porvale::sim {

// Reads the fixture file; a relative "mirror" folder is taken from the file's own folder.
engine::Result<std::shared_ptr<SimPort>> load_fixture(const std::filesystem::path& path,
                                                      std::shared_ptr<engine::Clock> clock = engine::system_clock());

// The same from a parsed fixture; relative "mirror" folders are taken from `base`.
engine::Result<std::shared_ptr<SimPort>> load_fixture(const nlohmann::json& fixture, const std::filesystem::path& base,
                                                      std::shared_ptr<engine::Clock> clock = engine::system_clock());

}  // namespace porvale::sim
