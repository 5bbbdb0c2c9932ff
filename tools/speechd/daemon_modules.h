// The other modules of the daemon that started this one, found as the daemon
// finds them (speech-dispatcher 0.11): a speechd.conf with AddModule lines
// loads those modules and no other; one without loads every program sd_NAME
// of its modules folders, and for sd_generic one module per
// modules/NAME-generic.conf whose GenericCmdDependency commands are all
// there. Whether a module found so will start is its own affair; what the
// daemon would not load, or what cannot be told from here (an Include, a
// GenericPortDependency), is not counted.
#pragma once

#include <string>

namespace nivora::speechd {

// Where this module stands as the daemon started it.
struct DaemonPlaces {
    std::string configPath;   // the configuration file the daemon named: CONFDIR/modules/NAME.conf
    std::string programPath;  // the program it ran (argv[0]): in its modules folder
    std::string userModules;  // the user's modules folder, which the daemon searches too
    std::string searchPath;   // PATH, where the daemon looks for a generic module's commands
};

// The name of a module the daemon loads besides this one and its dummy
// (which only plays a recorded warning), so that speech asked of this one
// goes there while it cannot start; empty when there is none, or when
// CONFDIR/speechd.conf cannot be read.
std::string AnotherModuleOfTheDaemon(const DaemonPlaces& places);

}  // namespace nivora::speechd
