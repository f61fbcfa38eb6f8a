/*
 * Hands out each operation's scripted replies in order, each reused until its remaining count runs
 * out, or indefinitely when the count is negative.
 */
#include "host/soap/ReplyScripts.h"

namespace host {

void ReplyScripts::clear(const QString &operation) {
    if (operation.isEmpty())
        m_scripts.clear();
    else
        m_scripts.remove(operation);
}

std::optional<ScriptedReply> ReplyScripts::take(const QString &operation) {
    auto it = m_scripts.find(operation);
    if (it == m_scripts.end() || it->isEmpty())
        return std::nullopt;
    ScriptedReply &front = it->first();
    const ScriptedReply taken = front;
    // A reply that starts at zero or below is never removed, so it answers every later call until
    // cleared.
    if (front.remaining > 0 && --front.remaining == 0)
        it->removeFirst();
    if (it->isEmpty())
        m_scripts.erase(it);
    return taken;
}

} // namespace host
