#include "host/program/HostProgram.h"

#include <QCoreApplication>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    return host::runHost(QCoreApplication::arguments());
}
