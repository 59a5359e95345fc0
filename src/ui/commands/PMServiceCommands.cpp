/*
 * Holds the one installed set of service answers; installing null brings back the defaults, and
 * each install destroys the previous object, ending references taken from installed().
 */
#include "ui/commands/PMServiceCommands.h"

namespace {

std::unique_ptr<PMServiceCommands>& installedCommands()
{
    static std::unique_ptr<PMServiceCommands> commands = std::make_unique<PMServiceCommands>();
    return commands;
}

} // namespace

PMServiceCommands& PMServiceCommands::installed()
{
    return *installedCommands();
}

void PMServiceCommands::install(std::unique_ptr<PMServiceCommands> commands)
{
    installedCommands() = commands ? std::move(commands) : std::make_unique<PMServiceCommands>();
}
