#pragma once

#include <QFont>
#include <QList>
#include <QString>

#include <utility>

class QIODevice;

// One line of a chat's transcript: who wrote it, when, and its markup exactly
// as it was appended.
struct TranscriptEntry {
    enum class Kind {
        Visitor, // a text of the visitor
        Agent,   // the echo of the agent's message
        System,  // the opening line, a notice of the slot or the visitor leaving
    };

    Kind kind = Kind::System;
    // The visitor for the visitor's lines, the agent's signature for the echo;
    // empty for the slot's own notices.
    QString who;
    // "hh:mm:ss" when the line was written.
    QString time;
    QString fragment;

    friend bool operator==(const TranscriptEntry &, const TranscriptEntry &) = default;
};

// A chat slot's transcript as data: its lines in the order they were written.
// Each fragment is kept once, as written; the markup of the whole transcript
// is made only when it is asked for (to save it).
class Transcript {
public:
    void add(TranscriptEntry entry) { m_entries.append(std::move(entry)); }
    void clear() { m_entries.clear(); }

    const QList<TranscriptEntry> &entries() const { return m_entries; }
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }

    // The body element's markup of the fragments, each a paragraph of its own,
    // as an editor that was given them one by one shows it. `font` is the
    // editor's default font, which the body element carries.
    QString html(const QFont &font = QFont()) const;
    // Writes html() in GBK. Throws std::runtime_error when the file or stream
    // cannot be written.
    void saveToFile(const QString &fileName, const QFont &font = QFont()) const;
    void saveToStream(QIODevice &stream, const QFont &font = QFont()) const;

private:
    QList<TranscriptEntry> m_entries;
};
