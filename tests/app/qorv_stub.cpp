// A data-access library that lacks one function the console binds (showycwj):
// the console must refuse to start with it.
#include "store/qorv.h"

extern "C" {
// Defines an exported function with the given name and parameter list that returns 0 without using
// its arguments.
#define NOP_INSERT(name, ...)                                                                                \
    QORV_API qorv_bool name(__VA_ARGS__) {                                                                   \
        return 0;                                                                                            \
    }
// Defines an exported listing function over a query model, a proxy model and a view that returns 0
// and touches none of them.
#define NOP_LIST(name)                                                                                       \
    QORV_API qorv_bool name(QSqlQueryModel *, QAbstractProxyModel *, QAbstractItemView *) {                  \
        return 0;                                                                                            \
    }
// Defined so that the error-text function can be bound. It always returns a null pointer.
QORV_API const char *qorv_last_error(void) {
    return nullptr;
}
// The definitions end at insycwj with no showycwj, so a console that binds at load time stops and
// names that symbol. The loader test expects that output.
NOP_INSERT(inserlyxx, const char *, const char *, const char *, const char *, const char *, const char *,
           const char *, const char *, const char *)
NOP_LIST(showlyxxnr)
NOP_INSERT(inslyxxdh, const char *, const char *, const char *, const char *, const char *, const char *,
           const char *)
NOP_LIST(showlyxx)
NOP_INSERT(insdhjl, const char *, const char *, const char *, const char *, const char *, const char *,
           const char *, const char *, const char *, const char *)
NOP_LIST(showdhjl)
NOP_INSERT(insdhjldh, const char *, const char *, const char *, const char *, const char *, const char *,
           const char *)
NOP_LIST(showdhjldh)
NOP_INSERT(inslbsz, const char *, const char *, const char *, const char *)
NOP_INSERT(inskfsz, const char *, const char *, const char *, const char *, const char *, const char *,
           const char *, const char *)
NOP_INSERT(inszcym, const char *, const char *)
NOP_LIST(showzcym)
NOP_INSERT(insxdqx, const char *, const char *)
NOP_LIST(showxdqx)
NOP_INSERT(insfsfk, const char *, const char *, const char *, const char *, const char *, const char *,
           const char *, const char *)
NOP_LIST(showfsfk)
NOP_INSERT(inskhlb, const char *, const char *, const char *, const char *, const char *, const char *,
           const char *, const char *, const char *, const char *, const char *, const char *, const char *,
           const char *, const char *, const char *, const char *, const char *, const char *, const char *,
           const char *, const char *, const char *)
NOP_LIST(showkhlb)
NOP_INSERT(inskhlbdh, const char *, const char *, const char *, const char *, const char *, const char *,
           const char *)
NOP_LIST(showkhlbdh)
NOP_INSERT(insycxx, const char *, const char *, const char *, const char *, const char *)
NOP_INSERT(insycwy, const char *, const char *, const char *, const char *, const char *)
NOP_LIST(showycwy)
NOP_INSERT(insycwj, const char *, const char *, const char *, const char *, const char *, const char *,
           const char *)
}
