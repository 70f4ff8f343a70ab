#pragma once
// The commands that tell what the program is and report on it:
// get_current_version, get_current_architecture, get_analytics_context and
// submit_feedback_message. None of them takes a lock or shared state.
#include "commands/reporting/analytics_context.hpp"

namespace lk::commands {

class Dispatcher;

void register_reporting_commands(Dispatcher& d);

namespace reporting {
// (Re-)registers get_analytics_context with these sources; the test
// harness uses it to read a machine id of its own.
void register_analytics_command(Dispatcher& d, DeviceIdSources sources);
}  // namespace reporting

}  // namespace lk::commands
