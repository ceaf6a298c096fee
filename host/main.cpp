#include "host/NSExtensionMain.h"

// An extension has no entry routine of its own: it starts in the platform's
// extension main.
int main(int argc, char** argv)
{
    return host::NSExtensionMain(argc, argv);
}
