#pragma once

#include <QString>
#include <QStringList>

// A Windows-style INI file: [section] headers and key=value lines, kept in the
// order read. Sections and keys compare without regard to ASCII letter case, as
// the system's profile functions do. The file is read and written in GBK or UTF-8.
class IniFile {
public:
    enum class Encoding { Gbk, Utf8 };

    explicit IniFile(QString path, Encoding encoding = Encoding::Gbk);

    // Reads the file; a missing file reads as empty. Returns false when the file
    // exists but cannot be read.
    bool load();
    // Writes the whole file atomically. Returns false (and leaves the file as it
    // was) when it cannot be written.
    bool save() const;

    QString value(const QString &section, const QString &key, const QString &fallback = {}) const;
    // A line break in a name or value (CR, LF, or the Unicode line and paragraph
    // separators) is kept as a blank: a value never starts a line of its own.
    void setValue(const QString &section, const QString &key, const QString &value);
    // The text with every line break replaced by a blank.
    static QString singleLine(QString text);
    void remove(const QString &section, const QString &key);
    bool contains(const QString &section, const QString &key) const;
    QStringList sections() const;
    QStringList keys(const QString &section) const;

    const QString &path() const { return m_path; }
    QString errorString() const { return m_error; }

    // Reads one value from a file without keeping it.
    static QString read(const QString &path, const QString &section, const QString &key,
                        Encoding encoding = Encoding::Gbk, const QString &fallback = {});

private:
    struct Entry {
        QString key;
        QString value;
    };
    struct Section {
        QString name;
        QList<Entry> entries;
    };
    Section *findSection(const QString &name);
    const Section *findSection(const QString &name) const;

    QString m_path;
    Encoding m_encoding;
    QList<Section> m_sections;
    mutable QString m_error;
};
