#pragma once
// The external-provider commands (search, trending, search of all
// providers, provider names and statuses, GIPHY key validation, the copy
// and the import of a provider's GIF).

namespace lk::commands {

class Dispatcher;

void register_external_commands(Dispatcher& d);
// copy_external_to_clipboard and import_external_gif (a part of the above).
void register_external_gif_commands(Dispatcher& d);

}  // namespace lk::commands
