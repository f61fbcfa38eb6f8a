#pragma once

#include "console/service/ServiceChannel.h"
#include "console/session/PersonalInfo.h"
#include "console/session/Session.h"
#include "console/session/UserSettings.h"

#include <QObject>
#include <QString>

#include <optional>

class AppFunPort;

// What the agent changes of his own data on the personal page, taken when he
// presses 确定.
struct PersonalEdit {
    QString displayName;
    QString password;
    QString email;
    QString mobile;
};

// The agent's own profile under the personal options window: his data as the
// service has it (GetServerInfo, EditService), and the greeting and invitation,
// kept in user.ini and sent to the service. It holds what the service last said
// of the agent, the administrator flag with it, so that a change sends the
// values it was given and not what a page shows.
class PersonalProfile : public QObject {
    Q_OBJECT
public:
    // session: who is logged in; channel: the window's own client, through
    // which changes go.
    PersonalProfile(const Session &session, const QString &programDir, ServiceChannel<AppFunPort> channel,
                    QObject *parent = nullptr);
    ~PersonalProfile() override;

    // The console window's client through which the agent's data is read
    // (GetServerInfo); null while there is no console window.
    void setReadChannel(ServiceChannel<AppFunPort> *channel) { m_readChannel = channel; }
    // Whether a call is still on its way.
    bool callsInFlight() const { return m_channel.busy() || (m_readChannel && m_readChannel->busy()); }

    // The agent's data as last filled: fields a reply did not hold keep their
    // earlier values.
    const PersonalInfo &info() const { return m_info; }
    // The administrator flag of the agent's data, when it reads as one.
    std::optional<bool> administrator() const { return readFlag(m_info.adminFlag); }

    // Takes the agent's data the console read at start-up.
    void fill(const PersonalInfo &info);
    // Reads the agent's data afresh; personalChanged or readFailed follows.
    void load();
    // Sends the agent's changed data with the flag and department he has.
    void save(const PersonalEdit &edit);

    // The greeting and invitation as kept on this computer.
    QString greeting() const;
    QString invitation() const;
    // Keeps the text in user.ini, then sends it; said() tells how it went.
    void saveGreeting(const QString &text);
    void saveInvitation(const QString &text);

    // The administrator flag as EditService sends it: "true" or "false" in any
    // letter case, or a number where 0 is false; nothing for any other text.
    static std::optional<bool> readFlag(const QString &text);

Q_SIGNALS:
    // New data of the agent: the fields before info.filledFields hold values.
    void personalChanged(const PersonalInfo &info);
    // The agent's data could not be read (the text of the error).
    void readFailed(const QString &text);
    // The service took the changed data (the password field empties).
    void personalSaved();
    // A message for the agent.
    void said(const QString &text);

private:
    void saveTitle(const QString &text, bool greeting);

    const Session &m_session;
    UserSettings m_settings;
    ServiceChannel<AppFunPort> m_channel;
    ServiceChannel<AppFunPort> *m_readChannel = nullptr;
    PersonalInfo m_info;
};
