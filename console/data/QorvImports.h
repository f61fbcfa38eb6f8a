#pragma once

#include "store/qorv.h"

// The functions of the data-access library that the console binds by name: the
// system's loader resolves every one of them when the console starts (it is
// linked for immediate binding), so a library that lacks one stops the start.
struct QorvImports {
    decltype(&::inserlyxx) inserlyxx;
    decltype(&::showlyxxnr) showlyxxnr;
    decltype(&::inslyxxdh) inslyxxdh;
    decltype(&::showlyxx) showlyxx;
    decltype(&::insdhjl) insdhjl;
    decltype(&::showdhjl) showdhjl;
    decltype(&::insdhjldh) insdhjldh;
    decltype(&::showdhjldh) showdhjldh;
    decltype(&::inslbsz) inslbsz;
    decltype(&::inskfsz) inskfsz;
    decltype(&::inszcym) inszcym;
    decltype(&::showzcym) showzcym;
    decltype(&::insxdqx) insxdqx;
    decltype(&::showxdqx) showxdqx;
    decltype(&::insfsfk) insfsfk;
    decltype(&::showfsfk) showfsfk;
    decltype(&::inskhlb) inskhlb;
    decltype(&::showkhlb) showkhlb;
    decltype(&::inskhlbdh) inskhlbdh;
    decltype(&::showkhlbdh) showkhlbdh;
    decltype(&::insycxx) insycxx;
    decltype(&::insycwy) insycwy;
    decltype(&::showycwy) showycwy;
    decltype(&::insycwj) insycwj;
    decltype(&::showycwj) showycwj;
};

const QorvImports &qorvImports();
