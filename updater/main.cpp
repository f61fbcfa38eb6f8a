/*
 * Hands the command line to runUpdater and returns its result.
 */
#include "updater/UpdateStartup.h"

int main(int argc, char **argv) {
    return runUpdater(argc, argv);
}
