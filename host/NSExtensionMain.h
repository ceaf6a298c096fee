#pragma once

namespace host {

// The entry point of an extension executable. It loads the extension's
// bundle, makes the request from the command line, creates the principal
// view controller as the bundle's property list directs, shows its view, plays
// the user, and reports how the request ended. Returns the exit status.
int NSExtensionMain(int argc, char** argv);

} // namespace host
