#pragma once

// The updater program: its one window over the installation it lives in.
int runUpdater(int &argc, char **argv);
