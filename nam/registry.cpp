#include "nam/registry.h"

#include <map>

namespace nam
{
namespace
{
// A function-local map: registrations run from other units' static initialisers, whose order
// relative to this unit is unspecified.
std::map<std::string, ConfigFactory>& table()
{
    static std::map<std::string, ConfigFactory> factories;
    return factories;
}
} // namespace

bool registerArchitecture(const std::string& name, ConfigFactory factory)
{
    table()[name] = factory;
    return true;
}

ConfigFactory findArchitecture(const std::string& name)
{
    const auto it = table().find(name);
    return it == table().end() ? nullptr : it->second;
}

std::vector<std::string> registeredArchitectures()
{
    std::vector<std::string> names;
    for (const auto& [name, factory] : table())
        names.push_back(name);
    return names;
}
} // namespace nam
