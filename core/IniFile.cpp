/*
 * Keeps an INI file in memory as an ordered list of sections, each an ordered list of key and
 * value entries matched case-insensitively. load replaces the whole contents from disk. setValue,
 * remove and the queries work on the in-memory copy, and nothing reaches disk until save rewrites
 * the full file. findSection is the lookup the methods share, and read wraps a throwaway instance
 * to fetch one value. The encoding given at construction applies to both reading and writing.
 */
#include "core/IniFile.h"

#include "core/Gbk.h"

#include <QFile>
#include <QSaveFile>

IniFile::IniFile(QString path, Encoding encoding)
    : m_path(std::move(path))
    , m_encoding(encoding) {}

bool IniFile::load() {
    // Clearing first means a missing or unreadable file leaves no stale sections; a missing file
    // counts as success.
    m_sections.clear();
    QFile f(m_path);
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly)) {
        m_error = f.errorString();
        return false;
    }
    const QByteArray bytes = f.readAll();
    const QString text = m_encoding == Encoding::Gbk ? gbk::decode(bytes) : QString::fromUtf8(bytes);
    Section *current = nullptr;
    // Splitting on LF and then trimming also drops the CR of CRLF lines, so files written by save
    // read back.
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        // Only a line starting with ';' is a comment; a ';' after a value stays part of the value.
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            // A repeated section header reopens the earlier section, so its keys merge into one.
            current = findSection(name);
            if (!current) {
                m_sections.append({name, {}});
                // current points into m_sections; appends happen only in this branch, which resets
                // current, so it never outlives a reallocation.
                current = &m_sections.last();
            }
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Lines without '=' and key lines before the first header are ignored.
        if (eq < 0 || !current)
            continue;
        const QString key = line.left(eq).trimmed();
        // Only the first '=' splits, so "a=b=c" gives key "a" and value "b=c".
        const QString value = line.mid(eq + 1).trimmed();
        bool replaced = false;
        // A key repeated in a section keeps its first position and its last value.
        for (Entry &e : current->entries) {
            if (e.key.compare(key, Qt::CaseInsensitive) == 0) {
                e.value = value;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            current->entries.append({key, value});
    }
    return true;
}

bool IniFile::save() const {
    QString text;
    for (const Section &s : m_sections) {
        // Written with CRLF line ends; comments and ignored lines from the loaded file are not
        // kept.
        text += QLatin1Char('[') + s.name + QLatin1String("]\r\n");
        for (const Entry &e : s.entries)
            text += e.key + QLatin1Char('=') + e.value + QLatin1String("\r\n");
    }
    const QByteArray bytes = m_encoding == Encoding::Gbk ? gbk::encode(text) : text.toUtf8();
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file in place.
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly)) {
        m_error = f.errorString();
        return false;
    }
    if (f.write(bytes) != bytes.size() || !f.commit()) {
        m_error = f.errorString();
        return false;
    }
    return true;
}

IniFile::Section *IniFile::findSection(const QString &name) {
    for (Section &s : m_sections)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

const IniFile::Section *IniFile::findSection(const QString &name) const {
    // The const overload reuses the mutable one, which only searches.
    return const_cast<IniFile *>(this)->findSection(name);
}

QString IniFile::value(const QString &section, const QString &key, const QString &fallback) const {
    if (const Section *s = findSection(section))
        for (const Entry &e : s->entries)
            if (e.key.compare(key, Qt::CaseInsensitive) == 0)
                return e.value;
    return fallback;
}

QString IniFile::singleLine(QString text) {
    for (QChar &c : text) {
        if (c == u'\r' || c == u'\n' || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x85) ||
            c == u'\v' || c == u'\f')
            c = u' ';
    }
    return text;
}

void IniFile::setValue(const QString &sectionName, const QString &keyName, const QString &valueText) {
    const QString section = singleLine(sectionName);
    const QString key = singleLine(keyName);
    const QString value = singleLine(valueText);
    // The lookup uses the cleaned names, so "a\nb" finds a section named "a b".
    Section *s = findSection(section);
    if (!s) {
        m_sections.append({section, {}});
        s = &m_sections.last();
    }
    for (Entry &e : s->entries) {
        if (e.key.compare(key, Qt::CaseInsensitive) == 0) {
            e.value = value;
            return;
        }
    }
    s->entries.append({key, value});
}

void IniFile::remove(const QString &section, const QString &key) {
    if (Section *s = findSection(section))
        s->entries.removeIf([&](const Entry &e) { return e.key.compare(key, Qt::CaseInsensitive) == 0; });
}

bool IniFile::contains(const QString &section, const QString &key) const {
    if (const Section *s = findSection(section))
        for (const Entry &e : s->entries)
            if (e.key.compare(key, Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

QStringList IniFile::sections() const {
    QStringList out;
    for (const Section &s : m_sections)
        out << s.name;
    return out;
}

QStringList IniFile::keys(const QString &section) const {
    QStringList out;
    if (const Section *s = findSection(section))
        for (const Entry &e : s->entries)
            out << e.key;
    return out;
}

QString IniFile::read(const QString &path, const QString &section, const QString &key, Encoding encoding,
                      const QString &fallback) {
    IniFile f(path, encoding);
    // A load failure is ignored, so an unreadable file yields the fallback just as a missing one
    // does.
    f.load();
    return f.value(section, key, fallback);
}
