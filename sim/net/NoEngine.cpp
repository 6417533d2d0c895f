// Stands in for the simulated database while its sources are not in the tree.

#include "sim/engine/Engine.h"
#include "sim/engine/EngineConfig.h"

#include <stdexcept>

namespace sim {

std::unique_ptr<Engine> makeEngine(const EngineConfig &)
{
    throw std::runtime_error("this build has no simulated database (no source under sim/engine defines makeEngine yet)");
}

} // namespace sim
