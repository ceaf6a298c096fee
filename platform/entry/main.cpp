#include "platform/extension/NSExtensionMain.h"

// An extension has no entry routine of its own: it starts in the platform's
// extension main.
int main(int argc, char** argv)
{
    return extension::NSExtensionMain(argc, argv);
}
