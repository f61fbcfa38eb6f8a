/*
 * Collects the library functions' addresses in one static table, built on the first call and
 * returned by reference afterwards.
 */
#include "console/data/QorvImports.h"

const QorvImports &qorvImports() {
    static const QorvImports imports = {
        &::inserlyxx,  &::showlyxxnr, &::inslyxxdh, &::showlyxx, &::insdhjl,   &::showdhjl,   &::insdhjldh,
        &::showdhjldh, &::inslbsz,    &::inskfsz,   &::inszcym,  &::showzcym,  &::insxdqx,    &::showxdqx,
        &::insfsfk,    &::showfsfk,   &::inskhlb,   &::showkhlb, &::inskhlbdh, &::showkhlbdh, &::insycxx,
        &::insycwy,    &::showycwy,   &::insycwj,   &::showycwj,
    };
    return imports;
}
