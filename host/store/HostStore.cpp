/*
 * Hands the clock to the database that every part is built on.
 */
#include "host/store/HostStore.h"

namespace host {

HostStore::HostStore(std::shared_ptr<const Clock> clock)
    : m_db(std::move(clock)) {}

} // namespace host
